// Workbook files a user hands in: every format reads the same cells (the
// .xls and .ods fixtures come from fixtures/make_fixtures.py, the .xlsx and
// .csv files are written here), and a file that is not what its name says
// is refused with its cause.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/text/gbk.h"
#include "platform/workbook/workbook_file.h"
#include "platform/workbook/xlsx_stream.h"
#include "tests/support/test_util.h"

namespace sb::workbook {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::vector<std::string>>;

const Texts kSheet1 = {
    {"客户名称", "联系人", "联系电话", "客户类型", "所属地区", "联系地址", "备注"},
    {"华东商贸", "张三", "13800138000", "批发", "上海", "南京路1号"},
    {"北方公司", "李四", "010-1234", "零售", "北京", "", "备注,带逗号"},
};

Texts TextsOf(const SheetValues& s) {
  Texts out;
  for (const ValueRow& row : s.rows) {
    std::vector<std::string> r;
    for (const CellValue& c : row) r.push_back(c.text);
    out.push_back(std::move(r));
  }
  return out;
}

SheetValues SheetOf(const std::string& name, const Texts& texts) {
  SheetValues s{name, {}};
  for (const auto& row : texts) {
    ValueRow r;
    for (const std::string& t : row) r.push_back({t, std::nullopt});
    s.rows.push_back(std::move(r));
  }
  return s;
}

void WriteBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

const std::string kCsv =
    "客户名称,联系人,联系电话,客户类型,所属地区,联系地址,备注\r\n"
    "华东商贸,张三,13800138000,批发,上海,南京路1号,\r\n"
    "北方公司,李四,010-1234,零售,北京,,\"备注,带逗号\"\r\n";

TEST(WorkbookFileTest, EveryFormatReadsTheSameCells) {
  testing::TempFolder dir;
  WorkbookValues made;
  made.sheets.push_back(SheetOf("Sheet1", kSheet1));
  made.sheets[0].rows[1][2] = {"13800138000", 13800138000.0};
  made.sheets.push_back(SheetOf("说明", {{"模板说明"}}));
  WriteWorkbookFile((dir.path() / "c.xlsx").string(), made);
  WriteBytes(dir.path() / "utf8.csv", kCsv);
  WriteBytes(dir.path() / "bom.CSV", "\xEF\xBB\xBF" + kCsv);
  WriteBytes(dir.path() / "gb.csv", text::Utf8ToGbk(kCsv));
  const fs::path fixtures = fs::path(SB_SOURCE_DIR) / "tests/platform/workbook/fixtures";

  struct Case {
    fs::path file;
    bool second_sheet;
    bool numbers;
  };
  const Case cases[] = {
      {dir.path() / "c.xlsx", true, true},       {fixtures / "customers.xls", true, true},
      {fixtures / "customers.ods", true, true},  {dir.path() / "utf8.csv", false, false},
      {dir.path() / "bom.CSV", false, false},    {dir.path() / "gb.csv", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    WorkbookValues v = ReadWorkbookFile(c.file.string());
    const SheetValues* s = v.Find("Sheet1");
    ASSERT_NE(s, nullptr);
    Texts got = TextsOf(*s);
    EXPECT_EQ(got, kSheet1);
    EXPECT_EQ(s->rows[1][2].number.has_value(), c.numbers);
    EXPECT_EQ(v.sheets.size(), c.second_sheet ? 2u : 1u);
    if (c.second_sheet) {
      EXPECT_EQ(TextsOf(v.sheets[1]), (Texts{{"模板说明"}}));
    }
    EXPECT_EQ(v.Find("sheet1"), nullptr);
  }
}

// Our own exports keep their texts inside the cells; they read back as
// written, markup characters included. A reader told to keep one sheet
// lists the others without their cells and reports its rows as they come.
TEST(WorkbookFileTest, ExportsReadBackAndOneSheetMayBeKept) {
  testing::TempFolder dir;
  const std::string path = (dir.path() / "export.xlsx").string();
  const long rows = 2500;
  {
    XlsxStreamWriter out;  // texts inside the cells
    out.Open(path, "说明");
    out.WriteRow({db::Value("模板说明")});
    out.AddSheet("Sheet1");
    out.WriteHeader({"客户名称", "数量"});
    for (long i = 1; i <= rows; ++i)
      out.WriteRow({db::Value("A&B <c> \"" + std::to_string(i) + "\" 客户"), db::Value(i)});
    out.Close();
  }
  const WorkbookValues all = ReadWorkbookFile(path);
  ASSERT_EQ(all.sheets.size(), 2u);
  EXPECT_EQ(TextsOf(all.sheets[0]), (Texts{{"模板说明"}}));
  const SheetValues& sheet = all.sheets[1];
  ASSERT_EQ(sheet.rows.size(), static_cast<size_t>(rows + 1));
  EXPECT_EQ(TextsOf(SheetValues{"", {sheet.rows[0], sheet.rows[rows]}}),
            (Texts{{"客户名称", "数量"}, {"A&B <c> \"2500\" 客户", "2500"}}));
  EXPECT_EQ(sheet.rows[rows][1].number, 2500.0);

  std::vector<long> told;
  ReadOptions only;
  only.only_sheet = "Sheet1";
  only.progress = [&](const std::string& name, long n) {
    EXPECT_EQ(name, "Sheet1");
    told.push_back(n);
  };
  const WorkbookValues kept = ReadWorkbookFile(path, only);
  ASSERT_EQ(kept.sheets.size(), 2u);
  EXPECT_TRUE(kept.sheets[0].rows.empty());
  EXPECT_EQ(kept.sheets[1].rows.size(), sheet.rows.size());
  EXPECT_EQ(told, (std::vector<long>{1000, 2000}));
}

TEST(WorkbookFileTest, AFileThatIsNotWhatItsNameSaysIsRefusedWithItsCause) {
  testing::TempFolder dir;
  WriteBytes(dir.path() / "text.xlsx", "客户名称,联系人\n");
  WriteBytes(dir.path() / "text.ods", "not a zip");
  WriteBytes(dir.path() / "text.xls", "not a workbook at all");
  WriteBytes(dir.path() / "bad.csv", "\xFF\xFF\xFF,\x81\n");
  WriteBytes(dir.path() / "open.csv", "\"a,b\n");
  WriteBytes(dir.path() / "notes.txt", "a,b\n");
  struct Case {
    const char* file;
    const char* cause;
  };
  const Case cases[] = {
      {"text.xlsx", "不是 zip"},      {"text.ods", "不是 zip"},   {"text.xls", ".xls"},
      {"bad.csv", "GB18030"},         {"open.csv", "引号"},       {"notes.txt", ".csv"},
      {"missing.xlsx", "无法打开"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    try {
      ReadWorkbookFile((dir.path() / c.file).string());
      ADD_FAILURE() << "read";
    } catch (const WorkbookFileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.cause), std::string::npos) << e.what();
    }
  }
}

// A damaged .xlsx whose parts end in the middle of a tag (found by the
// import_xlsx fuzzer): it is read or refused, never read past its parts'
// ends (the sanitizer build of the tests shows such a read).
TEST(WorkbookFileTest, APartCutOffInsideATagIsNotReadPastItsEnd) {
  const fs::path file = fs::path(SB_SOURCE_DIR) / "tests/platform/workbook/fixtures/cut_off_part.xlsx";
  try {
    for (const SheetValues& s : ReadWorkbookFile(file.string()).sheets) EXPECT_FALSE(s.name.empty());
  } catch (const WorkbookFileError& e) {
    EXPECT_FALSE(std::string(e.what()).empty());
  }
}

}  // namespace
}  // namespace sb::workbook
