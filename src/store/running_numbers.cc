#include "store/running_numbers.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "platform/db/connection.h"

namespace sb::store {

namespace {

// At least `width` digits, more when the number needs them (999 + 1 is 1000).
std::string Padded(int64_t n, size_t width) {
  std::string s = std::to_string(n);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

// Serialises the creation of one counter row on PostgreSQL until the end of
// the transaction. On SQLite the transaction holds the write lock from its
// start (BEGIN IMMEDIATE), which serialises every writer already.
void LockCounter(db::Connection& c, const std::string& account, const std::string& kind) {
  if (c.dialect().engine() != db::Engine::kPostgres) return;
  c.Read(db::Sql("SELECT pg_advisory_xact_lock(hashtextextended(?, 1))",
                 {db::Value(account + "\x1f" + kind)}));
}

// Raises the counter rows of (account, kind[, day]) by one and returns the new
// value, creating the row at `start` when there is none. Must run inside a
// transaction.
db::Sql RaiseStatement(const std::string& account, const std::string& kind, const std::string* day) {
  db::Sql update("UPDATE 流水号 SET 流水号 = 流水号 + 1 WHERE 授权码 = ? AND 类型 = ?",
                 {db::Value(account), db::Value(kind)});
  if (day) update.Add(" AND 日期 = ?", {db::Value(*day)});
  update.Add(" RETURNING 流水号");
  return update;
}

// The raised value in the rows of RaiseStatement, if any row was there.
std::optional<int64_t> RaisedValue(const db::Recordset& rs) {
  if (rs.rows().empty()) return std::nullopt;
  int64_t best = rs.rows().front().front().ToInt();
  for (const auto& row : rs.rows()) best = std::max(best, row.front().ToInt());
  return best;
}

int64_t Raise(db::Connection& c, const std::string& account, const std::string& kind,
              const std::string& created, const std::string* day, int64_t start) {
  const db::Sql update = RaiseStatement(account, kind, day);
  auto raised = [&] { return RaisedValue(c.Read(update)); };
  if (auto v = raised()) return *v;
  LockCounter(c, account, kind);
  if (auto v = raised()) return *v;  // created by another session meanwhile
  long n = c.Execute(db::Sql("INSERT INTO 流水号 (类型, 日期, 流水号, 授权码) VALUES (?, ?, ?, ?)",
                             {db::Value(kind), db::Value(created), db::Value(start),
                              db::Value(account)}));
  if (n != 1) throw db::DbError("编号计数器未能建立：" + kind);
  return start;
}

int64_t RaiseInTransaction(db::Connection& c, const std::string& account, const std::string& kind,
                           const std::string& created, const std::string* day, int64_t start) {
  int64_t v = 0;
  c.InTransaction([&] { v = Raise(c, account, kind, created, day, start); });
  return v;
}

}  // namespace

std::string DocumentPrefix(const std::string& kind) {
  if (kind == "商品入库") return "CG";
  if (kind == "商品出库") return "XS";
  return "";
}

std::string DrawDocumentNumber(db::Connection& c, const std::string& account,
                               const std::string& kind, const text::DateTime& today) {
  const std::string day = text::FormatDate(today);
  // The day's row starts at 0; the first number of the day is 001.
  int64_t n = RaiseInTransaction(c, account, kind, day, &day, 1);
  return DocumentPrefix(kind) + text::FormatYymmdd(today) + Padded(n, 3);
}

db::Sql DocumentCounterRaise(const std::string& account, const std::string& kind,
                             const text::DateTime& today) {
  const std::string day = text::FormatDate(today);
  return RaiseStatement(account, kind, &day);
}

std::string DocumentNumberAfter(db::Connection& c, const db::Recordset& raised,
                                const std::string& account, const std::string& kind,
                                const text::DateTime& today) {
  const std::optional<int64_t> n = RaisedValue(raised);
  if (!n) return DrawDocumentNumber(c, account, kind, today);
  return DocumentPrefix(kind) + text::FormatYymmdd(today) + Padded(*n, 3);
}

std::string DrawCategoryCode(db::Connection& c, const std::string& account,
                             const text::DateTime& today) {
  int64_t n = RaiseInTransaction(c, account, "商品类别", text::FormatDate(today), nullptr, 100);
  return Padded(n, 3);
}

std::string ProductCounterKind(const std::string& category) { return "商品:" + category; }

std::string ProposeProductNumber(db::Connection& c, const std::string& account,
                                 const std::string& category) {
  db::Recordset cat = c.Read(db::Sql(
      "SELECT 类别编码 FROM 商品类别 WHERE 授权码 = ? AND 商品类别 = ?",
      {db::Value(account), db::Value(category)}));
  if (cat.rows().empty()) return "";
  const std::string code = cat.rows().front().front().ToText();
  db::Recordset counter = c.Read(db::Sql(
      "SELECT MAX(流水号) FROM 流水号 WHERE 授权码 = ? AND 类型 = ?",
      {db::Value(account), db::Value(ProductCounterKind(category))}));
  int64_t at = 0;
  if (!counter.rows().empty() && !counter.rows().front().front().IsNull())
    at = counter.rows().front().front().ToInt();
  // The first candidate that no product number of the category contains.
  for (int64_t skip = 0;; ++skip) {
    const std::string candidate = Padded(at + 1 + skip, 4);
    db::Recordset taken = c.Read(db::Sql(
        "SELECT 1 FROM 商品信息 WHERE 授权码 = ? AND 商品类别 = ? AND 商品编号 LIKE ? LIMIT 1",
        {db::Value(account), db::Value(category), db::Value("%" + candidate + "%")}));
    if (taken.rows().empty()) return code + candidate;
  }
}

void RaiseProductCounter(db::Connection& c, const std::string& account,
                         const std::string& category, const text::DateTime& today) {
  RaiseInTransaction(c, account, ProductCounterKind(category), text::FormatDate(today), nullptr,
                     1);
}

void RenameProductCounter(db::Connection& c, const std::string& account, const std::string& from,
                          const std::string& to) {
  c.Execute(db::Sql("UPDATE 流水号 SET 类型 = ? WHERE 授权码 = ? AND 类型 = ?",
                    {db::Value(ProductCounterKind(to)), db::Value(account),
                     db::Value(ProductCounterKind(from))}));
}

}  // namespace sb::store
