// What saving a stock document costs, on both engines:
//
//  save         saving a new out-stock document of N lines (number drawn,
//               cost looked up, every line inserted, balances kept by the
//               triggers, one transaction) ÷ a bare single-row commit on
//               the same engine
//
//  picker       the product picker opening on its last category (500
//               products: tree, count, first page) and turning to the next
//               page, with 100 000 products ÷ with 1 000
//
//   document_bench [--lines N] [--products N] [--repeat K]
//                  [--picker-many N] [--picker-few N]
//                  [--engine sqlite|postgres|both] [--keep]
//
// PostgreSQL uses STOCKBOOK_TEST_PG_HOST/_PORT/_USER/_PASSWORD and creates
// (and drops) its own databases. SQLite files go to a temporary folder.
//
// The save ratio depends on the server's durability settings. The test
// cluster (scripts/pg.sh) runs with fsync and synchronous_commit off, so a
// bare commit is a round trip or two and the save's round trips weigh fully;
// on a durable server, as users run it, both pay one flush of the log and
// the ratio comes nearer 1. The bench measures whatever server it is given.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/bench_options.h"
#include "documents/document.h"
#include "documents/product_picker.h"
#include "platform/config/settings.h"
#include "platform/forms/scripted_ui.h"
#include "platform/text/datetime.h"
#include "session/library.h"

namespace {

using namespace sb;
using namespace bench;

constexpr const char* kAccount = "BENCH";

struct Options {
  bool keep = false;
  long lines = 20;
  long products = 1000;
  long repeat = 50;
  long picker_many = 100000;
  long picker_few = 1000;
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

void Picker(db::Engine engine, const Options& o);

void Bench(db::Engine engine, const Options& o) {
  std::printf("\n== %s, %ld-line documents, %ld products ==\n", db::EngineName(engine), o.lines,
              o.products);
  Database d(engine, "sb_document_bench", o.keep);
  d.Generate(o.products, "商品信息", "商品编号, 商品名称, 预设进价, 预设售价, 授权码",
             "'P' || i, '商品' || i, 2, 3, '" + std::string(kAccount) + "'");
  // Stock in the warehouse for every product, so costs come from averages.
  d.Generate(o.products, "采购明细",
             "单据编号, 单据日期, 仓库, 商品编号, 数量, 单价, 金额, 单据状态, 类型, 授权码",
             std::string(engine == db::Engine::kPostgres ? "'CG0', CAST('2026-01-01' AS DATE)"
                                                         : "'CG0', '2026-01-01'") +
                 ", '总仓', 'P' || i, 1000, 2, 2000, '已审核', '商品入库', '" + kAccount + "'");
  d.Analyze();

  Session s(engine, kAccount, d.opener());
  s.lib->ConnectionParameters = d.params();
  s.lib->EnsureConnection();
  db::Connection& bare = d.conn();
  if (engine == db::Engine::kPostgres) {
    // Say which kind of server the ratio was taken on (see the top of the file).
    db::Recordset r = bare.Read(db::Sql(
        "SELECT current_setting('fsync') || ', synchronous_commit ' || "
        "current_setting('synchronous_commit')"));
    std::printf("    server flushes commits: fsync %s\n", r.Field(0).ToText().c_str());
  }
  std::vector<double> saves, commits;
  const documents::Document doc = OutStock(o.lines, o.products);
  // The two measurements take turns, so that other work on the machine
  // weighs on both.
  for (long i = 0; i < o.repeat; ++i) {
    documents::Document copy = doc;
    auto t = Clock::now();
    if (documents::Save(*s.lib, copy, s.clock.Now()) != documents::SaveResult::kSaved) {
      for (const std::string& p : s.ui.Prompts()) std::printf("  message: %s\n", p.c_str());
      throw std::runtime_error("the save was refused or failed");
    }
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

  Picker(engine, o);
}

// Products of the picker bench: 500 to a category, entered category by
// category (so one category's products lie together, as when a shop enters
// its goods shelf by shelf), the categories in the category table.
constexpr long kPerCategory = 500;

struct PickerDatabase {
  PickerDatabase(db::Engine engine, long products, bool keep)
      : d(engine, "sb_document_bench_picker_" + std::to_string(products), keep) {
    const std::string categories = std::to_string(std::max(1L, products / kPerCategory));
    d.Generate(products, "商品信息", "商品编号, 商品名称, 商品类别, 预设进价, 预设售价, 禁用, 授权码",
               "'P' || i, '商品' || i, '类' || ((i - 1) / " + std::to_string(kPerCategory) + "), 2, 3, 'False', '" +
                   kAccount + "'");
    d.Generate(std::stol(categories), "商品类别", "上节点关键字, 关键字, 商品类别, 级数, 授权码",
               "'所有类别', '所有类别\\类' || (i - 1), '类' || (i - 1), 1, '" + std::string(kAccount) + "'");
    d.Analyze();
    s = std::make_unique<Session>(engine, kAccount, d.opener());
    s->lib->ConnectionParameters = d.params();
  }
  // One opening of the picker and a turn to the next page.
  double Run() {
    documents::B_商品信息搜索& picker = s->lib->Shared<documents::B_商品信息搜索>();
    auto t = Clock::now();
    picker.Me().SetCaption("商品信息搜索(商品入库)");
    picker.XS(documents::kInStockText);
    picker.商品信息({});
    picker.分页("下一页");
    const double ms = Ms(t);
    if (picker.Me().ListView("ListView2").ListItems().Count() == 0)
      throw std::runtime_error("the picker listed nothing");
    picker.Unload();
    return ms;
  }
  Database d;
  std::unique_ptr<Session> s;
};

void Picker(db::Engine engine, const Options& o) {
  PickerDatabase many(engine, o.picker_many, o.keep), few(engine, o.picker_few, o.keep);
  std::vector<double> many_runs, few_runs;
  for (long i = 0; i < o.repeat; ++i) {
    many_runs.push_back(many.Run());
    few_runs.push_back(few.Run());
  }
  const double m = Median(many_runs), f = Median(few_runs);
  std::printf("    %-34s %9.3f ms\n", ("picker at " + std::to_string(o.picker_many) + " products").c_str(), m);
  std::printf("    %-34s %9.3f ms\n", ("picker at " + std::to_string(o.picker_few) + " products").c_str(), f);
  Ratio("picker page many ÷ few products", m, f, 2);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Options o;
  std::string engines = "both";
  BenchOptions options("document_bench", "What saving a stock document and the product picker cost, on both engines.");
  options.Number("lines", &o.lines, 1, static_cast<long>(documents::kMaxLines), "lines of the saved document");
  options.Number("products", &o.products, 1, 10000000, "products in the database");
  options.Number("repeat", &o.repeat, 1, 100000, "runs of each measurement (the median counts)");
  options.Number("picker-many", &o.picker_many, 1, 10000000, "products of the picker's large database");
  options.Number("picker-few", &o.picker_few, 1, 10000000, "products of the picker's small database");
  options.Text("engine", &engines, {"sqlite", "postgres", "both"}, "database engines");
  options.Flag("keep", &o.keep, "leave the databases for a look");
  if (int status = options.Parse(argc, argv); status >= 0) return status;
  return OnEngines("document_bench", engines, [&](db::Engine e) { Bench(e, o); });
}
