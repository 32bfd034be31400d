/*
 * Tests Like, a wildcard matcher with '*' for any run, '?' for one character, '#' for one digit,
 * and bracket sets with ranges and '!'. The table shows that the whole text must match, that case
 * matters, that '?' and ranges work on code points rather than UTF-8 bytes, and that a bracket
 * makes '*', '?' or '[' literal.
 */
#include "platform/text/like.h"

#include <gtest/gtest.h>

namespace sb::text {
namespace {

TEST(LikeTest, Patterns) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  } cases[] = {
      {"商品入库", "*入库*", true},
      {"商品出库", "*入库*", false},
      {"入库", "*入库*", true},
      {"book.xlsx", "*.*", true},
      {"book", "*.*", false},
      {"第1页", "*页*", true},
      {"", "*", true},
      {"", "", true},
      {"a", "", false},
      {"", "?", false},
      {"仓", "?", true},   // one character, three bytes
      {"仓库", "?", false},
      {"仓库", "??", true},
      {"a1", "a#", true},
      {"ab", "a#", false},
      {"a", "[abc]", true},
      {"d", "[abc]", false},
      {"m", "[a-z]", true},
      {"M", "[a-z]", false},  // case matters
      {"M", "[!a-z]", true},
      {"m", "[!a-z]", false},
      {"*", "[*]", true},
      {"x", "[*]", false},
      {"a?", "a[?]", true},
      {"ab", "a?", true},
      {"ab", "a[?]", false},
      {"[", "[[]", true},
      {"]", "]", true},
      {"-", "[-a]", true},
      {"-", "[a-]", true},
      {"b", "[a-]", false},
      {"ab", "a[]b", true},
      {"x", "[!]", true},
      {"库", "[仓-库]", true},  // ranges by code point
      {"abcabd", "*abd", true},
      {"aXbXc", "a*b*c", true},
      {"aXbXcX", "a*b*c", false},
      {"mississippi", "m*iss*ppi", true},
      {"商品入库单", "*入库", false},
      {"A-1", "[A-Z]-#", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Like(c.text, c.pattern), c.match) << '"' << c.text << "\" Like \"" << c.pattern << '"';
}

// Only these shapes throw: a set never closed and a reversed range. The cases above accept "[]"
// and "[!]".
TEST(LikeTest, MalformedPatternsRaise) {
  for (const char* p : {"[abc", "*[", "[z-a]", "[!"})
    EXPECT_THROW(Like("a", p), PatternError) << p;
}

}  // namespace
}  // namespace sb::text
