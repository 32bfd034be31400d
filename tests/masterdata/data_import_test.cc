// Import of master records from a workbook file, on both engines: what is
// refused before the dialog opens, the per-row results and what they write,
// the regions, types and categories created once, every file format, a
// failure part way that leaves nothing, the dry run, the result workbook.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>

#include "masterdata/data_import.h"
#include "platform/text/gbk.h"
#include "platform/workbook/workbook_file.h"
#include "sheets/sheet_classes.h"
#include "tests/masterdata/fixture.h"
#include "tests/support/test_util.h"

namespace sb::masterdata {
namespace {

using forms::Form;
using Table = std::vector<std::vector<std::string>>;

constexpr const char* kCustomerColumns =
    "SELECT 客户名称, 联系人, 联系电话, 客户类型, 所属地区, 联系地址, 备注, 默认客户, 禁用, 拼音码 "
    "FROM 客户信息 ORDER BY ID";

const std::vector<std::string> kProductTitles = {
    "商品编号", "商品名称", "规格型号", "颜色", "商品类别", "商品条码", "单位",
    "最低库存", "最高库存", "预设进价", "预设售价", "生产厂家", "备注"};

class DataImportTest : public MasterDataTest {
 protected:
  // A workbook of one sheet (or more) of texts.
  std::string Xlsx(const std::string& file, const Table& rows, const std::string& sheet = "Sheet1",
                   const Table& second = {}) {
    workbook::WorkbookValues book;
    for (const auto& [name, texts] : {std::pair{sheet, rows}, std::pair{std::string("说明"), second}}) {
      if (name == "说明" && texts.empty()) continue;
      workbook::SheetValues s{name, {}};
      for (const auto& row : texts) {
        workbook::ValueRow r;
        for (const std::string& t : row) r.push_back({t, std::nullopt});
        s.rows.push_back(std::move(r));
      }
      book.sheets.push_back(std::move(s));
    }
    const std::string path = (dir_.path() / file).string();
    workbook::WriteWorkbookFile(path, book);
    return path;
  }

  // Opens the import of `table` on `file`; `script` plays the user in the
  // dialog, which is closed afterwards.
  void Import(const std::string& table, const std::string& file,
              const std::function<void(Form&)>& script) {
    ui().QueueOpenFile(file);
    if (script)
      ui().OnShowOnce("Z_数据导入", [script](Form& f) {
        script(f);
        if (f.Showing()) f.FireButtonClick("Toolbar1", "关闭");
      });
    lib().Shared<Z_数据导入>().导入(ImportFieldList(table), table);
  }

  static void Press(Form& f, const char* key) { f.FireButtonClick("Toolbar1", key); }
  static std::vector<std::string> Results(Form& f) {
    std::vector<std::string> out;
    forms::ListView& list = f.ListView("ListView1");
    const int last = list.ColumnHeaders().Count() - 1;
    for (const forms::ListItem& item : list.ListItems()) out.push_back(item.SubItem(last));
    return out;
  }
  static std::string Counts(Form& f) { return f.Label("Label1").Caption(); }

  void ExpectNoUiErrors() {
    for (const std::string& e : ui().Errors()) ADD_FAILURE() << "ui: " << e;
  }

