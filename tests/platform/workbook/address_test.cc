/*
 * Checks parsing and printing of cell addresses: single cells, ranges, whole rows and whole
 * columns. '$' is dropped, corners are reordered, lower case is accepted and malformed text
 * throws. It also checks that column numbers and names convert both ways.
 */
#include "platform/workbook/address.h"

#include <gtest/gtest.h>

#include "platform/workbook/error.h"

namespace sb::workbook {
namespace {

TEST(Address, ParsesTheFormsTheSystemUses) {
  struct Case {
    const char* text;
    Area area;
    const char* formatted;
  } cases[] = {
      {"B5", {5, 2, 5, 2}, "B5"},
      {"A3:AA65300", {3, 1, 65300, 27}, "A3:AA65300"},
      {"$A$6:$M$65300", {6, 1, 65300, 13}, "A6:M65300"},
      {"C5:A1", {1, 1, 5, 3}, "A1:C5"},
      {"3:16000", {3, 1, 16000, kMaxColumns}, "3:16000"},
      {"D:D", {1, 4, kMaxRows, 4}, "D:D"},
      {"a1", {1, 1, 1, 1}, "A1"},
      {"XFD1048576", {kMaxRows, kMaxColumns, kMaxRows, kMaxColumns}, "XFD1048576"},
  };
  // Area holds first row, first column, last row and last column, so "C5:A1" becomes rows 1 to 5
  // and columns 1 to 3.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Area a = ParseAddress(c.text);
    EXPECT_EQ(a, c.area);
    EXPECT_EQ(FormatAddress(a), c.formatted);
  }
}

TEST(Address, RefusesMalformedAddresses) {
  // XFD and 1048576 are the last column and row, so one step past either throws, as does a range
  // mixing a cell with a row.
  for (const char* bad : {"", "5", "A0", "A1:", "1A", "XFE1", "A1048577", "A1:3", "A-1", "A1 "})
    EXPECT_THROW(ParseAddress(bad), WorkbookError) << bad;
}

TEST(Address, ColumnNamesRoundTrip) {
  for (int c : {1, 26, 27, 52, 53, 702, 703, kMaxColumns})
    EXPECT_EQ(ColumnNumber(ColumnName(c)), c) << c;
  EXPECT_EQ(ColumnName(27), "AA");
  // A name past the last column gives 0 rather than throwing.
  EXPECT_EQ(ColumnNumber("XFE"), 0);
}

}  // namespace
}  // namespace sb::workbook
