/*
 * Scans statement text into tokens so that quoted literals, quoted identifiers and comments each
 * become a single unit, and builds every public helper on that token list: splitting at
 * semicolons, counting or numbering "?" placeholders, and collecting identifiers. Each helper
 * tokenizes its own input, so they share no state. An unterminated quote or comment runs to the
 * end of the text instead of failing.
 */
#include "platform/db/sql_text.h"

namespace sb::db::internal {

namespace {

enum class TokenKind { kWord, kQuotedIdent, kLiteral, kComment, kPlaceholder, kSemicolon, kOther };

struct Token {
  TokenKind kind;
  size_t begin;
  size_t end;  // one past the last byte
};

bool IsWordStart(unsigned char c) {
  // Bytes 0x80 and above count as letters, so every byte of a multibyte UTF-8 character stays
  // inside a word.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}
bool IsWordPart(unsigned char c) {
  return IsWordStart(c) || (c >= '0' && c <= '9') || c == '$';
}

// Index one past a quoted run that starts at `i` (the opening quote).
// The quote character doubled stands for itself; with `backslash`, a
// backslash escapes the next byte (E'...' literals).
size_t SkipQuoted(std::string_view s, size_t i, char quote, bool backslash) {
  ++i;
  while (i < s.size()) {
    char c = s[i];
    if (backslash && c == '\\') {
      // Passes over the backslash and the byte it escapes, so in E'a\'b' the escaped quote does
      // not end the literal.
      i += 2;
      continue;
    }
    if (c == quote) {
      if (i + 1 < s.size() && s[i + 1] == quote) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return s.size();  // unterminated: the engine will report it
}

// Index one past a dollar-quoted literal starting at `i`, or `i` when the
// "$" there does not open one ($1 is a parameter, not a quote).
size_t SkipDollarQuoted(std::string_view s, size_t i) {
  size_t j = i + 1;
  // Reads an optional tag after the opening "$". For $body$, j stops on the second "$"; for $$,
  // the tag is empty and j is already on it.
  if (j < s.size() && IsWordStart(static_cast<unsigned char>(s[j])) && s[j] != '$') {
    while (j < s.size() && IsWordPart(static_cast<unsigned char>(s[j])) && s[j] != '$') ++j;
  }
  if (j >= s.size() || s[j] != '$') return i;
  std::string_view tag = s.substr(i, j + 1 - i);
  // The literal ends after the next occurrence of the same tag, so $x$ a;b $x$ is one token.
  size_t close = s.find(tag, j + 1);
  return close == std::string_view::npos ? s.size() : close + tag.size();
}

std::vector<Token> Tokenize(std::string_view s) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t start = i;
    if (c == '\'') {
      i = SkipQuoted(s, i, '\'', false);
      out.push_back({TokenKind::kLiteral, start, i});
    } else if (c == '"') {
      i = SkipQuoted(s, i, '"', false);
      out.push_back({TokenKind::kQuotedIdent, start, i});
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      while (i < s.size() && s[i] != '\n') ++i;
      out.push_back({TokenKind::kComment, start, i});
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      size_t close = s.find("*/", i + 2);
      i = close == std::string_view::npos ? s.size() : close + 2;
      out.push_back({TokenKind::kComment, start, i});
    } else if ((c == 'E' || c == 'e') && i + 1 < s.size() && s[i + 1] == '\'' &&
               (i == 0 || !IsWordPart(static_cast<unsigned char>(s[i - 1])))) {
      // E or e before a quote opens a backslash-escaped literal only when it does not end a longer
      // word, so name'x' is read as the word name followed by a plain literal.
      i = SkipQuoted(s, i + 1, '\'', true);
      out.push_back({TokenKind::kLiteral, start, i});
    } else if (c == '$' && (i = SkipDollarQuoted(s, start)) != start) {
      // The assignment in the test leaves i at start when no dollar quote opens. A "$" in $1
      // therefore falls through to the last branch as a one-byte token.
      out.push_back({TokenKind::kLiteral, start, i});
    } else if (IsWordStart(c)) {
      while (i < s.size() && IsWordPart(static_cast<unsigned char>(s[i]))) ++i;
      out.push_back({TokenKind::kWord, start, i});
    } else if (c >= '0' && c <= '9') {
      while (i < s.size() && (IsWordPart(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
      // A number, including a decimal point and letters such as 1e5, is one kOther token, so
      // Identifiers never reports it.
      out.push_back({TokenKind::kOther, start, i});
    } else if (c == '?') {
      ++i;
      out.push_back({TokenKind::kPlaceholder, start, i});
    } else if (c == ';') {
      ++i;
      out.push_back({TokenKind::kSemicolon, start, i});
    } else {
      ++i;
      out.push_back({TokenKind::kOther, start, i});
    }
  }
  return out;
}

bool IsBlank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

}  // namespace

std::vector<StatementPiece> SplitStatements(
    std::string_view text, const std::function<bool(const std::string&)>& complete) {
  std::vector<StatementPiece> out;
  StatementPiece current;
  // meaningful becomes true once the current piece holds anything other than blanks and comments.
  // piece_begin marks where the piece starts, just past the last split semicolon.
  bool meaningful = false;
  size_t piece_begin = 0;
  auto finish = [&](size_t end) {
    if (meaningful) {
      current.text = std::string(text.substr(piece_begin, end - piece_begin));
      out.push_back(std::move(current));
    }
    current = StatementPiece();
    meaningful = false;
  };
  for (const Token& t : Tokenize(text)) {
    switch (t.kind) {
      case TokenKind::kSemicolon:
        // The check sees the text through this semicolon. When it reports the text as incomplete
        // (a trigger body's inner ";"), the semicolon stays inside the piece. A piece that is
        // still empty is split without asking.
        if (complete && meaningful &&
            !complete(std::string(text.substr(piece_begin, t.end - piece_begin))))
          break;  // a semicolon inside the statement (a trigger body)
        finish(t.begin);
        piece_begin = t.end;
        break;
      case TokenKind::kComment:
        break;
      case TokenKind::kPlaceholder:
        ++current.placeholders;
        meaningful = true;
        break;
      default:
        if (!IsBlank(text.substr(t.begin, t.end - t.begin))) meaningful = true;
        break;
    }
  }
  // Flushes the tail after the last semicolon, so a text without a final ";" still yields its last
  // statement.
  finish(text.size());
  return out;
}

size_t CountPlaceholders(std::string_view text) {
  size_t n = 0;
  for (const Token& t : Tokenize(text))
    if (t.kind == TokenKind::kPlaceholder) ++n;
  return n;
}

std::string NumberPlaceholders(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  size_t n = 0, copied = 0;
  for (const Token& t : Tokenize(text)) {
    if (t.kind != TokenKind::kPlaceholder) continue;
    // Copies the text between placeholders unchanged. For example, "a = ? and b = ?" becomes "a =
    // $1 and b = $2", while a "?" inside a literal is not a placeholder token and stays as it is.
    out.append(text.substr(copied, t.begin - copied));
    out += '$';
    out += std::to_string(++n);
    copied = t.end;
  }
  out.append(text.substr(copied));
  return out;
}

std::vector<std::string> Identifiers(std::string_view text) {
  std::vector<std::string> out;
  for (const Token& t : Tokenize(text)) {
    if (t.kind == TokenKind::kWord) {
      out.emplace_back(text.substr(t.begin, t.end - t.begin));
    } else if (t.kind == TokenKind::kQuotedIdent && t.end - t.begin >= 2) {
      std::string inner;
      for (size_t i = t.begin + 1; i + 1 < t.end; ++i) {
        inner += text[i];
        if (text[i] == '"') ++i;  // "" inside stands for one quote
      }
      out.push_back(std::move(inner));
    }
  }
  return out;
}

}  // namespace sb::db::internal