  testing::TempFolder dir_;
};

// Titles in another order, an extra column, a blank row, a repeated key,
// keys the account has (in another letter case), an empty key; new regions
// and types named by several rows. Pressing 导入 again finds them all.
TEST_P(DataImportTest, CustomersGetTheirResultsAndTheirRegionsAndTypesOnce) {
  Insert("INSERT INTO 客户信息 (客户名称, 授权码) VALUES (?, ?)", {"Acme", kAccount});
  Insert("INSERT INTO 所属地区设置 (所属地区, 授权码) VALUES (?, ?)", {"上海", kAccount});
  const std::string file = Xlsx(
      "客户.xlsx", {{"备注", "客户名称", "所属地区", "额外", "客户类型", "联系人", "联系电话", "联系地址"},
                   {"", "华东商贸", "上海", "x", "批发", "张三", "13800138000", "南京路1号"},
                   {"", "华东商贸", "北京", "", "零售", "", "", ""},
                   {"", "ACME", "北京", "", "零售", "", "", ""},
                   {"无名", " ", "", "", "", "", "", ""},
                   {"", "", "", "", "", "", "", ""},
                   {"老客户", "北方公司", "北京", "", "批发", "李四", "", ""}});
  Import("客户信息", file, [&](Form& f) {
    EXPECT_EQ(f.Caption(), "客户信息");
    EXPECT_EQ(Counts(f), "共5条数据等待导入！");
    Press(f, "导入");
    EXPECT_EQ(Results(f), (std::vector<std::string>{kImported, kKeyRepeated, kKeyExists, kKeyEmpty,
                                                    kImported}));
    EXPECT_EQ(Counts(f), "共5条数据！成功2条,失败3条,详情请拉到最后一列！");
    Press(f, "导入");
    EXPECT_EQ(Results(f), (std::vector<std::string>{kKeyExists, kKeyExists, kKeyExists, kKeyEmpty,
                                                    kKeyExists}));
    EXPECT_EQ(Counts(f), "共5条数据！成功0条,失败5条,详情请拉到最后一列！");
  });
  EXPECT_EQ(Prompts(), (std::vector<std::string>{"导入完成！", "无数据可导入！"}));
  for (const auto& m : ui().Messages()) EXPECT_EQ(m.icon, forms::MsgIcon::kInformation);
  EXPECT_EQ(Rows(kCustomerColumns),
            (Table{{"Acme", "", "", "", "", "", "", "", "", ""},
                   {"华东商贸", "张三", "13800138000", "批发", "上海", "南京路1号", "", "False", "False", "HDSM"},
                   {"北方公司", "李四", "", "批发", "北京", "", "老客户", "False", "False", "BFGS"}}));
  EXPECT_EQ(Rows("SELECT 所属地区, 默认 FROM 所属地区设置 ORDER BY ID"),
            (Table{{"上海", ""}, {"北京", "False"}}));
  EXPECT_EQ(Rows("SELECT 客户类型, 默认 FROM 客户类型设置 ORDER BY ID"), (Table{{"批发", "False"}}));
  // The bar showed reading, checking and writing, and is gone.
  std::set<std::string> steps;
  for (const auto& step : ui().ProgressSteps()) steps.insert(step.text.substr(0, step.text.find("…")));
  EXPECT_EQ(steps, (std::set<std::string>{"", "正在读取文件", "正在列出数据", "正在检查", "正在写入"}));
  ASSERT_FALSE(ui().ProgressSteps().empty());
  EXPECT_EQ(ui().ProgressSteps().back().fraction, -2);
  ExpectNoUiErrors();
}

// Products whose categories exist draw no category code; a new category is
// created under the root with a drawn code. Numbers that are not numbers
// are stored as 0, a number at the start of a text as that number.
TEST_P(DataImportTest, ProductsDrawCategoryCodesOnlyForNewCategories) {
  Insert("INSERT INTO 商品类别 (上节点关键字, 关键字, 商品类别, 级数, 授权码) VALUES (?, ?, ?, ?, ?)",
         {"所有类别", "所有类别\\食品", "食品", 1, kAccount});
  const std::vector<std::string>& titles = kProductTitles;
  const std::string known = Xlsx("known.xlsx", {titles,
                                                {"P1", "饼干", "", "", "食品", "", "包", "abc", "12abc", "3.5", "", "", ""},
                                                {"P2", "面包", "", "", "食品", "", "个", "1", "2", "3", "4", "", ""}});
  Import("商品信息", known, [&](Form& f) { Press(f, "导入"); });
  EXPECT_EQ(Rows("SELECT 商品编号, 商品名称, 商品类别, 最低库存, 最高库存, 预设进价, 预设售价, 禁用, 拼音码 "
                 "FROM 商品信息 ORDER BY ID"),
            (Table{{"P1", "饼干", "食品", "0", "12", "3.5", "0", "False", "BG"},
                   {"P2", "面包", "食品", "1", "2", "3", "4", "False", "MB"}}));
  EXPECT_EQ(One("SELECT count(*) FROM 商品类别"), "1");
  EXPECT_EQ(One("SELECT count(*) FROM 流水号"), "0");

  const std::string fresh = Xlsx("fresh.xlsx", {titles,
                                                {"P3", "可乐", "", "", "饮料", "", "", "", "", "", "", "", ""},
                                                {"P4", "雪碧", "", "", "饮料", "", "", "", "", "", "", "", ""}});
  Import("商品信息", fresh, [&](Form& f) { Press(f, "导入"); });
  const Table made = Rows("SELECT 上节点关键字, 关键字, 级数, 拼音码, 类别编码 FROM 商品类别 WHERE 商品类别 = ?",
                          {"饮料"});
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0][0], "所有类别");
  EXPECT_EQ(made[0][1], "所有类别\\饮料");
  EXPECT_EQ(made[0][2], "1");
  EXPECT_EQ(made[0][3], "YL");
  EXPECT_TRUE(std::regex_match(made[0][4], std::regex("[0-9]{3,}"))) << made[0][4];
  EXPECT_EQ(One("SELECT count(*) FROM 商品信息 WHERE 商品类别 = ?", {"饮料"}), "2");
  EXPECT_EQ(One("SELECT 行数 FROM 记录数 WHERE 表名 = '商品信息' AND 授权码 = ?", {kAccount}), "4");
  ExpectNoUiErrors();
}

