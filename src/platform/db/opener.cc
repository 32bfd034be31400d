#include "platform/db/opener.h"

namespace sb::db {

namespace {

class Engines final : public Opener {
 public:
  std::unique_ptr<Connection> Open(Engine engine, const ConnectionParameters& params) override {
    return db::Open(engine, params);
  }
};

}  // namespace

Opener& EngineOpener() {
  static Engines* engines = new Engines;
  return *engines;
}

}  // namespace sb::db
