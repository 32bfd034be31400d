// Consistency checks of a stockbook database and the repair of what can be
// rebuilt from the lines: the schema version, the engine's integrity check
// (PRAGMA integrity_check on SQLite; on PostgreSQL that every table of the
// catalogue is present), and the stock balance table 库存余额 against sums
// over 采购明细 and 销售明细, and the counters of 流水号 against the document
// numbers and category codes in use.
#pragma once

#include <string>
#include <vector>

#include "platform/db/connection.h"

namespace sb::store {

struct CheckReport {
  int schema_version = 0;
  int latest_version = 0;
  std::vector<std::string> integrity_problems;  // empty: sound
  // One text per balance row that differs from the lines (missing, extra
  // or with other sums).
  std::vector<std::string> balance_problems;
  // One text per counter that stands below a number in use.
  std::vector<std::string> counter_problems;
  bool repaired = false;  // balances rebuilt from the lines, counters raised

  bool Clean() const {
    return schema_version == latest_version && integrity_problems.empty() &&
           balance_problems.empty() && counter_problems.empty();
  }
};

// Checks the database. With `repair`, rebuilds 库存余额 from the lines and
// raises the counters to the numbers in use, in the same transaction as the
// check; the report lists what differed before.
CheckReport CheckDatabase(db::Connection& conn, bool repair = false);

// The report as lines for the administrator.
std::string FormatReport(const CheckReport& report);

}  // namespace sb::store
