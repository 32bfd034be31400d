// Consistency checks of a stockbook database and the repair of what can be
// rebuilt from the lines: the schema version, the engine's integrity check
// (PRAGMA integrity_check on SQLite; on PostgreSQL that every table of the
// catalogue is present), the tables of sums kept from the lines (the
// stock balance 库存余额, the monthly sums 库存月汇总) against sums over
// 采购明细 and 销售明细, the rows per account kept in 记录数 against the
// rows (row_counts.h), and the counters of 流水号 against the document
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
  // The same for the monthly sums of audited lines (库存月汇总).
  std::vector<std::string> month_problems;
  // The same for the rows per account kept in 记录数.
  std::vector<std::string> count_problems;
  // One text per counter that stands below a number in use.
  std::vector<std::string> counter_problems;
  bool repaired = false;  // tables of sums rebuilt from the lines, counters raised

  bool Clean() const {
    return schema_version == latest_version && integrity_problems.empty() &&
           balance_problems.empty() && month_problems.empty() && count_problems.empty() &&
           counter_problems.empty();
  }
};

// Checks the database. With `repair`, rebuilds each table of sums that
// differs from the lines (and the kept row counts when they differ) and raises the counters to the numbers in use, in
// the same transaction as the check; the report lists what differed before.
// Document counters of days before `counters_from` ("YYYY-MM-DD", today
// when run by the administrator; "" for every day) are not compared: no
// number is drawn for a past day any more, so documents entered by other
// means for such days cannot collide with a draw.
CheckReport CheckDatabase(db::Connection& conn, bool repair = false,
                          const std::string& counters_from = "");

// The report as lines for the administrator.
std::string FormatReport(const CheckReport& report);

}  // namespace sb::store
