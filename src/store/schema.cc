#include "store/schema.h"

#include <string>

#include "store/catalog.h"
#include "store/migrations.h"
#include "store/names.h"

namespace sb::store {

namespace {

// Key of the PostgreSQL advisory lock that serialises migrations of one
// database (advisory locks are scoped to the database).
constexpr const char* kMigrationLockKey = "7305152663041349";

bool VersionTableExists(db::Connection& conn) {
  const char* sql =
      conn.dialect().engine() == db::Engine::kSqlite
          ? "SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'table' AND name = ?"
          : "SELECT COUNT(*) AS n FROM pg_catalog.pg_tables "
            "WHERE schemaname = current_schema() AND tablename = ?";
  db::Recordset r = conn.Read(db::Sql(sql, {kVersionTable}));
  return !r.Eof() && r.Field(0).ToInt() > 0;
}

int RecordedVersion(db::Connection& conn) {
  db::Recordset r =
      conn.Read(db::Sql(std::string("SELECT MAX(版本) AS 版本 FROM ") + kVersionTable));
  return r.Eof() ? 0 : static_cast<int>(r.Field(0).ToInt());
}

// Called first inside a migration transaction: waits for any other process
// migrating the same database and keeps it out until this transaction ends.
// SQLite transactions already take the write lock at BEGIN (IMMEDIATE).
void TakeMigrationLock(db::Connection& conn) {
  if (conn.dialect().engine() == db::Engine::kPostgres)
    conn.Read(db::Sql(std::string("SELECT pg_advisory_xact_lock(") + kMigrationLockKey + ")"));
}

void CreateVersionTable(db::Connection& conn) {
  const db::Dialect& d = conn.dialect();
  conn.InTransaction([&] {
    TakeMigrationLock(conn);
    conn.Execute(db::Sql(std::string("CREATE TABLE IF NOT EXISTS ") + kVersionTable + " (版本 " +
                         d.IntegerType() + " PRIMARY KEY, 说明 TEXT, 应用时间 TEXT)"));
  });
}

}  // namespace

int LatestSchemaVersion() { return Migrations().back().version; }

int SchemaVersion(db::Connection& conn) {
  return VersionTableExists(conn) ? RecordedVersion(conn) : 0;
}

void Migrate(db::Connection& conn, int up_to) {
  RegisterNames();
  const int target = up_to > 0 ? up_to : LatestSchemaVersion();
  if (SchemaVersion(conn) >= target) return;
  CreateVersionTable(conn);
  const db::Dialect& d = conn.dialect();
  for (const Migration& m : Migrations()) {
    if (m.version > target) break;
    conn.InTransaction([&] {
      TakeMigrationLock(conn);
      if (RecordedVersion(conn) >= m.version) return;  // another process was first
      for (const std::string& statement : m.statements(d)) conn.Execute(db::Sql(statement));
      if (m.rows) m.rows(conn);
      conn.Execute(db::Sql(std::string("INSERT INTO ") + kVersionTable +
                               " (版本, 说明, 应用时间) VALUES (?, ?, " + d.NowText() + ")",
                           {m.version, m.summary}));
    });
  }
}

}  // namespace sb::store
