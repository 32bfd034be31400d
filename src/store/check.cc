#include "store/check.h"

#include <cmath>
#include <map>
#include <sstream>

#include "store/catalog.h"
#include "store/counter_check.h"
#include "store/schema.h"

namespace sb::store {

namespace {

constexpr const char* kBalanceColumns =
    "授权码, 仓库, 商品编号, 入库数量, 入库金额, 出库数量, 出库金额, 入库行数, 出库行数";
constexpr const char* kSums[] = {"入库数量", "入库金额", "出库数量", "出库金额", "入库行数", "出库行数"};

// The balance rows as the lines make them: keys as the triggers write them
// (null as ''), grouped the way the balance table's unique key compares.
std::string ExpectedBalances(const db::Dialect& d) {
  const std::string nocase = d.engine() == db::Engine::kSqlite ? " COLLATE NOCASE" : "";
  auto side = [&](const char* table, bool in) {
    const std::string q = "COALESCE(数量, 0)", a = "COALESCE(金额, 0)";
    return std::string("SELECT COALESCE(授权码, '')") + nocase + " AS 授权码, COALESCE(仓库, '')" +
           nocase + " AS 仓库, COALESCE(商品编号, '')" + nocase + " AS 商品编号, " +
           (in ? q + " AS 入库数量, " + a + " AS 入库金额, 0 AS 出库数量, 0 AS 出库金额, 1 AS 入库行数, 0 AS 出库行数"
               : "0 AS 入库数量, 0 AS 入库金额, " + q + " AS 出库数量, " + a +
                     " AS 出库金额, 0 AS 入库行数, 1 AS 出库行数") +
           " FROM " + table;
  };
  return std::string("SELECT 授权码, 仓库, 商品编号, SUM(入库数量) AS 入库数量, SUM(入库金额) AS 入库金额, "
                     "SUM(出库数量) AS 出库数量, SUM(出库金额) AS 出库金额, SUM(入库行数) AS 入库行数, "
                     "SUM(出库行数) AS 出库行数 FROM (") +
         side("采购明细", true) + " UNION ALL " + side("销售明细", false) +
         ") AS 明细 GROUP BY 授权码, 仓库, 商品编号";
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

struct BalanceRow {
  std::string label;
  double sums[6] = {};
};

std::map<std::string, BalanceRow> Balances(db::Connection& conn, const std::string& select) {
  std::map<std::string, BalanceRow> out;
  db::Recordset r = conn.Read(db::Sql(select));
  for (const auto& row : r.rows()) {
    BalanceRow b;
    b.label = "账户 " + row[0].ToText() + " 仓库 " + row[1].ToText() + " 商品 " + row[2].ToText();
    for (int i = 0; i < 6; ++i) b.sums[i] = row[3 + i].ToDouble();
    out[Lower(row[0].ToText()) + '\x1f' + Lower(row[1].ToText()) + '\x1f' + Lower(row[2].ToText())] = b;
  }
  return out;
}

std::string Number(double v) { return db::Value(v).ToText(); }

std::vector<std::string> CompareBalances(db::Connection& conn) {
  auto kept = Balances(conn, std::string("SELECT ") + kBalanceColumns + " FROM 库存余额");
  auto lines = Balances(conn, ExpectedBalances(conn.dialect()));
  std::vector<std::string> problems;
  for (const auto& [key, want] : lines) {
    auto it = kept.find(key);
    if (it == kept.end()) {
      problems.push_back("库存余额缺少一行（" + want.label + "）");
      continue;
    }
    for (int i = 0; i < 6; ++i) {
      double have = it->second.sums[i];
      if (std::fabs(have - want.sums[i]) > 1e-6 * std::max(1.0, std::fabs(want.sums[i])))
        problems.push_back("库存余额（" + want.label + "）" + kSums[i] + "为 " + Number(have) +
                           "，明细合计为 " + Number(want.sums[i]));
    }
  }
  for (const auto& [key, have] : kept)
    if (!lines.count(key)) problems.push_back("库存余额多出一行，没有明细（" + have.label + "）");
  return problems;
}

std::vector<std::string> IntegrityProblems(db::Connection& conn) {
  std::vector<std::string> problems;
  const bool sqlite = conn.dialect().engine() == db::Engine::kSqlite;
  if (sqlite) {
    db::Recordset r = conn.Read(db::Sql("PRAGMA integrity_check"));
    for (const auto& row : r.rows())
      if (row[0].ToText() != "ok") problems.push_back("完整性检查：" + row[0].ToText());
  }
  const char* exists =
      sqlite ? "SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'table' AND name = ?"
             : "SELECT COUNT(*) AS n FROM pg_catalog.pg_tables "
               "WHERE schemaname = current_schema() AND tablename = ?";
  for (const TableDef& t : Tables())
    if (conn.Read(db::Sql(exists, {t.name})).Field(0).ToInt() == 0)
      problems.push_back("缺少数据表 " + t.name);
  return problems;
}

}  // namespace

CheckReport CheckDatabase(db::Connection& conn, bool repair) {
  CheckReport report;
  report.latest_version = LatestSchemaVersion();
  conn.InTransaction([&] {
    report.schema_version = SchemaVersion(conn);
    if (report.schema_version == 0) return;  // an empty database: nothing else to look at
    report.integrity_problems = IntegrityProblems(conn);
    if (!report.integrity_problems.empty()) return;  // balances of a damaged schema mean little
    report.balance_problems = CompareBalances(conn);
    const std::vector<CounterProblem> counters = CompareCounters(conn);
    for (const CounterProblem& p : counters) report.counter_problems.push_back(p.Text());
    if (!repair) return;
    if (!counters.empty()) {
      RepairCounters(conn, counters);
      if (!CompareCounters(conn).empty()) throw db::DbError("修正编号计数器后仍有问题，已撤销");
      report.repaired = true;
    }
    if (report.balance_problems.empty()) return;
    conn.Execute(db::Sql("DELETE FROM 库存余额"));
    conn.Execute(db::Sql(std::string("INSERT INTO 库存余额 (") + kBalanceColumns + ") SELECT " +
                         kBalanceColumns + " FROM (" + ExpectedBalances(conn.dialect()) +
                         ") AS 合计"));
    if (!CompareBalances(conn).empty())
      throw db::DbError("重建库存余额后仍与明细不符，已撤销");
    report.repaired = true;
  });
  return report;
}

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
    out << "编号计数器：" << (r.counter_problems.empty() ? "不低于已用编号" : "低于已用编号") << "\n";
    for (const auto& p : r.counter_problems) out << "  " << p << "\n";
    if (r.repaired && !r.counter_problems.empty())
      out << "已把编号计数器调到已用编号（修正 " << r.counter_problems.size() << " 处）\n";
  }
  return out.str();
}

}  // namespace sb::store
