// Constructors of the two backends behind Open().
#pragma once

#include <memory>

#include "platform/db/connection.h"

namespace sb::db::internal {

std::unique_ptr<Connection> OpenSqlite(const ConnectionParameters& params);
std::unique_ptr<Connection> OpenPostgres(const ConnectionParameters& params);
// PostgreSQL TimeZone setting for this process's local UTC offset ("LOC-08:00").
std::string LocalTimeZoneSpec();

}  // namespace sb::db::internal
