// The one connection a session keeps open between its operations, so that
// an operation does not connect anew (on PostgreSQL a connection costs
// round trips for the login and the settings, on SQLite reading the whole
// schema; each many times a statement). It belongs to one session and is
// used on that session's thread only, never handed to another session.
// Only a connection that can serve as if just opened (Connection::Reusable:
// unbroken, outside any transaction, nothing pending) is kept, and it is
// handed out only for the parameters it was opened with.
#pragma once

#include <memory>

#include "platform/db/connection.h"

namespace sb::db {

class KeptConnection {
 public:
  KeptConnection() = default;
  KeptConnection(const KeptConnection&) = delete;
  KeptConnection& operator=(const KeptConnection&) = delete;

  // The kept connection when it was opened for `engine` and `params` and
  // can still serve; else nullptr, and a kept one is closed.
  std::unique_ptr<Connection> Take(Engine engine, const ConnectionParameters& params);
  // Keeps `conn` (opened for `engine` and `params`) when it can serve again,
  // else closes it; a connection kept before is closed.
  void Keep(Engine engine, const ConnectionParameters& params, std::unique_ptr<Connection> conn);
  // Closes the kept connection.
  void Drop();
  // Closes the kept connection unless one was taken since the last call: a
  // timer calling this now and then closes a connection left idle.
  void DropUnused();
  bool Holding() const { return conn_ != nullptr; }

 private:
  std::unique_ptr<Connection> conn_;
  Engine engine_ = Engine::kSqlite;
  ConnectionParameters params_;
  bool used_ = false;  // taken since the last DropUnused
};

}  // namespace sb::db
