/*
 * Tests the account administration dialogs: password change, system settings, clearing an
 * account's data, and the operator list with its permission tree and editor. Each test registers a
 * script with ui().OnShowOnce, which plays it against the named form when that form shows, then
 * opens the form through lib().Shared<...>(). Every message the dialogs show is collected, and
 * TakePrompts reads and resets that list. AdminTest logs admin into account A1; InitializationTest
 * adds a second account B2 that must stay untouched, and OperatorsTest adds a clerk holding one
 * permission. SB_BOTH_ENGINES instantiates each suite.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <string>
#include <vector>

#include "admin/admin_dialogs.h"
#include "platform/forms/scripted_ui.h"
#include "session/accounts.h"
#include "session/library.h"
#include "session/main_window.h"
#include "session/permissions.h"
#include "store/backup.h"
#include "store/schema.h"
#include "tests/support/library_fixture.h"

namespace sb::admin {
namespace {

using forms::Form;
using forms::MsgAnswer;
using forms::ScriptedUi;

class AdminTest : public sb::testing::LibraryTest {
 protected:
  static constexpr const char* kAccount = "A1";

  void SetUp() override {
    LibraryTest::SetUp();
    // The base may have skipped the test or failed fatally, and then there is no usable library to
    // build on.
    if (IsSkipped() || HasFatalFailure()) return;
    CreateAccount(kAccount, "测试公司");
    admin_ = AddOperator(kAccount, "admin", "pw");
    // The dialogs must be registered before LoginAs and before any test opens one through
    // lib().Shared.
    RegisterAdminDialogs();
    ASSERT_TRUE(LoginAs(kAccount, "admin", "pw"));
    // Messages raised during login would otherwise sit at the head of the first TakePrompts
    // result.
    ui().ClearMessages();
  }

  std::vector<std::vector<std::string>> Rows(const std::string& text,
                                             std::vector<db::Value> params = {}) {
    return sb::testing::TextRows(db(), text, std::move(params));
  }
  std::string One(const std::string& text, std::vector<db::Value> params = {}) {
    auto rows = Rows(text, std::move(params));
    return rows.empty() ? "<none>" : rows[0][0];
  }
  long long Count(const std::string& table, const std::string& account = kAccount) {
    // Only the given account's rows are counted, which is how the tests tell A1's data from B2's.
    // The table name is pasted into the SQL, so pass only literal table names.
    return std::stoll(One("SELECT COUNT(*) FROM " + table + " WHERE 授权码 = ?", {account}));
  }
  std::string PasswordOf(const std::string& name) {
    return One("SELECT 密码 FROM 用户管理 WHERE 授权码 = ? AND 用户名 = ?", {kAccount, name});
  }
  // The prompts shown since the last call.
  std::vector<std::string> TakePrompts() {
    std::vector<std::string> p = ui().Prompts();
    // Clearing here means each call returns only the prompts raised since the previous call.
    ui().ClearMessages();
    return p;
  }

  // The admin operator's ID, used to read its row by ID after an edit tries to rename it.
  long admin_ = 0;
};

// --- 修改密码 ---------------------------------------------------------------

TEST_P(AdminTest, PasswordChangeVerifiesTheOldOneAndRefusesAnEmptyNewOne) {
  const std::string before = PasswordOf("admin");
  struct Case {
    const char* old_pw;
    const char* new_pw;
    const char* again;
    const char* message;
  };
  // Each refused case must show exactly its one message and leave the stored password as it was.
  const Case refused[] = {
      {"wrong", "neu", "neu", "账号或密码错误!或不存在"},
      {"PW", "neu", "neu", "账号或密码错误!或不存在"},  // passwords are case-sensitive
      {"pw", "neu", "other", "新密码输入不一致！"},
      {"pw", "", "", "新密码不能为空！"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.message);
    // TextBox1 shows the logged-in operator and is locked. CommandButton3 saves and CommandButton4
    // closes, so a refused save still closes the dialog.
    ui().OnShowOnce("Z_修改密码", [&](Form& f) {
      EXPECT_EQ(f.TextBox("TextBox1").Text(), "admin");
      EXPECT_TRUE(f.TextBox("TextBox1").Locked());
      f.TextBox("TextBox2").SetText(c.old_pw);
      f.TextBox("TextBox3").SetText(c.new_pw);
      f.TextBox("TextBox4").SetText(c.again);
      f.FireClick("CommandButton3");
      f.FireClick("CommandButton4");
    });
    lib().Shared<Z_修改密码>().Open();
    EXPECT_EQ(TakePrompts(), std::vector<std::string>{c.message});
    EXPECT_EQ(PasswordOf("admin"), before);
  }

  ui().OnShowOnce("Z_修改密码", [&](Form& f) {
    f.TextBox("TextBox2").SetText("pw");
    f.TextBox("TextBox3").SetText("neu");
    f.TextBox("TextBox4").SetText("neu");
    f.FireClick("CommandButton3");
    // A successful save shows its message but does not close the dialog; the script closes it.
    EXPECT_TRUE(f.Showing());  // the dialog stays open
    f.FireClick("CommandButton4");
  });
  // This opens the dialog through the main window's command, so the path the user takes is covered
  // as well.
  lib().Shared<session::SH_3>().CZ("修改密码");  // as the main window opens it
  EXPECT_EQ(TakePrompts(), std::vector<std::string>{"密码修改完成,下次登录生效！"});
  // The new password is stored as a hash, never as the typed text.
  EXPECT_TRUE(session::IsPasswordHash(PasswordOf("admin")));
  EXPECT_EQ(lib().UserName, "admin");  // still logged in
  lib().UserName.clear();
  // The old password no longer logs in and the new one does.
  EXPECT_FALSE(LoginAs(kAccount, "admin", "pw"));
  EXPECT_TRUE(LoginAs(kAccount, "admin", "neu"));
}

// --- 系统设置 ---------------------------------------------------------------

TEST_P(AdminTest, SystemSettingsReplaceBothRowsAndKeepEverySwitch) {
  // With both rows gone, the dialog must open with all nine boxes empty and all five switches off.
  db().Execute(db::Sql("DELETE FROM 公司信息"));
  db().Execute(db::Sql("DELETE FROM 系统参数"));
  ui().OnShowOnce("Z_系统设置", [&](Form& f) {
    for (int i = 1; i <= 9; ++i) EXPECT_EQ(f.TextBox("TextBox" + std::to_string(i)).Text(), "");
    for (int i = 1; i <= 5; ++i) EXPECT_FALSE(f.CheckBox("CheckBox" + std::to_string(i)).Value());
    // The apostrophe checks that the company name is stored as typed.
    f.TextBox("TextBox1").SetText("新公司's");
    f.TextBox("TextBox9").SetText("描述");
    f.CheckBox("CheckBox1").SetValue(true);
    f.CheckBox("CheckBox5").SetValue(true);
    f.FireClick("CommandButton3");
    // Saving twice must still leave one row per table for the account, so the save replaces rather
    // than appends.
    f.FireClick("CommandButton3");
    f.FireClick("CommandButton4");
  });
  lib().Shared<Z_系统设置>().Open();
  EXPECT_EQ(TakePrompts(), (std::vector<std::string>{"保存成功！", "保存成功！"}));
  EXPECT_EQ(Count("公司信息"), 1);
  EXPECT_EQ(Count("系统参数"), 1);
  EXPECT_EQ(lib().CompanyName, "新公司's");
  // The saved name reaches both the library and the main window's Label1 without a restart.
  EXPECT_EQ(Sheet("主窗口").Controls("Label1").Caption(), "新公司's");
  const std::string switches =
      "SELECT 经办人默认为当前操作员, 出库数量大于库存数量给出提示, 显示库存上下限报警窗口, "
      "单据保存成功后自动执行审核过程, 单据保存后立即提示打印 FROM 系统参数 WHERE 授权码 = ?";
  const auto stored = Rows(switches, {kAccount});
  // CheckBox1 maps to the first switch column and CheckBox5 to the last; the stored flags read
  // back as "True" and "False".
  EXPECT_EQ(stored, (std::vector<std::vector<std::string>>{{"True", "False", "False", "False", "True"}}));

  // Opened and saved without a change: every value stays.
  ui().OnShowOnce("Z_系统设置", [&](Form& f) {
    EXPECT_EQ(f.TextBox("TextBox9").Text(), "描述");
    f.FireClick("CommandButton3");
    f.FireClick("CommandButton4");
  });
  lib().Shared<Z_系统设置>().Open();
  EXPECT_EQ(Rows(switches, {kAccount}), stored);
  EXPECT_EQ(One("SELECT 公司描述 FROM 公司信息 WHERE 授权码 = ?", {kAccount}), "描述");
}

// --- 初始化 -----------------------------------------------------------------

class InitializationTest : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Account A1 and, untouched throughout, account B2.
    CreateAccount("B2", "别的公司");
    AddOperator("B2", "clerk", "pw");
    for (const char* account : {kAccount, "B2"}) {
      db().Execute(db::Sql("INSERT INTO 仓库信息 (仓库名称, 授权码) VALUES ('主仓', ?)", {account}));
      db().Execute(db::Sql("INSERT INTO 流水号 (类型, 日期, 流水号, 授权码) VALUES ('CG', '20261212', 5, ?)",
                           {account}));
      db().Execute(db::Sql("INSERT INTO 采购明细 (单据编号, 仓库, 商品编号, 数量, 金额, 授权码) "
                           "VALUES ('CG001', '主仓', 'P1', 3, 30, ?)",
                           {account}));
      db().Execute(db::Sql("INSERT INTO 结算账户 (账户名称, 授权码) VALUES ('现金', ?)", {account}));
      db().Execute(db::Sql("INSERT INTO 商品信息 (商品编号, 授权码) VALUES ('P1', ?)", {account}));
    }
    clerk_ = AddOperator(kAccount, "clerk", "pw");
    // The clerk and its grant give the everything option operators and permissions to remove.
    Grant(kAccount, clerk_, "仓库信息\\新增");
  }

  void Run(int option, MsgAnswer answer) {
    // The confirmation text differs by option: 1 asks about the in/out documents, 2 about all
    // data.
    ui().QueueAnswer(answer, option == 1 ? "是否清空出入库业务数据！将无法恢复！"
                                         : "是否清空系统所有数据！将无法恢复！");
    ui().OnShowOnce("Z_初始化", [&](Form& f) {
      f.OptionButton(option == 1 ? "OptionButton1" : "OptionButton2").SetValue(true);
      f.FireClick("CommandButton3");
      f.FireClick("CommandButton4");
    });
    lib().Shared<Z_初始化>().Open();
  }

  // The completion message names the backup taken before the clearing; the
  // file is there and holds the rows as they were.
  void ExpectDoneWithBackup(const std::string& message) {
    // On success the last prompt begins with this text, and the rest of it is the backup's file
    // name inside the backups folder.
    const std::string head = "执行完成！\n清空前的数据已备份在数据目录的 backups/";
    ASSERT_TRUE(message.starts_with(head)) << message;
    const auto file = data_folder() / "backups" / message.substr(head.size());
    EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
    // The message gives only the relative name, never the absolute data folder path.
    EXPECT_EQ(message.find(data_folder().string()), std::string::npos);
    // The backup opens as a database of the newest schema version.
    EXPECT_EQ(store::BackupSchemaVersion(engine(), file), store::LatestSchemaVersion());
  }

  long clerk_ = 0;
};

TEST_P(InitializationTest, NoDeletesNothing) {
  for (int option : {1, 2}) {
    Run(option, MsgAnswer::kNo);
    // Answering No shows the question and nothing more, whichever option is chosen.
    EXPECT_EQ(TakePrompts().size(), 1u);  // the question only
    EXPECT_EQ(Count("采购明细"), 1);
    EXPECT_EQ(Count("用户管理"), 2);
  }
}

TEST_P(InitializationTest, DocumentsOptionClearsLinesAndBalancesOnly) {
  Run(1, MsgAnswer::kYes);
  ExpectDoneWithBackup(TakePrompts().back());
  EXPECT_EQ(Count("采购明细"), 0);
  EXPECT_EQ(Count("库存余额"), 0);
  EXPECT_EQ(Count("仓库信息"), 1);
  // The serial-number rows stay, so new documents keep counting from where they were.
  EXPECT_EQ(Count("流水号"), 1);  // numbers continue
  EXPECT_EQ(Count("用户管理"), 2);
  EXPECT_EQ(Count("采购明细", "B2"), 1);
  EXPECT_EQ(Count("库存余额", "B2"), 1);
}

TEST_P(InitializationTest, EverythingOptionKeepsAdminCompanyAndAccounts) {
  Run(2, MsgAnswer::kYes);
  ExpectDoneWithBackup(TakePrompts().back());
  // Option 2 empties these tables for A1, yet the admin operator, company info, settings and the
  // settlement account stay, so admin can still log in.
  for (const char* table : {"采购明细", "库存余额", "仓库信息", "流水号", "权限设置", "商品信息", "记录数"})
    EXPECT_EQ(Count(table), 0) << table;
  EXPECT_EQ(Rows("SELECT 用户名 FROM 用户管理 WHERE 授权码 = ?", {kAccount}),
            (std::vector<std::vector<std::string>>{{"admin"}}));
  for (const char* table : {"公司信息", "系统参数", "结算账户"}) EXPECT_EQ(Count(table), 1) << table;
  for (const char* table : {"采购明细", "仓库信息", "流水号", "用户管理", "商品信息", "记录数"})
    EXPECT_EQ(Count(table, "B2"), 1) << table;
  EXPECT_TRUE(LoginAs(kAccount, "admin", "pw"));
}

TEST_P(InitializationTest, AFailureClearsNothing) {
  ui().QueueAnswer(MsgAnswer::kYes);
  ui().OnShowOnce("Z_初始化", [&](Form& f) {
    f.OptionButton("OptionButton2").SetValue(true);
    // A statement is made to fail partway through the clearing; the prompts are then the question
    // and a write-failure message, and every count stays as it was.
    faults().FailStatement(10);
    f.FireClick("CommandButton3");
    f.FireClick("CommandButton4");
  });
  lib().Shared<Z_初始化>().Open();
  EXPECT_TRUE(faults().Fired());
  const auto prompts = TakePrompts();
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_TRUE(prompts[1].starts_with(dialogs::kWriteFailed));
  EXPECT_EQ(Count("采购明细"), 1);
  EXPECT_EQ(Count("仓库信息"), 1);
  EXPECT_EQ(Count("用户管理"), 2);
}

TEST_P(InitializationTest, AFailedBackupClearsNothing) {
  // The backups folder cannot be made: a file stands in its place.
  std::ofstream(data_folder() / "backups") << "not a folder";
  Run(2, MsgAnswer::kYes);
  const auto prompts = TakePrompts();
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_TRUE(prompts[1].starts_with("清空前备份数据库失败，没有清空任何数据：")) << prompts[1];
  EXPECT_EQ(Count("采购明细"), 1);
  EXPECT_EQ(Count("用户管理"), 2);
}

// --- 操作员权限 / 操作员添加 ------------------------------------------------

class OperatorsTest : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    clerk_ = AddOperator(kAccount, "clerk", "pw-clerk");
    Grant(kAccount, clerk_, "仓库信息");
  }

  // Opens the operator list and plays `script` in it, then closes it.
  void InList(const std::function<void(Form&)>& script) {
    ui().OnShowOnce("Z_操作员权限", [&](Form& f) {
      script(f);
      // A script that leaves the list open gets it unloaded, so the next InList opens a fresh
      // list.
      if (f.Showing()) f.Unload();
    });
    lib().Shared<Z_操作员权限>().Open();
  }
  static int RowOf(Form& f, const std::string& name) {
    for (const forms::ListItem& item : f.ListView("ListView1").ListItems())
      if (item.SubItem(1) == name) return item.Index();
    ADD_FAILURE() << "no row " << name;
    return 1;
  }
  static std::vector<std::string> Ticked(Form& f) {
    std::vector<std::string> keys;
    for (forms::Node* n : f.TreeView("TreeView1").Nodes().TreeOrder())
      if (n->Checked()) keys.push_back(n->Key());
    return keys;
  }
  // Fills the editor and saves; closes it when the save was refused.
  static ScriptedUi::Script Fill(std::string name, std::string pw, std::string again,
                                 bool disabled = false) {
    // CommandButton3 saves. If the form is still showing, the save was refused and CommandButton4
    // closes it.
    return [=](Form& f) {
      f.TextBox("TextBox1").SetText(name);
      f.TextBox("TextBox2").SetText(pw);
      f.TextBox("TextBox3").SetText(again);
      f.CheckBox("CheckBox1").SetValue(disabled);
      f.FireClick("CommandButton3");
      if (f.Showing()) f.FireClick("CommandButton4");
    };
  }
  long clerk_ = 0;
};

TEST_P(OperatorsTest, TicksFollowTheOperatorAndPropagateDown) {
  const std::string first_key = session::PermissionCatalogue().front().key;
  // X99 matches no tree node, so it shows that stored keys the tree lacks are skipped when ticks
  // load.
  for (const std::string& key : {first_key, std::string("X99")})
    db().Execute(db::Sql("INSERT INTO 权限设置 (类别关键字, 级数, 用户ID, 授权码) VALUES (?, 0, ?, ?)",
                         {key, clerk_, kAccount}));
  InList([&](Form& f) {
    auto& tree = f.TreeView("TreeView1");
    f.FireItemClick("ListView1", RowOf(f, "admin"));
    // admin is shown with every node ticked.
    EXPECT_EQ(Ticked(f).size(), static_cast<size_t>(tree.Nodes().Count()));
    f.FireItemClick("ListView1", RowOf(f, "clerk"));
    // Loaded ticks do not pass to children; a key the tree lacks is skipped.
    EXPECT_EQ(Ticked(f), std::vector<std::string>{first_key});
    // Ticking 商品信息 ticks its six children; unticking one leaves the rest.
    forms::Node* goods = nullptr;
    for (forms::Node* n : tree.Nodes().TreeOrder())
      if (n->Text() == "商品信息") goods = n;
    ASSERT_NE(goods, nullptr);
    ASSERT_EQ(goods->Children(), 6);
    // 全清 removes every tick, so only the ticks made below are saved.
    f.FireButtonClick("Toolbar1", "全清");
    f.FireNodeCheck("TreeView1", goods->Key(), true);
    for (forms::Node* c : goods->ChildNodes()) EXPECT_TRUE(c->Checked());
    // Unticking one child leaves its parent and the other five children ticked.
    f.FireNodeCheck("TreeView1", goods->ChildNodes()[0]->Key(), false);
    EXPECT_TRUE(goods->Checked());
    ui().QueueAnswer(MsgAnswer::kOK, "是否要更改用户：clerk  的权限？");
    f.FireButtonClick("Toolbar1", "保存权限");
  });
  EXPECT_EQ(TakePrompts().back(), "权限保存成功！");
  const auto stored = Rows("SELECT 类别路径, 级数 FROM 权限设置 WHERE 授权码 = ? AND 用户ID = ? ORDER BY ID",
                           {kAccount, clerk_});
  // Six rows: the parent 商品信息 at 级数 0 and its five still-ticked children at 级数 1, each with a path
  // under the parent.
  ASSERT_EQ(stored.size(), 6u);
  EXPECT_EQ(stored[0], (std::vector<std::string>{"商品信息", "0"}));
  EXPECT_TRUE(stored[1][0].starts_with("商品信息\\"));
  EXPECT_EQ(stored[1][1], "1");
}

TEST_P(OperatorsTest, RefusalsKeepTheStoredRows) {
  InList([&](Form& f) {
    f.FireItemClick("ListView1", RowOf(f, "clerk"));
    f.FireButtonClick("Toolbar1", "全清");
    ui().QueueAnswer(MsgAnswer::kOK);
    // Saving with nothing ticked asks the question, then refuses because no permission is ticked.
    f.FireButtonClick("Toolbar1", "保存权限");
    f.FireItemClick("ListView1", RowOf(f, "admin"));
    // admin's permissions cannot be saved and admin cannot be deleted, so no question is queued
    // for these.
    f.FireButtonClick("Toolbar1", "保存权限");
    f.FireButtonClick("Toolbar1", "删除");
  });
  EXPECT_EQ(TakePrompts(), (std::vector<std::string>{"是否要更改用户：clerk  的权限？", "请为用户勾选权限！",
                                                     "系统内置用户不能修改权限！", "系统内置用户不能删除！"}));
  // Only the clerk's original grant remains in A1 after all the refusals.
  EXPECT_EQ(Count("权限设置"), 1);
  EXPECT_EQ(Count("用户管理"), 2);
}

TEST_P(OperatorsTest, AddEditAndDeleteOperators) {
  // Names only clash within one account, so "same" is still accepted in A1.
  AddOperator("B2", "same", "pw");  // a name of another account is free
  struct Case {
    ScriptedUi::Script fill;
    std::vector<std::string> prompts;
  };
  const Case adds[] = {
      {Fill(" ", "a", "a"), {"请填写用户名！"}},
      {Fill("x", "a", "b"), {"新密码输入不一致！"}},
      {Fill("x", "", ""), {"请填写密码！"}},
      {Fill("CLERK", "a", "a"), {"用户名重复！"}},
      {Fill("same", "secret", "secret"), {}},
  };
  for (const Case& c : adds) {
    InList([&](Form& f) {
      ui().OnShowOnce("Z_操作员添加", c.fill);
      f.FireButtonClick("Toolbar1", "新增");
      if (c.prompts.empty()) {
        // After a successful add the list is reloaded and shows the new operator.
        EXPECT_GE(RowOf(f, "same"), 1);  // the list was reloaded
      }
    });
    EXPECT_EQ(TakePrompts(), c.prompts);
  }
  const std::string hash = PasswordOf("same");
  EXPECT_TRUE(session::IsPasswordHash(hash));
  EXPECT_TRUE(session::VerifyPassword(hash, "secret"));

  // Edit: no stored password is shown; empty boxes keep it; the name may
  // stay as it is but not become another operator's.
  auto edit = [&](ScriptedUi::Script fill) {
    InList([&](Form& f) {
      ui().OnShowOnce("Z_操作员添加", [fill](Form& e) {
        EXPECT_EQ(e.Caption(), "用户管理修改");
        EXPECT_EQ(e.TextBox("TextBox2").Text(), "");
        EXPECT_EQ(e.TextBox("TextBox3").Text(), "");
        fill(e);
      });
      f.FireDblClick("ListView1", RowOf(f, "same"));
    });
  };
  // Empty password boxes keep the stored hash, and ticking CheckBox1 disables the operator.
  edit(Fill("same", "", "", true));
  EXPECT_EQ(TakePrompts(), std::vector<std::string>{});
  EXPECT_EQ(PasswordOf("same"), hash);
  EXPECT_EQ(One("SELECT 禁用 FROM 用户管理 WHERE 用户名 = 'same' AND 授权码 = ?", {kAccount}), "True");
  // Keeping one's own name is fine, but taking another operator's name is refused.
  edit(Fill("clerk", "", ""));
  EXPECT_EQ(TakePrompts(), std::vector<std::string>{"用户名重复！"});
  edit(Fill("renamed", "new", "new"));
  EXPECT_TRUE(session::VerifyPassword(PasswordOf("renamed"), "new"));
  EXPECT_EQ(lib().UserName, "admin");  // another operator's rename leaves the session

  // admin keeps its name and stays enabled whatever the form holds.
  InList([&](Form& f) {
    ui().OnShowOnce("Z_操作员添加", [](Form& e) {
      // admin's name box is disabled, and the save below still keeps the name "admin" and leaves
      // it enabled; only the description changes.
      EXPECT_FALSE(e.TextBox("TextBox1").Enabled());
      e.TextBox("TextBox1").SetText("boss");
      e.CheckBox("CheckBox1").SetValue(true);
      e.TextBox("TextBox4").SetText("管理员");
      e.FireClick("CommandButton3");
    });
    f.FireDblClick("ListView1", RowOf(f, "admin"));
  });
  EXPECT_EQ(Rows("SELECT 用户名, 禁用, 描述说明 FROM 用户管理 WHERE ID = ?", {admin_}),
            (std::vector<std::vector<std::string>>{{"admin", "False", "管理员"}}));

  InList([&](Form& f) {
    ui().QueueAnswer(MsgAnswer::kOK, "是否要删除该用户！");
    // Deleting the clerk removes it from the list at once and removes its permission rows as well.
    f.FireItemClick("ListView1", RowOf(f, "clerk"));
    f.FireButtonClick("Toolbar1", "删除");
    for (const forms::ListItem& item : f.ListView("ListView1").ListItems())
      EXPECT_NE(item.SubItem(1), "clerk");
  });
  EXPECT_EQ(One("SELECT COUNT(*) FROM 权限设置 WHERE 用户ID = ?", {clerk_}), "0");
}

TEST_P(OperatorsTest, RenamingTheOperatorLoggedInRenamesTheSession) {
  ASSERT_TRUE(LoginAs(kAccount, "clerk", "pw-clerk"));
  ui().ClearMessages();
  // With empty password boxes only the name changes; the password still verifies against the
  // clerk's old one.
  ui().OnShowOnce("Z_操作员添加", Fill("clerk2", "", ""));
  lib().Shared<Z_操作员添加>().修改(clerk_);
  EXPECT_EQ(TakePrompts(), std::vector<std::string>{});
  EXPECT_EQ(lib().UserName, "clerk2");
  // Renaming the logged-in operator updates the session name and the main window's Label3.
  EXPECT_EQ(Sheet("主窗口").Controls("Label3").Caption(), "clerk2");
  EXPECT_TRUE(session::VerifyPassword(PasswordOf("clerk2"), "pw-clerk"));
}

// Each suite below is also instantiated through SB_BOTH_ENGINES.
SB_BOTH_ENGINES(AdminTest);
SB_BOTH_ENGINES(InitializationTest);
SB_BOTH_ENGINES(OperatorsTest);

}  // namespace
}  // namespace sb::admin
