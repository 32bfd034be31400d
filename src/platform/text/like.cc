/*
 * Matches text against a Like pattern in two stages: Compile decodes the pattern into code points
 * and turns it into a list of tokens, and Like walks the decoded text against that list. Runs of
 * stars collapse into one token and an empty bracket list yields no token, so every token other
 * than the star consumes exactly one text character, which the single-backtrack matcher relies on.
 */
#include "platform/text/like.h"

#include <utility>
#include <vector>

#include "platform/text/utf.h"

namespace sb::text {

namespace {

struct Token {
  enum Kind { kStar, kAny, kDigit, kChar, kSet };
  explicit Token(Kind k, char32_t ch = 0) : kind(k), c(ch) {}

  Kind kind;
  char32_t c;                                         // kChar
  std::vector<std::pair<char32_t, char32_t>> ranges;  // kSet, inclusive
  bool negated = false;                               // kSet

  // For a set, `in` is true when any range holds x, and `negated` flips it: "[!a-c]" against 'b'
  // gives in=true, negated=true, so false. A star never reaches here because Like handles it
  // before calling Matches.
  bool Matches(char32_t x) const {
    switch (kind) {
      case kAny: return true;
      case kDigit: return x >= U'0' && x <= U'9';
      case kChar: return x == c;
      case kSet: {
        bool in = false;
        for (auto [lo, hi] : ranges)
          if (x >= lo && x <= hi) in = true;
        return in != negated;
      }
      case kStar: break;
    }
    return false;
  }
};

std::vector<Token> Compile(std::string_view pattern) {
  std::vector<char32_t> p = DecodeUtf8(pattern);
  std::vector<Token> out;
  for (size_t i = 0; i < p.size(); ++i) {
    char32_t c = p[i];
    if (c == U'*') {
      // Collapsing "**" into one star keeps a single backtracking point and avoids redundant
      // retries.
      if (out.empty() || out.back().kind != Token::kStar) out.emplace_back(Token::kStar);
    } else if (c == U'?') {
      out.emplace_back(Token::kAny);
    } else if (c == U'#') {
      out.emplace_back(Token::kDigit);
    } else if (c == U'[') {
      size_t j = i + 1;
      Token t(Token::kSet);
      if (j < p.size() && p[j] == U'!') {
        t.negated = true;
        ++j;
      }
      size_t first = j;
      while (j < p.size() && p[j] != U']') {
        char32_t lo = p[j];
        // "a-z" is a range unless "-" is the last character of the list.
        if (j + 2 < p.size() && p[j + 1] == U'-' && p[j + 2] != U']') {
          char32_t hi = p[j + 2];
          if (hi < lo) throw PatternError("pattern has a backward range");
          t.ranges.emplace_back(lo, hi);
          j += 3;
        } else {
          t.ranges.emplace_back(lo, lo);
          ++j;
        }
      }
      if (j >= p.size()) throw PatternError("pattern has an unclosed [");
      // "[]" matches the empty string: no token. "[!]" excludes nothing and
      // so matches any one character.
      if (j > first || t.negated) out.push_back(std::move(t));
      // j stands on the closing "]"; the loop's ++i moves past it.
      i = j;
    } else {
      out.emplace_back(Token::kChar, c);
    }
  }
  return out;
}

}  // namespace

bool Like(std::string_view text, std::string_view pattern) {
  const std::vector<Token> p = Compile(pattern);
  const std::vector<char32_t> s = DecodeUtf8(text);
  // Greedy matching with a single back-tracking point at the last star,
  // which is enough because a star absorbs any run of characters.
  size_t si = 0, pi = 0;
  // star == p.size() means no star has been seen yet, so a mismatch fails outright.
  size_t star = p.size(), star_si = 0;
  while (si < s.size()) {
    if (pi < p.size() && p[pi].kind == Token::kStar) {
      star = pi++;
      star_si = si;
    } else if (pi < p.size() && p[pi].Matches(s[si])) {
      ++pi;
      ++si;
    } else if (star != p.size()) {
      pi = star + 1;
      si = ++star_si;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi].kind == Token::kStar) ++pi;
  return pi == p.size();
}

}  // namespace sb::text
