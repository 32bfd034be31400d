#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "sheets/export.h"
#include "sheets/sheet_classes.h"
#include "tests/support/library_fixture.h"
#include "tests/support/test_util.h"

namespace sb::sheets {
namespace {

namespace fs = std::filesystem;
using sb::testing::ZipPart;
constexpr const char* kAccount = "A001";

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The value of cell `ref` ("B3") in a sheet's XML, "" when absent.
std::string CellValue(const std::string& xml, const std::string& ref) {
  size_t at = xml.find("<c r=\"" + ref + "\"");
  if (at == std::string::npos) return "";
  size_t end = xml.find("</c>", at);
  size_t v = xml.find("<v>", at);
  if (v == std::string::npos || v > end) return "";
  return xml.substr(v + 3, xml.find("</v>", v) - v - 3);
}

class ExportTest : public testing::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    CreateAccount(kAccount, "砚台商贸");
    lib().AccountCode = kAccount;
    lib().UserName = "admin";
    Sheet("仓库信息").Select();
    lib().Shared<SH_5>().CSH();
    exports_ = std::make_unique<testing::TempFolder>();
    folder_ = exports_->path();
  }
  void TearDown() override {
    exports_.reset();
    LibraryTest::TearDown();
  }
  void AddWarehouses(int n, int from = 1) {
    db().InTransaction([&] {
      for (int i = from; i < from + n; ++i)
        db().Execute(db::Sql("INSERT INTO 仓库信息 (仓库名称, 授权码) VALUES (?, ?)",
                             {"仓库" + std::to_string(i), kAccount}));
    });
  }
  std::string Expected(const std::string& suffix = "") {
    return (folder_ / ("20261212090000仓库信息" + suffix + ".xlsx")).string();
  }
  SH_5& sh() { return lib().Shared<SH_5>(); }

  std::unique_ptr<testing::TempFolder> exports_;
  fs::path folder_;
};

// 导出 writes every row of the last query, with its condition, and the
// columns of the statement including ID and 序号 — not only the page.
TEST_P(ExportTest, WritesTheWholeQueryOfTheLastList) {
  AddWarehouses(130);
  sh().查询(db::Condition(" and ID > ?", {10}));
  ui().QueueFolder(folder_.string());
  sh().CZ("导出");

  ASSERT_TRUE(fs::exists(Expected()));
  ASSERT_EQ(ui().Messages().size(), 1u);
  EXPECT_EQ(ui().Messages()[0].prompt, Expected() + "导出成功！");
  EXPECT_EQ(ui().Messages()[0].icon, forms::MsgIcon::kNone);

  std::string sheet = ZipPart(Expected(), "xl/worksheets/sheet1.xml");
  std::string strings = ZipPart(Expected(), "xl/sharedStrings.xml") + sheet;
  EXPECT_EQ(Count(sheet, "<row "), 121u);  // header + 120 rows
  EXPECT_NE(strings.find("序号"), std::string::npos);
  EXPECT_NE(strings.find("仓库130"), std::string::npos);
  EXPECT_EQ(strings.find("仓库10<"), std::string::npos);
  EXPECT_EQ(CellValue(sheet, "B121"), "120");  // 序号 of the last row
  EXPECT_EQ(CellValue(sheet, "B2"), "1");
  EXPECT_NE(ZipPart(Expected(), "xl/workbook.xml").find("仓库信息"), std::string::npos);
}

// Two exports within one second keep both files.
TEST_P(ExportTest, SameSecondTakesTheNextFreeName) {
  AddWarehouses(3);
  sh().查询();
  ui().QueueFolder(folder_.string());
  sh().CZ("导出");
  auto first_size = fs::file_size(Expected());
  std::string first = ZipPart(Expected(), "xl/worksheets/sheet1.xml");

  AddWarehouses(2, 4);
  sh().查询();
  ui().QueueFolder(folder_.string());
  sh().CZ("导出");
  ASSERT_TRUE(fs::exists(Expected("(2)")));
  EXPECT_EQ(fs::file_size(Expected()), first_size);
  EXPECT_EQ(ZipPart(Expected(), "xl/worksheets/sheet1.xml"), first);
  EXPECT_EQ(Count(ZipPart(Expected("(2)"), "xl/worksheets/sheet1.xml"), "<row "), 6u);
  EXPECT_EQ(ui().Prompts().back(), Expected("(2)") + "导出成功！");
}

