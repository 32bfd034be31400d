// What the benchmark programs share: the environment of the PostgreSQL test
// cluster, timing, the printed ratio lines ("name  value  target <= T
// ok|MISSED") and a migrated database of either engine that goes away at
// the end.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "store/schema.h"

namespace sb::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline std::string Env(const char* n) {
  const char* v = std::getenv(n);
  return v ? v : "";
}

inline double Ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

inline void Ratio(const char* what, double num, double den, double target) {
  double r = num / den;
  std::printf("  %-36s %7.2f   target <= %.1f  %s\n", what, r, target, r <= target ? "ok" : "MISSED");
}

// One database of the bench: created empty and migrated, removed at the end.
class Database {
 public:
  // --keep: leave the databases for a look.
  static inline bool keep = false;

  Database(db::Engine engine, const std::string& name) : engine_(engine) {
    if (engine == db::Engine::kPostgres) {
      admin_.server = Env("STOCKBOOK_TEST_PG_HOST") + ":" + Env("STOCKBOOK_TEST_PG_PORT");
      admin_.database = "postgres";
      admin_.login = Env("STOCKBOOK_TEST_PG_USER");
      admin_.password = Env("STOCKBOOK_TEST_PG_PASSWORD");
      params_ = admin_;
      params_.database = name;
      auto admin = db::Open(engine, admin_);
      admin->Execute("DROP DATABASE IF EXISTS " + name);
      admin->Execute("CREATE DATABASE " + name);
    } else {
      dir_ = fs::temp_directory_path() / ("sb_bench_" + std::to_string(getpid()));
      fs::create_directories(dir_);
      params_.database = (dir_ / (name + ".db")).string();
    }
    name_ = name;
    conn_ = db::Open(engine, params_);
    store::Migrate(*conn_);
  }
  ~Database() {
    conn_.reset();
    if (keep) {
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
      fs::remove_all(dir_, ignored);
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
  std::string name_;
  db::ConnectionParameters admin_, params_;
  fs::path dir_;
  std::unique_ptr<db::Connection> conn_;
};

}  // namespace sb::bench
