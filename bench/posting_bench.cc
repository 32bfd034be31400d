// Posting under concurrency, on both engines: sessions saving new in-stock
// and out-stock documents at once on shared products, each save a whole
// host call (the session's kept connection taken up, document saved, the
// connection kept again).
//
//  postings/s   saves acknowledged per second of wall time, at 1, 4 and 20
//               sessions
//  save p99     the 99th-percentile time of one save at 1, 4 and 20 sessions
//  scaling      on PostgreSQL, postings/s at 4 sessions ÷ at 1 session:
//               operators working at once must not queue behind one lock
//
//   posting_bench [--engine sqlite|postgres|both] [--postings N] [--lines N]
//                 [--products N] [--keep]
//
// PostgreSQL uses STOCKBOOK_TEST_PG_HOST/_PORT/_USER/_PASSWORD and creates
// (and drops) its own database. SQLite files go to a temporary folder.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/bench_options.h"
#include "documents/document.h"
#include "platform/config/settings.h"
#include "platform/forms/scripted_ui.h"
#include "platform/text/datetime.h"
#include "platform/workbook/application.h"
#include "session/library.h"

namespace {

using namespace sb;
using bench::Clock;

constexpr const char* kAccount = "BENCH";

struct Sizes {
  long postings = 50;  // saves per session
  long lines = 3;      // lines per document
  long products = 20;  // products shared by all sessions
};

// A library session of the bench account on the bench database.
std::unique_ptr<bench::Session> NewSession(db::Engine engine, bench::Database& database) {
  auto s = std::make_unique<bench::Session>(engine, kAccount, database.opener());
  s->lib->ConnectionParameters = database.params();
  return s;
}

documents::Document NewDocument(std::mt19937& rng, const Sizes& sizes, bool in_stock) {
  documents::Document d;
  d.kind = in_stock ? documents::Kind::kInStock : documents::Kind::kOutStock;
  d.header.date = "2026-12-12";
  d.header.partner = in_stock ? "供应商" : "客户";
  d.header.warehouse = "总仓";
  d.header.handler = "经办人";
  d.header.type = in_stock ? "采购入库" : "销售出库";
  for (long i = 0; i < sizes.lines; ++i) {
    documents::Line l;
    l.product = "P" + std::to_string(rng() % sizes.products + 1);
    l.quantity = static_cast<double>(rng() % 9 + 1);
    l.price = l.discounted = 2.5;
    l.amount = l.quantity * l.price;
    d.header.payable += l.amount;
    d.lines.push_back(l);
  }
  return d;
}

struct Result {
  double per_second = 0;
  double p99_ms = 0;
  long failed = 0;
};

// `sessions` sessions each saving sizes.postings documents, started together.
Result Measure(db::Engine engine, bench::Database& database, long sessions, const Sizes& sizes) {
  std::vector<std::unique_ptr<bench::Session>> all;
  for (long i = 0; i < sessions; ++i) all.push_back(NewSession(engine, database));
  std::vector<std::vector<double>> times(sessions);
  std::atomic<long> failed{0};
  std::atomic<long> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (long i = 0; i < sessions; ++i) {
    threads.emplace_back([&, i] {
      bench::Session& s = *all[i];
      std::mt19937 rng(static_cast<unsigned>(i) * 7919 + 1);
      ++ready;
      while (!go) std::this_thread::yield();
      for (long k = 0; k < sizes.postings; ++k) {
        documents::Document d = NewDocument(rng, sizes, (k + i) % 2 == 0);
        const auto start = Clock::now();
        bool saved = false;
        s.lib->Entry([&] {
          saved = documents::Save(*s.lib, d, s.clock.Now()) == documents::SaveResult::kSaved;
        });
        times[i].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!saved) ++failed;
      }
    });
  }
  while (ready < sessions) std::this_thread::yield();
  const auto start = Clock::now();
  go = true;
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> every;
  for (const auto& t : times) every.insert(every.end(), t.begin(), t.end());
  std::sort(every.begin(), every.end());
  Result r;
  r.per_second = static_cast<double>(every.size()) / seconds;
  r.p99_ms = every[std::min(every.size() - 1, every.size() * 99 / 100)];
  r.failed = failed;
  for (const auto& s : all)
    for (const std::string& p : s->ui.Prompts()) std::fprintf(stderr, "  said: %s\n", p.c_str());
  return r;
}

