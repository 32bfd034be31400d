// Migrations: versions recorded, repeat runs, two processes at once, and
// the canonical spelling of the names the schema creates.
#include "store/schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>

#include "store/catalog.h"
#include "store/check.h"
#include "store/migrations.h"
#include "store/names.h"
#include "store/views.h"
#include "tests/support/db/engines.h"

namespace sb::store {
namespace {

// Each TEST_P below runs once per engine through SB_BOTH_ENGINES at the end of the file.
// OpenFresh, OpenAgain and OpenMigrated come from EngineTest.
class MigrateTest : public sb::testing::EngineTest {};

// Counts the rows of the version table. After a full migration the tests expect one row per entry
// of Migrations(), so a repeated run that recorded a step twice shows up here even when
// SchemaVersion still reads the latest version.
long VersionRows(db::Connection& c) {
  return static_cast<long>(
      c.Read(db::Sql(std::string("SELECT COUNT(*) AS n FROM ") + kVersionTable)).Field(0).ToInt());
}

// Migrates once, writes a row, then migrates again on the same connection and on a second
// connection. The version, the number of version rows and the data row must all be unchanged, so a
// repeat run must neither re-apply steps nor recreate tables.
TEST_P(MigrateTest, RecordsVersionAndRepeatsAsNoOp) {
  auto conn = OpenFresh();
  // A fresh, empty database must report version 0 before any migration.
  EXPECT_EQ(SchemaVersion(*conn), 0);

  Migrate(*conn);
  EXPECT_EQ(SchemaVersion(*conn), LatestSchemaVersion());
  EXPECT_EQ(VersionRows(*conn), static_cast<long>(Migrations().size()));
  // This row must survive the later runs, which it would not if a repeat migration dropped and
  // recreated 仓库信息.
  conn->Execute(db::Sql("INSERT INTO 仓库信息 (仓库名称, 授权码) VALUES (?, ?)", {"总仓", "A"}));

  Migrate(*conn);  // again, and from another connection as on the next start
  auto again = OpenAgain();
  Migrate(*again);
  EXPECT_EQ(SchemaVersion(*again), LatestSchemaVersion());
  EXPECT_EQ(VersionRows(*again), static_cast<long>(Migrations().size()));
  EXPECT_EQ(again->Read(db::Sql("SELECT COUNT(*) AS n FROM 仓库信息")).Field(0).ToInt(), 1);
}

// Each TableDef must be selectable and return exactly its declared number of columns, which
// catches a migration that left a column out or added one.
TEST_P(MigrateTest, EveryTableAndViewCanBeRead) {
  auto conn = OpenMigrated();
  for (const TableDef& t : Tables()) {
    db::Recordset r = conn->Read(db::Sql("SELECT * FROM " + t.name));
    EXPECT_EQ(r.FieldCount(), static_cast<int>(t.columns.size())) << t.name;
  }
  // Views are listed for this connection's dialect. The WHERE on 授权码 also requires each view to
  // expose that column, or the read fails.
  for (const ViewDef& v : Views(conn->dialect())) {
    db::Recordset r = conn->Read(db::Sql("SELECT * FROM " + v.name + " WHERE 授权码 = ?", {"A"}));
    EXPECT_TRUE(r.IsOpen()) << v.name;
  }
}

// Two connections to the same fresh database migrate on separate threads. Both must finish without
// an error and leave exactly one version row per migration, so whichever run loses the race must
// not fail and must not apply steps twice.
TEST_P(MigrateTest, TwoProcessesStartingAtOnceBothSucceed) {
  auto first = OpenFresh();
  auto second = OpenAgain();
  std::string errors[2];
  // Stores any exception text in place of throwing, because an exception escaping a std::thread
  // function calls std::terminate.
  auto run = [&](db::Connection* c, std::string* error) {
    try {
      Migrate(*c);
    } catch (const std::exception& e) {
      *error = e.what();
    }
  };
  // The raw pointers stay valid because first and second outlive both joins.
  std::thread a(run, first.get(), &errors[0]);
  std::thread b(run, second.get(), &errors[1]);
  a.join();
  b.join();
  EXPECT_EQ(errors[0], "");
  EXPECT_EQ(errors[1], "");
  EXPECT_EQ(SchemaVersion(*first), LatestSchemaVersion());
  EXPECT_EQ(VersionRows(*first), static_cast<long>(Migrations().size()));
}

// PostgreSQL folds ID and MAC地址 to lower case; the registered names bring
// the canonical spelling back, also through SELECT * on a view.
TEST_P(MigrateTest, ResultFieldsKeepCanonicalSpelling) {
  auto conn = OpenMigrated();
  db::Recordset users = conn->Read(db::Sql("SELECT * FROM 用户管理"));
  db::Recordset online = conn->Read(db::Sql("SELECT * FROM 用户登录状态"));
  // Both result sets must carry the spellings ID and MAC地址 exactly, not the lower-case forms.
  for (const db::Recordset* r : {&users, &online}) {
    const auto& names = r->FieldNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "ID"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "MAC地址"), names.end());
  }
  // The second result set must not expose the 密码 column at all.
  const auto& names = online.FieldNames();
  EXPECT_EQ(std::find(names.begin(), names.end(), "密码"), names.end());
}

