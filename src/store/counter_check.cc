/*
 * Finds 流水号 counters that stand below numbers already in use, and raises them. DocumentUses and
 * CategoryUses collect the highest sequence per lower-cased account, kind and day from the
 * document numbers in 采购明细 and 销售明细 and from 商品类别 codes. CompareCounters reads the highest counter
 * for each such key and reports every key whose counter is lower or missing. RepairCounters takes
 * that list and inserts or raises rows. Accounts are matched ignoring ASCII case, while the
 * spelling it reports and writes is one found in the data.
 */
#include "store/counter_check.h"

#include <map>
#include <tuple>

#include "platform/text/utf.h"
#include "store/running_numbers.h"

namespace sb::store {

namespace {

// At most 15 digits, so std::stoll below cannot overflow a long long.
bool AllDigits(const std::string& s) {
  if (s.empty() || s.size() > 15) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

using Key = std::tuple<std::string, std::string, std::string>;  // account (lower), kind, day

// The highest number seen for one key, with one stored spelling of its account, used for messages
// and for the rows RepairCounters writes.
struct Use {
  std::string account;
  long long used = 0;
};

// Highest sequence per account, kind and day among the document numbers in
// the system's form (prefix, YYMMDD, sequence).
void DocumentUses(db::Connection& conn, std::map<Key, Use>* uses) {
  // Each kind's numbers come from its own table: 商品入库 from 采购明细, 商品出库 from 销售明细.
  for (const char* kind : {"商品入库", "商品出库"}) {
    const std::string table = std::string(kind) == "商品入库" ? "采购明细" : "销售明细";
    const std::string prefix = DocumentPrefix(kind);
    db::Recordset r = conn.Read(db::Sql("SELECT DISTINCT 授权码, 单据编号 FROM " + table));
    for (const auto& row : r.rows()) {
      const std::string number = row[1].ToText();
      // Needs the prefix, six date digits and a sequence of at least three digits; with a
      // two-character prefix, 11 characters at least.
      if (number.size() < prefix.size() + 9 || text::AsciiLower(number.substr(0, 2)) != text::AsciiLower(prefix)) continue;
      const std::string date = number.substr(2, 6), seq = number.substr(8);
      // Only numbers in the drawn form (at least three digits, no further
      // leading zeros) can meet a draw; XS2405060001 never will.
      if (!AllDigits(date) || !AllDigits(seq) || (seq.size() > 3 && seq[0] == '0')) continue;
      // Example: "XS240506012" gives date "240506", seq "012", day "2024-05-06" and used 12.
      const std::string day = "20" + date.substr(0, 2) + "-" + date.substr(2, 2) + "-" + date.substr(4, 2);
      Use& u = (*uses)[{text::AsciiLower(row[0].ToText()), kind, day}];
      u.account = row[0].ToText();
      u.used = std::max(u.used, std::stoll(seq));
    }
  }
}

// Category codes have no day, so their keys carry an empty day; only all-digit codes count.
void CategoryUses(db::Connection& conn, std::map<Key, Use>* uses) {
  db::Recordset r = conn.Read(db::Sql("SELECT 授权码, 类别编码 FROM 商品类别"));
  for (const auto& row : r.rows()) {
    const std::string code = row[1].ToText();
    if (!AllDigits(code)) continue;
    Use& u = (*uses)[{text::AsciiLower(row[0].ToText()), "商品类别", ""}];
    u.account = row[0].ToText();
    u.used = std::max(u.used, std::stoll(code));
  }
}

}  // namespace

// Names the account, kind and day if any; a negative counter means no row was found.
std::string CounterProblem::Text() const {
  std::string where = "账户 " + account + " " + kind + (day.empty() ? "" : " " + day);
  if (counter < 0) return "编号计数器缺少一行（" + where + "），已用到 " + std::to_string(used);
  return "编号计数器（" + where + "）为 " + std::to_string(counter) + "，已用到 " + std::to_string(used);
}

std::vector<CounterProblem> CompareCounters(db::Connection& conn, const std::string& from_day) {
  std::map<Key, Use> uses;
  DocumentUses(conn, &uses);
  CategoryUses(conn, &uses);
  std::map<Key, long long> counters;
  db::Recordset r = conn.Read(db::Sql("SELECT 授权码, 类型, 日期, 流水号 FROM 流水号"));
  for (const auto& row : r.rows()) {
    const std::string kind = row[1].ToText();
    const std::string day = kind == "商品类别" ? "" : row[2].ToText();
    // A key starts at -1 and keeps the highest 流水号 among its rows; category rows get an empty day
    // whatever 日期 holds, to meet the keys of CategoryUses.
    long long& c = counters.try_emplace({text::AsciiLower(row[0].ToText()), kind, day}, -1).first->second;
    c = std::max(c, static_cast<long long>(row[3].ToInt()));
  }
  std::vector<CounterProblem> problems;
  for (const auto& [key, use] : uses) {
    const std::string& day = std::get<2>(key);
    // YYYY-MM-DD days compare correctly as text; an empty from_day skips none, and category keys
    // (empty day) are never skipped.
    if (!day.empty() && day < from_day) continue;
    auto it = counters.find(key);
    long long have = it == counters.end() ? -1 : it->second;
    // A missing counter (-1) is always reported, since every used number is at least 0.
    if (have < use.used) problems.push_back({use.account, std::get<1>(key), std::get<2>(key), have, use.used});
  }
  return problems;
}

void RepairCounters(db::Connection& conn, const std::vector<CounterProblem>& problems) {
  for (const CounterProblem& p : problems) {
    // A missing row is inserted at the used number, with a NULL 日期 for a category counter.
    if (p.counter < 0) {
      conn.Execute(db::Sql("INSERT INTO 流水号 (类型, 日期, 流水号, 授权码) VALUES (?, ?, ?, ?)",
                           {p.kind, p.day.empty() ? db::Value(nullptr) : db::Value(p.day), p.used,
                            p.account}));
      continue;
    }
    // "流水号 < ?" means the update can only raise a counter; document counters are narrowed to their
    // day below.
    db::Sql update("UPDATE 流水号 SET 流水号 = ? WHERE 授权码 = ? AND 类型 = ? AND 流水号 < ?",
                   {p.used, p.account, p.kind, p.used});
    if (!p.day.empty()) update.Add(" AND 日期 = ?", {p.day});
    // Zero rows changed means no matching row stood below the used number.
    if (conn.Execute(update) == 0) throw db::DbError("编号计数器未能修正：" + p.Text());
  }
}

}  // namespace sb::store
