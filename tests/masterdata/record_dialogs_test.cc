/*
 * Checks the add and edit dialogs of five kinds of master record: suppliers, customers,
 * warehouses, employees and settlement accounts. Each RecordOps entry pairs a record kind with the
 * name of its default check box, the list sheet that is refreshed after a save, and lambdas that
 * open the shared dialog to add or to edit. The loops run through kAll so that one test body
 * covers every kind. Each step first registers a one-shot handler for the form, which fills it or
 * asserts on it. The test then opens the dialog and finally compares the recorded prompts, the
 * stored rows and the sheet cells.
 */
#include <gtest/gtest.h>

#include <functional>

#include "masterdata/record_dialogs.h"
#include "platform/workbook/worksheet.h"
#include "tests/masterdata/fixture.h"

namespace sb::masterdata {
namespace {

using forms::Form;
using Table = std::vector<std::vector<std::string>>;

// Lets a loop drive dialogs of different template types through one value; the two lambdas hide
// which RecordDialog instantiation is reached.
struct RecordOps {
  Record record;
  const char* default_box;  // check box of the default flag, null when none
  const char* sheet;        // list sheet refreshed after a save, null when none
  std::function<void(session::Library&)> open;
  std::function<void(session::Library&, int64_t)> edit;
};

// Turns the compile-time record kind into runtime lambdas that open or edit the library's shared
// RecordDialog<R>.
template <Record R>
RecordOps Ops(const char* default_box, const char* sheet) {
  return {R, default_box, sheet, [](session::Library& l) { l.Shared<RecordDialog<R>>().Open(); },
          [](session::Library& l, int64_t id) { l.Shared<RecordDialog<R>>().修改(id); }};
}

// Employees have no default flag, so their entry passes a null box, and both the fill and the
// expected rows take the no-default path.
const RecordOps kAll[] = {
    Ops<Record::kSupplier>("CheckBox1", "供应商信息"), Ops<Record::kCustomer>("CheckBox1", "客户信息"),
    Ops<Record::kWarehouse>("CheckBox1", "仓库信息"), Ops<Record::kEmployee>(nullptr, "员工信息"),
    Ops<Record::kAccount>("CheckBox1", "结算账户")};

class RecordDialogTest : public MasterDataTest {};

TEST_P(RecordDialogTest, AddStoresAsTypedWithOneDefault) {
  for (const RecordOps& ops : kAll) {
    const RecordWords& w = WordsOf(ops.record);
    SCOPED_TRACE(w.table);
    // Resets the message log so Prompts() below holds only this kind's prompts.
    ClearMessages();
    std::map<std::string, bool> tick;
    if (ops.default_box) tick[ops.default_box] = true;
    // The third name repeats the first and should draw the duplicate prompt. The fourth is only
    // spaces and a tab and should draw the required prompt. Only the first two are stored, with
    // the quote and percent sign kept verbatim.
    for (const char* name : {"仓库'1%", "北京_B", "仓库'1%", " \t "}) {
      // The handler fires once, on the next showing of the form, so it must be registered again
      // before every open.
      ui().OnShowOnce(w.form_name, Fill({{"TextBox1", name}}, tick));
      ops.open(lib());
    }
    EXPECT_EQ(Prompts(), (std::vector<std::string>{w.duplicate, w.required}));
    // A literal '-' stands in for a missing default or pinyin column, so the same SELECT shape
    // works for every kind.
    std::string flag = ops.default_box ? w.default_column : "'-'";
    std::string code = w.pinyin ? "拼音码" : "'-'";
    // Every name is saved with the default box ticked, so saving 北京_B clears the earlier default:
    // the first row reads "" and only the second reads "True".
    const Table expected =
        ops.default_box ? Table{{"仓库'1%", "", w.pinyin ? "CK'1%" : "-"},
                                {"北京_B", "True", w.pinyin ? "BJ_B" : "-"}}
                        : Table{{"仓库'1%", "-", "CK'1%"}, {"北京_B", "-", "BJ_B"}};
    // The 授权码 filter is bound to kAccount, which keeps rows of any other account out of the
    // comparison.
    EXPECT_EQ(Rows(std::string("SELECT ") + w.name_column + ", " + flag + ", " + code + " FROM " +
                       w.table + " WHERE 授权码 = ? ORDER BY ID",
                   {kAccount}),
              expected);
    if (ops.sheet) {  // the list sheet shows the new records
      workbook::Worksheet& ws = Sheet(ops.sheet);
      // The first new record lands in row 3, column 3 of the list sheet, and the second one in row
      // 4.
      EXPECT_EQ(ws.CellText(3, 3), "仓库'1%");
      EXPECT_EQ(ws.CellText(4, 3), "北京_B");
    }
  }
  ExpectNoSurprises();
}

TEST_P(RecordDialogTest, EditKeepsHiddenFieldsAndTheLockedName) {
  // Partners: the stored balance comes back in two decimals and is written
  // back; an empty stored type keeps the default type chosen at opening.
  db().Execute(db::Sql("INSERT INTO 供应商类型设置 (供应商类型, 默认, 排序码, 授权码) VALUES ('厂家', 'True', 1, ?)", {kAccount}));
  db().Execute(db::Sql("INSERT INTO 供应商信息 (ID, 供应商名称, 供应商类型, 应付金额, 默认供应商, 授权码) "
                       "VALUES (70000, '甲', '', 12.5, 'True', ?)",
                       {kAccount}));
  ui().OnShowOnce("A_供应商信息", [](Form& f) {
    // In edit mode the caption gains 修改 and the name box is both disabled and unreachable by
    // focus.
    EXPECT_EQ(f.Caption(), "供应商信息修改");
    EXPECT_FALSE(f.TextBox("TextBox1").Enabled());
    EXPECT_FALSE(f.CanReach("TextBox1"));
    EXPECT_EQ(f.TextBox("TextBox4").Text(), "12.50");
    EXPECT_EQ(f.ComboBox("ComboBox1").Text(), "厂家");
    EXPECT_TRUE(f.CheckBox("CheckBox1").Value());
    f.TextBox("TextBox2").SetText("老王");
    f.FireClick("CommandButton3");
  });
  lib().Shared<A_供应商信息>().修改(70000);  // wider than 16 bits
  // The stored empty type comes back as 厂家, which is the default chosen when the dialog opened,
  // and the balance reads 12.5 again.
  EXPECT_EQ(Rows("SELECT 供应商名称, 联系人, 供应商类型, 应付金额, 默认供应商 FROM 供应商信息"),
            (Table{{"甲", "老王", "厂家", "12.5", "True"}}));

  // Warehouses: the hidden POS default survives and is never reset elsewhere.
  db().Execute(db::Sql("INSERT INTO 仓库信息 (仓库名称, 默认仓库, 默认POS仓库, 授权码) VALUES ('一库', 'True', 'True', ?)", {kAccount}));
  db().Execute(db::Sql("INSERT INTO 仓库信息 (仓库名称, 默认仓库, 默认POS仓库, 授权码) VALUES ('二库', 'False', 'True', ?)", {kAccount}));
  // Ticking the default on 二库 should clear 默认仓库 on 一库 but leave both 默认POS仓库 flags set; only the
  // saved row gets its pinyin code.
  ui().OnShowOnce("A1_仓库信息", Fill({}, {{"CheckBox1", true}}));
  // The ID is auto-assigned, so it is looked up by name.
  lib().Shared<A1_仓库信息>().修改(std::stoll(One("SELECT ID FROM 仓库信息 WHERE 仓库名称 = '二库'")));
  EXPECT_EQ(Rows("SELECT 仓库名称, 默认仓库, 默认POS仓库, 拼音码 FROM 仓库信息 ORDER BY ID"),
            (Table{{"一库", "", "True", ""}, {"二库", "True", "True", "EK"}}));

  // Employees: the hidden commission rate survives; a new one stores 0.
  db().Execute(db::Sql("INSERT INTO 员工信息 (员工姓名, 提成比例, 授权码) VALUES ('张三', 3.5, ?)", {kAccount}));
  ui().OnShowOnce("A1_员工信息", [](Form& f) {
    EXPECT_EQ(f.TextBox("TextBox3").Text(), "3.5");
    f.TextBox("TextBox2").SetText("会计");
    f.FireClick("CommandButton3");
  });
  lib().Shared<A1_员工信息>().修改(std::stoll(One("SELECT ID FROM 员工信息")));
  // A new employee is added through Open, and the hidden commission rate is expected to be stored
  // as 0.
  ui().OnShowOnce("A1_员工信息", Fill({{"TextBox1", "李四"}}));
  lib().Shared<A1_员工信息>().Open();
  EXPECT_EQ(Rows("SELECT 员工姓名, 职务, 提成比例 FROM 员工信息 ORDER BY ID"),
            (Table{{"张三", "会计", "3.5"}, {"李四", "", "0"}}));

  // Accounts: the name stays editable and a new name is tested; the opening
  // balance is shown and rewritten with two decimals.
  ui().OnShowOnce("C_结算账户", [](Form& f) {
    EXPECT_EQ(f.TextBox("TextBox4").Text(), "0.00");
    f.TextBox("TextBox1").SetText("现金");
    // Moving focus away from TextBox4 formats the typed 1000 as 1000.00.
    f.SetFocus("TextBox4");
    f.TextBox("TextBox4").SetText("1000");
    f.SetFocus("TextBox5");
    EXPECT_EQ(f.TextBox("TextBox4").Text(), "1000.00");
    f.FireClick("CommandButton3");
  });
  lib().Shared<C_结算账户>().Open();
  db().Execute(db::Sql("INSERT INTO 结算账户 (账户名称, 期初余额, 授权码) VALUES ('银行', 5, ?)", {kAccount}));
  const long long bank = std::stoll(One("SELECT ID FROM 结算账户 WHERE 账户名称 = '银行'"));
  // Renaming 银行 to 现金 collides with the account added just before and is refused. The second pass
  // renames it to 工行, which is saved with its balance of 5 unchanged.
  for (const char* to : {"现金", "工行"}) {
    ui().OnShowOnce("C_结算账户", [to](Form& f) {
      EXPECT_TRUE(f.TextBox("TextBox1").Enabled());
      EXPECT_EQ(f.TextBox("TextBox4").Text(), "5.00");
      f.TextBox("TextBox1").SetText(to);
      f.FireClick("CommandButton3");
      // A refused save leaves the form open, so CommandButton4 closes it; after a save the form is
      // already gone.
      if (f.Showing()) f.FireClick("CommandButton4");
    });
    lib().Shared<C_结算账户>().修改(bank);
  }
  EXPECT_EQ(Prompts(), std::vector<std::string>{"账户名称重复！"});
  EXPECT_EQ(Rows("SELECT 账户名称, 期初余额 FROM 结算账户 ORDER BY ID"), (Table{{"现金", "1000"}, {"工行", "5"}}));
  ExpectNoSurprises();
}

// Editing an ID that no row has should produce a single OK-only kRecordGone message, and for every
// kind no form should be shown.
TEST_P(RecordDialogTest, EditingARecordThatIsGoneIsReported) {
  for (const RecordOps& ops : kAll) {
    const RecordWords& w = WordsOf(ops.record);
    SCOPED_TRACE(w.table);
    ClearMessages();
    ops.edit(lib(), 123456);
    ASSERT_EQ(ui().Messages().size(), 1u);
    EXPECT_EQ(ui().Messages()[0].prompt, kRecordGone);
    EXPECT_EQ(ui().Messages()[0].buttons, forms::MsgButtons::kOKOnly);
  }
  EXPECT_TRUE(ui().Shown().empty());
  ExpectNoSurprises();
}

// Instantiates the parameterised suite; the TEST_P bodies need this to run.
SB_BOTH_ENGINES(RecordDialogTest);

}  // namespace
}  // namespace sb::masterdata
