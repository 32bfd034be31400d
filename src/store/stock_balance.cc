/*
 * Builds, as SQL text, the triggers that keep the sum tables 库存余额 and 库存月汇总 in step with the line
 * tables 采购明细 and 销售明细, plus the queries that recompute those sums from the lines. A Ledger names
 * a sum table's keys, how each key comes from a line through a "{row}." placeholder that OnRow
 * fills, which lines count, and which line columns move a line. AddLine and TakeLine write the
 * per-row upsert and decrement used by the SQLite triggers and the older PostgreSQL row triggers.
 * The PostgreSQL statement triggers instead net the transition tables per key with ApplyChanges
 * and then run DropEmptyRows. LedgerFromLines and LedgerRebuild recompute a ledger from the lines.
 */
#include "store/stock_balance.h"

namespace sb::store {

namespace {

// Pairs a line table with the side of the sums its lines feed.
struct LineTable {
  const char* name;
  bool in;  // in-stock lines (采购明细) or out-stock lines (销售明细)
};

constexpr LineTable kLineTables[] = {{"采购明细", true}, {"销售明细", false}};

// Puts `sep` only between parts, so an empty vector gives an empty string.
std::string Join(const std::vector<std::string>& parts, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
  return out;
}

// Keys first, then the six sums; every VALUES list and SELECT below produces its values in this
// same order.
std::string Columns(const Ledger& l) {
  std::string cols = Join(l.keys, ", ");
  for (const char* s : kLedgerSums) cols += std::string(", ") + s;
  return cols;
}

// The tail of an INSERT into the ledger that adds its sums to the row of
// the same keys when there is one.
std::string AddToRow(const Ledger& l) {
  // Needs a unique index on exactly these key columns; "excluded" is the proposed row, so an
  // existing 入库数量 of 5 plus a line of 3 becomes 8.
  std::string sql = " ON CONFLICT (" + Join(l.keys, ", ") + ") DO UPDATE SET ";
  for (size_t i = 0; i < std::size(kLedgerSums); ++i) {
    const std::string s = kLedgerSums[i];
    sql += (i ? ", " : "") + s + " = " + l.table + "." + s + " + excluded." + s;
  }
  return sql;
}

// The bookkeeping statements for one line `row` (NEW or OLD) of table `t`.
// Adding upserts the ledger row; taking away updates it and drops it once
// no line counted in it remains. Shared by both engines.
std::string AddLine(const Ledger& l, const LineTable& t, const std::string& row) {
  // A NULL quantity or amount counts as 0 instead of making the sum NULL.
  const std::string qty = "COALESCE(" + row + ".数量, 0)";
  const std::string amt = "COALESCE(" + row + ".金额, 0)";
  std::vector<std::string> keys;
  for (const std::string& e : l.key_exprs) keys.push_back(OnRow(e, row + "."));
  // A purchase line of 数量 3 and 金额 30 gives (keys..., 3, 30, 0, 0, 1, 0), adding one to 入库行数.
  std::string sql = "INSERT INTO " + l.table + " (" + Columns(l) + ") VALUES (" +
                    Join(keys, ", ") + ", " +
                    (t.in ? qty + ", " + amt + ", 0, 0, 1, 0" : "0, 0, " + qty + ", " + amt + ", 0, 1") +
                    ")" + AddToRow(l);
  return sql + ";";
}

// One WHERE serves both the UPDATE and the DELETE. The row counts, not the quantities, decide
// removal, so a row whose quantity nets to 0 stays while any line is still counted in it.
std::string TakeLine(const Ledger& l, const LineTable& t, const std::string& row) {
  const std::string side = t.in ? "入库" : "出库";
  std::string key = " WHERE ";
  for (size_t i = 0; i < l.keys.size(); ++i)
    key += (i ? " AND " : "") + l.keys[i] + " = " + OnRow(l.key_exprs[i], row + ".");
  return "UPDATE " + l.table + " SET " + side + "数量 = " + side + "数量 - COALESCE(" + row +
         ".数量, 0), " + side + "金额 = " + side + "金额 - COALESCE(" + row + ".金额, 0), " + side +
         "行数 = " + side + "行数 - 1" + key + "; DELETE FROM " + l.table + key +
         " AND 入库行数 = 0 AND 出库行数 = 0;";
}

// --- SQLite: one trigger per event (and per side of an update when only
// some lines count). ---------------------------------------------------------

std::vector<std::string> SqliteTriggers(const Ledger& l) {
  std::vector<std::string> out;
  const std::string tracked = Join(l.tracked, ", ");
  for (const LineTable& t : kLineTables) {
    // Names join the line table, the ledger table and an event suffix, so the two ledgers'
    // triggers on one line table never clash.
    const std::string prefix = std::string("CREATE TRIGGER tr_") + t.name + "_" + l.table + "_";
    const std::string on_new = l.counts.empty() ? "" : " WHEN " + OnRow(l.counts, "NEW.");
    const std::string on_old = l.counts.empty() ? "" : " WHEN " + OnRow(l.counts, "OLD.");
    out.push_back(prefix + "增 AFTER INSERT ON " + t.name + on_new + " BEGIN " + AddLine(l, t, "NEW") + " END");
    out.push_back(prefix + "删 AFTER DELETE ON " + t.name + on_old + " BEGIN " + TakeLine(l, t, "OLD") + " END");
    // With every line counting, one update trigger adds NEW before it takes OLD. When the keys are
    // unchanged, the row count goes 1 → 2 → 1, so the DELETE in TakeLine never drops the row in
    // between. With a condition, each half has its own WHEN, so a line entering or leaving the
    // condition is only added or only taken.
    if (l.counts.empty()) {
      out.push_back(prefix + "改 AFTER UPDATE OF " + tracked + " ON " + t.name + " BEGIN " +
                    AddLine(l, t, "NEW") + " " + TakeLine(l, t, "OLD") + " END");
    } else {
      out.push_back(prefix + "改入 AFTER UPDATE OF " + tracked + " ON " + t.name + on_new +
                    " BEGIN " + AddLine(l, t, "NEW") + " END");
      out.push_back(prefix + "改出 AFTER UPDATE OF " + tracked + " ON " + t.name + on_old +
                    " BEGIN " + TakeLine(l, t, "OLD") + " END");
    }
  }
  return out;
}

// --- PostgreSQL, as built up to schema version 6: one row-level trigger
// function per line table. ---------------------------------------------------

std::vector<std::string> PostgresRowTriggers(const Ledger& l) {
  // One function per line table serves all three events through TG_OP, and an update both adds NEW
  // and takes OLD. The return value of an AFTER trigger is ignored, hence RETURN NULL.
  std::vector<std::string> out;
  for (const LineTable& t : kLineTables) {
    const std::string function = l.table + "_" + t.name;
    std::string add = AddLine(l, t, "NEW"), take = TakeLine(l, t, "OLD");
    if (!l.counts.empty()) {
      add = "IF " + OnRow(l.counts, "NEW.") + " THEN " + add + " END IF;";
      take = "IF " + OnRow(l.counts, "OLD.") + " THEN " + take + " END IF;";
    }
    const std::string body = "BEGIN IF TG_OP <> 'DELETE' THEN " + add +
                             " END IF; IF TG_OP <> 'INSERT' THEN " + take +
                             " END IF; RETURN NULL; END";
    out.push_back("CREATE FUNCTION " + function + "() RETURNS trigger LANGUAGE plpgsql AS " +
                  QuotedLiteral(body));
    out.push_back(std::string("CREATE TRIGGER tr_") + t.name + "_" + l.table +
                  " AFTER INSERT OR DELETE OR UPDATE OF " + Join(l.tracked, ", ") + " ON " +
                  t.name + " FOR EACH ROW EXECUTE FUNCTION " + function + "()");
  }
  return out;
}

// --- PostgreSQL: statement-level triggers. --------------------------------
// One trigger per event hands the function the statement's changed lines as
// transition tables (新明细 inserted or new, 旧明细 deleted or old). The
// function applies their net change per key in one statement, keys in
// order, so that two writers meet the ledger rows in the same order; then it
// drops the rows the old lines left without any line.

constexpr const char* kNewLines = "新明细";
constexpr const char* kOldLines = "旧明细";

// With `row` empty the keys read bare columns, as over the transition tables.
std::string KeysOver(const Ledger& l, const std::string& row) {
  std::vector<std::string> keys;
  for (const std::string& e : l.key_exprs) keys.push_back(OnRow(e, row));
  return Join(keys, ", ");
}

// The counted lines of `rows` as signed ledger changes.
std::string Changes(const Ledger& l, const LineTable& t, const char* rows, bool add) {
  const std::string sign = add ? "" : "-";
  const std::string qty = sign + "COALESCE(数量, 0)", amt = sign + "COALESCE(金额, 0)";
  const std::string one = add ? "1" : "-1";
  std::string sql = "SELECT " + KeysOver(l, "") + ", " +
                    (t.in ? qty + ", " + amt + ", 0, 0, " + one + ", 0"
                          : "0, 0, " + qty + ", " + amt + ", 0, " + one) +
                    " FROM " + rows;
  if (!l.counts.empty()) sql += " WHERE " + OnRow(l.counts, "");
  return sql;
}

// New lines enter positive and old lines negative, grouped by key position 1..n. HAVING skips keys
// whose sums all net to zero, so an update that changes nothing counted writes no ledger row. The
// alias 变动 renames the union's columns to the ledger's, which lets the outer SELECT name the keys.
std::string ApplyChanges(const Ledger& l, const LineTable& t, bool with_new, bool with_old) {
  std::vector<std::string> sides;
  if (with_new) sides.push_back(Changes(l, t, kNewLines, true));
  if (with_old) sides.push_back(Changes(l, t, kOldLines, false));
  std::vector<std::string> keys, sums, changed;
  for (size_t i = 0; i < l.keys.size(); ++i) keys.push_back(std::to_string(i + 1));
  for (const char* s : kLedgerSums) {
    sums.push_back(std::string("SUM(") + s + ")");
    changed.push_back(std::string("SUM(") + s + ") <> 0");
  }
  return "INSERT INTO " + l.table + " (" + Columns(l) + ") SELECT " + Join(l.keys, ", ") + ", " +
         Join(sums, ", ") + " FROM (" + Join(sides, " UNION ALL ") + ") AS 变动 (" + Columns(l) +
         ") GROUP BY " + Join(keys, ", ") + " HAVING " + Join(changed, " OR ") + " ORDER BY " +
         Join(keys, ", ") + AddToRow(l) + ";";
}

// Only old lines can bring a row's counts to zero, so only their keys are checked, after
// ApplyChanges has run.
std::string DropEmptyRows(const Ledger& l) {
  std::string sql = "DELETE FROM " + l.table + " WHERE 入库行数 = 0 AND 出库行数 = 0 AND (" +
                    Join(l.keys, ", ") + ") IN (SELECT " + KeysOver(l, "") + " FROM " + kOldLines;
  if (!l.counts.empty()) sql += " WHERE " + OnRow(l.counts, "");
  return sql + ");";
}

// These names must match the ones PostgresRowTriggers creates, because LedgerTriggersByStatement
// drops the row-level objects by them.
std::string FunctionName(const Ledger& l, const LineTable& t) { return l.table + "_" + t.name; }
std::string TriggerName(const Ledger& l, const LineTable& t) {
  return std::string("tr_") + t.name + "_" + l.table;
}

std::vector<std::string> PostgresStatementTriggers(const Ledger& l) {
  std::vector<std::string> out;
  for (const LineTable& t : kLineTables) {
    const std::string function = FunctionName(l, t);
    const std::string body = "BEGIN IF TG_OP = 'INSERT' THEN " + ApplyChanges(l, t, true, false) +
                             " ELSIF TG_OP = 'DELETE' THEN " + ApplyChanges(l, t, false, true) +
                             " " + DropEmptyRows(l) + " ELSE " + ApplyChanges(l, t, true, true) +
                             " " + DropEmptyRows(l) + " END IF; RETURN NULL; END";
    out.push_back("CREATE FUNCTION " + function + "() RETURNS trigger LANGUAGE plpgsql AS " +
                  QuotedLiteral(body));
    // REFERENCING names the transition tables the function reads; the update trigger gets both.
    const std::string on = " ON " + std::string(t.name) + " REFERENCING ";
    const std::string then = " FOR EACH STATEMENT EXECUTE FUNCTION " + function + "()";
    const std::string name = TriggerName(l, t);
    out.push_back("CREATE TRIGGER " + name + "_增 AFTER INSERT" + on + "NEW TABLE AS " + kNewLines + then);
    out.push_back("CREATE TRIGGER " + name + "_删 AFTER DELETE" + on + "OLD TABLE AS " + kOldLines + then);
    out.push_back("CREATE TRIGGER " + name + "_改 AFTER UPDATE" + on + "OLD TABLE AS " + kOldLines +
                  " NEW TABLE AS " + kNewLines + then);
  }
  return out;
}

}  // namespace

// Doubles each single quote, so it's becomes 'it''s'.
std::string QuotedLiteral(const std::string& text) {
  std::string q = "'";
  for (char c : text) {
    if (c == '\'') q += '\'';
    q += c;
  }
  return q + "'";
}

// Copies the text between marks and puts `row` in place of each mark: "COALESCE({row}.仓库, '')"
// with "NEW." gives "COALESCE(NEW.仓库, '')", and with "" gives "COALESCE(仓库, '')".
std::string OnRow(const std::string& expr, const std::string& row) {
  std::string out;
  const std::string mark = "{row}.";
  size_t at = 0;
  for (size_t hit; (hit = expr.find(mark, at)) != std::string::npos; at = hit + mark.size())
    out += expr.substr(at, hit - at) + row;
  return out + expr.substr(at);
}

// Every line counts; a change of account, warehouse, product, quantity or amount moves a line.
Ledger StockLedger() {
  return {"库存余额",
          {"授权码", "仓库", "商品编号"},
          {"COALESCE({row}.授权码, '')", "COALESCE({row}.仓库, '')", "COALESCE({row}.商品编号, '')"},
          "",
          {"授权码", "仓库", "商品编号", "数量", "金额"}};
}

// The month key is formatted per engine; tracking 单据日期 and 单据状态 makes redating or auditing a line
// move it between months or into the sums.
Ledger MonthLedger(const db::Dialect& d) {
  const std::string month = d.engine() == db::Engine::kSqlite
                                ? "COALESCE(strftime('%Y-%m', {row}.单据日期), '')"
                                : "COALESCE(to_char({row}.单据日期, 'YYYY-MM'), '')";
  return {"库存月汇总",
          {"授权码", "月份", "仓库", "商品编号"},
          {"COALESCE({row}.授权码, '')", month, "COALESCE({row}.仓库, '')",
           "COALESCE({row}.商品编号, '')"},
          "{row}.单据状态 = '已审核'",
          {"授权码", "单据日期", "仓库", "商品编号", "数量", "金额", "单据状态"}};
}

std::vector<std::string> LedgerTriggers(const Ledger& l, const db::Dialect& d) {
  return d.engine() == db::Engine::kSqlite ? SqliteTriggers(l) : PostgresStatementTriggers(l);
}

// SQLite has only one trigger form, so both functions give the same statements there.
std::vector<std::string> RowLevelLedgerTriggers(const Ledger& l, const db::Dialect& d) {
  return d.engine() == db::Engine::kSqlite ? SqliteTriggers(l) : PostgresRowTriggers(l);
}

// Each trigger is dropped before its function, which it depends on, and both line tables are
// cleared before that ledger's statement triggers are created.
std::vector<std::string> LedgerTriggersByStatement(const db::Dialect& d) {
  if (d.engine() != db::Engine::kPostgres) return {};
  std::vector<std::string> out;
  for (const Ledger& l : {StockLedger(), MonthLedger(d)}) {
    for (const LineTable& t : kLineTables) {
      out.push_back("DROP TRIGGER " + TriggerName(l, t) + " ON " + t.name);
      out.push_back("DROP FUNCTION " + FunctionName(l, t) + "()");
    }
    for (std::string& s : PostgresStatementTriggers(l)) out.push_back(std::move(s));
  }
  return out;
}

// On SQLite the keys are grouped with NOCASE so that keys differing only in case fall together, as
// in the ledger's unique key. Each line adds 1 to its own side's row count.
std::string LedgerFromLines(const Ledger& l, const db::Dialect& d) {
  const std::string nocase = d.engine() == db::Engine::kSqlite ? " COLLATE NOCASE" : "";
  auto side = [&](const LineTable& t) {
    std::string sql = "SELECT ";
    for (size_t i = 0; i < l.keys.size(); ++i)
      sql += OnRow(l.key_exprs[i], "") + nocase + " AS " + l.keys[i] + ", ";
    const std::string q = "COALESCE(数量, 0)", a = "COALESCE(金额, 0)";
    sql += t.in ? q + " AS 入库数量, " + a + " AS 入库金额, 0 AS 出库数量, 0 AS 出库金额, 1 AS 入库行数, 0 AS 出库行数"
                : "0 AS 入库数量, 0 AS 入库金额, " + q + " AS 出库数量, " + a +
                      " AS 出库金额, 0 AS 入库行数, 1 AS 出库行数";
    sql += std::string(" FROM ") + t.name;
    if (!l.counts.empty()) sql += " WHERE " + OnRow(l.counts, "");
    return sql;
  };
  std::string sql = "SELECT " + Join(l.keys, ", ");
  for (const char* s : kLedgerSums) sql += std::string(", SUM(") + s + ") AS " + s;
  return sql + " FROM (" + side(kLineTables[0]) + " UNION ALL " + side(kLineTables[1]) +
         ") AS 明细 GROUP BY " + Join(l.keys, ", ");
}

// A plain INSERT with no ON CONFLICT, so the ledger must be empty first.
std::string LedgerRebuild(const Ledger& l, const db::Dialect& d) {
  return "INSERT INTO " + l.table + " (" + Columns(l) + ") SELECT " + Columns(l) + " FROM (" +
         LedgerFromLines(l, d) + ") AS 合计";
}

std::vector<std::string> StockBalanceTriggers(const db::Dialect& d) {
  return LedgerTriggers(StockLedger(), d);
}

}  // namespace sb::store
