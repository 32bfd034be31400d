/*
 * Tests the customer, supplier, warehouse, employee and settlement-account list sheets on the
 * logged-in fixture. Each test puts rows straight into the database and runs the sheet's 查询 or CZ
 * commands. Dialogs are played by scripts that run when a form is shown, and message boxes by
 * queued answers. The table of SheetOps lets one test body loop over several sheets, reaching each
 * sheet object through its stored accessor. Results are read back as prompts, as the names in
 * column C from row 3 down, and as database rows. Each test ends with ExpectNoSurprises.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <tuple>

#include "masterdata/find_dialogs.h"
#include "masterdata/master_sheets.h"
#include "masterdata/record_dialogs.h"
#include "platform/workbook/worksheet.h"
#include "sheets/sheet_classes.h"
#include "tests/masterdata/fixture.h"
#include "tests/support/test_util.h"

namespace sb::masterdata {
namespace {

using forms::Form;
using forms::MsgAnswer;

// Everything a looped test needs for one sheet: the worksheet and table names, the column holding
// the record's name, the column of 采购明细 and 销售明细 lines that refers to the record, the refusal
// prompt expected when such a line exists, and an accessor for the sheet object.
struct SheetOps {
  const char* sheet;
  const char* table;
  const char* name_column;
  const char* line_column;  // column of the document lines naming the record
  bool out_lines_guard;     // a 销售明细 line alone also prevents the delete
  const char* in_use;
  std::function<sheets::ListSheet&(session::Library&)> get;
};

// Wraps Shared<T>() so that sheet classes of different types fit in one array behind the same
// ListSheet& return type.
template <class T>
std::function<sheets::ListSheet&(session::Library&)> Get() {
  return [](session::Library& l) -> sheets::ListSheet& { return l.Shared<T>(); };
}

// Only the supplier entry has out_lines_guard false, so a 销售明细 line naming a supplier does not
// stop its delete.
const SheetOps kSheets[] = {
    {"客户信息", "客户信息", "客户名称", "往来单位", true, "该往来单位已产生出入库业务！禁止删除！", Get<sheets::SH_2>()},
    {"供应商信息", "供应商信息", "供应商名称", "往来单位", false, "该往来单位已产生出入库业务！禁止删除！", Get<sheets::SH_4>()},
    {"仓库信息", "仓库信息", "仓库名称", "仓库", true, "该仓库已产生出入库业务！禁止删除！", Get<sheets::SH_5>()},
    {"员工信息", "员工信息", "员工姓名", "经办人", true, "该员工已产生出入库业务！禁止删除！", Get<sheets::SH_6>()},
};
// No document names a settlement account: nothing guards its delete.
const SheetOps kAccounts = {"结算账户", "结算账户", "账户名称", nullptr, false, "", Get<SH_19>()};

class MasterSheetTest : public MasterDataTest {
 protected:
  // The row of the sheet whose name column (C) shows `name`; 0 when none.
  int RowOf(const char* sheet, const std::string& name) {
    workbook::Worksheet& ws = Sheet(sheet);
    // The scan stops at the first row with an empty column A, so a row without an ID ends the
    // list; row 2 is the header. When nothing matches, the 0 returned is treated like a header row
    // by the remove lambdas below.
    for (int r = 3; !ws.IsEmpty(r, 1); ++r)
      if (ws.CellText(r, 3) == name) return r;
    return 0;
  }
  std::vector<std::string> Names(const char* sheet) {
    std::vector<std::string> out;
    workbook::Worksheet& ws = Sheet(sheet);
    for (int r = 3; !ws.IsEmpty(r, 1); ++r) out.push_back(ws.CellText(r, 3));
    return out;
  }
};

TEST_P(MasterSheetTest, DeleteIsGuardedByTheDocumentLines) {
  for (const SheetOps& s : kSheets) {
    SCOPED_TRACE(s.sheet);
    ClearMessages();
    // 入用 gets a purchase line, 出用 a sales line, 空闲 none, and 已删 is removed after the list is
    // shown.
    for (const char* name : {"入用", "出用", "空闲", "已删"})
      db().Execute(db::Sql(std::string("INSERT INTO ") + s.table + " (" + s.name_column +
                               ", 授权码) VALUES (?, ?)",
                           {name, kAccount}));
    db().Execute(db::Sql(std::string("INSERT INTO 采购明细 (单据编号, ") + s.line_column +
                             ", 授权码) VALUES ('CG1', '入用', ?)", {kAccount}));
    db().Execute(db::Sql(std::string("INSERT INTO 销售明细 (单据编号, ") + s.line_column +
                             ", 授权码) VALUES ('XS1', '出用', ?)", {kAccount}));
    sheets::ListSheet& sheet = s.get(lib());
    sheet.查询(db::Condition());
    // Another operator removes 已删 after the list was shown.
    const int gone_row = RowOf(s.sheet, "已删");
    db().Execute(db::Sql(std::string("DELETE FROM ") + s.table + " WHERE " + s.name_column + " = '已删'"));

    std::vector<std::string> expected;
    auto remove = [&](int row, MsgAnswer answer) {
      Sheet(s.sheet).Cells(row, 1).Select();
      // Row 2 and below (the 0 of a missing name included) queue nothing, because the delete is
      // expected to ask nothing there.
      if (row > 2) {
        ui().QueueAnswer(answer, kDeleteQuestion);
        expected.push_back(kDeleteQuestion);
      }
      sheet.CZ("删除");
    };
    // Expected prompts, traced: question (cancelled, 空闲 stays), question then kRecordGone for 已删,
    // question then the refusal for 入用, question for 出用 plus a refusal only when guarded, question
    // for 空闲 which is deleted.
    remove(2, MsgAnswer::kOK);  // the header row: nothing happens
    remove(RowOf(s.sheet, "空闲"), MsgAnswer::kCancel);
    remove(gone_row, MsgAnswer::kOK);
    expected.push_back(kRecordGone);
    // RowOf is called again for each delete because the list is rerun and rows move.
    remove(RowOf(s.sheet, "入用"), MsgAnswer::kOK);
    expected.push_back(s.in_use);
    remove(RowOf(s.sheet, "出用"), MsgAnswer::kOK);
    if (s.out_lines_guard) expected.push_back(s.in_use);
    remove(RowOf(s.sheet, "空闲"), MsgAnswer::kOK);

    EXPECT_EQ(Prompts(), expected);
    std::vector<std::string> left = {"入用"};
    if (s.out_lines_guard) left.push_back("出用");
    EXPECT_EQ(Names(s.sheet), left);  // the list was run again
  }
  ExpectNoSurprises();
}

// A settlement account is deleted after the question unless it is gone;
// the list is run again.
TEST_P(MasterSheetTest, AccountsAreDeletedAfterTheQuestion) {
  for (const char* name : {"现金", "工行", "已删"})
    db().Execute(db::Sql("INSERT INTO 结算账户 (账户名称, 授权码) VALUES (?, ?)", {name, kAccount}));
  sheets::ListSheet& sheet = kAccounts.get(lib());
  sheet.查询(db::Condition());
  const int gone_row = RowOf(kAccounts.sheet, "已删");
  db().Execute(db::Sql("DELETE FROM 结算账户 WHERE 账户名称 = '已删'"));
  // Unlike the guarded test, every call queues a question, since no header row is passed.
  auto remove = [&](int row, MsgAnswer answer) {
    Sheet(kAccounts.sheet).Cells(row, 1).Select();
    ui().QueueAnswer(answer, kDeleteQuestion);
    sheet.CZ("删除");
  };
  remove(RowOf(kAccounts.sheet, "现金"), MsgAnswer::kCancel);
  remove(gone_row, MsgAnswer::kOK);
  remove(RowOf(kAccounts.sheet, "现金"), MsgAnswer::kOK);
  // The second question belongs to the vanished row and is followed by kRecordGone; only the third
  // OK deletes 现金.
  EXPECT_EQ(Prompts(), (std::vector<std::string>{kDeleteQuestion, kDeleteQuestion, kRecordGone,
                                                 kDeleteQuestion}));
  EXPECT_EQ(Names(kAccounts.sheet), std::vector<std::string>{"工行"});
  EXPECT_EQ(Rows("SELECT 账户名称 FROM 结算账户"), std::vector<std::vector<std::string>>{{"工行"}});
  ExpectNoSurprises();
}

TEST_P(MasterSheetTest, FindDialogsFilterTheListWithTypedText) {
  struct Case {
    const char* form;
    const char* sheet;
    const char* insert;  // name, second field, account
    // Each search pairs the text typed per box with the names the list must then show, in order.
    std::vector<std::pair<std::map<std::string, std::string>, std::vector<std::string>>> searches;
  } cases[] = {
      {"A1_仓库查找", "仓库信息",
       "INSERT INTO 仓库信息 (仓库名称, 负责人, 拼音码, 授权码) VALUES (?, ?, ?, ?)",
       {{{{"TextBox1", "c"}}, {"北京仓'1", "上海100%仓", "仓_X"}},
        {{{"TextBox1", "bj"}}, {"北京仓'1"}},
        {{{"TextBox1", "'"}}, {"北京仓'1"}},
        {{{"TextBox1", "%"}}, {"上海100%仓"}},
        {{{"TextBox1", "_"}}, {"仓_X"}},
        {{{"TextBox1", "  "}, {"TextBox2", "王"}}, {"上海100%仓"}},
        {{}, {"北京仓'1", "上海100%仓", "仓_X"}}}},
      {"A1_员工查找", "员工信息",
       "INSERT INTO 员工信息 (员工姓名, 职务, 拼音码, 授权码) VALUES (?, ?, ?, ?)",
       {{{{"TextBox2", "经理"}}, {"上海100%仓"}}, {{{"TextBox1", "BJC"}}, {"北京仓'1"}}}},
      {"A_供应商查找", "供应商信息",
       "INSERT INTO 供应商信息 (供应商名称, 联系人, 拼音码, 授权码) VALUES (?, ?, ?, ?)",
       {{{{"TextBox1", "sh"}, {"TextBox2", "王"}}, {"上海100%仓"}}}},
      {"A_客户查找", "客户信息",
       "INSERT INTO 客户信息 (客户名称, 联系人, 拼音码, 授权码) VALUES (?, ?, ?, ?)",
       {{{{"TextBox1", "北京"}}, {"北京仓'1"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    // The names hold ', % and _, so the searches below show these characters matching only
    // themselves; the fourth row belongs to account B2 and must never be listed.
    db().Execute(db::Sql(c.insert, {"北京仓'1", "李", "BJC'1", kAccount}));
    db().Execute(db::Sql(c.insert, {"上海100%仓", "王经理", "SH100%C", kAccount}));
    db().Execute(db::Sql(c.insert, {"仓_X", "", "C_X", kAccount}));
    db().Execute(db::Sql(c.insert, {"北京仓'2", "李", "BJC'2", "B2"}));  // another account
    ui().OnShowOnce(c.form, [&](Form& f) {
      for (const auto& [fields, names] : c.searches) {
        // All four boxes are reset each round so the previous search's text cannot narrow the next
        // one.
        for (const char* box : {"TextBox1", "TextBox2", "TextBox3", "TextBox4"})
          f.TextBox(box).SetText(fields.count(box) ? fields.at(box) : "");
        f.FireClick("CommandButton3");
        EXPECT_TRUE(f.Showing());  // stays open for the next search
        EXPECT_EQ(Names(c.sheet), names);
      }
      f.FireClick("CommandButton4");
    });
    // Runs 查询 on the matching sheet, which shows the find dialog the script above answers.
    for (const SheetOps& s : kSheets)
      if (std::string(s.sheet) == c.sheet) s.get(lib()).CZ("查询");
  }
  ExpectNoSurprises();
}

// A name with a polyphonic character is found by the initials of each of
// its readings; the codes are stored by the record dialog.
TEST_P(MasterSheetTest, FindDialogsMatchEveryReadingOfAName) {
  for (const char* name : {"重庆仓", "长沙仓", "银行仓", "鑫源仓"}) {
    // Each name is saved through the record dialog, so the codes checked below are the ones the
    // dialog computes.
    ui().OnShowOnce("A1_仓库信息", Fill({{"TextBox1", name}}));
    lib().Shared<A1_仓库信息>().Open();
  }
  // A second reading goes to 备选拼音码, several joined by "|", and a name with one reading leaves it
  // NULL.
  EXPECT_EQ(Rows("SELECT 拼音码, COALESCE(备选拼音码, 'NULL') FROM 仓库信息 ORDER BY ID"),
            (std::vector<std::vector<std::string>>{
                {"ZQC", "CQC|TQC"}, {"CSC", "ZSC"}, {"YXC", "YHC"}, {"XYC", "NULL"}}));
  // Every reading's initials find the name, in lower or upper case.
  const std::vector<std::pair<std::string, std::vector<std::string>>> searches = {
      {"zq", {"重庆仓"}}, {"cq", {"重庆仓"}}, {"cs", {"长沙仓"}}, {"zs", {"长沙仓"}},
      {"yx", {"银行仓"}}, {"YH", {"银行仓"}}, {"xy", {"鑫源仓"}}, {"Q|T", {}},
  };
  ui().OnShowOnce("A1_仓库查找", [&](Form& f) {
    for (const auto& [typed, names] : searches) {
      f.TextBox("TextBox1").SetText(typed);
      f.FireClick("CommandButton3");
      EXPECT_EQ(Names("仓库信息"), names) << typed;
    }
    f.FireClick("CommandButton4");
  });
  lib().Shared<sheets::SH_5>().CZ("查询");
  ExpectNoSurprises();
}

// Each sheet's list: its columns in order, the account's records by ID,
// "√" for a set flag; 打印 covers the list with the sheet's print area and
// 导出 names the file after the list.
TEST_P(MasterSheetTest, ListsShowTheirColumnsFlagsPrintAreaAndExportName) {
  struct Case {
    const char* sheet;
    std::vector<std::string> headers;
    std::vector<std::string> flags;  // flag columns, shown as "√"
    const char* print_area;
  } cases[] = {
      {"客户信息",
       {"ID", "序号", "客户名称", "联系人", "联系电话", "客户类型", "所属地区", "联系地址",
        "默认客户", "禁用", "备注"},
       {"默认客户", "禁用"},
       "A2:L"},
      {"供应商信息",
       {"ID", "序号", "供应商名称", "联系人", "联系电话", "供应商类型", "所属地区", "联系地址",
        "默认供应商", "禁用", "备注"},
       {"默认供应商", "禁用"},
       "A2:L"},
      {"仓库信息",
       {"ID", "序号", "仓库名称", "负责人", "联系电话", "仓库地址", "默认仓库", "禁用", "备注"},
       {"默认仓库", "禁用"},
       "A2:J"},
      {"员工信息", {"ID", "序号", "员工姓名", "职务", "联系电话", "联系地址", "禁用", "备注"},
       {"禁用"}, "A2:J"},
      {"结算账户",
       {"ID", "序号", "账户名称", "银行卡号", "开户人", "期初余额", "开户地址", "默认账户", "禁用",
        "账户备注"},
       {"默认账户", "禁用"},
       "A2:J"},
  };
  // Exports go to a temporary folder that the folder picker is answered with.
  const testing::TempFolder exports;
  const std::filesystem::path& folder = exports.path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sheet);
    const SheetOps* ops = nullptr;
    for (const SheetOps& s : kSheets)
      if (std::string(s.sheet) == c.sheet) ops = &s;
    if (std::string(c.sheet) == kAccounts.sheet) ops = &kAccounts;
    ASSERT_NE(ops, nullptr);
    // Two records (the flagged one second) and one of another account.
    for (auto [name, flag, account] :
         std::vector<std::tuple<const char*, const char*, const char*>>{
             {"乙", "False", kAccount}, {"甲", "True", kAccount}, {"丙", "True", "B2"}}) {
      // For 仓库信息 this builds "仓库名称, 默认仓库, 禁用" with marks "?, ?, ?", and every flag gets the same
      // value; 授权码 is appended last.
      std::string cols = ops->name_column, marks = "?";
      std::vector<db::Value> values = {name};
      for (const std::string& f : c.flags) {
        cols += ", " + f;
        marks += ", ?";
        values.emplace_back(flag);
      }
      values.emplace_back(account);
      db().Execute(db::Sql(std::string("INSERT INTO ") + ops->table + " (" + cols + ", 授权码) VALUES (" +
                               marks + ", ?)",
                           values));
    }
    sheets::ListSheet& sheet = ops->get(lib());
    sheet.查询(db::Condition());
    workbook::Worksheet& ws = Sheet(c.sheet);
    std::vector<std::string> headers;
    // Headers are read across row 2 up to the first empty cell.
    for (int col = 1; !ws.IsEmpty(2, col); ++col) headers.push_back(ws.CellText(2, col));
    EXPECT_EQ(headers, c.headers);
    // Listed by ID, so 乙, inserted first, comes first; 丙 of account B2 is absent.
    EXPECT_EQ(Names(c.sheet), (std::vector<std::string>{"乙", "甲"}));
    EXPECT_EQ(ws.CellText(3, 2), "1");
    EXPECT_EQ(ws.CellText(4, 2), "2");
    for (size_t col = 0; col < c.headers.size(); ++col) {
      const bool flag = std::find(c.flags.begin(), c.flags.end(), c.headers[col]) != c.flags.end();
      if (!flag) continue;
      // A "False" flag shows as an empty cell, a "True" one as "√".
      EXPECT_EQ(ws.CellText(3, int(col) + 1), "") << c.headers[col];
      EXPECT_EQ(ws.CellText(4, int(col) + 1), "√") << c.headers[col];
    }
    EXPECT_EQ(ws.Controls("分页结果").DefaultValue(), "共2条记录,第1页,共1页,当前记录2条");

    sheet.CZ("打印");
    // The print area ends at the last list row, e.g. "A2:L4" for two records.
    EXPECT_EQ(ws.GetPageSetup().print_area, std::string(c.print_area) + "4");

    // Clears earlier messages so Prompts holds only the export's message.
    ClearMessages();
    ui().QueueFolder(folder.string());
    sheet.CZ("导出");
    // The expected name is the fixed digit prefix, then the sheet name, then .xlsx.
    const std::string file = (folder / (std::string("20261212090000") + c.sheet + ".xlsx")).string();
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(Prompts(), std::vector<std::string>{file + "导出成功！"});
  }
  ExpectNoSurprises();
}

// 新增 opens the sheet's dialog empty; 修改 opens it on the record of the
// selected row, and does nothing on a header row or a row without an ID.
TEST_P(MasterSheetTest, AddAndEditOpenTheDialogOnTheSelectedRow) {
  // Each list sheet's record dialog, opened by 新增 and 修改.
  const std::map<std::string, std::string> dialogs = {{"客户信息", "A_客户信息"},
                                                      {"供应商信息", "A_供应商信息"},
                                                      {"仓库信息", "A1_仓库信息"},
                                                      {"员工信息", "A1_员工信息"},
                                                      {"结算账户", "C_结算账户"}};
  // The accounts entry is added here because it is kept out of kSheets.
  std::vector<SheetOps> sheets(std::begin(kSheets), std::end(kSheets));
  sheets.push_back(kAccounts);
  for (const SheetOps& s : sheets) {
    SCOPED_TRACE(s.sheet);
    const std::string form = dialogs.at(s.sheet);
    sheets::ListSheet& sheet = s.get(lib());
    ui().OnShowOnce(form, [&](Form& f) {
      EXPECT_EQ(f.Caption(), std::string(s.sheet) + "添加");
      EXPECT_EQ(f.TextBox("TextBox1").Text(), "");
      f.TextBox("TextBox1").SetText("新记录");
      f.FireClick("CommandButton3");
    });
    sheet.CZ("新增");
    // ASSERT, because the edit steps below depend on the new record being in row 3.
    ASSERT_EQ(Names(s.sheet), std::vector<std::string>{"新记录"});  // the list was run again

    const size_t shown = ui().Shown().size();
    // Neither the header row nor row 4 below the single record may show a dialog, so the count of
    // shown forms must not change.
    for (int row : {2, 4}) {  // the header row; a row below the list
      Sheet(s.sheet).Cells(row, 1).Select();
      sheet.CZ("修改");
    }
    EXPECT_EQ(ui().Shown().size(), shown);

    ui().OnShowOnce(form, [&](Form& f) {
      EXPECT_EQ(f.Caption(), std::string(s.sheet) + "修改");
      EXPECT_EQ(f.TextBox("TextBox1").Text(), "新记录");
      f.TextBox("TextBox2").SetText("改过");
      f.FireClick("CommandButton3");
    });
    // Any cell of row 3 selects the record; column 5 shows that 修改 does not need column C.
    Sheet(s.sheet).Cells(3, 5).Select();
    sheet.CZ("修改");
    EXPECT_EQ(ui().Shown().size(), shown + 1);
    // Column 4 holds the field that TextBox2 edits in every list: 联系人, 负责人, 职务 or 银行卡号.
    EXPECT_EQ(Sheet(s.sheet).CellText(3, 4), "改过");
  }
  // Saving from the dialogs shows no message box at all.
  EXPECT_TRUE(ui().Messages().empty());
  ExpectNoSurprises();
}

// The suite is parameterized and instantiated by this macro.
SB_BOTH_ENGINES(MasterSheetTest);

}  // namespace
}  // namespace sb::masterdata
