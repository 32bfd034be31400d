#include "platform/db/kept_connection.h"

namespace sb::db {

std::unique_ptr<Connection> KeptConnection::Take(Engine engine, const ConnectionParameters& params) {
  if (conn_ && (engine_ != engine || params_ != params || !conn_->Reusable())) Drop();
  used_ = true;
  return std::move(conn_);
}

void KeptConnection::Keep(Engine engine, const ConnectionParameters& params,
                          std::unique_ptr<Connection> conn) {
  Drop();
  if (!conn || !conn->Reusable()) return;  // a broken one closes as it goes
  conn_ = std::move(conn);
  engine_ = engine;
  params_ = params;
}

void KeptConnection::Drop() {
  conn_.reset();  // a connection closes as it goes
  params_ = ConnectionParameters();
}

void KeptConnection::DropUnused() {
  if (!used_) Drop();
  used_ = false;
}

}  // namespace sb::db
