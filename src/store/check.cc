/*
 * Checks a database against the catalogue and the line tables, and on request repairs it inside
 * one transaction. CheckDatabase reads the schema version, stops at 0, and runs IntegrityProblems.
 * Only when that finds nothing does it compare each kept ledger with sums computed from the lines,
 * through Compare, which reads both sides into maps keyed by lowercased key values. The monthly
 * ledger and the row counts are compared only when the schema version already has their tables.
 * With repair, counters are raised first and then the differing tables are rebuilt, each
 * re-checked with a throw on mismatch. FormatReport turns the CheckReport into text.
 */
#include "store/check.h"

#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "platform/text/utf.h"
#include "store/catalog.h"
#include "store/counter_check.h"
#include "store/row_counts.h"
#include "store/schema.h"
#include "store/stock_balance.h"

namespace sb::store {

namespace {

// Both the kept table and the query over the lines select the key columns first and then these
// sums in kLedgerSums order, which Rows relies on when it reads row[keys + i].
constexpr size_t kSumCount = std::size(kLedgerSums);

struct LedgerRow {
  std::string label;
  double sums[kSumCount] = {};
};

// A ledger's rows by key (keys compared as the database compares them).
std::map<std::string, LedgerRow> Rows(db::Connection& conn, const Ledger& l, const std::string& select) {
  static const char* const kWords[] = {"账户", "月份", "仓库", "商品"};
  std::map<std::string, LedgerRow> out;
  db::Recordset r = conn.Read(db::Sql(select));
  const size_t keys = l.keys.size();
  for (const auto& row : r.rows()) {
    LedgerRow b;
    std::string key;
    for (size_t i = 0; i < keys; ++i) {
      // Any key column other than 授权码, 月份 and 仓库 is labelled 商品.
      const std::string word = l.keys[i] == "授权码" ? kWords[0]
                               : l.keys[i] == "月份" ? kWords[1]
                               : l.keys[i] == "仓库" ? kWords[2]
                                                     : kWords[3];
      b.label += (i ? " " : "") + word + " " + row[i].ToText();
      key += text::AsciiLower(row[i].ToText()) + '\x1f';
    }
    for (size_t i = 0; i < kSumCount; ++i) b.sums[i] = row[keys + i].ToDouble();
    out[key] = b;
  }
  return out;
}

std::string Number(double v) { return db::Value(v).ToText(); }

std::string ColumnsOf(const Ledger& l) {
  std::string cols;
  for (const std::string& k : l.keys) cols += k + ", ";
  for (size_t i = 0; i < kSumCount; ++i) cols += std::string(i ? ", " : "") + kLedgerSums[i];
  return cols;
}

std::vector<std::string> Compare(db::Connection& conn, const Ledger& l) {
  auto kept = Rows(conn, l, "SELECT " + ColumnsOf(l) + " FROM " + l.table);
  auto lines = Rows(conn, l, LedgerFromLines(l, conn.dialect()));
  std::vector<std::string> problems;
  for (const auto& [key, want] : lines) {
    auto it = kept.find(key);
    if (it == kept.end()) {
      problems.push_back(l.table + "缺少一行（" + want.label + "）");
      continue;
    }
    for (size_t i = 0; i < kSumCount; ++i) {
      double have = it->second.sums[i];
      if (std::fabs(have - want.sums[i]) > 1e-6 * std::max(1.0, std::fabs(want.sums[i])))
        problems.push_back(l.table + "（" + want.label + "）" + kLedgerSums[i] + "为 " + Number(have) +
                           "，明细合计为 " + Number(want.sums[i]));
    }
  }
  // Kept rows with no matching key among the line sums.
  for (const auto& [key, have] : kept)
    if (!lines.count(key)) problems.push_back(l.table + "多出一行，没有明细（" + have.label + "）");
  return problems;
}

// Rebuilds a ledger from the lines; throws when it still differs.
void Rebuild(db::Connection& conn, const Ledger& l) {
  conn.Execute(db::Sql("DELETE FROM " + l.table));
  conn.Execute(db::Sql(LedgerRebuild(l, conn.dialect())));
  if (!Compare(conn, l).empty()) throw db::DbError("重建" + l.table + "后仍与明细不符，已撤销");
}

// SQLite's integrity_check returns a single "ok" row when sound, otherwise one row per message. A
// catalogue table is required only when it has columns at the stored version, so tables of later
// versions are not reported missing.
std::vector<std::string> IntegrityProblems(db::Connection& conn) {
  std::vector<std::string> problems;
  const bool sqlite = conn.dialect().engine() == db::Engine::kSqlite;
  if (sqlite) {
    db::Recordset r = conn.Read(db::Sql("PRAGMA integrity_check"));
    for (const auto& row : r.rows())
      if (row[0].ToText() != "ok") problems.push_back("完整性检查：" + row[0].ToText());
  }
  // The tables there, in one statement.
  std::set<std::string> present;
  const db::Recordset r = conn.Read(db::Sql(
      sqlite ? "SELECT name FROM sqlite_master WHERE type = 'table'"
             : "SELECT tablename FROM pg_catalog.pg_tables WHERE schemaname = current_schema()"));
  for (const auto& row : r.rows()) present.insert(row[0].ToText());
  const int version = SchemaVersion(conn);
  for (const TableDef& t : Tables())
    if (!AtVersion(t, version).columns.empty() && !present.count(t.name))
      problems.push_back("缺少数据表 " + t.name);
  return problems;
}

}  // namespace

// The early returns leave the callback only; the report keeps what was gathered up to that point.
CheckReport CheckDatabase(db::Connection& conn, bool repair, const std::string& counters_from) {
  CheckReport report;
  report.latest_version = LatestSchemaVersion();
  conn.InTransaction([&] {
    report.schema_version = SchemaVersion(conn);
    if (report.schema_version == 0) return;  // an empty database: nothing else to look at
    report.integrity_problems = IntegrityProblems(conn);
    if (!report.integrity_problems.empty()) return;  // balances of a damaged schema mean little
    const Ledger stock = StockLedger(), month = MonthLedger(conn.dialect());
    report.balance_problems = Compare(conn, stock);
    // The monthly sums came with version 4, the kept row counts with 5.
    auto present = [&](const std::string& table) {
      for (const TableDef& t : Tables())
        if (t.name == table) return !AtVersion(t, report.schema_version).columns.empty();
      return false;
    };
    if (present(month.table)) report.month_problems = Compare(conn, month);
    if (present(kRowCountTable)) report.count_problems = CompareRowCounts(conn);
    const std::vector<CounterProblem> counters = CompareCounters(conn, counters_from);
    for (const CounterProblem& p : counters) report.counter_problems.push_back(p.Text());
    if (!repair) return;
    // Counters are repaired and re-compared first; a remaining problem throws from inside the
    // transaction callback.
    if (!counters.empty()) {
      RepairCounters(conn, counters);
      if (!CompareCounters(conn, counters_from).empty()) throw db::DbError("修正编号计数器后仍有问题，已撤销");
      report.repaired = true;
    }
    if (!report.balance_problems.empty()) Rebuild(conn, stock);
    if (!report.month_problems.empty()) Rebuild(conn, month);
    if (!report.count_problems.empty()) RebuildRowCounts(conn);
    // Set when any table of sums was rebuilt, or already set by the counter repair.
    report.repaired = report.repaired || !report.balance_problems.empty() || !report.month_problems.empty() ||
                      !report.count_problems.empty();
  });
  return report;
}

// A version-0 report ends after its first line. The sum and counter sections are printed only when
// integrity is clean, since CheckDatabase leaves them empty otherwise.
std::string FormatReport(const CheckReport& r) {
  std::ostringstream out;
  out << "数据库版本：" << r.schema_version;
  if (r.schema_version == 0) {
    out << "（空数据库，请先运行 stockbook db init）\n";
    return out.str();
  }
  if (r.schema_version < r.latest_version)
    out << "（本程序为 " << r.latest_version << "，请运行 stockbook db init 升级）";
  if (r.schema_version > r.latest_version)
    out << "（比本程序所知的版本 " << r.latest_version << " 新）";
  out << "\n";
  out << "完整性：" << (r.integrity_problems.empty() ? "正常" : "有问题") << "\n";
  for (const auto& p : r.integrity_problems) out << "  " << p << "\n";
  if (r.integrity_problems.empty()) {
    out << "库存余额：" << (r.balance_problems.empty() ? "与明细一致" : "与明细不符") << "\n";
    for (const auto& p : r.balance_problems) out << "  " << p << "\n";
    if (r.repaired && !r.balance_problems.empty())
      out << "已按明细重建库存余额（修正 " << r.balance_problems.size() << " 处）\n";
    out << "库存月汇总：" << (r.month_problems.empty() ? "与已审核明细一致" : "与已审核明细不符") << "\n";
    for (const auto& p : r.month_problems) out << "  " << p << "\n";
    if (r.repaired && !r.month_problems.empty())
      out << "已按已审核明细重建库存月汇总（修正 " << r.month_problems.size() << " 处）\n";
    out << "记录数：" << (r.count_problems.empty() ? "与实际行数一致" : "与实际行数不符") << "\n";
    for (const auto& p : r.count_problems) out << "  " << p << "\n";
    if (r.repaired && !r.count_problems.empty())
      out << "已按实际行数重建记录数（修正 " << r.count_problems.size() << " 处）\n";
    out << "编号计数器：" << (r.counter_problems.empty() ? "不低于已用编号" : "低于已用编号") << "\n";
    for (const auto& p : r.counter_problems) out << "  " << p << "\n";
    if (r.repaired && !r.counter_problems.empty())
      out << "已把编号计数器调到已用编号（修正 " << r.counter_problems.size() << " 处）\n";
  }
  return out.str();
}

}  // namespace sb::store
