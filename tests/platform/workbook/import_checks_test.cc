// What the import readers refuse or turn back, found by fuzzing them: cells
// with control characters, .xlsx character escapes both ways, and a zip
// directory that claims more packed bytes than the file has, and an .xls
// whose damage breaks the library that parses it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/workbook/workbook_file.h"
#include "tests/support/test_util.h"

namespace sb::workbook {
namespace {

namespace fs = std::filesystem;

void WriteBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ErrorOf(const fs::path& p) {
  try {
    ReadWorkbookFile(p.string());
  } catch (const WorkbookFileError& e) {
    return e.what();
  }
  return "";
}

WorkbookValues OneRow(const std::vector<std::string>& texts) {
  SheetValues sheet{"Sheet1", {{}}};
  for (const std::string& t : texts) sheet.rows[0].push_back({t, std::nullopt});
  return WorkbookValues{{sheet}};
}

TEST(ImportChecksTest, CellsWithControlCharactersAreRefusedByName) {
  testing::TempFolder dir;
  struct Case {
    const char* file;
    std::string content;
  };
  // A .csv as typed, and an .xlsx that keeps the character as "_x0001_"
  // (as spreadsheets write it).
  WriteWorkbookFile((dir.path() / "c.xlsx").string(), OneRow({"a", "b\x01" "c"}));
  for (const Case& c : {Case{"c.csv", "a,b\x01" "c\r\n"}, Case{"c.xlsx", ""}}) {
    if (!c.content.empty()) WriteBytes(dir.path() / c.file, c.content);
    EXPECT_EQ(ErrorOf(dir.path() / c.file),
              "工作表“Sheet1”的单元格 B1的文字含有不可见的控制字符，请改正后重新导入")
        << c.file;
  }
  // Tabs and line breaks are text.
  WriteBytes(dir.path() / "ok.csv", "\"a\tb\r\nc\",d\n");
  EXPECT_EQ(ReadWorkbookFile((dir.path() / "ok.csv").string()).sheets[0].rows[0][0].text, "a\tb\r\nc");
}

TEST(ImportChecksTest, XlsxKeepsCarriageReturnsAndEscapeLookalikes) {
  testing::TempFolder dir;
  const std::vector<std::string> texts = {"一\r\n二", "_x0041_", "a_x005F_b", "_x00", "\xF0\x9F\x98\x80"};
  const fs::path file = dir.path() / "r.xlsx";
  WriteWorkbookFile(file.string(), OneRow(texts));
  const WorkbookValues back = ReadWorkbookFile(file.string());
  ASSERT_EQ(back.sheets.size(), 1u);
  ASSERT_EQ(back.sheets[0].rows.size(), 1u);
  std::vector<std::string> read;
  for (const CellValue& c : back.sheets[0].rows[0]) read.push_back(c.text);
  EXPECT_EQ(read, texts);
}

TEST(ImportChecksTest, PackedSizeBeyondTheFileIsRefused) {
  testing::TempFolder dir;
  const fs::path file = dir.path() / "p.xlsx";
  WriteWorkbookFile(file.string(), OneRow({"a"}));
  std::string bytes = ReadBytes(file);
  const size_t entry = bytes.find("PK\x01\x02");
  ASSERT_NE(entry, std::string::npos);
  bytes.replace(entry + 20, 4, "\x7A\xFF\xFF\xFB");
  WriteBytes(file, bytes);
  EXPECT_EQ(ErrorOf(file), "文件已损坏（.xlsx 的目录不完整）");
}

// This file makes libfreexl overrun a buffer of its own. It is parsed in a
// process of its own, so whatever the library does there, the reader here
// ends with the file's cells or one refusal, and reads on afterwards.
TEST(ImportChecksTest, AnXlsThatBreaksItsParserCostsOnlyTheParsingProcess) {
  const fs::path source(SB_SOURCE_DIR);
  const fs::path damaged = source / "fuzz/corpus/import_xls/regress-freexl-string-flags.xls";
  ASSERT_TRUE(fs::exists(damaged));
  const std::string error = ErrorOf(damaged);
  if (!error.empty()) {
    EXPECT_NE(error.find("文件"), std::string::npos) << error;
  }
  const WorkbookValues good =
      ReadWorkbookFile((source / "tests/platform/workbook/fixtures/customers.xls").string());
  ASSERT_FALSE(good.sheets.empty());
  EXPECT_EQ(good.sheets[0].name, "Sheet1");
  EXPECT_FALSE(good.sheets[0].rows.empty());
  testing::TempFolder dir;
  EXPECT_NE(ErrorOf(dir.path() / "missing.xls").find("无法打开"), std::string::npos);
}

}  // namespace
}  // namespace sb::workbook
