// EngineTest::OpenMigrated: a fresh database with the schema migrated in.
#include "store/schema.h"
#include "tests/support/db/engines.h"

namespace sb::testing {

std::unique_ptr<db::Connection> EngineTest::OpenMigrated() {
  auto conn = OpenFresh();
  store::Migrate(*conn);
  return conn;
}

}  // namespace sb::testing
