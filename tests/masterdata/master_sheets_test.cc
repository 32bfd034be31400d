#include <gtest/gtest.h>

#include <functional>

#include "masterdata/find_dialogs.h"
#include "platform/workbook/worksheet.h"
#include "sheets/sheet_classes.h"
#include "tests/masterdata/fixture.h"

namespace sb::masterdata {
namespace {

using forms::Form;
using forms::MsgAnswer;

struct SheetOps {
  const char* sheet;
  const char* table;
  const char* name_column;
  const char* line_column;  // column of the document lines naming the record
  bool out_lines_guard;     // a 销售明细 line alone also prevents the delete
  const char* in_use;
  std::function<sheets::ListSheet&(session::Library&)> get;
};

template <class T>
std::function<sheets::ListSheet&(session::Library&)> Get() {
  return [](session::Library& l) -> sheets::ListSheet& { return l.Shared<T>(); };
}

const SheetOps kSheets[] = {
    {"客户信息", "客户信息", "客户名称", "往来单位", true, "该往来单位已产生出入库业务！禁止删除！", Get<sheets::SH_2>()},
    {"供应商信息", "供应商信息", "供应商名称", "往来单位", false, "该往来单位已产生出入库业务！禁止删除！", Get<sheets::SH_4>()},
    {"仓库信息", "仓库信息", "仓库名称", "仓库", true, "该仓库已产生出入库业务！禁止删除！", Get<sheets::SH_5>()},
    {"员工信息", "员工信息", "员工姓名", "经办人", true, "该员工已产生出入库业务！禁止删除！", Get<sheets::SH_6>()},
};

class MasterSheetTest : public MasterDataTest {
 protected:
  // The row of the sheet whose name column (C) shows `name`; 0 when none.
  int RowOf(const char* sheet, const std::string& name) {
    workbook::Worksheet& ws = Sheet(sheet);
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
    ui().ClearMessages();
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
      if (row > 2) {
        ui().QueueAnswer(answer, kDeleteQuestion);
        expected.push_back(kDeleteQuestion);
      }
      sheet.CZ("删除");
    };
    remove(2, MsgAnswer::kOK);  // the header row: nothing happens
    remove(RowOf(s.sheet, "空闲"), MsgAnswer::kCancel);
    remove(gone_row, MsgAnswer::kOK);
    expected.push_back(kRecordGone);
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

TEST_P(MasterSheetTest, FindDialogsFilterTheListWithTypedText) {
  struct Case {
    const char* form;
    const char* sheet;
    const char* insert;  // name, second field, account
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
    db().Execute(db::Sql(c.insert, {"北京仓'1", "李", "BJC'1", kAccount}));
    db().Execute(db::Sql(c.insert, {"上海100%仓", "王经理", "SH100%C", kAccount}));
    db().Execute(db::Sql(c.insert, {"仓_X", "", "C_X", kAccount}));
    db().Execute(db::Sql(c.insert, {"北京仓'2", "李", "BJC'2", "B2"}));  // another account
    ui().OnShowOnce(c.form, [&](Form& f) {
      for (const auto& [fields, names] : c.searches) {
        for (const char* box : {"TextBox1", "TextBox2", "TextBox3", "TextBox4"})
          f.TextBox(box).SetText(fields.count(box) ? fields.at(box) : "");
        f.FireClick("CommandButton3");
        EXPECT_TRUE(f.Showing());  // stays open for the next search
        EXPECT_EQ(Names(c.sheet), names);
      }
      f.FireClick("CommandButton4");
    });
    for (const SheetOps& s : kSheets)
      if (std::string(s.sheet) == c.sheet) s.get(lib()).CZ("查询");
  }
  ExpectNoSurprises();
}

SB_BOTH_ENGINES(MasterSheetTest);

}  // namespace
}  // namespace sb::masterdata
