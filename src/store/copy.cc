/*
 * Copies a whole database between two connections and compares two databases table by table.
 * CopyDatabase checks the source's schema version and that the target has no tables, builds the
 * target schema with Migrate at that same version, then streams each table's rows into the target,
 * one transaction per table, and moves PostgreSQL ID sequences past the copied IDs.
 * CompareDatabases runs Sum on each table on both sides. Sum turns every value into engine-neutral
 * text with Canonical, hashes each row with Fnv1a and adds the hashes, so a count and checksum do
 * not depend on row order or engine.
 */
#include "store/copy.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "store/catalog.h"
#include "store/schema.h"

namespace sb::store {

namespace {

// Joins the column names with ", " in catalogue order; the SELECTs and the INSERT both use it, so
// values line up by position with column kinds and placeholders.
std::string ColumnList(const TableDef& t) {
  std::string out;
  for (const ColumnDef& c : t.columns) out += (out.empty() ? "" : ", ") + c.name;
  return out;
}

bool HasId(const TableDef& t) {
  for (const ColumnDef& c : t.columns)
    if (c.kind == ColumnKind::kId) return true;
  return false;
}

// A value as the same text on either engine: numbers to six decimals,
// whole numbers plainly, null apart from every text.
std::string Canonical(const db::Value& v, ColumnKind kind) {
  if (v.IsNull()) return "\x01";
  switch (kind) {
    case ColumnKind::kId:
    case ColumnKind::kInteger:
    case ColumnKind::kCount:
      return std::to_string(v.ToInt());
    case ColumnKind::kNumber:
    case ColumnKind::kTotal: {
      // Rounds to six decimals, e.g. 1.23456749 gives round(1234567.49) / 1e6 = 1.234567.
      double d = std::round(v.ToDouble() * 1e6) / 1e6;
      if (d == 0) d = 0;  // no "-0"
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.6f", d);
      return buf;
    }
    default:
      return v.ToText();
  }
}

// 64-bit FNV-1a over the bytes of one row's text.
uint64_t Fnv1a(const std::string& s) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

TableSum Sum(db::Connection& conn, const TableDef& t) {
  TableSum sum;
  conn.Stream(db::Sql("SELECT " + ColumnList(t) + " FROM " + t.name), [](const auto&) {},
              [&](const std::vector<db::Value>& row) {
                std::string text;
                for (size_t i = 0; i < row.size(); ++i)
                  text += Canonical(row[i], t.columns[i].kind) + '\x1f';
                ++sum.rows;
                sum.checksum += Fnv1a(text);  // a sum: the row order does not count
                return true;
              });
  return sum;
}

bool AnyTable(db::Connection& conn) {
  // Counts user tables only: SQLite's own sqlite_ tables are left out, and PostgreSQL counts only
  // the current schema.
  const char* sql = conn.dialect().engine() == db::Engine::kSqlite
                        ? "SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'table' "
                          "AND name NOT LIKE 'sqlite_%'"
                        : "SELECT COUNT(*) AS n FROM pg_catalog.pg_tables "
                          "WHERE schemaname = current_schema()";
  return conn.Read(db::Sql(sql)).Field(0).ToInt() > 0;
}

}  // namespace

void CopyDatabase(db::Connection& from, db::Connection& to,
                  const std::function<void(const std::string&, long)>& progress) {
  // Version 0 means the source has no schema; a version above LatestSchemaVersion cannot be
  // rebuilt on the target.
  const int version = SchemaVersion(from);
  if (version == 0) throw std::runtime_error("源数据库是空的，没有可复制的数据");
  if (version > LatestSchemaVersion())
    throw std::runtime_error("源数据库的版本 " + std::to_string(version) + " 比本程序所知的版本 " +
                             std::to_string(LatestSchemaVersion()) + " 新");
  if (AnyTable(to)) throw std::runtime_error("目标数据库不是空的：只能复制到一个新建的空数据库");
  // The target is built at the source's version, not the latest, so every column AtVersion lists
  // exists on both sides.
  Migrate(to, version);
  const bool postgres = to.dialect().engine() == db::Engine::kPostgres;
  for (const TableDef& full : Tables()) {
    const TableDef t = AtVersion(full, version);
    if (t.columns.empty()) continue;  // a table of a later version
    long rows = 0;
    to.InTransaction([&] {
      // The balances follow the lines copied before them; the source's own
      // rows replace what the triggers made, so the copy is exact.
      to.Execute(db::Sql("DELETE FROM " + t.name));
      std::string marks;
      // One placeholder per column, e.g. three columns give "?, ?, ?".
      for (size_t i = 0; i < t.columns.size(); ++i) marks += i ? ", ?" : "?";
      const std::string insert =
          "INSERT INTO " + t.name + " (" + ColumnList(t) + ") VALUES (" + marks + ")";
      from.Stream(db::Sql("SELECT " + ColumnList(t) + " FROM " + t.name), [](const auto&) {},
                  [&](const std::vector<db::Value>& row) {
                    // Each insert must write exactly one row; anything else throws and ends this
                    // table's transaction.
                    if (to.Execute(db::Sql(insert, row)) != 1)
                      throw std::runtime_error("复制 " + t.name + " 的一行时没有写入");
                    ++rows;
                    return true;
                  });
      // New rows continue after the copied IDs.
      if (postgres && HasId(t))
        to.Read(db::Sql("SELECT setval(pg_get_serial_sequence(?, 'id'), MAX(ID)) FROM " + t.name +
                            " HAVING MAX(ID) IS NOT NULL",
                        {t.name}));
    });
    // Reported after the table's transaction returns, with the number of rows streamed.
    if (progress) progress(t.name, rows);
  }
}

// Uses the source's version for both sides, so tables or columns beyond that version are not
// compared.
std::vector<TableComparison> CompareDatabases(db::Connection& source, db::Connection& target) {
  const int version = SchemaVersion(source);
  std::vector<TableComparison> out;
  for (const TableDef& full : Tables()) {
    const TableDef t = AtVersion(full, version);
    if (t.columns.empty()) continue;
    out.push_back({t.name, Sum(source, t), Sum(target, t)});
  }
  return out;
}

}  // namespace sb::store