void AtLeast(const std::string& what, double value, double target) {
  std::printf("  %-36s %7.1f   target >= %g  %s\n", what.c_str(), value, target,
              value >= target ? "ok" : "MISSED");
}
void AtMost(const std::string& what, double value, double target) {
  std::printf("  %-36s %7.2f   target <= %g  %s\n", what.c_str(), value, target,
              value <= target ? "ok" : "MISSED");
}

// Postings per second at 4 sessions ÷ at 1 session on PostgreSQL.
void Scaling(double one, double four) {
  const double ratio = four / one;
  std::printf("  %-36s %7.2f   target >= 1.5  %s\n", "pg postings/s 4 sessions / 1", ratio,
              ratio >= 1.5 ? "ok" : "MISSED");
}

int Bench(db::Engine engine, const Sizes& sizes, bool keep) {
  const char* name = db::EngineName(engine);
  std::printf("%s: %ld postings per session, %ld lines each, %ld shared products\n", name,
              sizes.postings, sizes.lines, sizes.products);
  bench::Database database(engine, std::string("sb_posting_bench_") + name, keep);
  for (long p = 1; p <= sizes.products; ++p)
    database.conn().Execute(db::Sql(
        "INSERT INTO 商品信息 (商品编号, 商品名称, 单位, 预设进价, 授权码) VALUES (?, ?, '个', 2, ?)",
        {"P" + std::to_string(p), "商品" + std::to_string(p), kAccount}));
  double one = 0, four = 0;
  long failed = 0;
  for (long sessions : {1L, 4L, 20L}) {
    const Result r = Measure(engine, database, sessions, sizes);
    const std::string at = std::string(name) + " " + std::to_string(sessions) +
                           (sessions == 1 ? " session" : " sessions");
    AtLeast(at + " postings/s", r.per_second, engine == db::Engine::kSqlite ? 50 : 30);
    AtMost(at + " save p99 ms", r.p99_ms, sessions == 20 ? 1000 : 250);
    if (sessions == 1) one = r.per_second;
    if (sessions == 4) four = r.per_second;
    failed += r.failed;
  }
  if (engine == db::Engine::kPostgres) Scaling(one, four);
  AtMost(std::string(name) + " saves failed", static_cast<double>(failed), 0);
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Sizes sizes;
  std::string engine = "both";
  bool keep = false;
  BenchOptions o("posting_bench",
                 "Postings per second and the 99th-percentile save time at 1, 4 and 20 sessions.");
  o.Text("engine", &engine, {"sqlite", "postgres", "both"}, "engines to measure");
  o.Number("postings", &sizes.postings, 1, 100000, "saves per session");
  o.Number("lines", &sizes.lines, 1, 1000, "lines per document");
  o.Number("products", &sizes.products, 1, 100000, "products shared by the sessions");
  o.Flag("keep", &keep, "leave the databases for a look");
  if (int status = o.Parse(argc, argv); status >= 0) return status;
  int status = 0;
  try {
    if (engine != "postgres") status |= Bench(db::Engine::kSqlite, sizes, keep);
    if (engine != "sqlite") {
      if (bench::Env("STOCKBOOK_TEST_PG_HOST").empty()) {
        std::printf("postgres: skipped (STOCKBOOK_TEST_PG_HOST is not set)\n");
      } else {
        status |= Bench(db::Engine::kPostgres, sizes, keep);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "posting_bench: %s\n", e.what());
    return 1;
  }
  return status;
}