// 导出 writes the query on the sheet, whichever instance of the sheet's
// class ran it: after a search through the library's own instance, the
// instance the host holds exports the rows found, not its own last list.
TEST_P(ExportTest, ExportsTheQueryOnTheSheetWhoeverRanIt) {
  SH_5 held_by_host(lib());
  held_by_host.CZ("导出");
  EXPECT_EQ(ui().Prompts(), (std::vector<std::string>{"请查询或刷新页面,再导出！"}));
  EXPECT_TRUE(ui().Pickers().empty());

  AddWarehouses(30);
  held_by_host.CZ("刷新");
  sh().查询(db::Condition(" and ID > ?", {27}));  // the find dialog's search
  ASSERT_EQ(*held_by_host.PageCount(), 1.0f);
  ui().QueueFolder(folder_.string());
  held_by_host.CZ("导出");
  ASSERT_TRUE(fs::exists(Expected()));
  EXPECT_EQ(Count(ZipPart(Expected(), "xl/worksheets/sheet1.xml"), "<row "), 4u);  // header + 3 found
}

TEST_P(ExportTest, CancelledFolderWritesNothing) {
  AddWarehouses(3);
  sh().查询();
  ui().QueueFolder("");
  sh().CZ("导出");
  EXPECT_TRUE(ui().Messages().empty());
  EXPECT_TRUE(fs::is_empty(folder_));
}

// A list with summary rows exports its whole-query total, no subtotal.
TEST_P(ExportTest, ExportsTheTotalRowButNoSubtotal) {
  AddWarehouses(60);
  SheetDefinition def = Definition(5);
  def.list = [](ListSheet&, const db::Condition&) {
    ListQuery q;
    q.from = db::Sql("仓库信息");
    q.columns = "仓库名称, ID AS 编号";
    q.order = {{"ID"}};
    q.summary = Summary{1, "小计:", "总计:", {{2, "sum(ID)"}}};
    return q;
  };
  ListSheet sheet(lib(), def);
  sheet.查询();
  ui().QueueFolder(folder_.string());
  std::string path = ExportToWorkbook(lib(), sheet.LastExport(), "合计测试");
  std::string xml = ZipPart(path, "xl/worksheets/sheet1.xml");
  std::string all = ZipPart(path, "xl/sharedStrings.xml") + xml;
  EXPECT_EQ(Count(xml, "<row "), 62u);  // header, 60 rows, total
  EXPECT_NE(all.find("总计:"), std::string::npos);
  EXPECT_EQ(all.find("小计:"), std::string::npos);
  db::Recordset sum = db().Read("SELECT sum(ID) FROM 仓库信息");
  EXPECT_EQ(CellValue(xml, "C62"), sum.rows()[0][0].ToText());
  EXPECT_EQ(CellValue(xml, "A61"), "60");
}

// A statement that fails part-way (the 80th row overflows an integer, on both
// engines, beyond the page the list showed) leaves no half-written file and
// no success message; the error that reaches the host says what happened.
TEST_P(ExportTest, FailingPartWayRemovesTheFileAndSaysSo) {
  AddWarehouses(120);
  SheetDefinition def = Definition(5);
  def.list = [](ListSheet&, const db::Condition&) {
    ListQuery q;
    q.from = db::Sql("仓库信息");
    q.columns = "仓库名称, CASE WHEN ID < 80 THEN ID ELSE abs(ID - ID - 9223372036854775807 - 1) END AS 编号";
    q.order = {{"ID"}};
    return q;
  };
  ListSheet sheet(lib(), def);
  sheet.查询();
  ASSERT_EQ(sheet.PageCount(), 3);
  ui().QueueFolder(folder_.string());
  EXPECT_THAT([&] { sheet.CZ("导出"); },
              ::testing::ThrowsMessage<std::runtime_error>(::testing::StartsWith(
                  "导出失败，未写完的文件已删除：" + Expected())));
  EXPECT_TRUE(fs::is_empty(folder_));
  EXPECT_TRUE(ui().Messages().empty());
  EXPECT_FALSE(lib().ConnectionOpen());

  // The next export of a sound list writes its file as usual.
  sh().查询();
  ui().QueueFolder(folder_.string());
  sh().CZ("导出");
  EXPECT_TRUE(fs::exists(Expected()));
}

SB_BOTH_ENGINES(ExportTest);

}  // namespace
}  // namespace sb::sheets
