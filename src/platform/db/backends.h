// Constructors of the two backends behind db::EngineOpener.
#pragma once

#include <memory>

#include "platform/db/connection.h"
#include "platform/db/write_gate.h"

namespace sb::db::internal {

// Its writers queue at the file's gate in `gates` (an in-memory database
// has none).
std::unique_ptr<Connection> OpenSqlite(const ConnectionParameters& params, WriteGates& gates);
std::unique_ptr<Connection> OpenPostgres(const ConnectionParameters& params);
// PostgreSQL TimeZone setting for this process's local UTC offset ("LOC-08:00").
std::string LocalTimeZoneSpec();

}  // namespace sb::db::internal
