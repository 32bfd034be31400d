/*
 * Keeps the kRowCountTable table holding the number of rows per table and account for each table
 * in CountedTables, and checks and rebuilds it. The triggers from RowCountTriggers, one set per
 * engine, adjust the counts as rows are inserted, deleted or moved between accounts. FromRows
 * computes the same counts straight from the tables, and RowCountRebuild fills the count table
 * from it. CompareRowCounts sets the kept counts against FromRows, and RebuildRowCounts empties
 * the table, refills it and checks again. A NULL account is counted under '', and an account's row
 * is deleted once its count reaches zero.
 */
#include "store/row_counts.h"

#include <algorithm>
#include <map>

#include "platform/text/utf.h"
#include "store/stock_balance.h"

namespace sb::store {

namespace {

const std::string kTable = kRowCountTable;

std::string Literal(const std::string& table) { return QuotedLiteral(table); }

// SQLite: one trigger per event and row. An account's row goes away with
// its last counted row.
std::vector<std::string> SqliteTriggers(const std::string& t) {
  // Trigger names are tr_, the table, the count table and an event suffix.
  const std::string prefix = "CREATE TRIGGER tr_" + t + "_" + kTable + "_";
  // Upserts +1 for the new row's account; a NULL account counts under ''.
  const std::string add = "INSERT INTO " + kTable + " (表名, 授权码, 行数) VALUES (" + Literal(t) +
                          ", COALESCE(NEW.授权码, ''), 1) ON CONFLICT (表名, 授权码) DO UPDATE SET 行数 = " +
                          kTable + ".行数 + excluded.行数;";
  const std::string key = " WHERE 表名 = " + Literal(t) + " AND 授权码 = COALESCE(OLD.授权码, '')";
  // Decrements, then deletes the row if it reached zero, so an absent row means a count of 0.
  const std::string take = "UPDATE " + kTable + " SET 行数 = 行数 - 1" + key + "; DELETE FROM " + kTable +
                           key + " AND 行数 = 0;";
  // The update trigger fires only when the account changes (IS NOT also catches NULL to a value)
  // and moves one count from the old account to the new one.
  return {prefix + "增 AFTER INSERT ON " + t + " BEGIN " + add + " END",
          prefix + "删 AFTER DELETE ON " + t + " BEGIN " + take + " END",
          prefix + "改 AFTER UPDATE OF 授权码 ON " + t + " WHEN NEW.授权码 IS NOT OLD.授权码 BEGIN " + add +
              " " + take + " END"};
}

// PostgreSQL: one trigger per event and statement, over the statement's
// rows at once (a bulk import or an account's clearing moves a count
// once, not once per row).
std::vector<std::string> PostgresTriggers(const std::string& t) {
  struct Event {
    const char* name;
    const char* op;
    const char* referencing;
    const char* rows;  // each row +1 or -1 by its account
  };
  // Update: +1 per new row and -1 per old row, so rows that keep their account cancel out; moving
  // 3 rows from account A to B gives A -3 and B +3, and HAVING drops accounts that net to zero.
  const Event events[] = {
      {"增", "INSERT", "NEW TABLE AS 新行", "SELECT 授权码, 1 AS n FROM 新行"},
      {"删", "DELETE", "OLD TABLE AS 旧行", "SELECT 授权码, -1 AS n FROM 旧行"},
      {"改", "UPDATE", "OLD TABLE AS 旧行 NEW TABLE AS 新行",
       "SELECT 授权码, 1 AS n FROM 新行 UNION ALL SELECT 授权码, -1 FROM 旧行"},
  };
  std::vector<std::string> out;
  for (const Event& e : events) {
    const std::string function = kTable + "_" + t + "_" + e.name;
    // After the upsert, any of this table's count rows left at zero is deleted, in any account.
    const std::string body =
        "BEGIN INSERT INTO " + kTable + " (表名, 授权码, 行数) SELECT " + Literal(t) +
        ", 账户, SUM(n) FROM (SELECT COALESCE(授权码, '') AS 账户, n FROM (" + e.rows +
        ") AS 变动) AS 行 GROUP BY 账户 HAVING SUM(n) <> 0 ON CONFLICT (表名, 授权码) DO UPDATE SET 行数 = " +
        kTable + ".行数 + excluded.行数; DELETE FROM " + kTable + " WHERE 表名 = " + Literal(t) +
        " AND 行数 = 0; RETURN NULL; END";
    out.push_back("CREATE FUNCTION " + function + "() RETURNS trigger LANGUAGE plpgsql AS " +
                  QuotedLiteral(body));
    out.push_back("CREATE TRIGGER tr_" + t + "_" + kTable + "_" + e.name + " AFTER " + e.op + " ON " + t +
                  " REFERENCING " + e.referencing + " FOR EACH STATEMENT EXECUTE FUNCTION " + function +
                  "()");
  }
  return out;
}

// The counts as the rows make them: 表名, 授权码, 行数.
std::string FromRows(const db::Dialect& d) {
  // On SQLite, accounts that differ only in letter case are grouped together.
  const std::string nocase = d.engine() == db::Engine::kSqlite ? " COLLATE NOCASE" : "";
  std::string sql;
  for (const std::string& t : CountedTables())
    sql += (sql.empty() ? "" : " UNION ALL ") + std::string("SELECT ") + Literal(t) +
           " AS 表名, COALESCE(授权码, '')" + nocase + " AS 授权码, COUNT(*) AS 行数 FROM " + t +
           " GROUP BY COALESCE(授权码, '')" + nocase;
  return sql;
}

// Counts by table and account (compared as the database compares them).
std::map<std::string, std::pair<std::string, int64_t>> Counts(db::Connection& conn, const std::string& select) {
  std::map<std::string, std::pair<std::string, int64_t>> out;
  db::Recordset r = conn.Read(db::Sql(select));
  for (const auto& row : r.rows()) {
    const std::string label = row[0].ToText() + " 账户 " + row[1].ToText();
    // Keyed by table, separator and ASCII-lowercased account, so spellings that differ in case
    // meet; the label keeps a stored spelling for messages.
    out[row[0].ToText() + '\x1f' + text::AsciiLower(row[1].ToText())] = {label, row[2].ToInt()};
  }
  return out;
}

}  // namespace

const std::vector<std::string>& CountedTables() {
  // Allocated once and never destroyed, so the reference stays valid even during static
  // destruction.
  static const std::vector<std::string>* tables = new std::vector<std::string>{"商品信息"};
  return *tables;
}

std::optional<int64_t> KeptRowCount(db::Connection& conn, const std::string& table,
                                    const std::string& account) {
  const auto& counted = CountedTables();
  // Tables without kept counts give nullopt rather than 0.
  if (std::find(counted.begin(), counted.end(), table) == counted.end()) return std::nullopt;
  db::Recordset r = conn.Read(
      db::Sql("SELECT 行数 FROM " + kTable + " WHERE 表名 = ? AND 授权码 = ?", {table, account}));
  // No row means zero, since rows are deleted when they reach zero.
  return r.Eof() ? 0 : r.Field(0).ToInt();
}

std::vector<std::string> RowCountTriggers(const db::Dialect& d) {
  std::vector<std::string> out;
  for (const std::string& t : CountedTables())
    for (std::string& s : d.engine() == db::Engine::kSqlite ? SqliteTriggers(t) : PostgresTriggers(t))
      out.push_back(std::move(s));
  return out;
}

std::string RowCountRebuild(const db::Dialect& d) {
  // Inserts without clearing first; RebuildRowCounts deletes the old rows before running it.
  return "INSERT INTO " + kTable + " (表名, 授权码, 行数) SELECT 表名, 授权码, 行数 FROM (" + FromRows(d) +
         ") AS 计数";
}

std::vector<std::string> CompareRowCounts(db::Connection& conn) {
  auto kept = Counts(conn, "SELECT 表名, 授权码, 行数 FROM " + kTable);
  auto rows = Counts(conn, FromRows(conn.dialect()));
  std::vector<std::string> problems;
  // Reports accounts whose kept row is missing or holds a different count.
  for (const auto& [key, want] : rows) {
    auto it = kept.find(key);
    if (it == kept.end())
      problems.push_back(kTable + "缺少一行（" + want.first + "，实有 " + std::to_string(want.second) + " 行）");
    else if (it->second.second != want.second)
      problems.push_back(kTable + "（" + want.first + "）为 " + std::to_string(it->second.second) +
                         "，实有 " + std::to_string(want.second) + " 行");
  }
  // Reports kept rows with no actual rows behind them.
  for (const auto& [key, have] : kept)
    if (!rows.count(key))
      problems.push_back(kTable + "多出一行（" + have.first + "，记为 " + std::to_string(have.second) +
                         " 行，实际没有）");
  return problems;
}

void RebuildRowCounts(db::Connection& conn) {
  conn.Execute(db::Sql("DELETE FROM " + kTable));
  conn.Execute(db::Sql(RowCountRebuild(conn.dialect())));
  // Checks the rebuilt counts and throws DbError if any difference remains.
  if (!CompareRowCounts(conn).empty()) throw db::DbError("重建" + kTable + "后仍与实际行数不符，已撤销");
}

}  // namespace sb::store
