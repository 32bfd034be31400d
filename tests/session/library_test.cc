// The library instance: the timeout rule, entry points and the shared
// connection, the account code, and the heartbeat; on both engines.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "session/heartbeat.h"
#include "session/library.h"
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

TEST_P(LibraryInstanceTest, EnsureAccountReadsTheLoginSheetOnlyWhenEmpty) {
  Sheet("登录").Controls("TextBox3").SetText("FIRST");
  lib().EnsureAccount();
  EXPECT_EQ(lib().AccountCode, "FIRST");
  Sheet("登录").Controls("TextBox3").SetText("SECOND");
  lib().EnsureAccount();
  EXPECT_EQ(lib().AccountCode, "FIRST");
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

SB_BOTH_ENGINES(LibraryInstanceTest);

}  // namespace
}  // namespace sb::session
