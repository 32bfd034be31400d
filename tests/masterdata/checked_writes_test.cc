// Checks and the writes they guard run in one transaction: a row deleted by
// another operator while its edit dialog is open is reported, not "saved";
// a statement or commit that fails inside a save or delete leaves the
// database as it was and shows one message.
#include <gtest/gtest.h>

#include <functional>

#include "masterdata/record_dialogs.h"
#include "masterdata/setting_lists.h"
#include "sheets/sheet_classes.h"
#include "tests/masterdata/fixture.h"

namespace sb::masterdata {
namespace {

using forms::Form;
using forms::MsgAnswer;
using Table = std::vector<std::vector<std::string>>;

using CheckedWriteTest = MasterDataTest;

// Both edit dialogs: the row goes away between the opening and the save;
// the save changes nothing, not even the default flag it would have moved.
TEST_P(CheckedWriteTest, EditOfARowDeletedMeanwhileIsReported) {
  struct Case {
    const char* table;
    const char* name_column;
    const char* default_column;
    const char* form;
    std::function<void(session::Library&, int64_t)> edit;
  };
  const Case cases[] = {
      {"仓库信息", "仓库名称", "默认仓库", "A1_仓库信息",
       [](session::Library& l, int64_t id) { l.Shared<A1_仓库信息>().修改(id); }},
      {"供应商类型设置", "供应商类型", "默认", "A_供应商类型设置添加",
       [](session::Library& l, int64_t id) { l.Shared<SettingEditor<Setting::kSupplierType>>().修改(id); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    ClearMessages();
    const std::string insert = std::string("INSERT INTO ") + c.table + " (" + c.name_column + ", " +
                               c.default_column + ", 授权码) VALUES (?, ?, ?)";
    Insert(insert, {"原默认", "True", kAccount});
    const long long id = Insert(insert, {"将删", "False", kAccount});
    ui().OnShowOnce(c.form, [&](Form& f) {
      db().Execute(db::Sql(std::string("DELETE FROM ") + c.table + " WHERE ID = ?", {id}));
      Fill({{"TextBox1", "改名"}}, {{"CheckBox1", true}})(f);
    });
    c.edit(lib(), id);
    EXPECT_EQ(Prompts(), std::vector<std::string>{kRecordGone});
    EXPECT_EQ(Rows(std::string("SELECT ") + c.name_column + ", " + c.default_column + " FROM " +
                   c.table + " ORDER BY ID"),
              (Table{{"原默认", "True"}}));
    db().Execute(db::Sql(std::string("DELETE FROM ") + c.table));
  }
  ExpectNoSurprises();
}

// One operation of each kind, with each of its statements failing in turn
// and then its commit: the database holds none of it and the user sees one
// message naming the failure. Without a fault it goes through.
TEST_P(CheckedWriteTest, AFailureInsideASaveOrDeleteLeavesNothing) {
  const long long supplier = Insert(
      "INSERT INTO 供应商信息 (供应商名称, 默认供应商, 授权码) VALUES (?, ?, ?)", {"乙", "False", kAccount});
  Insert("INSERT INTO 供应商信息 (供应商名称, 默认供应商, 授权码) VALUES (?, ?, ?)", {"甲", "True", kAccount});
  Insert("INSERT INTO 供应商类型设置 (供应商类型, 默认, 授权码) VALUES (?, ?, ?)", {"厂家", "True", kAccount});
  Insert("INSERT INTO 仓库信息 (仓库名称, 授权码) VALUES (?, ?)", {"空闲", kAccount});
  lib().Shared<sheets::SH_5>().查询(db::Condition());

  struct Case {
    const char* what;
    // statements the operation runs before its transaction (the first, on
    // opening the connection, looks up the logged-in operator)
    int before;
    int statements;  // inside the transaction
    // Runs the operation; `arm` plans the fault once the opening steps ran.
    std::function<void(const std::function<void()>& arm)> run;
    const char* state;  // what the operation changes
  };
  const Case cases[] = {
      {"setting list save", 1, 3,
       [&](const std::function<void()>& arm) {
         ui().OnShowOnce("A_供应商类型设置添加", [&](Form& f) {
           arm();
           Fill({{"TextBox1", "代理"}}, {{"CheckBox1", true}})(f);
         });
         lib().Shared<SettingEditor<Setting::kSupplierType>>().Open();
       },
       "SELECT 供应商类型, 默认 FROM 供应商类型设置 ORDER BY ID"},
      {"partner save moving the default", 1, 2,
       [&](const std::function<void()>& arm) {
         ui().OnShowOnce("A_供应商信息", [&](Form& f) {
           arm();
           Fill({{"TextBox2", "联系人"}}, {{"CheckBox1", true}})(f);
         });
         lib().Shared<A_供应商信息>().修改(supplier);
       },
       "SELECT 供应商名称, 联系人, 默认供应商 FROM 供应商信息 ORDER BY ID"},
      {"delete (after the permission check)", 2, 3,
       [&](const std::function<void()>& arm) {
         Sheet("仓库信息").Cells(3, 1).Select();
         ui().QueueAnswer(MsgAnswer::kOK, kDeleteQuestion);
         arm();
         lib().Shared<sheets::SH_5>().CZ("删除");
       },
       "SELECT 仓库名称 FROM 仓库信息 ORDER BY ID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Table before = Rows(c.state);
    for (int k = 1; k <= c.statements + 1; ++k) {
      SCOPED_TRACE(k <= c.statements ? "statement " + std::to_string(k) : "commit");
      ClearMessages();
      c.run([&] {
        if (k <= c.statements) faults().FailStatement(c.before + k); else faults().FailCommit();
      });
      EXPECT_TRUE(faults().Fired());
      EXPECT_EQ(Rows(c.state), before);
      std::vector<std::string> failures;
      for (const std::string& p : Prompts())
        if (p.starts_with(kWriteFailed)) failures.push_back(p);
      EXPECT_EQ(failures.size(), 1u);
    }
    ClearMessages();
    c.run([] {});
    EXPECT_NE(Rows(c.state), before);
  }
  ExpectNoSurprises();
}

SB_BOTH_ENGINES(CheckedWriteTest);

}  // namespace
}  // namespace sb::masterdata
