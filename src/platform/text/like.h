// The host's Like test of a text against a pattern, character by character
// on UTF-8 text, case-sensitive:
//   *        any run of characters, also none
//   ?        any one character
//   #        one digit 0-9
//   [abc]    one of the listed characters; a-z gives a range
//   [!a-z]   one character not listed
//   []       matches nothing and consumes nothing
// "[", "*", "?" and "#" are matched literally inside brackets ("[*]");
// "-" is literal first or last in a list; "]" outside brackets is literal.
// Examples: Like("商品入库", "*入库*"), Like("a.xlsx", "*.*").
#pragma once

#include <stdexcept>
#include <string_view>

namespace sb::text {

// A malformed pattern: an unclosed "[" or a range running backwards
// ("[z-a]"). The host raises an error for these too.
class PatternError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// True when `text` fits `pattern`. Throws PatternError for a malformed
// pattern.
bool Like(std::string_view text, std::string_view pattern);

}  // namespace sb::text
