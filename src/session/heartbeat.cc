/*
 * Drives the session timer: each tick lets the library drop an unused kept connection, and every
 * fourth tick stamps the operator's interaction time on a private connection.
 */
#include "session/heartbeat.h"

#include "platform/text/datetime.h"
#include "platform/text/number.h"
#include "session/library.h"

namespace sb::session {

Heartbeat::Heartbeat(Library& lib) : lib_(lib) {}

// Stops the timer because its callback captures this; errors are swallowed because a destructor
// must not throw.
Heartbeat::~Heartbeat() {
  if (!running_) return;
  try {
    lib_.ui().StopTimer(timer_);
  } catch (...) {
  }
}

void Heartbeat::Start() {
  if (running_) return;
  timer_ = lib_.ui().StartTimer(kIntervalMs, [this] { Tick(); });
  running_ = true;
}

void Heartbeat::Tick() {
  lib_.DropUnusedConnection();
  // Counts 1, 2, 3, 0 from zero, so the fourth tick beats.
  counter_ = (counter_ + 1) % kTicksPerBeat;
  if (counter_ != 0) return;
  try {
    Beat();
  } catch (...) {
    // A missed beat only leaves 交互时间 older.
  }
}

void Heartbeat::Beat() {
  const db::ConnectionParameters& p = lib_.ConnectionParameters;
  const std::string& where = lib_.engine() == db::Engine::kSqlite ? p.database : p.server;
  if (where.empty() || lib_.AccountCode.empty() || lib_.UserId.empty()) return;
  std::string now = text::FormatDateTime(lib_.clock().Now());
  auto conn = lib_.OpenPrivateConnection();
  conn->Execute(db::Sql("UPDATE 用户管理 SET 交互时间=? where 授权码=? and ID=?",
                        {now, lib_.AccountCode, static_cast<long long>(text::Val(lib_.UserId))}));
  conn->Close();
}

}  // namespace sb::session
