// Rows per account of the tables whose whole lists grow large (商品信息),
// kept by triggers in 记录数 in the transaction of every insert, delete or
// change of account, whoever writes the rows. A list without any
// restriction but the account reads its total from here instead of
// counting every row, so its first page costs the same at any size.
// `stockbook db check` compares the kept counts with the rows and
// `--repair` rebuilds them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/dialect.h"

namespace sb::store {

inline constexpr const char* kRowCountTable = "记录数";

// The tables whose rows per account are kept.
const std::vector<std::string>& CountedTables();

// The rows of `table` whose account is `account`, as kept; nothing when
// `table` is not a counted table.
std::optional<int64_t> KeptRowCount(db::Connection& conn, const std::string& table,
                                    const std::string& account);

// Statements creating the triggers that keep the counts of every counted
// table (and, on PostgreSQL, their functions).
std::vector<std::string> RowCountTriggers(const db::Dialect& dialect);
// Fills an empty 记录数 from the rows.
std::string RowCountRebuild(const db::Dialect& dialect);

// One text per kept count that differs from the rows (missing, extra or
// another number).
std::vector<std::string> CompareRowCounts(db::Connection& conn);
// Rebuilds the kept counts from the rows, inside the caller's transaction;
// throws when they still differ.
void RebuildRowCounts(db::Connection& conn);

}  // namespace sb::store
