// Copying a whole stockbook database into the empty database of another
// connection (usually SQLite into PostgreSQL, the reverse works too), and
// comparing two databases table by table: the number of rows and a
// checksum of their values that neither the engine nor the row order
// changes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/connection.h"

namespace sb::store {

struct TableSum {
  long rows = 0;
  uint64_t checksum = 0;
};

struct TableComparison {
  std::string table;
  TableSum source, target;
  bool Equal() const { return source.rows == target.rows && source.checksum == target.checksum; }
};

// Copies every table of `from` into `to`, which must hold no schema yet:
// the schema is built there by the migrations up to `from`'s version, then
// each table is copied in one transaction, IDs kept (the stock balances as
// they are in `from`). `progress` is told each table's name and rows.
// Throws std::runtime_error with a message for the administrator.
void CopyDatabase(db::Connection& from, db::Connection& to,
                  const std::function<void(const std::string& table, long rows)>& progress = {});

// Row counts and checksums of every table of both databases (both at the
// same schema version).
std::vector<TableComparison> CompareDatabases(db::Connection& source, db::Connection& target);

}  // namespace sb::store
