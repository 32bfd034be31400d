// What saving a stock document costs, on both engines:
//
//  save         saving a new out-stock document of N lines (number drawn,
//               cost looked up, every line inserted, balances kept by the
//               triggers, one transaction) ÷ a bare single-row commit on
//               the same engine
//
//   document_bench [--lines N] [--products N] [--repeat K]
//                  [--engine sqlite|postgres|both] [--keep]
//
// PostgreSQL uses STOCKBOOK_TEST_PG_HOST/_PORT/_USER/_PASSWORD and creates
// (and drops) its own databases. SQLite files go to a temporary folder.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_database.h"
#include "bench/bench_options.h"
#include "documents/document.h"
#include "platform/config/settings.h"
#include "platform/forms/scripted_ui.h"
#include "platform/text/datetime.h"
#include "platform/workbook/application.h"
#include "platform/workbook/workbook.h"
#include "session/library.h"

namespace {

using namespace sb;
using namespace sb::bench;

constexpr const char* kAccount = "BENCH";

struct Options {
  long lines = 20;
  long products = 1000;
  long repeat = 50;
};

// A logged-in session of the library on the bench database.
struct Session {
  Session(db::Engine engine, const db::ConnectionParameters& params) {
    app.Workbooks().Add();
    session::LibraryEnv env;
    env.ui = &ui;
    env.app = &app;
    env.clock = &clock;
    env.settings = config::DefaultSettings();
    env.settings.database.engine = db::EngineName(engine);
    lib = std::make_unique<session::Library>(std::move(env));
    lib->ConnectionParameters = params;
    lib->AccountCode = kAccount;
    lib->UserName = "admin";
  }
  forms::ScriptedUi ui;
  workbook::Application app;
  text::SystemClock clock;
  std::unique_ptr<session::Library> lib;
};

documents::Document OutStock(long lines, long products) {
  documents::Document d;
  d.kind = documents::Kind::kOutStock;
  d.header.date = "2026-12-12";
  d.header.partner = "客户";
  d.header.warehouse = "总仓";
  d.header.handler = "经办人";
  d.header.type = "销售出库";
  for (long i = 0; i < lines; ++i) {
    documents::Line l;
    l.product = "P" + std::to_string(i * 7 % products + 1);
    l.quantity = 1 + i % 3;
    l.price = 2.5;
    l.discounted = 2.5;
    l.amount = l.quantity * 2.5;
    d.lines.push_back(l);
  }
  return d;
}

void Bench(db::Engine engine, const Options& o) {
  std::printf("\n== %s, %ld-line documents, %ld products ==\n", db::EngineName(engine), o.lines,
              o.products);
  Database d(engine, "sb_document_bench");
  d.Generate(o.products, "商品信息", "商品编号, 商品名称, 预设进价, 预设售价, 授权码",
             "'P' || i, '商品' || i, 2, 3, '" + std::string(kAccount) + "'");
  // Stock in the warehouse for every product, so costs come from averages.
  d.Generate(o.products, "采购明细",
             "单据编号, 单据日期, 仓库, 商品编号, 数量, 单价, 金额, 单据状态, 类型, 授权码",
             std::string(engine == db::Engine::kPostgres ? "'CG0', CAST('2026-01-01' AS DATE)"
                                                         : "'CG0', '2026-01-01'") +
                 ", '总仓', 'P' || i, 1000, 2, 2000, '已审核', '商品入库', '" + kAccount + "'");
  d.Analyze();

  Session s(engine, d.params());
  s.lib->EnsureConnection();
  db::Connection& bare = d.conn();
  std::vector<double> saves, commits;
  const documents::Document doc = OutStock(o.lines, o.products);
  // The two measurements take turns, so that other work on the machine
  // weighs on both.
  for (long i = 0; i < o.repeat; ++i) {
    documents::Document copy = doc;
    auto t = Clock::now();
    if (documents::Save(*s.lib, copy, s.clock.Now()) != documents::SaveResult::kSaved)
      throw std::runtime_error("the save was refused or failed");
    saves.push_back(Ms(t));
    t = Clock::now();
    bare.InTransaction([&] {
      bare.Execute(db::Sql("INSERT INTO 销售明细 (单据编号, 仓库, 商品编号, 数量, 金额, 授权码)"
                           " VALUES ('BARE', '总仓', 'P1', 0, 0, ?)",
                           {kAccount}));
    });
    commits.push_back(Ms(t));
  }
  for (const std::string& p : s.ui.Prompts()) std::printf("  message: %s\n", p.c_str());
  const double save = Median(saves), commit = Median(commits);
  std::printf("    %-34s %9.3f ms\n", "save of a new document", save);
  std::printf("    %-34s %9.3f ms\n", "bare single-row commit", commit);
  Ratio("save ÷ bare commit", save, commit, 3);

  // The product picker's measurement goes here (its page at many products
  // against a page at few, on the same engine).
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Options o;
  std::string engines = "both";
  BenchOptions options("document_bench", "What saving a stock document costs, on both engines.");
  options.Number("lines", &o.lines, 1, static_cast<long>(documents::kMaxLines), "lines of the saved document");
  options.Number("products", &o.products, 1, 10000000, "products in the database");
  options.Number("repeat", &o.repeat, 1, 100000, "runs of each measurement (the median counts)");
  options.Text("engine", &engines, {"sqlite", "postgres", "both"}, "database engines");
  options.Flag("keep", &Database::keep, "leave the databases for a look");
  if (int status = options.Parse(argc, argv); status >= 0) return status;
  try {
    if (engines != "postgres") Bench(db::Engine::kSqlite, o);
    if (engines != "sqlite") {
      if (Env("STOCKBOOK_TEST_PG_HOST").empty())
        std::printf("\n(postgres skipped: STOCKBOOK_TEST_PG_HOST is not set)\n");
      else
        Bench(db::Engine::kPostgres, o);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "document_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