// The catalogue of the database as the engine reports it, one line per
// column, index, view, trigger, trigger function and table option; the
// version table itself is left out. SQLite keeps a table's column
// definitions as text (ALTER TABLE ADD COLUMN appends its own), so they are
// compared one by one, in any order.
std::set<std::string> Catalogue(db::Connection& c) {
  // Each entry is a kind prefix followed by the row's values joined with " | ", with NULL written
  // as <null>. Two catalogues can then be compared as plain string sets, and each difference names
  // the object involved.
  std::set<std::string> out;
  auto add_rows = [&](const std::string& kind, const char* sql) {
    db::Recordset rs = c.Read(db::Sql(sql));
    for (const auto& row : rs.rows()) {
      std::string line = kind;
      for (const db::Value& v : row) line += " | " + (v.IsNull() ? "<null>" : v.ToText());
      out.insert(line);
    }
  };
  // On SQLite the stored CREATE TABLE text is split into its top-level definitions. Parentheses
  // are counted so that commas inside a type such as DECIMAL(9,2), or inside a CHECK, do not split
  // a definition.
  if (c.dialect().engine() == db::Engine::kSqlite) {
    db::Recordset tables = c.Read(db::Sql(
        "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite!_%' "
        "ESCAPE '!' AND name <> ?", {kVersionTable}));
    for (const auto& row : tables.rows()) {
      const std::string name = row[0].ToText(), sql = row[1].ToText();
      // Takes the text between the first "(" and the last ")". For "CREATE TABLE t (a INT, b
      // DECIMAL(9,2))" this gives "a INT, b DECIMAL(9,2)", which the loop then splits into "a INT"
      // and "b DECIMAL(9,2)".
      const std::string body = sql.substr(sql.find('(') + 1, sql.rfind(')') - sql.find('(') - 1);
      int depth = 0;
      std::string part;
      auto flush = [&] {
        // Trims spaces only, so any line breaks in the stored text remain part of the entry.
        size_t a = part.find_first_not_of(' '), b = part.find_last_not_of(' ');
        out.insert("column | " + name + " | " + part.substr(a, b - a + 1));
        part.clear();
      };
      for (char ch : body) {
        if (ch == '(') ++depth;
        if (ch == ')') --depth;
        if (ch == ',' && depth == 0) flush(); else part += ch;
      }
      // The last definition has no comma after it, so it is flushed once the loop ends.
      flush();
    }
    // Indexes, views and triggers are compared by their stored SQL text, which also carries the
    // object's name and table.
    add_rows("object", "SELECT type, name, tbl_name, sql FROM sqlite_master "
                       "WHERE type IN ('index', 'view', 'trigger') AND tbl_name <> '架构版本'");
  } else {
    add_rows("column",
             "SELECT table_name, column_name, data_type, udt_name, is_nullable, column_default, "
             "is_identity, collation_name, numeric_precision, numeric_scale "
             "FROM information_schema.columns WHERE table_schema = current_schema() "
             "AND table_name <> '架构版本'");
    add_rows("index", "SELECT tablename, indexname, indexdef FROM pg_indexes "
                      "WHERE schemaname = current_schema() AND tablename <> '架构版本'");
    add_rows("view", "SELECT viewname, definition FROM pg_views WHERE schemaname = current_schema()");
    add_rows("trigger", "SELECT tgname, pg_get_triggerdef(oid) FROM pg_trigger WHERE NOT tgisinternal");
    add_rows("function",
             "SELECT p.proname, pg_get_functiondef(p.oid) FROM pg_proc p "
             "JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname = current_schema() "
             "AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.objid = p.oid AND d.deptype = 'e')");
    // relkind 'r' limits this query to ordinary tables; reloptions holds any storage settings
    // given with WITH (...).
    add_rows("table", "SELECT c.relname, array_to_string(c.reloptions, ',') FROM pg_class c "
                      "JOIN pg_namespace n ON n.oid = c.relnamespace "
                      "WHERE n.nspname = current_schema() AND c.relkind = 'r' "
                      "AND c.relname <> '架构版本'");
  }
  return out;
}

