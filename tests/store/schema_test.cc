// Migrations: versions recorded, repeat runs, two processes at once, and
// the canonical spelling of the names the schema creates.
#include "store/schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "store/catalog.h"
#include "store/names.h"
#include "store/views.h"
#include "tests/support/db/engines.h"

namespace sb::store {
namespace {

class MigrateTest : public sb::testing::EngineTest {};

long VersionRows(db::Connection& c) {
  return static_cast<long>(
      c.Read(db::Sql(std::string("SELECT COUNT(*) AS n FROM ") + kVersionTable)).Field(0).ToInt());
}

TEST_P(MigrateTest, RecordsVersionAndRepeatsAsNoOp) {
  auto conn = OpenFresh();
  EXPECT_EQ(SchemaVersion(*conn), 0);

  Migrate(*conn);
  EXPECT_EQ(SchemaVersion(*conn), LatestSchemaVersion());
  EXPECT_EQ(VersionRows(*conn), LatestSchemaVersion());
  conn->Execute(db::Sql("INSERT INTO 仓库信息 (仓库名称, 授权码) VALUES (?, ?)", {"总仓", "A"}));

  Migrate(*conn);  // again, and from another connection as on the next start
  auto again = OpenAgain();
  Migrate(*again);
  EXPECT_EQ(SchemaVersion(*again), LatestSchemaVersion());
  EXPECT_EQ(VersionRows(*again), LatestSchemaVersion());
  EXPECT_EQ(again->Read(db::Sql("SELECT COUNT(*) AS n FROM 仓库信息")).Field(0).ToInt(), 1);
}

TEST_P(MigrateTest, EveryTableAndViewCanBeRead) {
  auto conn = OpenMigrated();
  for (const TableDef& t : Tables()) {
    db::Recordset r = conn->Read(db::Sql("SELECT * FROM " + t.name));
    EXPECT_EQ(r.FieldCount(), static_cast<int>(t.columns.size())) << t.name;
  }
  for (const ViewDef& v : Views(conn->dialect())) {
    db::Recordset r = conn->Read(db::Sql("SELECT * FROM " + v.name + " WHERE 授权码 = ?", {"A"}));
    EXPECT_TRUE(r.IsOpen()) << v.name;
  }
}

TEST_P(MigrateTest, TwoProcessesStartingAtOnceBothSucceed) {
  auto first = OpenFresh();
  auto second = OpenAgain();
  std::string errors[2];
  auto run = [&](db::Connection* c, std::string* error) {
    try {
      Migrate(*c);
    } catch (const std::exception& e) {
      *error = e.what();
    }
  };
  std::thread a(run, first.get(), &errors[0]);
  std::thread b(run, second.get(), &errors[1]);
  a.join();
  b.join();
  EXPECT_EQ(errors[0], "");
  EXPECT_EQ(errors[1], "");
  EXPECT_EQ(SchemaVersion(*first), LatestSchemaVersion());
  EXPECT_EQ(VersionRows(*first), LatestSchemaVersion());
}

// PostgreSQL folds ID and MAC地址 to lower case; the registered names bring
// the canonical spelling back, also through SELECT * on a view.
TEST_P(MigrateTest, ResultFieldsKeepCanonicalSpelling) {
  auto conn = OpenMigrated();
  db::Recordset users = conn->Read(db::Sql("SELECT * FROM 用户管理"));
  db::Recordset online = conn->Read(db::Sql("SELECT * FROM 用户登录状态"));
  for (const db::Recordset* r : {&users, &online}) {
    const auto& names = r->FieldNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "ID"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "MAC地址"), names.end());
  }
  const auto& names = online.FieldNames();
  EXPECT_EQ(std::find(names.begin(), names.end(), "密码"), names.end());
}

SB_BOTH_ENGINES(MigrateTest);

}  // namespace
}  // namespace sb::store
