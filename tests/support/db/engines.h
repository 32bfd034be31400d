// Runs a database test on both engines. A test suite derives from
// EngineTest, uses TEST_P, and is instantiated with SB_BOTH_ENGINES(Suite).
//
// SQLite databases are files in a fresh temporary folder. PostgreSQL is the
// throwaway cluster that scripts/test starts; its address comes from the
// environment (STOCKBOOK_TEST_PG_HOST, _PORT, _USER, optional _PASSWORD);
// each test gets a database of its own, dropped at the end. When it is not set
// the PostgreSQL cases are skipped, unless STOCKBOOK_REQUIRE_PG=1 (as
// scripts/test sets), which makes them fail instead.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/db/opener.h"

namespace sb::testing {

class EngineTest : public ::testing::TestWithParam<db::Engine> {
 protected:
  ~EngineTest() override;
  // A derived SetUp calls EngineTest::SetUp() first and returns when
  // IsSkipped() or HasFatalFailure(). Databases are removed in TearDown
  // (and, should a derived TearDown not call it, in the destructor).
  void SetUp() override;
  void TearDown() override;
  db::Engine engine() const { return GetParam(); }

  // Parameters of a new, empty database of the engine under test; dropped
  // (PostgreSQL) or deleted (SQLite) when the test ends.
  db::ConnectionParameters FreshDatabase();
  // The same for `engine` (the PostgreSQL cluster must be configured); a
  // database of the other engine does not become the last one.
  db::ConnectionParameters FreshDatabase(db::Engine engine);
  // A connection to a new, empty database.
  std::unique_ptr<db::Connection> OpenFresh();
  // A connection to a new database with the schema migrated in (defined
  // with the schema code, in migrated.cc, so db tests need no store).
  std::unique_ptr<db::Connection> OpenMigrated();
  // A second connection to the same database as the last Fresh/Open call.
  std::unique_ptr<db::Connection> OpenAgain();

  const db::ConnectionParameters& last() const { return last_; }
  // The test's own opener of the real engines: every connection of the test
  // (its libraries' included) queues at one write gate per SQLite file.
  db::EngineOpener& engines() { return engines_; }

 private:
  void RemoveDatabases();
  db::ConnectionParameters MakeDatabase(db::Engine engine);

  db::EngineOpener engines_;
  db::ConnectionParameters last_;
  std::vector<std::string> sqlite_dirs_;     // temporary folders to delete
  std::vector<std::string> postgres_dbs_;    // databases to drop
};

// Parameters of the PostgreSQL test cluster's maintenance database
// "postgres", from the environment; `ok` false when it is not configured.
struct PostgresAdmin {
  bool ok = false;
  db::ConnectionParameters params;
};
PostgresAdmin PostgresFromEnvironment();

std::string EngineParamName(const ::testing::TestParamInfo<db::Engine>& info);

}  // namespace sb::testing

#define SB_BOTH_ENGINES(Suite)                                                  \
  INSTANTIATE_TEST_SUITE_P(Engines, Suite,                                      \
                           ::testing::Values(::sb::db::Engine::kSqlite,         \
                                             ::sb::db::Engine::kPostgres),      \
                           ::sb::testing::EngineParamName)
