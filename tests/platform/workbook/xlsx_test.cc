// Files written by SaveAs and XlsxStreamWriter open as .xlsx: the package
// unzips and its sheet XML holds the cells.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/workbook/application.h"
#include "platform/workbook/error.h"
#include "platform/workbook/xlsx_stream.h"

namespace sb::workbook {
namespace {

namespace fs = std::filesystem;
using db::Value;

// Collects a shell command's standard output in 4096-byte reads until fread returns 0. If popen
// fails, the result is empty.
std::string Run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// One part of the package, or "" when the file is not a valid zip.
std::string Part(const fs::path& file, const std::string& part) {
  // unzip -p writes the part's bytes to standard output. Its errors are discarded, so a missing
  // part or a damaged zip yields "".
  return Run("unzip -p '" + file.string() + "' '" + part + "' 2>/dev/null");
}

class XlsxTest : public ::testing::Test {
 protected:
  // The folder name joins gtest's random seed and the test name, so each test writes to its own
  // folder. TearDown removes the folder whether the test passes or fails.
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("sb_xlsx_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(XlsxTest, SaveAsWritesTheSheetsCells) {
  Application app;
  Workbook& book = app.Workbooks().Add();
  Worksheet& s = book.Sheets(1);
  s.SetName("库存余额表");
  db::Recordset rs({"序号", "商品名称", "结存"},
                   {{Value(1), Value("螺丝 M3"), Value(12.5)}, {Value(2), Value("垫片<A&B>"), Value(nullptr)}});
  // Field names fill row 1 and the records follow from A2, in rows 2 and 3.
  for (int i = 0; i < rs.FieldCount(); ++i) s.Cells(1, i + 1).SetValue(Value(rs.FieldName(i)));
  s.Range("A2").CopyFromRecordset(rs);
  s.Range("B5:D5").Merge();
  s.Cells(5, 2).SetValue(Value("合计："));
  s.Cells(5, 5).SetNumberFormat("0.00");
  s.Cells(5, 5).SetValue(Value(123456.8));
  s.Rows(5).SetRowHeight(30);
  s.Columns("B").SetColumnWidth(20);
  s.AddHyperlink(s.Range("B3"), "http://pictures/TP/a/1.jpg");
  s.Range("A10:B12").Merge();  // spans rows, with cells beside it
  s.Cells(10, 1).SetValue(Value("备注"));
  s.Cells(11, 3).SetValue(Value("beside"));
  s.Cells(13, 1).SetValue(Value(7));

  fs::path file = dir / "20240102030405库存余额表.xlsx";
  book.SaveAs(file.string());
  book.Close(false);

  std::string workbook_xml = Part(file, "xl/workbook.xml");
  EXPECT_NE(workbook_xml.find("库存余额表"), std::string::npos);
  std::string sheet = Part(file, "xl/worksheets/sheet1.xml");
  ASSERT_FALSE(sheet.empty());
  std::string strings = Part(file, "xl/sharedStrings.xml");
  // A text may be stored inline in the sheet or in sharedStrings.xml, so both parts are searched
  // together. "<" and "&" must appear as XML entities.
  std::string all = sheet + strings;
  for (const char* text : {"商品名称", "螺丝 M3", "垫片&lt;A&amp;B&gt;", "合计："})
    EXPECT_NE(all.find(text), std::string::npos) << text;
  EXPECT_NE(sheet.find("<v>12.5</v>"), std::string::npos);
  // The stored value is the raw 123456.8, even though the "0.00" format displays it as 123456.80.
  EXPECT_NE(sheet.find("<v>123456.8</v>"), std::string::npos);
  EXPECT_NE(sheet.find("<mergeCell ref=\"B5:D5\""), std::string::npos);
  EXPECT_NE(sheet.find("<mergeCell ref=\"A10:B12\""), std::string::npos);
  EXPECT_NE(all.find("beside"), std::string::npos);
  EXPECT_NE(all.find("备注"), std::string::npos);
  // A13 is the first cell after the merge A10:B12 and must still be written.
  EXPECT_NE(sheet.find("<c r=\"A13\""), std::string::npos);
  EXPECT_NE(sheet.find("ht=\"30\""), std::string::npos);
  EXPECT_NE(sheet.find("<hyperlink ref=\"B3\""), std::string::npos);
  // Rows are written in order.
  EXPECT_LT(sheet.find("<row r=\"1\""), sheet.find("<row r=\"2\""));
  EXPECT_LT(sheet.find("<row r=\"3\""), sheet.find("<row r=\"5\""));
}

TEST_F(XlsxTest, SaveAsIntoAMissingFolderFails) {
  Application app;
  Workbook& book = app.Workbooks().Add();
  // A missing parent folder is reported as WorkbookError.
  EXPECT_THROW(book.SaveAs((dir / "no such folder" / "x.xlsx").string()), WorkbookError);
}

TEST_F(XlsxTest, StreamWriterWritesHeaderAndRows) {
  fs::path file = dir / "export.xlsx";
  XlsxStreamWriter w;
  w.Open(file.string(), "出库单据");
  w.WriteHeader({"序号", "单据编号", "总金额"});
  for (int i = 1; i <= 1000; ++i)
    ASSERT_TRUE(w.WriteRow({Value(i), Value("XS240102" + std::to_string(i)), Value(i * 0.5)}));
  w.WriteRow({Value(nullptr), Value(nullptr), Value(1e308 * 10)});  // not finite: kept as text
  w.Close();
  // The count covers data rows only: 1000 plus the non-finite row, with the header left out.
  EXPECT_EQ(w.RowsWritten(), 1001);
  EXPECT_FALSE(w.Truncated());

  std::string sheet = Part(file, "xl/worksheets/sheet1.xml");
  std::string all = sheet + Part(file, "xl/sharedStrings.xml");
  EXPECT_NE(all.find("单据编号"), std::string::npos);
  EXPECT_NE(all.find("XS2401021000"), std::string::npos);
  EXPECT_NE(sheet.find("<row r=\"1001\""), std::string::npos);
  EXPECT_NE(sheet.find("<v>500</v>"), std::string::npos);
}

TEST_F(XlsxTest, StreamWriterStopsAtTheSheetLimit) {
  fs::path file = dir / "full.xlsx";
  // The limit of 4 includes the header, so of five attempts only three rows (rows 2 to 4) are
  // written, and Truncated reports the loss.
  XlsxStreamWriter w(4);  // header and three rows
  w.Open(file.string(), "Sheet1");
  w.WriteHeader({"a"});
  int accepted = 0;
  for (int i = 0; i < 5; ++i) accepted += w.WriteRow({Value(i)});
  w.Close();
  EXPECT_EQ(accepted, 3);
  EXPECT_EQ(w.RowsWritten(), 3);
  EXPECT_TRUE(w.Truncated());
  std::string sheet = Part(file, "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<row r=\"4\""), std::string::npos);
  EXPECT_EQ(sheet.find("<row r=\"5\""), std::string::npos);
}

TEST_F(XlsxTest, StreamWriterRefusesBadSheetNames) {
  XlsxStreamWriter w;
  // When the sheet name is refused, Open throws and leaves the writer closed.
  EXPECT_THROW(w.Open((dir / "a.xlsx").string(), "a/b"), WorkbookError);
  EXPECT_FALSE(w.IsOpen());
}

// FitCellText cuts to 32767 characters, not bytes. 40000 'a' become 32767 bytes, while 33000
// three-byte characters become 32767 × 3 = 98301 bytes. It returns true only when it cut the text.
TEST(FitCellText, CutsAtACharacterBoundary) {
  std::string t(40000, 'a');
  EXPECT_TRUE(FitCellText(t));
  EXPECT_EQ(t.size(), 32767u);
  std::string cjk;
  for (int i = 0; i < 33000; ++i) cjk += "库";
  EXPECT_TRUE(FitCellText(cjk));
  EXPECT_EQ(cjk.size(), 32767u * 3);
  std::string short_text = "库存";
  EXPECT_FALSE(FitCellText(short_text));
}

}  // namespace
}  // namespace sb::workbook
