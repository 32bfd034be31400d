// The tables of the stockbook database, described once as data: each
// table's columns with the kind of value they hold, and the indexes the
// sheets and the uniqueness rules need. The migrations turn this into
// CREATE statements for either engine, and the names are registered with
// the database layer so results come back in their canonical spelling.
#pragma once

#include <string>
#include <vector>

#include "platform/db/dialect.h"

namespace sb::store {

enum class ColumnKind {
  kId,       // whole-number key assigned by the database
  kText,     // text, ASCII-case-insensitive
  kFlag,     // 'True' / 'False' / NULL, compared case-insensitively
  kNumber,   // decimal quantity, price, amount, rate
  kInteger,  // whole number: counters, depths, operator ids
  kDate,     // calendar date, "YYYY-MM-DD"
  kCount,    // whole number, NOT NULL DEFAULT 0 (balance bookkeeping)
  kTotal,    // decimal, NOT NULL DEFAULT 0 (balance bookkeeping)
};

struct ColumnDef {
  std::string name;
  ColumnKind kind;
  int since = 1;  // the schema version that added the column
};

struct TableDef {
  std::string name;
  std::vector<ColumnDef> columns;
};

struct IndexDef {
  std::string table;
  std::vector<std::string> columns;
  bool unique = false;
  // Nulls come first, as a list sorts a nullable key ascending. SQLite's
  // indexes always order them so; PostgreSQL's need it said.
  bool nulls_first = false;
  std::string Name() const;  // "ux_" / "ix_" + table + "_" + columns
};

// Every table of the newest schema version, in creation order, each with
// its columns in their order in the database (a column a later version
// added comes last). Includes the stock balance table 库存余额 kept by
// triggers on the two line tables.
const std::vector<TableDef>& Tables();

// `table` as schema version `version` has it: without the later columns.
TableDef AtVersion(const TableDef& table, int version);

// Indexes of the newest schema version.
const std::vector<IndexDef>& Indexes();

// The column type a kind has on an engine.
std::string ColumnType(ColumnKind kind, const db::Dialect& dialect);

std::string CreateTableSql(const TableDef& table, const db::Dialect& dialect);
std::string CreateIndexSql(const IndexDef& index, const db::Dialect& dialect);

// Name of the table that records applied schema versions.
inline constexpr const char* kVersionTable = "架构版本";

}  // namespace sb::store
