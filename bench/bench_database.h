// A database of a benchmark program: created empty and migrated, removed at
// the end. PostgreSQL uses STOCKBOOK_TEST_PG_HOST/_PORT/_USER/_PASSWORD and
// the maintenance database to create and drop it; SQLite files go to a
// temporary folder of their own.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "platform/db/connection.h"
#include "store/schema.h"

// An environment variable's value, "" when unset.
inline std::string BenchEnv(const char* n) {
  const char* v = std::getenv(n);
  return v ? v : "";
}

namespace sb {

// One database, open on conn() for filling it.
class BenchDatabase {
 public:
  // `keep`: leave it in place at the end and say where it is.
  BenchDatabase(db::Engine engine, const std::string& name, bool keep = false)
      : engine_(engine), keep_(keep) {
    if (engine == db::Engine::kPostgres) {
      admin_.server = BenchEnv("STOCKBOOK_TEST_PG_HOST") + ":" + BenchEnv("STOCKBOOK_TEST_PG_PORT");
      admin_.database = "postgres";
      admin_.login = BenchEnv("STOCKBOOK_TEST_PG_USER");
      admin_.password = BenchEnv("STOCKBOOK_TEST_PG_PASSWORD");
      params_ = admin_;
      params_.database = name;
      auto admin = db::Open(engine, admin_);
      admin->Execute("DROP DATABASE IF EXISTS " + name);
      admin->Execute("CREATE DATABASE " + name);
    } else {
      dir_ = std::filesystem::temp_directory_path() / ("sb_bench_" + name + "_" + std::to_string(getpid()));
      std::filesystem::create_directories(dir_);
      params_.database = (dir_ / (name + ".db")).string();
    }
    name_ = name;
    conn_ = db::Open(engine, params_);
    store::Migrate(*conn_);
  }
  ~BenchDatabase() {
    conn_.reset();
    if (keep_) {
      std::printf("  kept %s\n", params_.database.c_str());
      return;
    }
    if (engine_ == db::Engine::kPostgres) {
      try {
        db::Open(engine_, admin_)->Execute("DROP DATABASE IF EXISTS " + name_);
      } catch (...) {
      }
    } else {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }
  db::Connection& conn() { return *conn_; }
  const db::ConnectionParameters& params() const { return params_; }

  // Fills `rows` rows of a table in batches of generated rows.
  void Generate(long rows, const std::string& table, const std::string& columns,
                const std::string& values) {
    const long batch = 100000;
    for (long from = 1; from <= rows; from += batch) {
      long to = std::min(rows, from + batch - 1);
      conn_->Execute(db::Sql(
          "INSERT INTO " + table + " (" + columns + ") WITH RECURSIVE n(i) AS (SELECT CAST(? AS INTEGER) "
          "UNION ALL SELECT i + 1 FROM n WHERE i < CAST(? AS INTEGER)) SELECT " + values + " FROM n",
          {static_cast<long long>(from), static_cast<long long>(to)}));
    }
  }
  // Fresh statistics for the planner (and, on PostgreSQL, a visibility map
  // for index-only scans).
  void Analyze() {
    conn_->Execute(engine_ == db::Engine::kPostgres ? "VACUUM ANALYZE" : "ANALYZE");
  }

 private:
  db::Engine engine_;
  bool keep_;
  std::string name_;
  db::ConnectionParameters admin_, params_;
  std::filesystem::path dir_;
  std::unique_ptr<db::Connection> conn_;
};

}  // namespace sb
