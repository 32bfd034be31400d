/*
 * Parses and formats A1-style cell addresses. ParseAddress splits the text at its first colon,
 * reads each side with ParsePart, which turns letters into a column number through ColumnNumber,
 * and widens a whole-row or whole-column reference into a full rectangle bounded by kMaxColumns or
 * kMaxRows. FormatAddress maps such rectangles back to the "5:7" or "B:D" form, and otherwise
 * writes one cell or a corner-to-corner range using ColumnName.
 */
#include "platform/workbook/address.h"

#include <algorithm>
#include <utility>

#include "platform/workbook/error.h"

namespace sb::workbook {

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One side of an address: column letters and/or row digits, '$' ignored.
// Missing parts are 0.
bool ParsePart(std::string_view s, int* row, int* col) {
  *row = 0;
  *col = 0;
  size_t i = 0;
  // A "$" may stand before the letters and before the digits, so "$B$3", "B$3" and "B3" read
  // alike.
  if (i < s.size() && s[i] == '$') ++i;
  size_t letters = i;
  while (i < s.size() && IsLetter(s[i])) ++i;
  std::string_view cols = s.substr(letters, i - letters);
  if (i < s.size() && s[i] == '$') ++i;
  size_t digits = i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  std::string_view rows = s.substr(digits, i - digits);
  // Leftover characters, or neither letters nor digits, reject the part: "A1x" and "$" both fail.
  if (i != s.size() || (cols.empty() && rows.empty())) return false;
  if (!cols.empty()) {
    *col = ColumnNumber(cols);
    if (*col == 0) return false;
  }
  if (!rows.empty()) {
    // More than seven digits are rejected before summing, so the int cannot overflow.
    if (rows.size() > 7) return false;
    int r = 0;
    for (char c : rows) r = r * 10 + (c - '0');
    if (r < 1 || r > kMaxRows) return false;
    *row = r;
  }
  return true;
}

}  // namespace

int ColumnNumber(std::string_view letters) {
  // More than three letters are rejected outright; the result must also stay within kMaxColumns.
  if (letters.empty() || letters.size() > 3) return 0;
  int n = 0;
  for (char c : letters) {
    if (!IsLetter(c)) return 0;
    // Bijective base 26, case-insensitive through | 0x20: "AB" gives 1*26 + 2 = 28.
    n = n * 26 + ((c | 0x20) - 'a' + 1);
  }
  return n <= kMaxColumns ? n : 0;
}

std::string ColumnName(int col) {
  std::string s;
  while (col > 0) {
    // 28 gives r = 1 ('B') and col = 1, then r = 0 ('A') and col = 0, so "AB".
    int r = (col - 1) % 26;
    s.insert(s.begin(), static_cast<char>('A' + r));
    col = (col - 1) / 26;
  }
  return s;
}

Area ParseAddress(std::string_view address) {
  // The lambda is typed to return Area so that `return fail();` compiles; it always throws.
  auto fail = [&]() -> Area {
    throw WorkbookError("invalid cell address: " + std::string(address));
  };
  size_t colon = address.find(':');
  std::string_view a = address.substr(0, colon);
  // Without a colon both sides are the same text, so "B3" gives a one-cell area.
  std::string_view b = colon == std::string_view::npos ? a : address.substr(colon + 1);
  int r1, c1, r2, c2;
  if (!ParsePart(a, &r1, &c1) || !ParsePart(b, &r2, &c2)) return fail();
  // Both sides must be of the same kind: cells, whole rows or whole columns.
  bool cells = r1 && c1 && r2 && c2;
  bool rows = !c1 && !c2 && r1 && r2;
  bool cols = !r1 && !r2 && c1 && c2;
  if (!cells && !rows && !cols) return fail();
  // A bare number or a bare column is only meaningful with a colon or as a
  // column ("D"); a bare row number ("5") is not an address.
  if (rows && colon == std::string_view::npos) return fail();
  Area area;
  if (rows) {
    c1 = 1;
    c2 = kMaxColumns;
  }
  if (cols) {
    r1 = 1;
    r2 = kMaxRows;
  }
  // Corners are normalized, so "B3:A1" gives rows 1 to 3 and columns 1 to 2.
  area.first_row = std::min(r1, r2);
  area.last_row = std::max(r1, r2);
  area.first_col = std::min(c1, c2);
  area.last_col = std::max(c1, c2);
  return area;
}

std::string FormatAddress(const Area& area) {
  // The whole-row form is tested first, so an area covering the entire sheet prints as rows "1:"
  // followed by kMaxRows.
  if (area.first_col == 1 && area.last_col == kMaxColumns)
    return std::to_string(area.first_row) + ":" + std::to_string(area.last_row);
  if (area.first_row == 1 && area.last_row == kMaxRows)
    return ColumnName(area.first_col) + ":" + ColumnName(area.last_col);
  std::string first = ColumnName(area.first_col) + std::to_string(area.first_row);
  if (area.Rows() == 1 && area.Columns() == 1) return first;
  return first + ":" + ColumnName(area.last_col) + std::to_string(area.last_row);
}

}  // namespace sb::workbook
