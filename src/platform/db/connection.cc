/*
 * Picks the SQLite or PostgreSQL backend for an engine and opens a connection with the parameters.
 */
#include "platform/db/connection.h"

#include "platform/db/backends.h"

namespace sb::db {

std::unique_ptr<Connection> Open(Engine engine, const ConnectionParameters& params) {
  if (engine == Engine::kSqlite) return internal::OpenSqlite(params);
  return internal::OpenPostgres(params);
}

}  // namespace sb::db