// A database created at version 1 and brought to the newest version has
// the schema the catalogue describes, as a database built from it at once.
TEST_P(MigrateTest, UpgradedDatabaseMatchesTheCatalogue) {
  // Stops at version 1 first, so every later migration runs on top of the version-1 schema. The
  // result is compared with a second database built directly from CatalogueSchema in one
  // transaction.
  auto upgraded = OpenFresh();
  Migrate(*upgraded, 1);
  EXPECT_EQ(SchemaVersion(*upgraded), 1);
  Migrate(*upgraded);
  EXPECT_EQ(SchemaVersion(*upgraded), LatestSchemaVersion());

  auto fresh = OpenFresh();
  fresh->InTransaction([&] {
    for (const std::string& s : CatalogueSchema(fresh->dialect())) fresh->Execute(db::Sql(s));
  });

  const std::set<std::string> want = Catalogue(*fresh), got = Catalogue(*upgraded);
  // Guards against both catalogues being empty or nearly empty, which would let the set comparison
  // pass trivially.
  EXPECT_GT(want.size(), 100u);
  std::vector<std::string> missing, extra;
  // std::set_difference needs sorted input, which std::set provides. missing holds entries that
  // only the direct build has; extra holds entries that only the upgrade has.
  std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
  std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
  auto lines = [](const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v) out += "\n  " + s;
    return out;
  };
  EXPECT_TRUE(missing.empty()) << "missing after upgrade:" << lines(missing);
  EXPECT_TRUE(extra.empty()) << "only after upgrade:" << lines(extra);
}

// db check names each table the schema should have and the database lacks,
// and nothing on a complete one.
TEST_P(MigrateTest, CheckNamesEveryMissingTable) {
  // A fully migrated database reports no problems. Dropping two tables must then give one message
  // per table, compared as a set so the order does not matter.
  auto conn = OpenFresh();
  Migrate(*conn);
  EXPECT_TRUE(CheckDatabase(*conn).integrity_problems.empty());
  // PostgreSQL refuses to drop a table that other objects depend on unless CASCADE is given;
  // SQLite's DROP TABLE takes no CASCADE.
  const char* cascade = engine() == db::Engine::kPostgres ? " CASCADE" : "";
  for (const char* table : {"所属地区设置", "员工信息"})
    conn->Execute(db::Sql(std::string("DROP TABLE ") + table + cascade));
  const CheckReport report = CheckDatabase(*conn);
  EXPECT_EQ(std::set<std::string>(report.integrity_problems.begin(), report.integrity_problems.end()),
            (std::set<std::string>{"缺少数据表 员工信息", "缺少数据表 所属地区设置"}));
  EXPECT_FALSE(report.Clean());
}

