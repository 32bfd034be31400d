// Opens database connections. The library is handed one (as it is handed
// its clock and its Ui), so tests can wrap the connections it opens.
#pragma once

#include <memory>

#include "platform/db/connection.h"
#include "platform/db/write_gate.h"

namespace sb::db {

class Opener {
 public:
  virtual ~Opener() = default;
  // Opens a connection; throws DbError (without the password) on failure.
  virtual std::unique_ptr<Connection> Open(Engine engine, const ConnectionParameters& params) = 0;
};

// The opener of the real engines. Its SQLite connections queue at the write
// gates of `gates()`: the openers of one owner of sessions (the host's
// server, a command, a test fixture) share one table, so that the writers
// of one file wait their turns in order; independent owners share nothing.
class EngineOpener final : public Opener {
 public:
  // With a gate table of its own (a one-shot command, a set-up step).
  EngineOpener() : EngineOpener(std::make_shared<WriteGates>()) {}
  explicit EngineOpener(std::shared_ptr<WriteGates> gates) : gates_(std::move(gates)) {}

  std::unique_ptr<Connection> Open(Engine engine, const ConnectionParameters& params) override;
  const std::shared_ptr<WriteGates>& gates() const { return gates_; }

 private:
  std::shared_ptr<WriteGates> gates_;
};

}  // namespace sb::db
