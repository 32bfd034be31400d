// What the list benchmarks share: a migrated database of either engine that
// is removed at the end, filled with generated rows; a library session on
// the default host workbook; runs of a sheet's 查询 whose median counts;
// the peak resident set; and the printed lines, "name  value  target <= T
// ok|MISSED".
//
// PostgreSQL uses STOCKBOOK_TEST_PG_HOST/_PORT/_USER/_PASSWORD and creates
// (and drops) its own databases. SQLite files go to a temporary folder.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/config/settings.h"
#include "platform/db/opener.h"
#include "platform/forms/scripted_ui.h"
#include "platform/text/datetime.h"
#include "platform/workbook/application.h"
#include "platform/workbook/layout.h"
#include "session/library.h"
#include "sheets/list_sheet.h"
#include "store/schema.h"
#include "store/stock_balance.h"

namespace bench {

using namespace sb;
using Clock = std::chrono::steady_clock;

inline std::string Env(const char* n) {
  const char* v = std::getenv(n);
  return v ? v : "";
}

inline double Ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// A figure of /proc/self/status in kB ("VmRSS:", "VmHWM:").
inline long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return 0;
}

// Resets the peak resident set to the current one (Linux clear_refs).
inline void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One database of a benchmark: created empty and migrated, removed at the
// end unless `keep`.
class Database {
 public:
  Database(db::Engine engine, const std::string& name, bool keep) : engine_(engine), keep_(keep) {
    if (engine == db::Engine::kPostgres) {
      admin_.server = Env("STOCKBOOK_TEST_PG_HOST") + ":" + Env("STOCKBOOK_TEST_PG_PORT");
      admin_.database = "postgres";
      admin_.login = Env("STOCKBOOK_TEST_PG_USER");
      admin_.password = Env("STOCKBOOK_TEST_PG_PASSWORD");
      params_ = admin_;
      params_.database = name;
      auto admin = opener_.Open(engine, admin_);
      admin->Execute("DROP DATABASE IF EXISTS " + name);
      admin->Execute("CREATE DATABASE " + name);
    } else {
      dir_ = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()));
      std::filesystem::create_directories(dir_);
      params_.database = (dir_ / (name + ".db")).string();
    }
    name_ = name;
    conn_ = opener_.Open(engine, params_);
    store::Migrate(*conn_);
  }
  ~Database() {
    conn_.reset();
    if (keep_) {
      std::printf("  kept %s\n", params_.database.c_str());
      return;
    }
    if (engine_ == db::Engine::kPostgres) {
      try {
        opener_.Open(engine_, admin_)->Execute("DROP DATABASE IF EXISTS " + name_);
      } catch (...) {
      }
    } else {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  db::Connection& conn() { return *conn_; }
  const db::ConnectionParameters& params() const { return params_; }
  // Opens the connections of the sessions on this database: its SQLite
  // writers queue at one gate.
  db::Opener& opener() { return opener_; }

  // Fills `rows` rows of a table in batches of generated rows; `values`
  // names the row number i.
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
  // Runs `fill`, which writes document lines, with the triggers that keep
  // the stock balance and the monthly sums off (loading is far faster
  // without them), then builds both from the lines at once.
  void FillLines(const std::function<void()>& fill) {
    const char* const tables[] = {"采购明细", "销售明细"};
    const db::Dialect& d = conn_->dialect();
    const store::Ledger ledgers[] = {store::StockLedger(), store::MonthLedger(d)};
    const bool pg = engine_ == db::Engine::kPostgres;
    if (pg) {
      for (const char* t : tables) conn_->Execute(std::string("ALTER TABLE ") + t + " DISABLE TRIGGER USER");
    } else {
      for (const store::Ledger& l : ledgers)
        for (const char* t : tables)
          for (const char* e : {"增", "删", "改", "改入", "改出"})
            conn_->Execute(std::string("DROP TRIGGER IF EXISTS tr_") + t + "_" + l.table + "_" + e);
    }
    fill();
    for (const store::Ledger& l : ledgers) {
      conn_->Execute("DELETE FROM " + l.table);
      conn_->Execute(store::LedgerRebuild(l, d));
      if (!pg)
        for (const std::string& s : store::LedgerTriggers(l, d)) conn_->Execute(s);
    }
    if (pg)
      for (const char* t : tables) conn_->Execute(std::string("ALTER TABLE ") + t + " ENABLE TRIGGER USER");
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
  db::EngineOpener opener_;
  db::ConnectionParameters admin_, params_;
  std::filesystem::path dir_;
  std::unique_ptr<db::Connection> conn_;
};

// A library logged in as "admin" of `account`, on the default host workbook,
// opening its connections through `opener`.
struct Session {
  Session(db::Engine engine, const std::string& account, db::Opener& opener) {
    app.SetVersion("bench");
    workbook::LoadWorkbookFile(app, SB_SOURCE_DIR "/host/workbook.json", "8");
    session::LibraryEnv env;
    env.ui = &ui;
    env.app = &app;
    env.clock = &clock;
    env.opener = &opener;
    env.settings = config::DefaultSettings();
    env.settings.database.engine = db::EngineName(engine);
    lib = std::make_unique<session::Library>(std::move(env));
    lib->AccountCode = account;
    lib->UserName = "admin";
  }
  forms::ScriptedUi ui;
  workbook::Application app;
  text::SystemClock clock;
  std::unique_ptr<session::Library> lib;
};

struct Run {
  double total = 0;
  sheets::ListSheet::Timings parts;
};

// Runs of one measurement; the median run counts. Two measurements that
// are compared take turns, so that other work on the machine weighs on both.
struct Series {
  std::vector<Run> runs;
  Run Median() const {
    std::vector<Run> r = runs;
    std::sort(r.begin(), r.end(), [](const Run& a, const Run& b) { return a.total < b.total; });
    return r[r.size() / 2];
  }
};

// One 查询 on `sheet` at page `page`.
inline void Query(Series& into, sheets::ListSheet& sheet, const std::string& page,
                  const db::Condition& cond) {
  sheet.Sheet().Controls("当前页").SetDefaultValue(page);
  auto t = Clock::now();
  sheet.查询(cond);
  into.runs.push_back({Ms(t), sheet.LastTimings()});
}

inline void Print(const char* what, const Run& r) {
  std::printf("    %-34s %9.2f ms  (count %.2f, page %.2f, sheet %.2f)\n", what, r.total,
              r.parts.count, r.parts.page, r.parts.sheet);
}

// Runs `bench` on SQLite and PostgreSQL as `engines` says ("sqlite",
// "postgres" or "both"; PostgreSQL only when configured); an error ends the
// program's run with status 1.
inline int OnEngines(const char* program, const std::string& engines,
                     const std::function<void(db::Engine)>& bench) {
  try {
    if (engines != "postgres") bench(db::Engine::kSqlite);
    if (engines != "sqlite") {
      if (Env("STOCKBOOK_TEST_PG_HOST").empty())
        std::printf("\n(postgres skipped: STOCKBOOK_TEST_PG_HOST is not set)\n");
      else
        bench(db::Engine::kPostgres);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
    return 1;
  }
  return 0;
}

inline void Ratio(const char* what, double num, double den, double target) {
  double r = num / den;
  std::printf("  %-36s %7.3f   target <= %g  %s\n", what, r, target, r <= target ? "ok" : "MISSED");
}

}  // namespace bench
