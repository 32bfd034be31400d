#include "documents/document.h"

#include <algorithm>
#include <map>

#include "dialogs/kit.h"
#include "documents/stock_check.h"
#include "platform/db/connection.h"
#include "platform/forms/ui.h"
#include "platform/text/number.h"
#include "platform/text/utf.h"
#include "session/library.h"
#include "store/running_numbers.h"
#include "store/views.h"

namespace sb::documents {
namespace {

// Thrown inside a transaction to undo it after a refusal was shown.
struct Refused {};

constexpr const char* kEmptyDocument = "请填写单据！";
constexpr const char* kTooManyLines = "单据的商品行数不能超过1000行！";
constexpr const char* kNoDate = "请选择单据日期！";
constexpr const char* kAuditedNotSaved = "已审核的单据不能修改，请先反审！";

// Lines written by one INSERT; keeps every statement well below the
// engines' limits on bound parameters.
constexpr size_t kLinesPerInsert = 100;

std::string Conflict(std::string_view number) {
  return "单据编号:" + std::string(number) + "已被其他操作员修改或删除，请重新打开该单据！";
}
std::string Missing(std::string_view number) {
  return "单据编号:" + std::string(number) + "不存在！请刷新检查。";
}

void Say(session::Library& lib, const std::string& message) { lib.ui().MsgBox(message); }
void Warn(session::Library& lib, std::string_view message) {
  lib.ui().MsgBox(message, forms::vbExclamation);
}

// A number as it is written: at most 15 significant digits.
double Stored(double v) { return text::Val(text::NumberText(v)); }

// Locks the rows being checked on PostgreSQL; SQLite's transactions hold the
// database's write lock from their start.
std::string ForUpdate(const db::Connection& c) {
  return c.dialect().engine() == db::Engine::kPostgres ? " FOR UPDATE" : "";
}

// The stamp of rows read in ID order with 单据状态 and 审核时间.
Stamp StampOf(const db::Recordset& rs) {
  Stamp s;
  s.rows = rs.RecordCount();
  for (const auto& row : rs.rows())
    s.max_id = std::max<int64_t>(s.max_id, row[rs.FieldIndex("ID")].ToInt());
  if (!rs.rows().empty()) {
    s.state = rs.rows().front()[rs.FieldIndex("单据状态")].ToText();
    s.audited_at = rs.rows().front()[rs.FieldIndex("审核时间")].ToText();
  }
  return s;
}

// The stored stamp of a document, its rows locked until the transaction ends.
Stamp ReadStamp(session::Library& lib, Kind kind, std::string_view number) {
  db::Connection& c = lib.SharedConnection();
  db::Recordset rs = c.Read(db::Sql(std::string("SELECT ID, 单据状态, 审核时间 FROM ") +
                                        LineTable(kind) +
                                        " WHERE 授权码 = ? AND 单据编号 = ? ORDER BY ID" +
                                        ForUpdate(c),
                                    {lib.AccountCode, std::string(number)}));
  return StampOf(rs);
}

// Inside a transaction: refuses (message, Refused) unless the stored
// document is the one `doc` was loaded as.
void CheckUnchanged(session::Library& lib, const Document& doc) {
  Stamp now = ReadStamp(lib, doc.kind, doc.header.number);
  if (!doc.stamp || now.rows == 0 || now != *doc.stamp) {
    Warn(lib, Conflict(doc.header.number));
    throw Refused();
  }
}

// Takes, in one order, a lock per stock balance row (account, warehouse,
// product) that deleting the stored lines of `number` (when `stored`) and
// inserting `lines` into `warehouse` will change, before the line triggers
// change the rows: two writers of lines on the same products then queue
// instead of deadlocking. The locks are advisory, held until the transaction
// ends, so they cover rows the triggers are yet to create. One statement:
// the server lower-cases every key alike, as the balance table compares
// them, and takes the locks in key order. PostgreSQL only; SQLite's writers
// take turns already.
void LockBalances(session::Library& lib, Kind kind, const std::string& number, bool stored,
                  const std::string& warehouse, const std::vector<Line>& lines) {
  db::Connection& c = lib.SharedConnection();
  if (c.dialect().engine() != db::Engine::kPostgres) return;
  const std::string sep = " || chr(31) || ";
  std::vector<std::string> parts;
  std::vector<db::Value> params;
  if (stored) {
    parts.push_back("SELECT lower(COALESCE(CAST(授权码 AS TEXT), '')" + sep +
                    "COALESCE(CAST(仓库 AS TEXT), '')" + sep +
                    "COALESCE(CAST(商品编号 AS TEXT), '')) AS 键 FROM " + LineTable(kind) +
                    " WHERE 授权码 = ? AND 单据编号 = ?");
    params.insert(params.end(), {lib.AccountCode, number});
  }
  if (!lines.empty()) {
    std::string values;
    params.insert(params.end(), {lib.AccountCode, warehouse});
    for (const Line& l : lines) {
      values += values.empty() ? "(?)" : ", (?)";
      params.emplace_back(l.product);
    }
    parts.push_back("SELECT lower(CAST(? AS TEXT)" + sep + "CAST(? AS TEXT)" + sep +
                    "CAST(商品 AS TEXT)) FROM (VALUES " + values + ") AS 新 (商品)");
  }
  if (parts.empty()) return;
  std::string all;
  for (const std::string& p : parts) all += (all.empty() ? "" : " UNION ALL ") + p;
  c.Send(db::Sql("SELECT pg_advisory_xact_lock(hashtextextended(键, 2)) FROM (SELECT DISTINCT 键 FROM (" +
                     all + ") AS 全部 (键) ORDER BY 键) AS 有序",
                 std::move(params)));
}

// Runs `body` in one transaction; a refusal inside it undoes it quietly
// (its message was shown), a database error undoes it with one message. A
// run broken off by a clash with another session is run again: every body
// here sets what it hands out afresh on each run.
enum class Outcome { kDone, kRefused, kFailed };
Outcome Run(session::Library& lib, const std::function<void()>& body) {
  try {
    return dialogs::Transact(lib, body, dialogs::Rerun::kOnClash) ? Outcome::kDone
                                                                  : Outcome::kFailed;
  } catch (const Refused&) {
    return Outcome::kRefused;
  }
}

// Cost prices of the out-stock lines in `warehouse`: the stock row's 平均单价
// when it is there and not 0 (NULL counts as absent), else the product's
// 预设进价, else 0. One read, sent with the save's other reads: a row per
// product with its average and its preset price. Each product is looked up
// alone through the tables' unique indexes; an IN list over the
// case-insensitive keys lets PostgreSQL's planner choose a scan of the whole
// table, which compares every row with every product. Keys are product
// numbers in lower case, as the tables compare them.
db::Sql CostRead(session::Library& lib, const std::string& warehouse, const std::vector<Line>& lines) {
  std::map<std::string, std::string> products;  // lower case -> as typed
  for (const Line& l : lines) products.emplace(text::AsciiLower(l.product), l.product);
  const char* key_type = lib.SharedConnection().dialect().engine() == db::Engine::kPostgres ? "CITEXT" : "TEXT";
  std::vector<db::Value> params{lib.AccountCode, warehouse, lib.AccountCode};
  std::string values;
  for (const auto& [key, typed] : products) {
    values += values.empty() ? "(?)" : ", (?)";
    params.emplace_back(typed);
  }
  // The balance table itself: the stock view's join to the products is of
  // no use here.
  return db::Sql(std::string("SELECT w.键, (SELECT ") + store::kBalanceAverage +
                     " FROM 库存余额 b WHERE b.授权码 = ? AND b.仓库 = ? AND b.商品编号 = w.键),"
                     " (SELECT p.预设进价 FROM 商品信息 p WHERE p.授权码 = ? AND p.商品编号 = w.键)"
                     " FROM (SELECT CAST(column1 AS " + key_type + ") AS 键 FROM (VALUES " + values +
                     ") AS V) AS w",
                 std::move(params));
}

std::map<std::string, double> CostPrices(const db::Recordset& costs) {
  std::map<std::string, double> cost;
  for (const auto& row : costs.rows()) {
    const db::Value& average = row[1];
    const db::Value& preset = row[2];
    if (!average.IsNull() && average.ToDouble() != 0)
      cost[text::AsciiLower(row[0].ToText())] = average.ToDouble();
    else if (!preset.IsNull())
      cost[text::AsciiLower(row[0].ToText())] = preset.ToDouble();
  }
  return cost;
}

const std::vector<const char*>& LineColumns(Kind kind) {
  static const std::vector<const char*> in{
      "单据编号", "单据日期", "往来单位", "仓库",     "经办人",   "单据批注", "商品编号",
      "数量",     "单价",     "折扣",     "折后价",   "金额",     "自定义单号", "订单号",
      "单据类型", "优惠金额", "本单应付", "已付金额", "未付金额", "操作员",   "创建时间",
      "单据状态", "类型",     "授权码"};
  static const std::vector<const char*> out = [] {
    std::vector<const char*> c = in;
    c.insert(c.end() - 1, {"成本单价", "成本金额", "商品利润"});
    return c;
  }();
  return kind == Kind::kInStock ? in : out;
}

// Inserts the lines, last grid line first, and returns the largest ID given.
int64_t InsertLines(session::Library& lib, const Document& doc, const std::string& saved_at) {
  const auto& columns = LineColumns(doc.kind);
  std::string head = std::string("INSERT INTO ") + LineTable(doc.kind) + " (";
  std::string row = "(";
  for (size_t i = 0; i < columns.size(); ++i) {
    head += (i ? ", " : "") + std::string(columns[i]);
    row += i ? ", ?" : "?";
  }
  head += ") VALUES ";
  row += ")";
  const Header& h = doc.header;
  int64_t max_id = 0;
  std::vector<const Line*> order;
  for (auto it = doc.lines.rbegin(); it != doc.lines.rend(); ++it) order.push_back(&*it);
  for (size_t start = 0; start < order.size(); start += kLinesPerInsert) {
    const size_t end = std::min(order.size(), start + kLinesPerInsert);
    db::Sql sql(head);
    for (size_t i = start; i < end; ++i) {
      const Line& l = *order[i];
      std::vector<db::Value> v{h.number, h.date, h.partner, h.warehouse, h.handler, h.remark,
                               l.product, Stored(l.quantity), Stored(l.price),
                               Stored(l.discount), Stored(l.discounted), Stored(l.amount),
                               h.own_reference, h.order_number, h.type, Stored(h.discount),
                               Stored(h.payable), 0, 0, lib.UserName, saved_at, kUnaudited,
                               KindText(doc.kind)};
      if (doc.kind == Kind::kOutStock) {
        v.emplace_back(l.cost_price);
        v.emplace_back(l.cost_amount);
        v.emplace_back(l.profit);
      }
      v.emplace_back(lib.AccountCode);
      sql.Add((i > start ? ", " : "") + row, std::move(v));
    }
    sql.Add(" RETURNING ID");
    db::Recordset ids = lib.SharedConnection().Read(sql);
    if (ids.RecordCount() != static_cast<long>(end - start))
      throw db::DbError("商品行没有全部写入");
    for (const auto& r : ids.rows()) max_id = std::max<int64_t>(max_id, r[0].ToInt());
  }
  return max_id;
}

// Sets the audit columns of every row of the checked document; the rows
// changed must be the rows checked.
void WriteAudit(session::Library& lib, Kind kind, const std::string& number, int64_t rows,
                const db::Value& auditor, const db::Value& at, const char* state) {
  const long changed = lib.SharedConnection().Execute(db::Sql(
      std::string("UPDATE ") + LineTable(kind) +
          " SET 单据状态 = ?, 审核人 = ?, 审核时间 = ? WHERE 授权码 = ? AND 单据编号 = ?",
      {state, auditor, at, lib.AccountCode, number}));
  if (changed != rows) throw db::DbError("单据的商品行与检查时不符");
}

bool HeaderComplete(session::Library& lib, const Header& h) {
  const std::pair<const std::string*, const char*> required[] = {
      {&h.partner, "请选择单位名称！"},
      {&h.warehouse, "请选择仓库！"},
      {&h.handler, "请选择经办人！"},
      {&h.type, "请选择单据类型！"}};
  for (const auto& [value, message] : required) {
    if (dialogs::IsBlank(*value)) {
      Warn(lib, message);
      return false;
    }
  }
  if (!text::ParseDate(h.date)) {
    Warn(lib, kNoDate);
    return false;
  }
  return true;
}

}  // namespace

std::optional<Kind> KindOf(std::string_view text) {
  if (text.find("入库") != std::string_view::npos) return Kind::kInStock;
  if (text.find("出库") != std::string_view::npos) return Kind::kOutStock;
  return std::nullopt;
}

const char* KindText(Kind k) { return k == Kind::kInStock ? kInStockText : kOutStockText; }
const char* LineTable(Kind k) { return k == Kind::kInStock ? "采购明细" : "销售明细"; }
const char* LineView(Kind k) { return k == Kind::kInStock ? "采购明细查询" : "销售明细查询"; }

std::optional<Document> Load(session::Library& lib, Kind kind, std::string_view number) {
  db::Recordset rs = lib.Read(db::Sql(std::string("SELECT * FROM ") + LineView(kind) +
                                          " WHERE 授权码 = ? AND 单据编号 = ? ORDER BY ID",
                                      {lib.AccountCode, std::string(number)}));
  lib.CloseRecordset();
  if (rs.Eof()) return std::nullopt;
  Document doc;
  doc.kind = kind;
  Header& h = doc.header;
  auto text = [&](const char* f) { return rs[f].ToText(); };
  h.number = text("单据编号");
  h.date = text("单据日期");
  h.partner = text("往来单位");
  h.warehouse = text("仓库");
  h.handler = text("经办人");
  h.remark = text("单据批注");
  h.own_reference = text("自定义单号");
  h.order_number = text("订单号");
  h.type = text("单据类型");
  h.discount = rs["优惠金额"].ToDouble();
  h.payable = rs["本单应付"].ToDouble();
  h.state = text("单据状态");
  h.auditor = text("审核人");
  h.audited_at = text("审核时间");
  h.operator_name = text("操作员");
  h.saved_at = text("创建时间");
  for (; !rs.Eof(); rs.MoveNext()) {
    Line l;
    l.product = text("商品编号");
    l.name = text("商品名称");
    l.spec = text("规格型号");
    l.colour = text("颜色");
    l.unit = text("单位");
    l.quantity = rs["数量"].ToDouble();
    l.price = rs["单价"].ToDouble();
    l.discount = rs["折扣"].ToDouble();
    l.discounted = rs["折后价"].ToDouble();
    l.amount = rs["金额"].ToDouble();
    if (kind == Kind::kOutStock) {
      l.cost_price = rs["成本单价"].ToDouble();
      l.cost_amount = rs["成本金额"].ToDouble();
      l.profit = rs["商品利润"].ToDouble();
    }
    doc.lines.push_back(std::move(l));
  }
  doc.stamp = StampOf(rs);
  return doc;
}

SaveResult Save(session::Library& lib, Document& doc, const text::DateTime& now, bool audit) {
  if (doc.lines.empty()) {
    Warn(lib, kEmptyDocument);
    return SaveResult::kRefused;
  }
  if (doc.lines.size() > kMaxLines) {
    Warn(lib, kTooManyLines);
    return SaveResult::kRefused;
  }
  if (!HeaderComplete(lib, doc.header)) return SaveResult::kRefused;
  const bool is_new = doc.header.number == kAutoNumber;
  if (!is_new && doc.stamp && doc.stamp->state == kAudited) {
    Warn(lib, kAuditedNotSaved);
    return SaveResult::kRefused;
  }
  if (doc.kind == Kind::kOutStock && !CheckStock(lib, doc.header.warehouse, doc.lines))
    return SaveResult::kRefused;

  Document saved = doc;
  const std::string saved_at = text::FormatDateTime(now);
  bool conflict = false;
  const Outcome outcome = Run(lib, [&] {
    db::Connection& c = lib.SharedConnection();
    if (!is_new) {
      conflict = true;
      CheckUnchanged(lib, doc);
      conflict = false;
    }
    // The locks, the deletion of the stored lines, the cost reads and the
    // number draw travel together where the engine allows.
    LockBalances(lib, doc.kind, doc.header.number, !is_new, doc.header.warehouse, doc.lines);
    if (!is_new)
      c.Send(db::Sql(std::string("DELETE FROM ") + LineTable(doc.kind) +
                         " WHERE 授权码 = ? AND 单据编号 = ?",
                     {lib.AccountCode, doc.header.number}));
    std::vector<db::Sql> reads;
    if (doc.kind == Kind::kOutStock) reads.push_back(CostRead(lib, doc.header.warehouse, doc.lines));
    // The day's counter row stays locked until the commit: drawn last.
    if (is_new) reads.push_back(store::DocumentCounterRaise(lib.AccountCode, KindText(doc.kind), now));
    const std::vector<db::Recordset> got = reads.empty() ? std::vector<db::Recordset>() : c.ReadAll(reads);
    if (doc.kind == Kind::kOutStock) {
      const auto costs = CostPrices(got[0]);
      for (Line& l : saved.lines) {
        auto it = costs.find(text::AsciiLower(l.product));
        l.cost_price = Stored(it == costs.end() ? 0 : it->second);
        l.cost_amount = Stored(Stored(l.quantity) * l.cost_price);
        l.profit = Stored(Stored(l.amount) - l.cost_amount);
      }
    }
    if (is_new)
      saved.header.number =
          store::DocumentNumberAfter(c, got.back(), lib.AccountCode, KindText(doc.kind), now);
    const int64_t max_id = InsertLines(lib, saved, saved_at);
    const auto rows = static_cast<int64_t>(saved.lines.size());
    if (audit)
      WriteAudit(lib, doc.kind, saved.header.number, rows, lib.UserName + " ", saved_at, kAudited);
    saved.stamp = Stamp{rows, max_id, audit ? kAudited : kUnaudited, audit ? saved_at : ""};
  });
  if (outcome == Outcome::kFailed) return SaveResult::kFailed;
  if (outcome == Outcome::kRefused) return conflict ? SaveResult::kConflict : SaveResult::kRefused;
  saved.header.state = audit ? kAudited : kUnaudited;
  saved.header.auditor = audit ? lib.UserName + " " : "";
  saved.header.audited_at = audit ? saved_at : "";
  saved.header.operator_name = lib.UserName;
  saved.header.saved_at = saved_at;
  doc = std::move(saved);
  return SaveResult::kSaved;
}


bool Audit(session::Library& lib, Document& doc, const text::DateTime& now) {
  const std::string auditor = lib.UserName + " ";
  const std::string at = text::FormatDateTime(now);
  Stamp stamp;
  const Outcome outcome = Run(lib, [&] {
    CheckUnchanged(lib, doc);
    if (doc.stamp->state == kAudited) {
      Say(lib, "单据编号:" + doc.header.number + "已审核不能重复操作！请刷新检查。");
      throw Refused();
    }
    WriteAudit(lib, doc.kind, doc.header.number, doc.stamp->rows, auditor, at, kAudited);
    stamp = Stamp{doc.stamp->rows, doc.stamp->max_id, kAudited, at};
  });
  if (outcome != Outcome::kDone) return false;
  doc.stamp = stamp;
  doc.header.state = kAudited;
  doc.header.auditor = auditor;
  doc.header.audited_at = at;
  return true;
}

bool Unaudit(session::Library& lib, Document& doc) {
  Stamp stamp;
  const Outcome outcome = Run(lib, [&] {
    CheckUnchanged(lib, doc);
    if (doc.stamp->state != kAudited) {
      Say(lib, "单据编号:" + doc.header.number + "未审核无需操作反审！请刷新检查。");
      throw Refused();
    }
    WriteAudit(lib, doc.kind, doc.header.number, doc.stamp->rows, nullptr, nullptr, kUnaudited);
    stamp = Stamp{doc.stamp->rows, doc.stamp->max_id, kUnaudited, ""};
  });
  if (outcome != Outcome::kDone) return false;
  doc.stamp = stamp;
  doc.header.state = kUnaudited;
  doc.header.auditor.clear();
  doc.header.audited_at.clear();
  return true;
}

SaveSwitches ReadSaveSwitches(session::Library& lib) {
  db::Recordset& rs = lib.Read(db::Sql(
      "SELECT 单据保存成功后自动执行审核过程 AS 审核, 单据保存后立即提示打印 AS 打印"
      " FROM 系统参数 WHERE 授权码 = ?",
      {lib.AccountCode}));
  SaveSwitches s;
  if (!rs.Eof()) {
    s.auto_audit = dialogs::IsTrue(rs["审核"]);
    s.print = dialogs::IsTrue(rs["打印"]);
  }
  lib.CloseRecordset();
  return s;
}

namespace {

// The list sheets' operations: the state of the document read (and locked)
// and checked, then the write, in one transaction. `refusal` gives the
// message for a state that does not allow the operation, or "" to go on.
bool ByNumber(session::Library& lib, Kind kind, std::string_view number,
              const std::function<std::string(const Stamp&)>& refusal,
              const std::function<void(const Stamp&)>& write) {
  return Run(lib, [&] {
           const Stamp s = ReadStamp(lib, kind, number);
           if (s.rows == 0) {
             Say(lib, Missing(number));
             throw Refused();
           }
           if (std::string message = refusal(s); !message.empty()) {
             Say(lib, message);
             throw Refused();
           }
           write(s);
         }) == Outcome::kDone;
}

}  // namespace

bool AuditByNumber(session::Library& lib, Kind kind, std::string_view number,
                   const text::DateTime& now) {
  const std::string n(number);
  return ByNumber(
      lib, kind, number,
      [&](const Stamp& s) {
        return s.state == kAudited ? "单据编号:" + n + "已审核不能重复操作！请刷新检查。" : "";
      },
      [&](const Stamp& s) {
        WriteAudit(lib, kind, n, s.rows, lib.UserName + " ", text::FormatDateTime(now), kAudited);
      });
}

bool UnauditByNumber(session::Library& lib, Kind kind, std::string_view number) {
  const std::string n(number);
  return ByNumber(
      lib, kind, number,
      [&](const Stamp& s) {
        return s.state == kAudited ? "" : "单据编号:" + n + "未审核无需操作反审！请刷新检查。";
      },
      [&](const Stamp& s) { WriteAudit(lib, kind, n, s.rows, nullptr, nullptr, kUnaudited); });
}

bool DeleteByNumber(session::Library& lib, Kind kind, std::string_view number) {
  const std::string n(number);
  return ByNumber(
      lib, kind, number,
      [&](const Stamp& s) {
        return s.state == kAudited ? "单据编号:" + n + "已审核不能删除！请刷新检查。" : "";
      },
      [&](const Stamp& s) {
        LockBalances(lib, kind, n, true, "", {});
        const long deleted = lib.SharedConnection().Execute(
            db::Sql(std::string("DELETE FROM ") + LineTable(kind) +
                        " WHERE 授权码 = ? AND 单据编号 = ?",
                    {lib.AccountCode, n}));
        if (deleted != s.rows) throw db::DbError("单据的商品行与检查时不符");
      });
}

std::string SavedMessage(std::string_view number) {
  return "单据编号:" + std::string(number) + "保存成功！";
}
std::string AuditedMessage(std::string_view number) {
  return "单据编号:" + std::string(number) + "审核成功！";
}
std::string UnauditedMessage(std::string_view number) {
  return "单据编号:" + std::string(number) + "反审核成功！";
}

}  // namespace sb::documents
