/*
 * Gives each database test its own throwaway database on SQLite or PostgreSQL and removes those
 * databases afterwards. MakeDatabase creates a database, records it in sqlite_dirs_ or
 * postgres_dbs_ for cleanup, and stores its parameters in last_ for OpenAgain. FreshDatabase and
 * OpenFresh both go through MakeDatabase. RemoveDatabases runs in TearDown and again in the
 * destructor; because it clears both lists, the second call finds nothing left to do. PostgreSQL
 * settings are read from the environment on every call, and when they are absent SetUp skips the
 * PostgreSQL cases, or fails them when they are required.
 */
#include "tests/support/db/engines.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

namespace sb::testing {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool PostgresRequired() { return Env("STOCKBOOK_REQUIRE_PG") == "1"; }

// Shared by all tests in the process and atomic, so concurrent calls still get distinct numbers.
// Together with the process id it keeps the database names of concurrent test processes apart.
std::atomic<int> g_counter{0};

}  // namespace

PostgresAdmin PostgresFromEnvironment() {
  PostgresAdmin a;
  std::string host = Env("STOCKBOOK_TEST_PG_HOST");
  if (host.empty()) return a;
  std::string port = Env("STOCKBOOK_TEST_PG_PORT");
  a.ok = true;
  // The port is appended as host:port only when it is set.
  a.params.server = port.empty() ? host : host + ":" + port;
  a.params.database = "postgres";
  a.params.login = Env("STOCKBOOK_TEST_PG_USER");
  a.params.password = Env("STOCKBOOK_TEST_PG_PASSWORD");
  return a;
}

EngineTest::~EngineTest() { RemoveDatabases(); }

void EngineTest::SetUp() {
  // SQLite needs no setup. PostgreSQL runs only when the host variable is set.
  if (engine() != db::Engine::kPostgres || PostgresFromEnvironment().ok) return;
  if (PostgresRequired())
    GTEST_FAIL() << "STOCKBOOK_REQUIRE_PG=1 but STOCKBOOK_TEST_PG_HOST is not set";
  GTEST_SKIP() << "PostgreSQL test cluster not configured (STOCKBOOK_TEST_PG_HOST)";
}

void EngineTest::TearDown() { RemoveDatabases(); }

// Never throws: a folder removal reports failure through ec, and a failed drop is only printed.
// This matters because the function also runs from the destructor, where an escaping exception
// terminates the program.
void EngineTest::RemoveDatabases() {
  for (const auto& dir : sqlite_dirs_) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  sqlite_dirs_.clear();
  if (postgres_dbs_.empty()) return;
  try {
    auto admin = engines_.Open(db::Engine::kPostgres, PostgresFromEnvironment().params);
    for (const auto& name : postgres_dbs_)
      admin->Execute("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "could not drop test databases: %s\n", e.what());
  }
  postgres_dbs_.clear();
}

db::ConnectionParameters EngineTest::FreshDatabase() { return MakeDatabase(engine()); }

db::ConnectionParameters EngineTest::FreshDatabase(db::Engine engine) {
  if (engine == this->engine()) return MakeDatabase(engine);
  const db::ConnectionParameters last = last_;
  db::ConnectionParameters made = MakeDatabase(engine);
  last_ = last;  // OpenAgain stays with the engine under test
  return made;
}

db::ConnectionParameters EngineTest::MakeDatabase(db::Engine engine) {
  const int n = ++g_counter;
  if (engine == db::Engine::kSqlite) {
    // mkdtemp replaces XXXXXX in tmpl's own buffer with a unique suffix and creates the folder.
    std::string tmpl = (std::filesystem::temp_directory_path() / "sbt_XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    sqlite_dirs_.push_back(tmpl);
    last_ = db::ConnectionParameters{};
    last_.database = tmpl + "/stock" + std::to_string(n) + ".db";
    return last_;
  }
  PostgresAdmin admin = PostgresFromEnvironment();
  if (!admin.ok) throw std::runtime_error("PostgreSQL test cluster not configured");
  // The name is made here from numbers only, so it may stand in the text.
  std::string name = "sbt_" + std::to_string(getpid()) + "_" + std::to_string(n);
  auto conn = engines_.Open(db::Engine::kPostgres, admin.params);
  // Drops any leftover database with this name first. Using template0 lets UTF8 be chosen whatever
  // encoding template1 has.
  conn->Execute("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
  conn->Execute("CREATE DATABASE " + name + " TEMPLATE template0 ENCODING 'UTF8'");
  postgres_dbs_.push_back(name);
  last_ = admin.params;
  last_.database = name;
  return last_;
}

std::unique_ptr<db::Connection> EngineTest::OpenFresh() {
  return engines_.Open(engine(), FreshDatabase());
}

std::unique_ptr<db::Connection> EngineTest::OpenAgain() { return engines_.Open(engine(), last_); }

std::string EngineParamName(const ::testing::TestParamInfo<db::Engine>& info) {
  return db::EngineName(info.param);
}

}  // namespace sb::testing
