// Constructors of the two backends behind Open().
#pragma once

#include <memory>

#include "platform/db/connection.h"

namespace sb::db::internal {

std::unique_ptr<Connection> OpenSqlite(const ConnectionParameters& params);
std::unique_ptr<Connection> OpenPostgres(const ConnectionParameters& params);

}  // namespace sb::db::internal
