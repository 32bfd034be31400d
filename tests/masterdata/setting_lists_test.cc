/*
 * Checks the list dialogs and the add/edit editors of five settings: supplier types, customer
 * types, regions, and incoming and outgoing document types. SettingOps holds lambdas that open the
 * shared SettingList or SettingEditor of one setting. kAll lets one test body loop over all of
 * them. ListRows and ItemOf read ListView1 through its subitems, so tests can compare rows and
 * click a row by name. Nested one-shot handlers script the whole flow: a list opens an editor, the
 * editor saves, and the list reloads. Open type and region lists are also expected to reload the
 * choices of the partner dialog that opened them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "masterdata/record_dialogs.h"
#include "masterdata/setting_lists.h"
#include "session/main_window.h"
#include "tests/masterdata/fixture.h"

namespace sb::masterdata {
namespace {

using forms::Form;
using forms::MsgAnswer;

// How a test reaches the list and the editor of one setting.
struct SettingOps {
  Setting setting;
  std::function<void(session::Library&)> open_list;
  std::function<void(session::Library&)> open_editor;
};

// Binds the compile-time setting to lambdas, so loops can open the list or the editor at runtime.
template <Setting S>
SettingOps Ops() {
  return {S, [](session::Library& l) { l.Shared<SettingList<S>>().Open(); },
          [](session::Library& l) { l.Shared<SettingEditor<S>>().Open(); }};
}

const SettingOps kAll[] = {Ops<Setting::kSupplierType>(), Ops<Setting::kCustomerType>(),
                           Ops<Setting::kRegion>(), Ops<Setting::kInType>(),
                           Ops<Setting::kOutType>()};

// The rows of a list dialog as text: name, default mark, sort number.
std::vector<std::vector<std::string>> ListRows(Form& f) {
  // Subitems 1 to 3 are the name, the default mark and the sort number.
  std::vector<std::vector<std::string>> out;
  for (const forms::ListItem& item : f.ListView("ListView1").ListItems())
    out.push_back({item.SubItem(1), item.SubItem(2), item.SubItem(3)});
  return out;
}

// Gives the row index that the Fire* calls expect. An unknown name records a failure and returns
// 0, so the test can go on.
int ItemOf(Form& f, const std::string& name) {
  for (const forms::ListItem& item : f.ListView("ListView1").ListItems())
    if (item.SubItem(1) == name) return item.Index();
  ADD_FAILURE() << "no row " << name;
  return 0;
}

class SettingListTest : public MasterDataTest {
 protected:
  // A null flag is stored as SQL NULL through a default db::Value, so the row has neither a true
  // nor a false mark.
  long long AddRow(const SettingWords& w, const std::string& name, const char* flag, double sort) {
    return Insert(std::string("INSERT INTO ") + w.table + " (" + w.column +
                      ", 默认, 排序码, 授权码) VALUES (?, ?, ?, ?)",
                  {name, flag ? db::Value(flag) : db::Value(), sort, kAccount});
  }
};

TEST_P(SettingListTest, EditorAddsWithOneDefaultAndRefusesBadNames) {
  for (const SettingOps& ops : kAll) {
    const SettingWords& w = WordsOf(ops.setting);
    SCOPED_TRACE(w.table);
    ClearMessages();
    // The "abc" sort number is expected to be stored as 0. The repeated 乙'% should draw the
    // duplicate prompt, and the all-space name the required prompt. "  丙" keeps its leading
    // spaces. A later ticked save clears 甲's default to "", while an unticked save stores "False".
    for (auto [name, sort, tick] : std::vector<std::tuple<std::string, std::string, bool>>{
             {"甲", "2", true}, {"乙'%", "abc", true}, {"乙'%", "5", false}, {"   ", "1", false},
             {"  丙", "1", false}}) {
      ui().OnShowOnce(w.editor_name, Fill({{"TextBox1", name}, {"TextBox2", sort}}, {{"CheckBox1", tick}}));
      ops.open_editor(lib());
    }
    EXPECT_EQ(Prompts(), (std::vector<std::string>{w.duplicate, w.required}));
    EXPECT_EQ(Rows(std::string("SELECT ") + w.column + ", 默认, 排序码 FROM " + w.table +
                   " WHERE 授权码 = ? ORDER BY ID",
                   {kAccount}),
              (std::vector<std::vector<std::string>>{
                  {"甲", "", "2"}, {"乙'%", "True", "0"}, {"  丙", "False", "1"}}));

    // The list shows the rows by sort number, the default one marked; a
    // row stored without a sort number comes first on either engine.
    db().Execute(db::Sql(std::string("INSERT INTO ") + w.table + " (" + w.column +
                             ", 排序码, 授权码) VALUES ('无序', NULL, ?)",
                         {kAccount}));
    // The caption equals the table name and there are four column headers. The default row shows
    // √, and the NULL sort number shows as an empty cell.
    ui().OnShowOnce(w.list_name, [&](Form& f) {
      EXPECT_EQ(f.Caption(), w.table);
      EXPECT_EQ(f.ListView("ListView1").ColumnHeaders().Count(), 4);
      EXPECT_EQ(ListRows(f), (std::vector<std::vector<std::string>>{
                                 {"无序", "", ""}, {"乙'%", "√", "0"}, {"  丙", "", "1"}, {"甲", "", "2"}}));
      f.FireButtonClick("Toolbar1", "退出");
    });
    ops.open_list(lib());
  }
  ExpectNoSurprises();
}

TEST_P(SettingListTest, EditingTestsOnlyAChangedNameForDuplicates) {
  for (const SettingOps& ops : kAll) {
    const SettingWords& w = WordsOf(ops.setting);
    SCOPED_TRACE(w.table);
    ClearMessages();
    // 甲 is the default with sort number 1; 乙 has no flag at all.
    AddRow(w, "甲", "True", 1);
    AddRow(w, "乙", nullptr, 2);
    // The editor handler is registered inside the list handler, just before the double-click that
    // opens it.
    ui().OnShowOnce(w.list_name, [&](Form& list) {
      // Double-click: the editor opens in edit mode with the row loaded.
      ui().OnShowOnce(w.editor_name, [&](Form& f) {
        EXPECT_EQ(f.Caption(), std::string(w.table) + "修改");
        EXPECT_EQ(f.TextBox("TextBox1").Text(), "甲");
        EXPECT_TRUE(f.CheckBox("CheckBox1").Value());
        f.TextBox("TextBox2").SetText("7");
        f.FireClick("CommandButton3");  // same name: no duplicate test
      });
      list.FireDblClick("ListView1", ItemOf(list, "甲"));
      // Renaming 乙 onto 甲 is refused; onto 丁 it is saved.
      for (const char* to : {"甲", "丁"}) {
        // 修改 edits the selected row, so 乙 is selected again before each pass. Renaming it to 甲
        // should be refused with the duplicate prompt, and renaming it to 丁 should be saved.
        list.FireItemClick("ListView1", ItemOf(list, "乙"));
        ui().OnShowOnce(w.editor_name, Fill({{"TextBox1", to}}));
        list.FireButtonClick("Toolbar1", "修改");
      }
      // After the saves the list reloads in sort order: 丁 at 2, then 甲 at its new 7 with its
      // default mark kept.
      EXPECT_EQ(ListRows(list), (std::vector<std::vector<std::string>>{{"丁", "", "2"}, {"甲", "√", "7"}}));
      list.FireButtonClick("Toolbar1", "退出");
    });
    ops.open_list(lib());
    EXPECT_EQ(Prompts(), std::vector<std::string>{w.duplicate});
    // Empties the table, so no rows from this pass remain for later steps.
    db().Execute(db::Sql(std::string("DELETE FROM ") + w.table));
  }
  ExpectNoSurprises();
}

TEST_P(SettingListTest, DeleteIsRefusedWhileAPartnerUsesTheRow) {
  struct Case {
    Setting setting;
    const char* user;  // a record naming the row; null: not consulted
  } cases[] = {
      {Setting::kSupplierType, "INSERT INTO 供应商信息 (供应商名称, 供应商类型, 授权码) VALUES ('p', ?, ?)"},
      {Setting::kCustomerType, "INSERT INTO 客户信息 (客户名称, 客户类型, 授权码) VALUES ('c', ?, ?)"},
      {Setting::kRegion, "INSERT INTO 客户信息 (客户名称, 所属地区, 授权码) VALUES ('r', ?, ?)"},
      {Setting::kInType, "INSERT INTO 采购明细 (单据编号, 单据类型, 授权码) VALUES ('CG1', ?, ?)"},
      {Setting::kOutType, "INSERT INTO 销售明细 (单据编号, 单据类型, 授权码) VALUES ('XS1', ?, ?)"},
  };
  for (const Case& c : cases) {
    const SettingWords& w = WordsOf(c.setting);
    SCOPED_TRACE(w.table);
    ClearMessages();
    AddRow(w, "用中", nullptr, 1);
    AddRow(w, "空闲", nullptr, 2);
    // Binds the row name and the account, so a partner or document row refers to 用中.
    db().Execute(db::Sql(c.user, {"用中", kAccount}));
    ui().OnShowOnce(w.list_name, [&](Form& list) {
      // The answers are consumed in order. The first delete of 空闲 is cancelled. The delete of 用中
      // is confirmed and then refused only where the setting is guarded. The second delete of 空闲
      // is confirmed.
      ui().QueueAnswer(MsgAnswer::kCancel, kDeleteQuestion);
      ui().QueueAnswer(MsgAnswer::kOK, kDeleteQuestion);
      ui().QueueAnswer(MsgAnswer::kOK, kDeleteQuestion);
      for (const char* name : {"空闲", "用中", "空闲"}) {
        list.FireItemClick("ListView1", ItemOf(list, name));
        list.FireButtonClick("Toolbar1", "删除");
      }
      list.FireButtonClick("Toolbar1", "退出");
    });
    // This row is added after the handler is registered but before the list opens, so it is listed
    // but never selected.
    AddRow(w, "其他", nullptr, 3);  // a row nobody selects stays
    const bool guarded = !w.used_in.empty();
    std::vector<std::string> expected_prompts = {kDeleteQuestion, kDeleteQuestion};
    // The in-use prompt comes after the confirmation question, so the question is asked before the
    // usage check.
    if (guarded) expected_prompts.push_back(w.in_use);
    expected_prompts.push_back(kDeleteQuestion);
    for (const SettingOps& ops : kAll)
      if (ops.setting == c.setting) ops.open_list(lib());
    EXPECT_EQ(Prompts(), expected_prompts);
    // A guarded setting keeps 用中 and loses 空闲; an unguarded one loses both.
    EXPECT_EQ(Rows(std::string("SELECT ") + w.column + " FROM " + w.table + " ORDER BY ID"),
              guarded ? (std::vector<std::vector<std::string>>{{"用中"}, {"其他"}})
                      : (std::vector<std::vector<std::string>>{{"其他"}}));
  }
  ExpectNoSurprises();
}

// Closing a type or region list reloads the choices of the partner dialog
// that opened it, and only of that one.
TEST_P(SettingListTest, ClosingAListReloadsThePartnerChoices) {
  // Registers a list handler that, when the list shows, adds a ticked default through the editor
  // and then closes the list with its close box. The editor handler is set up before 新增 is
  // clicked.
  auto add_in_list = [&](const char* list_name, const char* editor_name, const char* name) {
    ui().OnShowOnce(list_name, [=, this](Form& list) {
      ui().OnShowOnce(editor_name, Fill({{"TextBox1", name}}, {{"CheckBox1", true}}));
      list.FireButtonClick("Toolbar1", "新增");
      list.Close();  // the window's close box
    });
  };
  // A region without a sort number is offered first on either engine.
  db().Execute(db::Sql("INSERT INTO 所属地区设置 (所属地区, 排序码, 授权码) VALUES ('未排', NULL, ?)",
                       {kAccount}));
  // CommandButton2 opens the region list. After it closes, ComboBox2 should hold an empty entry,
  // then the unsorted 未排, then 华东, with the new default 华东 selected.
  ui().OnShowOnce("A_客户信息", [&](Form& f) {
    add_in_list("A_所属地区设置", "A_所属地区设置添加", "华东");
    f.FireClick("CommandButton2");
    EXPECT_EQ(f.ComboBox("ComboBox2").Items(), (std::vector<std::string>{"", "未排", "华东"}));
    EXPECT_EQ(f.ComboBox("ComboBox2").Text(), "华东");
    add_in_list("A_客户类型设置", "A_客户类型设置添加", "零售");
    // CommandButton1 opens the customer-type list; its new entry 零售 should then appear in
    // ComboBox1.
    f.FireClick("CommandButton1");
    EXPECT_EQ(f.ComboBox("ComboBox1").Items(), (std::vector<std::string>{"", "零售"}));
    f.FireClick("CommandButton4");
  });
  lib().Shared<A_客户信息>().Open();
  // The supplier dialog was never loaded by those reloads, so only the dialog that opened the list
  // was touched.
  EXPECT_FALSE(lib().Loaded<A_供应商信息>());

  ui().OnShowOnce("A_供应商信息", [&](Form& f) {
    EXPECT_EQ(f.ComboBox("ComboBox2").Text(), "华东");  // the default region preselected
    add_in_list("A_供应商类型设置", "A_供应商类型设置添加", "厂家");
    f.FireClick("CommandButton1");
    EXPECT_EQ(f.ComboBox("ComboBox1").Text(), "厂家");
    f.FireClick("CommandButton4");
  });
  lib().Shared<A_供应商信息>().Open();
  ExpectNoSurprises();
}

TEST_P(SettingListTest, MainWindowOpensTheDocumentTypeLists) {
  AddRow(WordsOf(Setting::kInType), "采购入库", "True", 1);
  std::vector<std::string> rows;
  // OnShow stays registered, unlike OnShowOnce, so the handler runs on every showing of the list.
  ui().OnShow("D_入库单类型设置", [&](Form& f) {
    for (const auto& r : ListRows(f)) rows.push_back(r[0]);
    f.FireButtonClick("Toolbar1", "退出");
  });
  ui().OnShow("D_出库单类型设置", [](Form& f) { f.FireButtonClick("Toolbar1", "退出"); });
  // The main window's CZ takes menu text and should open the matching document-type list.
  auto& main = lib().Shared<session::SH_3>();
  main.CZ("入库单据类型");
  main.CZ("出库单据类型");
  const auto& shown = ui().Shown();
  EXPECT_NE(std::find(shown.begin(), shown.end(), "D_入库单类型设置"), shown.end());
  EXPECT_NE(std::find(shown.begin(), shown.end(), "D_出库单类型设置"), shown.end());
  // Only the incoming-type list was read, and it should list just the row added above.
  EXPECT_EQ(rows, std::vector<std::string>{"采购入库"});
}

// Instantiates the parameterised suite for the engines.
SB_BOTH_ENGINES(SettingListTest);

}  // namespace
}  // namespace sb::masterdata
