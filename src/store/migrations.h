// The versioned steps that build the schema. Each step is a list of
// statements for one engine, and may rework rows after them; Migrate
// (schema.h) runs a step and records its version in one transaction. A
// step's statements are literal and frozen once released: a new schema
// change is a new step appended at the end of Migrations(), and the
// catalogue (catalog.h, views.h, stock_balance.h) is changed to match it;
// the migration test checks that both build the same schema.
#pragma once

#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/dialect.h"

namespace sb::store {

struct Migration {
  int version;
  const char* summary;
  std::vector<std::string> (*statements)(const db::Dialect& dialect);
  // Work on the rows that statements cannot express, run after them in the
  // same transaction; null when the step has none.
  void (*rows)(db::Connection& conn) = nullptr;
};

// All steps, in ascending version order (1, 2, ...).
const std::vector<Migration>& Migrations();

// Version 1, frozen (schema_v1.cc).
std::vector<std::string> SchemaVersion1(const db::Dialect& dialect);

// The whole current schema built at once from the catalogue: what the
// steps, applied one after another, must amount to.
std::vector<std::string> CatalogueSchema(const db::Dialect& dialect);

}  // namespace sb::store
