/*
 * Exercises Worksheet through one fixture sheet: what protection refuses and allows, how deleting
 * a range shifts cells, merges, formats and row heights, how EndUp and EndLeft stop, how
 * CopyFromRecordset writes values, and how a number format shapes a cell's text. It also covers
 * cell geometry from widths and heights, option-button groups, picture deletion by name prefix,
 * filter mode, sheet activation and naming, and the host hooks for preview and close. Each test
 * gets a fresh Application, so no state carries between tests.
 */
#include "platform/workbook/worksheet.h"

#include <gtest/gtest.h>

#include "platform/workbook/application.h"
#include "platform/workbook/error.h"

namespace sb::workbook {
namespace {

using db::Value;

// book and sheet are initialized from app in declaration order, so the order of these fields
// matters.
class WorksheetTest : public ::testing::Test {
 protected:
  Application app;
  Workbook& book = app.Workbooks().Add();
  Worksheet& sheet = book.Sheets(1);

  // Column A of rows first..last holds "r<row>".
  void FillColumnA(int first, int last) {
    for (int r = first; r <= last; ++r) sheet.Cells(r, 1).SetValue(Value("r" + std::to_string(r)));
  }
};

// Every refused call must also leave the sheet unchanged, as checked by IsEmpty and Top below.
TEST_F(WorksheetTest, ProtectionIsEnforced) {
  Shape& fk = sheet.AddShape(ShapeKind::kRectangle, "FK", 0, 0, 10, 10);
  SheetControl& page = sheet.AddControl(ControlKind::kTextBox, "当前页");
  sheet.Protect("8", ListSheetProtection());

  EXPECT_THROW(sheet.Cells(3, 1).SetValue(Value(1)), WorkbookError);
  // Refused even though nothing lies in those rows.
  EXPECT_THROW(sheet.Range("A3:AA65300").Delete(), WorkbookError);
  EXPECT_THROW(sheet.Range("B5").SetBorders(true), WorkbookError);
  EXPECT_THROW(fk.SetTop(40), WorkbookError);
  EXPECT_THROW(sheet.AddPicture("http://x/p.jpg", 0, 0, 5, 5), WorkbookError);
  EXPECT_THROW(fk.Delete(), WorkbookError);
  EXPECT_TRUE(sheet.IsEmpty(3, 1));
  EXPECT_EQ(fk.Top(), 0);

  // What a protected sheet still allows: control values, shape colours and
  // visibility, and (with these options) row heights and column widths.
  page.SetText("3");
  fk.SetVisible(false);
  fk.SetFillColor(RGB(255, 218, 185));
  sheet.Rows("3:16000").SetRowHeight(12);
  sheet.Columns("D").SetColumnWidth(10);
  EXPECT_EQ(page.Text(), "3");

  // A wrong password throws and leaves protection on. Protecting an already protected sheet with
  // another password also throws.
  EXPECT_THROW(sheet.Unprotect("9"), WorkbookError);
  EXPECT_TRUE(sheet.IsProtected());
  EXPECT_THROW(sheet.Protect("9", ListSheetProtection()), WorkbookError);

  // Changes made while unprotected survive re-protection, and the restored protection refuses
  // edits again.
  sheet.Unprotect("8");
  sheet.Cells(3, 1).SetValue(Value("x"));
  fk.SetTop(40);
  sheet.Protect("8", ListSheetProtection());
  EXPECT_EQ(sheet.Cells(3, 1).Value(), Value("x"));
  EXPECT_EQ(fk.Top(), 40);
  EXPECT_THROW(sheet.Cells(3, 1).SetValue(Value("y")), WorkbookError);
  sheet.Unprotect("8");
  sheet.Unprotect("8");  // a sheet that is not protected: nothing happens
}

TEST_F(WorksheetTest, FormattingRowsNeedsItsOption) {
  ProtectOptions o;  // the host's defaults: no formatting allowed
  // An empty password protects the sheet, and Unprotect() without an argument opens it again.
  sheet.Protect("", o);
  EXPECT_THROW(sheet.Rows(3).SetRowHeight(50), WorkbookError);
  EXPECT_THROW(sheet.Columns(4).SetColumnWidth(10), WorkbookError);
  sheet.Unprotect();
}

// Deleting A3:AA5 moves the cells below in columns A to AA up by 3 rows: r6 goes from row 6 to row
// 3, and r10 from row 10 to row 7. Column 30 (AD) lies outside those 27 columns, so its cell stays
// at row 8. The merge A9:C9 and the number format in B9 move to row 6 as well.
TEST_F(WorksheetTest, DeleteShiftsTheCellsBelowUp) {
  FillColumnA(1, 10);
  sheet.Cells(8, 30).SetValue(Value("outside the band"));
  sheet.Range("A9:C9").Merge();
  sheet.Cells(9, 2).SetNumberFormat("0.00");

  sheet.Range("A3:AA5").Delete();

  EXPECT_EQ(sheet.Cells(2, 1).Value(), Value("r2"));
  EXPECT_EQ(sheet.Cells(3, 1).Value(), Value("r6"));
  EXPECT_EQ(sheet.Cells(7, 1).Value(), Value("r10"));
  EXPECT_TRUE(sheet.IsEmpty(8, 1));
  EXPECT_EQ(sheet.Cells(8, 30).Value(), Value("outside the band"));  // column AD stays
  ASSERT_EQ(sheet.MergedAreas().size(), 1u);
  EXPECT_EQ(FormatAddress(sheet.MergedAreas()[0]), "A6:C6");
  EXPECT_EQ(sheet.Cells(6, 2).NumberFormat(), "0.00");
}

// B7:G7 lies wholly inside the deleted band and goes. B2:M2 lies above it and stays.
TEST_F(WorksheetTest, DeleteRemovesMergesInsideAndRefusesCuttingOne) {
  sheet.Range("B7:G7").Merge();
  sheet.Range("B2:M2").Merge();
  sheet.Range("A6:M65300").Delete();
  ASSERT_EQ(sheet.MergedAreas().size(), 1u);
  EXPECT_EQ(FormatAddress(sheet.MergedAreas()[0]), "B2:M2");

  sheet.Range("A10:C11").Merge();
  // A11:C20 takes only row 11 of the merge A10:C11, and A1:B5 takes only columns A and B of B2:M2,
  // so both deletes would cut a merge and throw.
  EXPECT_THROW(sheet.Range("A11:C20").Delete(), WorkbookError);
  EXPECT_THROW(sheet.Range("A1:B5").Delete(), WorkbookError);  // would cut B2:M2
}

// From an empty cell, EndUp stops at the last filled cell above it, or at row 1 if there is none.
// From a filled cell it stops at the top of that filled block.
TEST_F(WorksheetTest, EndUpFindsTheLastFilledRow) {
  struct Case {
    int first, last;  // filled rows of column A, 0 for none
    int from;
    int expected;
  } cases[] = {
      {3, 602, 65300, 602},  // a full page
      {0, 0, 65300, 1},      // nothing: row 1
      {3, 3, 65300, 3},
      {3, 10, 10, 3},        // from a filled cell: top of its block
      {3, 10, 11, 10},
      {1, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    // Column A is cleared before each case so that no case sees the rows of the previous one.
    sheet.Range("A1:A65300").ClearContents();
    if (c.first) FillColumnA(c.first, c.last);
    EXPECT_EQ(sheet.Cells(c.from, 1).EndUp().Row(), c.expected);
  }
  // The last-row figure of a page with summary rows: column A is empty there.
  sheet.Range("A1:A65300").ClearContents();
  FillColumnA(3, 52);
  sheet.Cells(53, 8).SetValue(Value("小计:"));
  // The subtotal sits in column H, so EndUp in column A still stops at 52, and 52 - 2 gives 50.
  EXPECT_EQ(sheet.Cells(65300, 1).EndUp().Row() - 2, 50);
}

// From column 256, EndLeft stops at the last header (19). On an empty row it goes to column 1.
TEST_F(WorksheetTest, EndLeftFindsTheLastHeader) {
  for (int c = 1; c <= 19; ++c) sheet.Cells(2, c).SetValue(Value("h" + std::to_string(c)));
  EXPECT_EQ(sheet.Cells(2, 256).EndLeft().Column(), 19);
  EXPECT_EQ(sheet.Cells(3, 256).EndLeft().Column(), 1);
}

// Four fields and three records fill A3:D5, and the call returns the record count, 3.
TEST_F(WorksheetTest, CopyFromRecordsetWritesRowsAndKeepsKinds) {
  db::Recordset rs({"ID", "序号", "名称", "单价"},
                   {{Value(7), Value(1), Value("甲"), Value(1.5)},
                    {Value(9), Value(2), Value(nullptr), Value(0.1 + 0.2)},
                    {Value(12), Value(3), Value(""), Value("00123")}});
  sheet.Cells(3, 9).SetValue(Value("stale"));
  EXPECT_EQ(sheet.Range("A3").CopyFromRecordset(rs), 3);
  EXPECT_EQ(sheet.Cells(3, 1).Value(), Value(7));
  EXPECT_EQ(sheet.Cells(3, 3).Value(), Value("甲"));
  EXPECT_TRUE(sheet.IsEmpty(4, 3));
  EXPECT_TRUE(sheet.IsEmpty(5, 3));  // an empty text is an empty cell
  // Both null and "" leave the cell empty. 0.1 + 0.2 shows as "0.3", and "00123" stays text
  // instead of becoming the number 123.
  EXPECT_EQ(sheet.Cells(4, 4).Text(), "0.3");
  EXPECT_EQ(sheet.Cells(5, 4).Value(), Value("00123"));  // texts stay texts
  EXPECT_EQ(sheet.Cells(3, 9).Value(), Value("stale"));  // outside the fields
  EXPECT_EQ(sheet.Cells(65300, 1).EndUp().Row(), 5);
}

// Each case sets the format first, then the value, on the same cell A1. "General" shows 15
// significant digits, so 1/3 gives fifteen 3s. A text value ignores "0.00".
TEST_F(WorksheetTest, CellTextFollowsTheNumberFormat) {
  struct Case {
    Value v;
    const char* format;
    const char* text;
  } cases[] = {
      {Value(123456.8), "0.00", "123456.80"},
      {Value(12345.67), "0.00", "12345.67"},
      {Value(1.0 / 3), "General", "0.333333333333333"},
      {Value(42), "0.00", "42.00"},
      {Value("√"), "0.00", "√"},
  };
  for (const auto& c : cases) {
    sheet.Cells(1, 1).SetNumberFormat(c.format);
    sheet.Cells(1, 1).SetValue(c.v);
    EXPECT_EQ(sheet.Cells(1, 1).Text(), c.text);
  }
}

TEST_F(WorksheetTest, CellGeometryFollowsWidthsAndHeights) {
  // The default column width converts to 48 points.
  const double col = ColumnWidthToPoints(Worksheet::kDefaultColumnWidth);
  EXPECT_EQ(col, 48);
  sheet.Rows(1).SetRowHeight(62);
  sheet.Rows("3:5").SetRowHeight(50);
  sheet.Columns("D").SetColumnWidth(10);  // 75 px
  // Row 1 is 62 and row 2 keeps the default 18, so row 3 starts at 80 and row 4 at 130.
  EXPECT_EQ(sheet.Cells(3, 1).Top(), 62 + 18);
  EXPECT_EQ(sheet.Cells(4, 1).Top(), 62 + 18 + 50);
  EXPECT_EQ(sheet.Cells(4, 1).Height(), 50);
  EXPECT_EQ(sheet.Cells(6, 1).Height(), 18);
  // Width 10 is 75 px, which is 56.25 points. D therefore starts after three 48-point columns at
  // 144, and E starts at 200.25. A3:E3 spans four default columns plus D, giving 248.25.
  EXPECT_EQ(sheet.Range("D3").Left(), 3 * col);
  EXPECT_EQ(sheet.Range("D3").Width(), 56.25);
  EXPECT_EQ(sheet.Range("E3").Left(), 3 * col + 56.25);
  EXPECT_EQ(sheet.Range("A3:E3").Width(), 4 * col + 56.25);
  EXPECT_EQ(sheet.Range("A3:A5").Height(), 150);
  // Deleting whole rows takes their heights along.
  sheet.Rows("3:4").Delete();
  EXPECT_EQ(sheet.Rows(3).RowHeight(), 50);
  EXPECT_EQ(sheet.Rows(4).RowHeight(), 18);
}

TEST_F(WorksheetTest, RowFormatsReachNewCells) {
  // The row's bold style applies to a cell written afterwards in that row, and to no other row.
  sheet.Rows(2).SetBold(true);
  sheet.Cells(2, 5).SetValue(Value("单据编号"));
  EXPECT_TRUE(sheet.CellStyleAt(2, 5).bold);
  EXPECT_FALSE(sheet.CellStyleAt(3, 5).bold);
}

// Setting o3 clears o1, which shows the three buttons exclude each other. The check box is not
// part of that group.
TEST_F(WorksheetTest, OptionButtonsOfAGroupExcludeEachOther) {
  auto& o1 = sheet.AddControl(ControlKind::kOptionButton, "OptionButton1");
  auto& o2 = sheet.AddControl(ControlKind::kOptionButton, "OptionButton2");
  auto& o3 = sheet.AddControl(ControlKind::kOptionButton, "OptionButton3");
  auto& box = sheet.AddControl(ControlKind::kCheckBox, "CheckBox1");
  o1.SetValue(true);
  box.SetValue(true);
  o3.SetValue(true);
  EXPECT_FALSE(o1.Value());
  EXPECT_FALSE(o2.Value());
  EXPECT_TRUE(o3.Value());
  EXPECT_TRUE(box.Value());
  EXPECT_EQ(o3.DefaultValue(), "True");
}

// Each picture gets a name with the shared prefix and a hyperlink. Only shapes whose names contain
// the prefix are deleted, and the call returns their count, 3.
TEST_F(WorksheetTest, PicturesAreFoundAndDeletedByName) {
  for (int i = 0; i < 3; ++i) {
    Shape& p = sheet.AddPicture("http://pictures/TP/a/" + std::to_string(i) + ".jpg", 0, 0, 50, 50);
    p.SetName("商品图片:" + std::to_string(i) + ".jpg");
    sheet.AddHyperlink(p, p.PictureUrl());
  }
  sheet.AddShape(ShapeKind::kRectangle, "FK", 0, 0, 1, 1);
  EXPECT_EQ(sheet.DeleteShapesLike("商品图片"), 3);
  ASSERT_EQ(sheet.AllShapes().size(), 1u);
  EXPECT_EQ(sheet.AllShapes()[0]->Name(), "FK");
}

TEST_F(WorksheetTest, FilterModeAndShowAllData) {
  // ShowAllData throws while filter mode is off. Once filter mode is on, it turns it off.
  EXPECT_THROW(sheet.ShowAllData(), WorkbookError);
  sheet.SetFilterMode(true);
  sheet.ShowAllData();
  EXPECT_FALSE(sheet.FilterMode());
}

TEST_F(WorksheetTest, SelectMakesTheSheetActive) {
  // Adding a sheet does not activate it. Selecting one of its ranges does.
  Worksheet& other = book.AddSheet("出库单据", "Sheet11");
  EXPECT_EQ(&app.ActiveSheet(), &sheet);
  other.Range("B7").Select();
  EXPECT_EQ(&app.ActiveSheet(), &other);
  EXPECT_EQ(other.Selection().Row(), 7);
  EXPECT_EQ(&book.SheetByCodeName("Sheet11"), &other);
  EXPECT_THROW(book.Sheets("没有"), WorkbookError);
  // A duplicate name and a name containing "/" are both refused.
  EXPECT_THROW(book.AddSheet("出库单据"), WorkbookError);
  EXPECT_THROW(book.AddSheet("a/b"), WorkbookError);
}

TEST_F(WorksheetTest, PrintPreviewAndCloseReachTheHost) {
  std::string previewed;
  app.SetPrintPreviewHook([&](Worksheet& s) { previewed = s.Name(); });
  sheet.PrintPreview();
  EXPECT_EQ(previewed, "Sheet1");

  bool closed = false;
  // By the time the hook runs, the workbook already reports itself closed. Afterwards no workbook
  // is left to be active.
  book.SetCloseHook([&](Workbook& b) { closed = b.IsClosed(); });
  book.Close(false);
  EXPECT_TRUE(closed);
  EXPECT_EQ(app.Workbooks().Count(), 0);
  EXPECT_THROW(app.ActiveWorkbook(), WorkbookError);
}

}  // namespace
}  // namespace sb::workbook