// The .xls and .ods fixtures and a GB18030 .csv import the rows an .xlsx of
// the same cells imports.
TEST_P(DataImportTest, EveryFormatImportsTheSameRows) {
  const Table sheet = {{"客户名称", "联系人", "联系电话", "客户类型", "所属地区", "联系地址", "备注"},
                       {"华东商贸", "张三", "13800138000", "批发", "上海", "南京路1号", ""},
                       {"北方公司", "李四", "010-1234", "零售", "北京", "", "备注,带逗号"}};
  const std::string csv = (dir_.path() / "客户.csv").string();
  std::ofstream(csv, std::ios::binary)
      << text::Utf8ToGbk("客户名称,联系人,联系电话,客户类型,所属地区,联系地址,备注\n"
                         "华东商贸,张三,13800138000,批发,上海,南京路1号,\n"
                         "北方公司,李四,010-1234,零售,北京,,\"备注,带逗号\"\n");
  const std::filesystem::path fixtures =
      std::filesystem::path(SB_SOURCE_DIR) / "tests/platform/workbook/fixtures";
  Table expected;
  for (const std::string& file : {Xlsx("客户.xlsx", sheet), (fixtures / "customers.xls").string(),
                                  (fixtures / "customers.ods").string(), csv}) {
    SCOPED_TRACE(file);
    Import("客户信息", file, [&](Form& f) { Press(f, "导入"); });
    const Table got = Rows(kCustomerColumns);
    if (expected.empty()) expected = got;
    EXPECT_EQ(got.size(), 2u);
    EXPECT_EQ(got, expected);
    for (const char* t : {"客户信息", "所属地区设置", "客户类型设置"}) db().Execute(db::Sql(std::string("DELETE FROM ") + t));
  }
  ExpectNoUiErrors();
}

