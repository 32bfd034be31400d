// What the product list sheet (SH_7) costs as the product table grows, on
// both engines: page 1 of the list with pictures (查询 end to end: count,
// page, sheet, the picture shapes and their links) at N products ÷ at
// 1 000 products.
//
//   product_bench [--products N] [--engine sqlite|postgres|both] [--repeat K]
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_db.h"
#include "bench/bench_options.h"
#include "masterdata/master_sheets.h"
#include "platform/workbook/worksheet.h"
#include "sheets/sheet_classes.h"

namespace {

using namespace sb;
using namespace sb::bench;

constexpr const char* kAccount = "BENCH";
constexpr long kSmall = 1000;

void AddProducts(Database& d, long rows) {
  d.Generate(rows, "商品信息",
             "商品编号, 商品名称, 商品类别, 拼音码, 禁用, 单位, 规格型号, 颜色, 商品条码, 最低库存, "
             "最高库存, 预设进价, 预设售价, 生产厂家, 授权码",
             "'P' || (10000000 + i), '商品' || i, '类别' || (i % 40), 'SP', 'False', '个', "
             "'规格' || (i % 30), '颜色' || (i % 12), '69' || (100000000 + i), 1, 100, 2.5, 3.5, "
             "'厂家' || (i % 50), '" + std::string(kAccount) + "'");
  d.Analyze();
}

void Bench(db::Engine engine, long products, int repeat) {
  std::printf("\n== %s, %ld products ==\n", db::EngineName(engine), products);
  const std::string tag = std::string("sb_product_bench_") + db::EngineName(engine);
  auto t = Clock::now();
  Database big(engine, tag + "_big");
  AddProducts(big, products);
  Database small(engine, tag + "_small");
  AddProducts(small, kSmall);
  std::printf("  generated in %.1f s\n", Ms(t) / 1000);

  Session s(engine, kAccount);
  auto& sheet = s.lib->Shared<sheets::SH_7>();
  sheet.CSH();
  sheet.Sheet().Controls("CheckBox1").SetValue(true);
  std::vector<double> big_runs, small_runs;
  auto run = [&](Database& d, std::vector<double>& into) {
    s.lib->ConnectionParameters = d.params();
    sheet.Sheet().Controls("当前页").SetDefaultValue("1");
    auto u = Clock::now();
    sheet.查询();
    into.push_back(Ms(u));
  };
  for (int i = 0; i < repeat; ++i) {
    run(big, big_runs);
    run(small, small_runs);
  }
  int pictures = 0;
  for (const auto& shape : sheet.Sheet().AllShapes())
    if (shape->Name().find("商品图片") != std::string::npos) ++pictures;
  const double at_big = Median(big_runs), at_small = Median(small_runs);
  std::printf("  product page with pictures (%d pictures on the page)\n", pictures);
  std::printf("    %-34s %9.2f ms\n", (std::to_string(products) + " products").c_str(), at_big);
  std::printf("    %-34s %9.2f ms\n", (std::to_string(kSmall) + " products").c_str(), at_small);
  Ratio("product page with pictures", at_big, at_small, 2);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  long products = 100000;
  long repeat = 7;
  std::string engines = "both";
  BenchOptions options("product_bench",
                       "The product list page with pictures as the product table grows.");
  options.Number("products", &products, kSmall, 100000000, "products of the large table");
  options.Text("engine", &engines, {"sqlite", "postgres", "both"}, "database engines");
  options.Number("repeat", &repeat, 1, 1000, "runs of each measurement (the median counts)");
  if (int status = options.Parse(argc, argv); status >= 0) return status;
  masterdata::RegisterMasterDataSheets();
  try {
    if (engines != "postgres") Bench(db::Engine::kSqlite, products, static_cast<int>(repeat));
    if (engines != "sqlite") {
      if (Env("STOCKBOOK_TEST_PG_HOST").empty())
        std::printf("\n(postgres skipped: STOCKBOOK_TEST_PG_HOST is not set)\n");
      else
        Bench(db::Engine::kPostgres, products, static_cast<int>(repeat));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "product_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
