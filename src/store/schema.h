// The database schema: tables, views, indexes and triggers for both
// engines, applied by versioned migrations.
#pragma once

#include "platform/db/connection.h"

namespace sb::store {

// The newest schema version this build knows.
int LatestSchemaVersion();

// Version recorded in the database, 0 for an empty database.
int SchemaVersion(db::Connection& conn);

// Applies every migration the database lacks up to version `up_to`, each
// in one transaction. Safe to call on every start.
void Migrate(db::Connection& conn, int up_to = LatestSchemaVersion());

}  // namespace sb::store
