// Opens database connections. The library is handed one (as it is handed
// its clock and its Ui), so tests can wrap the connections it opens.
#pragma once

#include <memory>

#include "platform/db/connection.h"

namespace sb::db {

class Opener {
 public:
  virtual ~Opener() = default;
  // Opens a connection; throws DbError (without the password) on failure.
  virtual std::unique_ptr<Connection> Open(Engine engine, const ConnectionParameters& params) = 0;
};

// The opener of the real engines (db::Open). It holds no state.
Opener& EngineOpener();

}  // namespace sb::db
