// Lexical helpers over statement text shared by both backends: splitting a
// text into statements, numbering "?" placeholders for PostgreSQL ($1..$n),
// and listing the identifiers a statement spells. Quoted literals ('...',
// E'...', $tag$...$tag$), quoted identifiers ("...") and comments (-- and
// /* */) are skipped, so a "?" or ";" inside them is left alone.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/utf.h"

namespace sb::db::internal {

// One statement of a text and the number of its "?" placeholders.
struct StatementPiece {
  std::string text;
  size_t placeholders = 0;
};

// Splits at top-level semicolons; drops pieces that hold only blanks and
// comments. When `complete` is given, a semicolon ends a statement only if
// `complete` says the text up to and including it is a whole statement
// (SQLite trigger bodies hold semicolons of their own).
std::vector<StatementPiece> SplitStatements(
    std::string_view text, const std::function<bool(const std::string&)>& complete = nullptr);

// Counts "?" placeholders outside literals, quoted identifiers and comments.
size_t CountPlaceholders(std::string_view text);

// Rewrites every "?" placeholder to $1, $2, ... in order.
std::string NumberPlaceholders(std::string_view text);

// Identifiers the statement spells, in order of appearance: bare words
// (letters, digits, "_", "$" and any non-ASCII character, not starting with
// a digit) and the inner text of "..." identifiers.
std::vector<std::string> Identifiers(std::string_view text);

// ASCII lower case; other bytes unchanged.
using text::AsciiLower;

}  // namespace sb::db::internal
