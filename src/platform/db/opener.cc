/*
 * Picks the backend by engine: SQLite connections get this opener's shared write gates, and any
 * other engine opens PostgreSQL.
 */
#include "platform/db/opener.h"

#include "platform/db/backends.h"

namespace sb::db {

std::unique_ptr<Connection> EngineOpener::Open(Engine engine, const ConnectionParameters& params) {
  if (engine == Engine::kSqlite) return internal::OpenSqlite(params, *gates_);
  return internal::OpenPostgres(params);
}

}  // namespace sb::db
