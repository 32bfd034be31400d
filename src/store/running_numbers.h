// Running numbers: document numbers, category codes and product numbers,
// formed from the counter rows of table 流水号 (one per account and kind;
// document counters one per kind and day).
//
// Every draw reads and raises its counter in one statement on a locked row,
// inside the caller's transaction when there is one, so two sessions never
// get the same number and a number whose save is rolled back is drawn again.
// Product counters are keyed "商品:" + category name (ProductCounterKind), so
// a category named like another counter kind never shares its counter.
#pragma once

#include <string>

#include "platform/db/recordset.h"
#include "platform/db/sql.h"
#include "platform/text/datetime.h"

namespace sb::db {
class Connection;
}  // namespace sb::db

namespace sb::store {

// "CG" for "商品入库", "XS" for "商品出库", empty for anything else.
std::string DocumentPrefix(const std::string& kind);

// The next document number of `kind` for the day of `today`: prefix +
// YYMMDD + the day's sequence, at least three digits (CG240506001). The
// counter row of the day is created at its first draw. Call it inside the
// transaction that saves the document: the row stays locked until that
// transaction ends and the draw is undone with it.
std::string DrawDocumentNumber(db::Connection& c, const std::string& account,
                               const std::string& kind, const text::DateTime& today);

// DrawDocumentNumber in two halves, for a caller that sends the raise with
// other statements in one round trip (Connection::ReadAll) inside its
// transaction: the statement raising the day's counter when its row is
// there, and the number from the rows it returned; when there were none (the
// day's first draw) the number is drawn as DrawDocumentNumber does.
db::Sql DocumentCounterRaise(const std::string& account, const std::string& kind,
                             const text::DateTime& today);
std::string DocumentNumberAfter(db::Connection& c, const db::Recordset& raised,
                                const std::string& account, const std::string& kind,
                                const text::DateTime& today);

// The next category code: "100" for an account's first category, then
// "101", "102", ... at least three digits. Runs in its own transaction
// unless called inside one.
std::string DrawCategoryCode(db::Connection& c, const std::string& account,
                             const text::DateTime& today);

// The counter kind (流水号.类型) of a category's product counter.
std::string ProductCounterKind(const std::string& category);

// The proposed number of the next product of `category`: its 类别编码
// followed by (counter + 1 + skip) as four digits at least, the smallest
// skip whose candidate no product number of the category contains. Empty
// when the category does not exist (no counter row is created then).
std::string ProposeProductNumber(db::Connection& c, const std::string& account,
                                 const std::string& category);

// Raises the product counter of `category` by one, creating its row at 1
// when absent. Call it in the transaction that inserts the product, and only
// when the saved number equals the proposal.
void RaiseProductCounter(db::Connection& c, const std::string& account,
                         const std::string& category, const text::DateTime& today);

// Renames a category's product counter with the category (inside the
// rename's transaction).
void RenameProductCounter(db::Connection& c, const std::string& account,
                          const std::string& from, const std::string& to);

}  // namespace sb::store
