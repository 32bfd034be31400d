// What the product list sheet (SH_7) costs as the product table grows, on
// both engines: page 1 of the list with pictures (查询 end to end: count,
// page, sheet, the picture shapes and their links) at N products ÷ at
// 1 000 products.
//
//   product_bench [--products N] [--engine sqlite|postgres|both] [--repeat K]
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/bench_options.h"
#include "masterdata/master_sheets.h"
#include "platform/workbook/worksheet.h"
#include "sheets/sheet_classes.h"

namespace {

using namespace bench;

// The account each generated product row is stamped with in 授权码, and the account the session opens
// with.
constexpr const char* kAccount = "BENCH";
// Size of the baseline table; --products cannot go below it, so the large table is never smaller
// than the baseline.
constexpr long kSmall = 1000;

// Fills 商品信息 with `rows` generated products, each column derived from the row number i. For
// example, row 7 gets 商品编号 P10000007 and category 类别7. It then analyzes the table so the planner
// has statistics before any timed query.
void AddProducts(Database& d, long rows) {
  d.Generate(rows, "商品信息",
             "商品编号, 商品名称, 商品类别, 拼音码, 禁用, 单位, 规格型号, 颜色, 商品条码, 最低库存, "
             "最高库存, 预设进价, 预设售价, 生产厂家, 授权码",
             "'P' || (10000000 + i), '商品' || i, '类别' || (i % 40), 'SP', 'False', '个', "
             "'规格' || (i % 30), '颜色' || (i % 12), '69' || (100000000 + i), 1, 100, 2.5, 3.5, "
             "'厂家' || (i % 50), '" + std::string(kAccount) + "'");
  // Runs after the load, so no measured query plans against a table without statistics.
  d.Analyze();
}

void Bench(db::Engine engine, long products, int repeat) {
  std::printf("\n== %s, %ld products ==\n", db::EngineName(engine), products);
  const std::string tag = std::string("sb_product_bench_") + db::EngineName(engine);
  auto t = Clock::now();
  // Each table lives in its own database, built before the session exists. Both databases are
  // created with keep set to false.
  Database big(engine, tag + "_big", false);
  AddProducts(big, products);
  Database small(engine, tag + "_small", false);
  AddProducts(small, kSmall);
  std::printf("  generated in %.1f s\n", Ms(t) / 1000);

  // The session opens with the large database, but each query below picks its table through
  // ConnectionParameters.
  Session s(engine, kAccount, big.opener());
  auto& sheet = s.lib->Shared<sheets::SH_7>();
  sheet.CSH();
  // Set once before the loop, so every query on both tables runs with the same control state.
  sheet.Sheet().Controls("CheckBox1").SetValue(true);
  Series at_big, at_small;
  for (int i = 0; i < repeat; ++i) {
    // The two tables take turns within each repeat, so both sides see the same machine conditions.
    s.lib->ConnectionParameters = big.params();
    Query(at_big, sheet, "1", {});
    s.lib->ConnectionParameters = small.params();
    Query(at_small, sheet, "1", {});
  }
  // The last query ran on the small table, so this counts the pictures on its page 1.
  int pictures = 0;
  for (const auto& shape : sheet.Sheet().AllShapes())
    if (shape->Name().find("商品图片") != std::string::npos) ++pictures;
  std::printf("  product page with pictures (%d pictures on the page)\n", pictures);
  const Run big_run = at_big.Median(), small_run = at_small.Median();
  Print((std::to_string(products) + " products").c_str(), big_run);
  Print((std::to_string(kSmall) + " products").c_str(), small_run);
  // Compares the large-table median with the small-table median, against a limit of 2.
  Ratio("product page with pictures", big_run.total, small_run.total, 2);
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering makes each result line show up when it is printed, even when output goes to a
  // pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  long products = 100000;
  long repeat = 7;
  std::string engines = "both";
  BenchOptions options("product_bench",
                       "The product list page with pictures as the product table grows.");
  options.Number("products", &products, kSmall, 100000000, "products of the large table");
  options.Text("engine", &engines, {"sqlite", "postgres", "both"}, "database engines");
  options.Number("repeat", &repeat, 1, 1000, "runs of each measurement (the median counts)");
  // A negative status means go on; zero or more is the exit code for help or a bad option.
  if (int status = options.Parse(argc, argv); status >= 0) return status;
  // Registered before OnEngines runs Bench, which takes SH_7 from the session library.
  masterdata::RegisterMasterDataSheets();
  return OnEngines("product_bench", engines,
                   [&](db::Engine engine) { Bench(engine, products, static_cast<int>(repeat)); });
}
