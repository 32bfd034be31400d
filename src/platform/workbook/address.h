// A1-style cell addresses: "B5", "A3:AA65300", whole rows "3:16000" and
// whole columns "D" or "D:F", as the host's Range() accepts them.
#pragma once

#include <string>
#include <string_view>

namespace sb::workbook {

// Sheet limits of the .xlsx format.
inline constexpr int kMaxRows = 1048576;
inline constexpr int kMaxColumns = 16384;

// A rectangle of cells, 1-based and inclusive.
struct Area {
  int first_row = 1;
  int first_col = 1;
  int last_row = 1;
  int last_col = 1;

  int Rows() const { return last_row - first_row + 1; }
  int Columns() const { return last_col - first_col + 1; }
  bool Contains(int row, int col) const {
    return row >= first_row && row <= last_row && col >= first_col && col <= last_col;
  }
  bool Intersects(const Area& o) const {
    return first_row <= o.last_row && o.first_row <= last_row && first_col <= o.last_col &&
           o.first_col <= last_col;
  }
  bool operator==(const Area&) const = default;
};

// "A" -> 1, "AA" -> 27; 0 when the text is not a column name in range.
int ColumnNumber(std::string_view letters);
// 1 -> "A", 27 -> "AA".
std::string ColumnName(int col);
// Parses an address; throws WorkbookError when it is malformed or beyond
// the sheet limits. The corners may come in any order ("C5:A1").
Area ParseAddress(std::string_view address);
// "B5" for a single cell, "A3:AA65300" otherwise.
std::string FormatAddress(const Area& area);

}  // namespace sb::workbook
