// The versioned steps that build the schema. Each step is a list of
// statements for one engine, and may rework rows after them; Migrate
// (schema.h) runs a step and records its version in one transaction. A new
// schema change is a new step appended at the end; applied steps are never
// edited.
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

}  // namespace sb::store
