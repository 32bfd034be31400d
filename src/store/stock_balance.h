// Sums kept from the document lines by triggers, in the same transaction
// as every change to 采购明细 and 销售明细 (insert, delete, and update of
// a column they read), so no writer can forget them:
//  - the stock balance 库存余额: one row per account, warehouse and product
//    with the quantities and amounts of every saved line, audited or not;
//  - the monthly sums 库存月汇总: one row per account, month of 单据日期
//    ("YYYY-MM"), warehouse and product with the audited lines only
//    (单据状态 '已审核'), so a report of one month reads that month's rows
//    whatever the length of the history.
// A row goes away when the last line counted in it does.
#pragma once

#include <string>
#include <vector>

#include "platform/db/dialect.h"

namespace sb::store {

// One table of sums: its key columns and how a line gives each key, and
// which lines it counts. In the expressions "{row}." stands for the line's
// row (NEW., OLD. in a trigger, nothing over the line table).
struct Ledger {
  std::string table;
  std::vector<std::string> keys;       // key columns, as the unique index orders them
  std::vector<std::string> key_exprs;  // per key: its value from a line
  std::string counts;                  // condition a line meets to count; "" for every line
  std::vector<std::string> tracked;    // line columns whose update moves a line
};

// The sum columns every ledger has after its keys.
inline constexpr const char* kLedgerSums[] = {"入库数量", "入库金额", "出库数量",
                                              "出库金额", "入库行数", "出库行数"};

Ledger StockLedger();
Ledger MonthLedger(const db::Dialect& dialect);

// `text` as an SQL string literal (quotes doubled): how a PostgreSQL
// trigger function's body is written.
std::string QuotedLiteral(const std::string& text);

// `expr` with "{row}." replaced by `row` ("NEW.", "OLD." or "").
std::string OnRow(const std::string& expr, const std::string& row);

// Statements creating a ledger's triggers (and, on PostgreSQL, their
// functions): row by row on SQLite, once per statement over the changed
// lines on PostgreSQL.
std::vector<std::string> LedgerTriggers(const Ledger& ledger, const db::Dialect& dialect);
// The row-level triggers both engines had up to schema version 6.
std::vector<std::string> RowLevelLedgerTriggers(const Ledger& ledger, const db::Dialect& dialect);
// Replaces the row-level triggers of both ledgers by the statement-level
// ones on PostgreSQL; nothing on SQLite.
std::vector<std::string> LedgerTriggersByStatement(const db::Dialect& dialect);
// The ledger's rows as the lines make them now: its keys and sums, grouped
// the way its unique key compares keys.
std::string LedgerFromLines(const Ledger& ledger, const db::Dialect& dialect);
// Fills an empty ledger from the lines.
std::string LedgerRebuild(const Ledger& ledger, const db::Dialect& dialect);
// The stock balance's triggers.
std::vector<std::string> StockBalanceTriggers(const db::Dialect& dialect);

}  // namespace sb::store
