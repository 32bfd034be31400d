// The library instance: the timeout rule, entry points and the shared
// connection, the account code, and the heartbeat; on both engines.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/forms/form.h"
#include "session/heartbeat.h"
#include "session/library.h"
#include "session/main_window.h"
#include "store/schema.h"
#include "tests/support/library_fixture.h"

namespace sb::session {
namespace {

using testing::LibraryTest;

constexpr const char* kTimeout = "超时未操作或者中途终止了程序,请重新登录！";

class LibraryInstanceTest : public LibraryTest {
 protected:
  long CountCompanies() {
    return static_cast<long>(db().Read("SELECT COUNT(*) FROM 公司信息").Field(0).ToInt());
  }
  std::string BeatTime(long id) {
    return db().Read(db::Sql("SELECT 交互时间 FROM 用户管理 WHERE ID=?", {id})).Field(0).ToText();
  }
};

TEST_P(LibraryInstanceTest, TimeoutRuleStopsTheWholeOperationOnce) {
  Sheet("查看库存").Select();
  bool inner_after = false, outer_after = false;
  lib().Entry([&] {
    lib().Entry([&] {
      lib().Execute("INSERT INTO 公司信息 (公司名称, 授权码) VALUES ('x', 'A')");
      inner_after = true;
    });
    outer_after = true;
  });
  EXPECT_FALSE(inner_after);
  EXPECT_FALSE(outer_after);
  EXPECT_EQ(CountCompanies(), 0);
  ASSERT_EQ(ui().Prompts(), std::vector<std::string>{kTimeout});
  EXPECT_EQ(ui().Messages()[0].icon, forms::MsgIcon::kExclamation);
  EXPECT_EQ(ActiveSheetName(), "登录");
  EXPECT_FALSE(lib().ConnectionOpen());

  // Logged in, any sheet may open the connection.
  lib().UserName = "admin";
  Sheet("查看库存").Select();
  lib().Entry([&] { lib().Execute("INSERT INTO 公司信息 (公司名称, 授权码) VALUES ('x', 'A')"); });
  EXPECT_EQ(CountCompanies(), 1);
  EXPECT_EQ(ui().Prompts().size(), 1u);
}

TEST_P(LibraryInstanceTest, EntryClosesTheSharedConnectionWhenTheOutermostEnds) {
  // Closing before anything was opened, and twice, is silent.
  lib().CloseRecordset();
  lib().CloseDatabase();
  lib().CloseDatabase();

  lib().ConnectionParameters.password = "not-in-the-text";
  lib().Entry([&] {
    lib().Entry([&] { lib().Read("SELECT 1 AS one"); });
    EXPECT_TRUE(lib().ConnectionOpen());
    EXPECT_EQ(lib().SharedRecordset().Field("one").ToInt(), 1);
  });
  EXPECT_FALSE(lib().ConnectionOpen());
  EXPECT_FALSE(lib().SharedRecordset().IsOpen());
  EXPECT_FALSE(app().ActiveWindow().display_workbook_tabs);
  EXPECT_EQ(lib().ConnectionString.find("not-in-the-text"), std::string::npos);
  EXPECT_NE(lib().ConnectionString.find(params().database), std::string::npos);
  EXPECT_TRUE(ui().Prompts().empty());
}

TEST_P(LibraryInstanceTest, OtherErrorsLeaveTheEntryAndTryIgnoresThem) {
  EXPECT_THROW(lib().Entry([&] { lib().Execute("INSERT INTO no_such_table VALUES (1)"); }),
               db::DbError);
  EXPECT_FALSE(lib().ConnectionOpen());

  bool next_ran = false;
  lib().Entry([&] {
    EXPECT_FALSE(lib().Try([&] { lib().Read("SELECT * FROM no_such_table"); }));
    EXPECT_FALSE(lib().SharedRecordset().IsOpen());
    EXPECT_TRUE(lib().Try([&] { lib().Read("SELECT 1"); }));
    next_ran = true;
  });
  EXPECT_TRUE(next_ran);
  EXPECT_THROW(lib().Try([] { throw OperationStopped(); }), OperationStopped);
  // What Try swallowed is noted with the step's place and the error.
  ASSERT_EQ(lib().Swallowed().size(), 1u);
  EXPECT_NE(lib().Swallowed()[0].find("library_test.cc:"), std::string::npos);
  EXPECT_NE(lib().Swallowed()[0].find("no_such_table"), std::string::npos);
  lib().ForgetSwallowed();
}

TEST_P(LibraryInstanceTest, FirstOpeningOfAnEmptyDatabaseCreatesTheSchema) {
  lib().ConnectionParameters = FreshDatabase();
  EXPECT_FALSE(LoginAs("ACME", "admin", "pw"));
  EXPECT_EQ(ui().Prompts(), std::vector<std::string>{"账号或密码错误!或不存在"});
  EXPECT_TRUE(ui().Errors().empty());
  auto conn = OpenAgain();
  EXPECT_EQ(store::SchemaVersion(*conn), store::LatestSchemaVersion());
}

// The account of a session is the one its login confirmed: a code typed
// into the login sheet by someone not logged in reaches no data.
TEST_P(LibraryInstanceTest, EnsureAccountNeedsALogin) {
  CreateAccount("ACME", "示例");
  AddOperator("ACME", "张三", "pw");
  Sheet("登录").Controls("TextBox3").SetText("OTHER");
  EXPECT_THROW(lib().EnsureAccount(), session::OperationStopped);
  EXPECT_EQ(lib().AccountCode, "");
  ASSERT_FALSE(ui().Messages().empty());
  EXPECT_EQ(ui().Messages().back().prompt, "超时未操作或者中途终止了程序,请重新登录！");

  ASSERT_TRUE(LoginAs("ACME", "张三", "pw"));
  Sheet("登录").Controls("TextBox3").SetText("OTHER");
  lib().EnsureAccount();
  EXPECT_EQ(lib().AccountCode, "ACME");
}

// An operator disabled or deleted since the login: the next operation that
// reaches the database ends the session. The lookup runs once per
// operation.
TEST_P(LibraryInstanceTest, ADisabledOrDeletedOperatorsSessionEndsAtTheNextOperation) {
  constexpr const char* kGone = "当前操作员已被禁用或删除,请重新登录！";
  CreateAccount("A1", "一号公司");
  const long clerk = AddOperator("A1", "clerk", "pw");
  for (const char* change : {"UPDATE 用户管理 SET 禁用 = 'True' WHERE ID = ?",
                             "DELETE FROM 用户管理 WHERE ID = ?"}) {
    SCOPED_TRACE(change);
    db().Execute(db::Sql("UPDATE 用户管理 SET 禁用 = 'False' WHERE ID = ?", {clerk}));
    ASSERT_TRUE(LoginAs("A1", "clerk", "pw"));
    ui().ClearMessages();
    bool rest_ran = false;
    lib().Entry([&] {
      lib().Read("SELECT 1");
      db().Execute(db::Sql(change, {clerk}));
      lib().CloseDatabase();
      lib().Read("SELECT 1");  // the same operation: not looked up again
      rest_ran = true;
    });
    EXPECT_TRUE(rest_ran);
    EXPECT_TRUE(ui().Prompts().empty());
    rest_ran = false;
    lib().Entry([&] {
      lib().Read("SELECT 1");
      rest_ran = true;
    });
    EXPECT_FALSE(rest_ran);
    EXPECT_EQ(ui().Prompts(), std::vector<std::string>{kGone});
    EXPECT_EQ(lib().UserName, "");
    EXPECT_EQ(lib().UserId, "");
    EXPECT_EQ(ActiveSheetName(), "登录");
    EXPECT_FALSE(lib().ConnectionOpen());
    if (std::string(change).starts_with("DELETE")) {
      EXPECT_FALSE(LoginAs("A1", "clerk", "pw"));
    }
  }
}

TEST_P(LibraryInstanceTest, HeartbeatWritesEveryFourthTickOnItsOwnConnection) {
  CreateAccount("ACME", "示例");
  long id = AddOperator("ACME", "张三", "pw");
  ASSERT_TRUE(LoginAs("ACME", "张三", "pw"));
  ASSERT_EQ(ui().RunningTimers(), 1u);
  EXPECT_EQ(BeatTime(id), "2026-12-12 09:00:00");

  clock().AdvanceSeconds(3600);
  for (int tick = 1; tick <= 3; ++tick) {
    ui().AdvanceTime(Heartbeat::kIntervalMs);
    EXPECT_EQ(BeatTime(id), "2026-12-12 09:00:00") << "tick " << tick;
  }
  ui().AdvanceTime(Heartbeat::kIntervalMs);
  EXPECT_EQ(BeatTime(id), "2026-12-12 10:00:00");
  EXPECT_FALSE(lib().ConnectionOpen());  // the shared connection stays closed

  // Further openings keep the one timer.
  lib().Entry([&] { lib().Read("SELECT 1"); });
  EXPECT_EQ(ui().RunningTimers(), 1u);

  // Nothing is written while the operator's id is not known.
  lib().UserId.clear();
  clock().AdvanceSeconds(3600);
  ui().AdvanceTime(4 * Heartbeat::kIntervalMs);
  EXPECT_EQ(BeatTime(id), "2026-12-12 10:00:00");

  // A database that cannot be reached makes the beat silent.
  lib().UserId = std::to_string(id);
  lib().ConnectionParameters.database = "/nonexistent-folder/x.db";
  lib().ConnectionParameters.server = "127.0.0.1:1";
  ui().AdvanceTime(4 * Heartbeat::kIntervalMs);
  EXPECT_EQ(BeatTime(id), "2026-12-12 10:00:00");
  EXPECT_TRUE(ui().Prompts().empty());
  EXPECT_TRUE(ui().Errors().empty());
}

// The fixture itself: whatever a test scripted or queued and the code never
// asked for fails the test when it ends, once per thing; what was used, and
// a standing script for a form that never opened, do not.
TEST_P(LibraryInstanceTest, FixtureFailsATestWhoseScriptsWentUnused) {
  auto tear_down_failures = [this] {
    ::testing::TestPartResultArray failures;
    {
      ::testing::ScopedFakeTestPartResultReporter catcher(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      TearDown();
    }
    SetUp();  // the fixture's own TearDown still runs at the end
    std::vector<std::string> out;
    for (int i = 0; i < failures.size(); ++i) {
      EXPECT_TRUE(failures.GetTestPartResult(i).nonfatally_failed());
      std::string message = failures.GetTestPartResult(i).message();
      out.push_back(message.substr(message.find('\n') + 1));  // after "Failed"
    }
    return out;
  };

  ui().OnShowOnce("A_从未打开", [](forms::Form& f) { f.Unload(); });
  ui().QueueAnswer(forms::MsgAnswer::kYes, "是否删除该记录！");
  ui().QueueFolder("/tmp/导出");
  ui().QueueOpenFile("/tmp/商品.xlsx");
  ui().OnShow("A_常备", [](forms::Form& f) { f.Unload(); });
  const std::string prefix = "the test prepared what the code never asked for: ";
  EXPECT_EQ(tear_down_failures(),
            (std::vector<std::string>{prefix + "1 unused script(s) for form A_从未打开",
                                      prefix + "unused answer Yes to \"是否删除该记录！\"",
                                      prefix + "unused folder pick \"/tmp/导出\"",
                                      prefix + "unused file pick \"/tmp/商品.xlsx\""}));

  auto form = forms::Form::FromDesign(std::string_view(R"json({"name": "A_从未打开"})json"));
  ui().OnShowOnce("A_从未打开", [](forms::Form& f) { f.Unload(); });
  ui().QueueAnswer(forms::MsgAnswer::kYes, "是否删除该记录！");
  ui().QueueFolder("/tmp/导出");
  ui().ShowModal(*form);
  ui().MsgBox("是否删除该记录！", forms::vbYesNo);
  ui().PickFolder("");
  EXPECT_EQ(tear_down_failures(), std::vector<std::string>{});
}

// A session that logged in to its account keeps one connection between its
// operations (and between the openings within one), also across a logout
// and the next login; a session that never logged in holds none, leaving
// the account ends it, and a heartbeat tick closes it when no operation
// used it since the tick before.
TEST_P(LibraryInstanceTest, ASessionKeepsItsConnectionWhileInItsAccountAndInUse) {
  CreateAccount("ACME", "示例");
  AddOperator("ACME", "张三", "pw");
  EXPECT_FALSE(LoginAs("ACME", "张三", "wrong"));
  EXPECT_FALSE(lib().KeepsConnection());
  ui().ClearMessages();
  ASSERT_TRUE(LoginAs("ACME", "张三", "pw"));
  EXPECT_TRUE(lib().KeepsConnection());

  const int opened = faults().Opened();
  for (int i = 0; i < 3; ++i) {
    lib().Entry([&] {
      lib().Read("SELECT 1");
      lib().CloseDatabase();
      EXPECT_EQ(lib().Read(db::Sql("SELECT ? AS n", {i})).Field("n").ToInt(), i);
    });
    EXPECT_FALSE(lib().ConnectionOpen());
    ui().AdvanceTime(Heartbeat::kIntervalMs);  // a tick after an operation keeps it
    EXPECT_TRUE(lib().KeepsConnection());
  }
  EXPECT_EQ(faults().Opened(), opened);
  ui().AdvanceTime(Heartbeat::kIntervalMs);  // (also the fourth: a beat, on its own connection)
  EXPECT_FALSE(lib().KeepsConnection());
  const int before = faults().Opened();
  lib().Entry([&] { lib().Read("SELECT 1"); });
  EXPECT_EQ(faults().Opened(), before + 1);
  EXPECT_TRUE(lib().KeepsConnection());

  ui().QueueAnswer(forms::MsgAnswer::kYes, "是否注销重新登录？");
  lib().Shared<SH_3>().注销重登();
  EXPECT_EQ(lib().UserName, "");
  EXPECT_TRUE(lib().KeepsConnection());
  ASSERT_TRUE(LoginAs("ACME", "张三", "pw"));
  EXPECT_EQ(faults().Opened(), before + 1);

  ui().QueueAnswer(forms::MsgAnswer::kYes, "是否退出系统？");
  EXPECT_FALSE(lib().Shared<SH_3>().退出软件());
  EXPECT_EQ(lib().AccountCode, "");
  EXPECT_FALSE(lib().KeepsConnection());
  EXPECT_EQ(ui().Prompts(), (std::vector<std::string>{"是否注销重新登录？", "是否退出系统？"}));
  EXPECT_TRUE(ui().Errors().empty());
}

// A kept connection that cannot serve as a new one would is not used
// again: the next operation runs on a new connection, with no message.
TEST_P(LibraryInstanceTest, AKeptConnectionThatCannotServeIsReplaced) {
  CreateAccount("ACME", "示例");
  AddOperator("ACME", "张三", "pw");
  ASSERT_TRUE(LoginAs("ACME", "张三", "pw"));
  struct Case {
    const char* name;
    std::function<void()> spoil;
    bool postgres_only = false;
  };
  const std::vector<Case> cases = {
      {"left inside a transaction",
       [&] {
         lib().Entry([&] {
           lib().Execute("BEGIN");
           lib().Execute("INSERT INTO 公司信息 (公司名称, 授权码) VALUES ('未提交', 'T')");
         });
       }},
      {"ended by the server while idle", [&] { faults().EndConnections(); }},
      {"ended by a real server",
       [&] {
         long long pid = 0;
         lib().Entry([&] { pid = lib().Read("SELECT pg_backend_pid()").Field(0).ToInt(); });
         db().Read(db::Sql("SELECT pg_terminate_backend(?)", {pid}));
       },
       true},
  };
  for (const Case& c : cases) {
    if (c.postgres_only && engine() != db::Engine::kPostgres) continue;
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(lib().KeepsConnection());
    c.spoil();
    const int opened = faults().Opened();
    bool ran = false;
    lib().Entry([&] { ran = lib().Read("SELECT 1 AS one").Field("one").ToInt() == 1; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(faults().Opened(), opened + 1);
    EXPECT_TRUE(lib().KeepsConnection());
    EXPECT_TRUE(ui().Prompts().empty());
    EXPECT_TRUE(lib().Swallowed().empty());
    EXPECT_EQ(db().Read("SELECT COUNT(*) FROM 公司信息 WHERE 授权码 = 'T'").Field(0).ToInt(), 0);
  }

  // Other connection parameters: the kept connection does not stand in for
  // the database they name.
  lib().ConnectionParameters.database = "/nonexistent-folder/x.db";
  lib().ConnectionParameters.server = "127.0.0.1:1";
  bool ran = false;
  lib().Entry([&] { ran = lib().Read("SELECT 1").Field(0).ToInt() == 1; });
  EXPECT_FALSE(ran);
  ASSERT_EQ(ui().Prompts().size(), 1u);
  EXPECT_TRUE(ui().Prompts()[0].starts_with("无法连接数据库服务器："));
}

SB_BOTH_ENGINES(LibraryInstanceTest);

}  // namespace
}  // namespace sb::session