// Version 2 adds 备选拼音码 and recomputes the pinyin codes that version 1
// stored: second-level and extension characters had Z or 0.
TEST_P(MigrateTest, UpgradeRecomputesPinyinCodes) {
  // Rows are written at version 1 with the codes version 1 stored, then the database is migrated
  // to the latest version. Each 拼音码 must be recomputed from its name, and 备选拼音码 must hold the
  // other readings joined by "|", or NULL when there are none.
  auto conn = OpenFresh();
  Migrate(*conn, 1);
  ASSERT_EQ(SchemaVersion(*conn), 1);
  const struct {
    const char* table;
    const char* name_column;
    const char* name;  // null: a row without a name keeps its code
    const char* old_code;
    const char* code;
    const char* alternatives;  // null: none
  } rows[] = {
      {"仓库信息", "仓库名称", "鑫源贸易", "ZZMY", "XYMY", nullptr},
      {"仓库信息", "仓库名称", nullptr, "Q", "Q", nullptr},
      {"员工信息", "员工姓名", "李婷", "LZ", "LT", nullptr},
      {"供应商信息", "供应商名称", "重庆钰昊", "ZQZZ", "ZQYH", "CQYH|TQYH"},
      {"客户信息", "客户名称", "长沙玥", "CS0", "CSY", "ZSY"},
      {"商品类别", "商品类别", "垚", "0", "Y", nullptr},
      {"商品信息", "商品名称", "银行卡", "YXK", "YXK", "YHK|YXQ|YHQ"},
  };
  for (const auto& r : rows) {
    // db::Value(nullptr) binds SQL NULL for the row that has no name.
    db::Value name = r.name ? db::Value(r.name) : db::Value(nullptr);
    conn->Execute(db::Sql(std::string("INSERT INTO ") + r.table + " (" + r.name_column +
                              ", 拼音码, 授权码) VALUES (?, ?, 'A')",
                          {name, r.old_code}));
  }

  Migrate(*conn);
  EXPECT_EQ(SchemaVersion(*conn), LatestSchemaVersion());
  for (const auto& r : rows) {
    // A NULL name never matches "= ?", so that row is found with IS NULL and no parameter.
    std::string where = r.name ? std::string(r.name_column) + " = ?" : std::string(r.name_column) + " IS NULL";
    std::vector<db::Value> args;
    if (r.name) args.push_back(r.name);
    db::Recordset got = conn->Read(
        db::Sql(std::string("SELECT 拼音码, 备选拼音码 FROM ") + r.table + " WHERE " + where, args));
    ASSERT_FALSE(got.Eof()) << r.table;
    EXPECT_EQ(got.Field(0).ToText(), r.code) << r.table;
    if (r.alternatives)
      EXPECT_EQ(got.Field(1).ToText(), r.alternatives) << r.table;
    else
      EXPECT_TRUE(got.Field(1).IsNull()) << r.table << " " << got.Field(1).ToText();
  }
  // The fresh schema and the upgraded one have the same columns.
  auto fresh = OpenMigrated();
  // WHERE 1 = 0 returns no rows but still returns the column names. The names are compared in
  // order, so an upgrade that adds a column at a different position also fails here.
  for (const TableDef& t : Tables()) {
    auto names = [&](db::Connection& c) {
      return c.Read(db::Sql("SELECT * FROM " + t.name + " WHERE 1 = 0")).FieldNames();
    };
    EXPECT_EQ(names(*conn), names(*fresh)) << t.name;
  }
}

// 流水号 rows are written at version 2, then the database is migrated. 商品入库, 商品出库, 商品类别 and the
// already prefixed 商品:旧 must stay as they are, while 水果 must become 商品:水果, with the rows kept in
// their ID order.
TEST_P(MigrateTest, UpgradeKeepsProductCountersApart) {
  auto conn = OpenFresh();
  Migrate(*conn, 2);
  for (const char* kind : {"商品入库", "商品出库", "商品类别", "水果", "商品:旧"})
    conn->Execute(db::Sql("INSERT INTO 流水号 (类型, 日期, 流水号, 授权码) VALUES (?, '2024-01-01', 3, 'A')",
                          {kind}));
  Migrate(*conn);
  db::Recordset got = conn->Read(db::Sql("SELECT 类型 FROM 流水号 ORDER BY ID"));
  std::vector<std::string> kinds;
  for (const auto& row : got.rows()) kinds.push_back(row[0].ToText());
  EXPECT_EQ(kinds, (std::vector<std::string>{"商品入库", "商品出库", "商品类别", "商品:水果", "商品:旧"}));
}

// Instantiates every TEST_P above for SQLite and for PostgreSQL.
SB_BOTH_ENGINES(MigrateTest);

}  // namespace
}  // namespace sb::store
