// What the document and statistics sheets cost as the history grows, on
// both engines:
//
//  page depth   the out-stock document list (SH_11, one document per line,
//               whole 查询: count and totals, page, sheet) at the page that
//               holds row N/2 ÷ page 1
//  month        the out-stock statistics grouped by product (SH_12) for the
//               last month of a history of N lines ÷ the same for a history
//               of N/10 lines; every month holds the same number of lines
//               (10 000, fewer when N is below 100 000)
//
//   report_bench [--lines N] [--engine sqlite|postgres|both] [--repeat K] [--keep]
//
// PostgreSQL uses STOCKBOOK_TEST_PG_HOST/_PORT/_USER/_PASSWORD and creates
// (and drops) its own databases. SQLite files go to a temporary folder.
#include <cstdio>
#include <string>

#include "bench/bench_options.h"
#include "bench/bench_support.h"
#include "queries/document_queries.h"
#include "queries/document_sheets.h"
#include "sheets/sheet_classes.h"

namespace {

using namespace sb;
using namespace bench;

constexpr const char* kAccount = "BENCH";
constexpr text::DateTime kFirstMonth{2010, 1, 1};
bool keep_databases = false;

// `lines` out-stock documents of one line each, numbered in the order of
// their dates, `per_month` lines a month from January 2010 on; 1 000
// products.
void Fill(Database& d, db::Engine engine, long lines, long per_month) {
  const bool pg = engine == db::Engine::kPostgres;
  d.Generate(1000, "商品信息", "商品编号, 商品名称, 规格型号, 颜色, 单位, 商品条码, 授权码",
             "'P' || (i - 1), '商品' || i, '规格' || (i % 7), '颜色' || (i % 5), '个', '69' || i, '" +
                 std::string(kAccount) + "'");
  const std::string month = "((i - 1) / " + std::to_string(per_month) + ")";
  const std::string date =
      pg ? "CAST(DATE '2010-01-01' + " + month + " * INTERVAL '1 month' + (i % 28) * INTERVAL '1 day' AS DATE)"
         : "date('2010-01-01', '+' || " + month + " || ' months', '+' || (i % 28) || ' days')";
  // The stock balance the triggers keep is not read here; on PostgreSQL
  // they would make up most of the loading time.
  if (pg) d.conn().Execute("ALTER TABLE 销售明细 DISABLE TRIGGER USER");
  d.Generate(lines, "销售明细",
             "单据编号, 单据日期, 往来单位, 仓库, 经办人, 商品编号, 数量, 单价, 金额, 优惠金额, 本单应付, "
             "单据状态, 单据类型, 操作员, 类型, 授权码",
             "'XS' || (100000000 + i), " + date +
                 ", '客户' || (i % 200), '仓库' || (i % 5), '经办' || (i % 20), 'P' || (i % 1000), "
                 "i % 7 + 1, 2.5, (i % 7 + 1) * 2.5, 0, (i % 7 + 1) * 2.5, '已审核', '销售出库', "
                 "'admin', '商品出库', '" +
                 std::string(kAccount) + "'");
  if (pg) d.conn().Execute("ALTER TABLE 销售明细 ENABLE TRIGGER USER");
  d.Analyze();
}

// The last month of a history of `lines` lines, as the query dialog puts it.
db::Condition LastMonth(db::Engine engine, long lines, long per_month) {
  const text::DateTime first = text::AddMonths(kFirstMonth, static_cast<int>((lines - 1) / per_month));
  const text::DateTime last = text::AddDays(text::AddMonths(first, 1), -1);
  return queries::DateRange(engine, text::FormatDate(first), text::FormatDate(last));
}

void Bench(db::Engine engine, long lines, int repeat) {
  std::printf("\n== %s, %ld lines ==\n", db::EngineName(engine), lines);
  const std::string tag = std::string("sb_report_bench_") + db::EngineName(engine);
  const long small_lines = std::max(1L, lines / 10);
  const long per_month = std::min(10000L, small_lines);
  auto t = Clock::now();
  Database big(engine, tag + "_big", keep_databases);
  Fill(big, engine, lines, per_month);
  Database small(engine, tag + "_small", keep_databases);
  Fill(small, engine, small_lines, per_month);
  std::printf("  generated in %.1f s\n", Ms(t) / 1000);

  queries::RegisterDocumentSheets();
  Session s(engine, kAccount);
  s.lib->ConnectionParameters = big.params();

  // Page depth.
  auto& documents = s.lib->Shared<sheets::SH_11>();
  documents.CSH();
  const long middle_page = (lines / 2 - 1) / 50 + 1;  // holds row lines / 2
  Series first_runs, deep_runs;
  for (int i = 0; i < repeat; ++i) {
    Query(first_runs, documents, "1", {});
    Query(deep_runs, documents, std::to_string(middle_page), {});
  }
  Run first = first_runs.Median(), deep = deep_runs.Median();
  std::printf("  page depth (out-stock document list, %lld documents)\n",
              static_cast<long long>(documents.LastTotal()));
  Print("page 1", first);
  Print(("page " + std::to_string(middle_page)).c_str(), deep);
  Ratio("document page depth", deep.total, first.total, 3);

  // One month of statistics by product, on a long and a short history.
  auto& statistics = s.lib->Shared<sheets::SH_12>();
  statistics.CSH();
  statistics.Sheet().Controls("OptionButton1").SetValue(false);
  statistics.Sheet().Controls("OptionButton3").SetValue(true);
  const db::Condition big_month = LastMonth(engine, lines, per_month);
  const db::Condition small_month = LastMonth(engine, small_lines, per_month);
  Series long_runs, short_runs;
  for (int i = 0; i < repeat; ++i) {
    s.lib->ConnectionParameters = big.params();
    Query(long_runs, statistics, "1", big_month);
    s.lib->ConnectionParameters = small.params();
    Query(short_runs, statistics, "1", small_month);
  }
  Run in_long = long_runs.Median(), in_short = short_runs.Median();
  std::printf("  month statistics by product (%ld lines a month; %ld and %ld lines of history)\n",
              per_month, lines, small_lines);
  Print("long history", in_long);
  Print("short history", in_short);
  Ratio("statistics month", in_long.total, in_short.total, 2);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  long lines = 1000000;
  long repeat = 5;
  std::string engines = "both";
  BenchOptions options("report_bench",
                       "What the document list and the statistics cost as the history grows, on both engines.");
  options.Number("lines", &lines, 1000, 100000000, "document lines of the long history");
  options.Text("engine", &engines, {"sqlite", "postgres", "both"}, "database engines");
  options.Number("repeat", &repeat, 1, 1000, "runs of each measurement (the median counts)");
  options.Flag("keep", &keep_databases, "leave the databases for a look");
  if (int status = options.Parse(argc, argv); status >= 0) return status;
  return OnEngines("report_bench", engines, [&](db::Engine engine) {
    Bench(engine, lines, static_cast<int>(repeat));
  });
}