// Refused before the dialog opens, with one message naming the file and
// the cause: no file, no sheet named exactly Sheet1, titles missing, a file
// that is not what its name says.
TEST_P(DataImportTest, UnfitFilesAreRefusedWithOneMessage) {
  const Table customers = {{"客户名称", "联系人", "联系电话", "客户类型", "所属地区", "联系地址", "备注"},
                           {"甲", "", "", "", "", "", ""}};
  const std::string text_file = (dir_.path() / "假的.xlsx").string();
  std::ofstream(text_file) << "客户名称,联系人\n";
  struct Case {
    std::string file;
    std::string prompt;
  };
  const Case cases[] = {
      {"", "没有选择文件!"},
      {Xlsx("小写.xlsx", customers, "sheet1"),
       "文件“小写.xlsx”：你选择的工作簿没有找到以  Sheet1  命名的工作表！模板导入默认工作表为Sheet1请重新命名再导入！"},
      {Xlsx("缺标题.xlsx", {{"联系人", "客户名称", "备注"}}),
       "导入的模板中缺少标题：\n联系电话\n客户类型\n所属地区\n联系地址\n\n请检查补全后再导入！"},
      {text_file, "无法读取文件“假的.xlsx”：文件内容不是 .xlsx 格式（不是 zip 压缩包）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    ui().ClearMessages();
    Import("客户信息", c.file, nullptr);
    EXPECT_EQ(Prompts(), std::vector<std::string>{c.prompt});
  }
  EXPECT_EQ(std::count(ui().Shown().begin(), ui().Shown().end(), "Z_数据导入"), 0);
  EXPECT_EQ(One("SELECT count(*) FROM 客户信息"), "0");
  ExpectNoUiErrors();
}

// Each statement of an import failing in turn, and its commit: nothing of
// it stays (no category, no counter, no product), one message shows the
// database's error, and no row is reported imported. Without a fault it
// goes through.
TEST_P(DataImportTest, AFailurePartWayLeavesNothing) {
  const std::vector<std::string>& titles = kProductTitles;
  const std::string file = Xlsx("p.xlsx", {titles,
                                           {"P1", "可乐", "", "", "饮料", "", "", "", "", "", "", "", ""},
                                           {"P2", "饼干", "", "", "零食", "", "", "", "", "", "", "", ""}});
  const char* state[] = {"SELECT * FROM 商品信息 ORDER BY ID", "SELECT * FROM 商品类别 ORDER BY ID",
                         "SELECT * FROM 流水号 ORDER BY ID", "SELECT * FROM 记录数 ORDER BY 授权码"};
  std::vector<Table> before;
  for (const char* s : state) before.push_back(Rows(s));
  int failures = 0;
  Import("商品信息", file, [&](Form& f) {
    // k = 0: the commit; statement 1 is the operator lookup on opening the
    // connection, before the import's transaction.
    for (int k = 0; k < 40; k = k == 0 ? 2 : k + 1) {
      SCOPED_TRACE(k == 0 ? std::string("commit") : "statement " + std::to_string(k));
      ui().ClearMessages();
      if (k == 0) faults().FailCommit(); else faults().FailStatement(k);
      Press(f, "导入");
      if (!faults().Fired()) {  // the import ran through before statement k
        faults().FailStatement(0);
        break;
      }
      ++failures;
      ASSERT_EQ(Prompts().size(), 1u);
      EXPECT_TRUE(Prompts()[0].starts_with(kWriteFailed)) << Prompts()[0];
      EXPECT_EQ(Counts(f), "导入失败，数据没有任何改动！");
      EXPECT_EQ(Results(f), (std::vector<std::string>{"", ""}));
      for (size_t i = 0; i < std::size(state); ++i) EXPECT_EQ(Rows(state[i]), before[i]);
    }
    EXPECT_EQ(Prompts(), std::vector<std::string>{"导入完成！"});
    EXPECT_EQ(Results(f), (std::vector<std::string>{kImported, kImported}));
  });
  EXPECT_GE(failures, 7);  // lookups, two draws and category inserts, two product inserts, commit
  EXPECT_EQ(One("SELECT count(*) FROM 商品信息"), "2");
  EXPECT_EQ(One("SELECT 行数 FROM 记录数 WHERE 表名 = '商品信息'"), "2");
  EXPECT_EQ(One("SELECT count(*) FROM 商品类别"), "2");
  ExpectNoUiErrors();
}

// A file larger than one insert statement takes (several statements on
// SQLite): every accepted row stored as the file has it, in order, a
// repeated key found across statements; each statement failing in turn
// leaves nothing, and the next press goes through.
TEST_P(DataImportTest, ManyRowsSpanSeveralInsertsAndFailAsOne) {
  Table rows = {{"客户名称", "联系人", "联系电话", "客户类型", "所属地区", "联系地址", "备注"}};
  std::vector<std::string> want_results;
  Table want_rows;
  for (int i = 1; i <= 300; ++i) {
    const std::string name = i == 250 ? "" : i == 290 ? "客户10" : "客户" + std::to_string(i);
    rows.push_back({name, "联系人" + std::to_string(i), "", "", "", "", i % 2 ? "" : "单"});
    want_results.push_back(i == 250 ? kKeyEmpty : i == 290 ? kKeyRepeated : kImported);
    if (i != 250 && i != 290)
      want_rows.push_back({name, "联系人" + std::to_string(i), rows.back()[6], "KH" + std::to_string(i)});
  }
  const std::string file = Xlsx("many.xlsx", rows);
  const char* stored = "SELECT 客户名称, 联系人, 备注, 拼音码 FROM 客户信息 ORDER BY ID";
  int failures = 0;
  Import("客户信息", file, [&](Form& f) {
    for (int k = 1;; ++k) {
      SCOPED_TRACE("statement " + std::to_string(k));
      ui().ClearMessages();
      faults().FailStatement(k);
      Press(f, "导入");
      if (!faults().Fired()) break;
      ++failures;
      ASSERT_EQ(Prompts().size(), 1u);
      EXPECT_TRUE(Prompts()[0].starts_with(kWriteFailed)) << Prompts()[0];
      EXPECT_EQ(One("SELECT count(*) FROM 客户信息"), "0");
    }
    faults().FailStatement(0);
    EXPECT_EQ(Results(f), want_results);
  });
  // The lookup and each insert: on SQLite groups of 83 rows, one statement
  // text run again; on PostgreSQL one insert.
  EXPECT_GE(failures, engine() == db::Engine::kSqlite ? 5 : 2);
  EXPECT_EQ(Rows(stored), want_rows);
  ExpectNoUiErrors();
}

// 试导入 reports what 导入 would do and changes nothing; 下载结果 gives the
// file back with each row's result in a new last column of Sheet1 and the
// other sheets as they were.
TEST_P(DataImportTest, DryRunChangesNothingAndTheResultWorkbookHasTheColumn) {
  Insert("INSERT INTO 供应商信息 (供应商名称, 授权码) VALUES (?, ?)", {"老厂", kAccount});
  const std::string file = Xlsx(
      "供应商.xlsx", {{"供应商名称", "联系人", "联系电话", "供应商类型", "所属地区", "联系地址", "备注", "额外"},
                     {"新厂", "", "", "厂家", "广州", "", "", "多余"},
                     {"老厂", "", "", "", "", "", ""},
                     {"", "某人"}},
      "Sheet1", {{"说明文字"}});
  const char* state[] = {"SELECT * FROM 供应商信息 ORDER BY ID", "SELECT * FROM 所属地区设置",
                         "SELECT * FROM 供应商类型设置"};
  std::vector<Table> before;
  for (const char* s : state) before.push_back(Rows(s));
  ui().QueueFolder(dir_.path().string());
  Import("供应商信息", file, [&](Form& f) {
    Press(f, "下载结果");  // nothing checked yet
    Press(f, "试导入");
    EXPECT_EQ(Results(f), (std::vector<std::string>{kImportable, kKeyExists, kKeyEmpty}));
    EXPECT_EQ(Counts(f), "试导入：共3条数据！可导入1条,失败2条,详情请拉到最后一列！（数据没有任何改动）");
    Press(f, "下载结果");
  });
  for (size_t i = 0; i < std::size(state); ++i) EXPECT_EQ(Rows(state[i]), before[i]);
  const std::string result = (dir_.path() / "供应商_导入结果.xlsx").string();
  EXPECT_EQ(Prompts(), (std::vector<std::string>{"请先导入或试导入，再下载结果！", "试导入完成，数据没有任何改动！",
                                                 result + "导出成功！"}));
  workbook::WorkbookValues back = workbook::ReadWorkbookFile(result);
  ASSERT_EQ(back.sheets.size(), 2u);
  Table got;
  for (const workbook::ValueRow& row : back.sheets[0].rows) {
    got.emplace_back();
    for (const workbook::CellValue& c : row) got.back().push_back(c.text);
  }
  EXPECT_EQ(got, (Table{{"供应商名称", "联系人", "联系电话", "供应商类型", "所属地区", "联系地址", "备注", "额外", "处理结果"},
                        {"新厂", "", "", "厂家", "广州", "", "", "多余", kImportable},
                        {"老厂", "", "", "", "", "", "", "", kKeyExists},
                        {"", "某人", "", "", "", "", "", "", kKeyEmpty}}));
  EXPECT_EQ(back.sheets[1].name, "说明");
  EXPECT_EQ(back.sheets[1].rows.at(0).at(0).text, "说明文字");
  ExpectNoUiErrors();
}

// 导入 on each master-data sheet opens the import of its table with its
// field list; a template with titles only has nothing to import.
TEST_P(DataImportTest, EachMasterSheetImportsIntoItsTable) {
  struct Case {
    const char* table;
    std::function<sheets::ListSheet&()> sheet;
  };
  const Case cases[] = {
      {"客户信息", [&]() -> sheets::ListSheet& { return lib().Shared<sheets::SH_2>(); }},
      {"供应商信息", [&]() -> sheets::ListSheet& { return lib().Shared<sheets::SH_4>(); }},
      {"仓库信息", [&]() -> sheets::ListSheet& { return lib().Shared<sheets::SH_5>(); }},
      {"员工信息", [&]() -> sheets::ListSheet& { return lib().Shared<sheets::SH_6>(); }},
      {"商品信息", [&]() -> sheets::ListSheet& { return lib().Shared<sheets::SH_7>(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    ui().ClearMessages();
    std::vector<std::string> titles;
    std::string list = ImportFieldList(c.table);
    for (size_t start = 0;;) {
      const size_t comma = list.find(',', start);
      titles.push_back(list.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    ui().QueueOpenFile(Xlsx(std::string(c.table) + ".xlsx", {titles}));
    ui().OnShowOnce("Z_数据导入", [&](Form& f) {
      EXPECT_EQ(f.Caption(), c.table);
      std::vector<std::string> headers;
      for (const auto& h : f.ListView("ListView1").ColumnHeaders().All()) headers.push_back(h.text);
      std::vector<std::string> expected = {"序号"};
      expected.insert(expected.end(), titles.begin(), titles.end());
      expected.push_back("处理结果");
      EXPECT_EQ(headers, expected);
      Press(f, "导入");
      f.Unload();
    });
    c.sheet().CZ("导入");
    EXPECT_EQ(Prompts(), std::vector<std::string>{"无数据可导入！"});
  }
  ExpectNoUiErrors();
}

SB_BOTH_ENGINES(DataImportTest);

}  // namespace
}  // namespace sb::masterdata
