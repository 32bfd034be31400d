// What the document, statistics and stock sheets cost as the history
// grows, on both engines:
//
//  page depth   the out-stock document list (SH_11, one document per line,
//               whole 查询: count and totals, page, sheet) at the page that
//               holds row N/2 ÷ page 1
//  month        the out-stock statistics grouped by product (SH_12) for the
//               last month of a history of N lines ÷ the same for a history
//               of N/10 lines; every month holds the same number of lines
//               (10 000, fewer when N is below 100 000)
//  stock page   page 1 of the stock per warehouse (查看库存, SH_16's list
//               through the paged query: count, sums, page) read from the
//               balance table ÷ the same page with the balance summed from
//               every one of the N lines
//  report       the in/out/balance report (库存进销存报表, SH_18) of that
//               last month in the history of N lines ÷ in the history of
//               N/10 lines; and the same for part of the month (its first
//               twelve days), read from the month's sums less the lines
//               outside the period
//
//   report_bench [--lines N] [--engine sqlite|postgres|both] [--repeat K] [--keep]
//                [--part all|documents|stock]
//
// PostgreSQL uses STOCKBOOK_TEST_PG_HOST/_PORT/_USER/_PASSWORD and creates
// (and drops) its own databases. SQLite files go to a temporary folder.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_options.h"
#include "bench/bench_support.h"
#include "queries/document_queries.h"
#include "queries/document_sheets.h"
#include "queries/stock_sheets.h"
#include "sheets/paged_query.h"
#include "sheets/sheet_classes.h"
#include "store/views.h"

namespace {

using namespace sb;
using namespace bench;

constexpr const char* kAccount = "BENCH";
constexpr text::DateTime kFirstMonth{2010, 1, 1};
bool keep_databases = false;
std::string part = "all";  // --part: the document measurements, the stock ones, or all

// `lines` audited out-stock documents of one line each, numbered in the
// order of their dates, `per_month` lines a month from January 2010 on,
// over 1 000 products and 5 warehouses; the stock balance and the monthly
// sums built from them.
void Fill(Database& d, db::Engine engine, long lines, long per_month) {
  const bool pg = engine == db::Engine::kPostgres;
  d.Generate(1000, "商品信息", "商品编号, 商品名称, 商品类别, 规格型号, 颜色, 单位, 商品条码, 拼音码, 禁用, 授权码",
             "'P' || (i - 1), '商品' || i, '类别' || (i % 20), '规格' || (i % 7), '颜色' || (i % 5), '个', "
             "'69' || i, 'SP' || i, 'False', '" + std::string(kAccount) + "'");
  const std::string month = "((i - 1) / " + std::to_string(per_month) + ")";
  const std::string date =
      pg ? "CAST(DATE '2010-01-01' + " + month + " * INTERVAL '1 month' + (i % 28) * INTERVAL '1 day' AS DATE)"
         : "date('2010-01-01', '+' || " + month + " || ' months', '+' || (i % 28) || ' days')";
  d.FillLines([&] {
    d.Generate(lines, "销售明细",
               "单据编号, 单据日期, 往来单位, 仓库, 经办人, 商品编号, 数量, 单价, 金额, 优惠金额, 本单应付, "
               "单据状态, 单据类型, 操作员, 类型, 授权码",
               "'XS' || (100000000 + i), " + date +
                   ", '客户' || (i % 200), '仓库' || (i % 5), '经办' || (i % 20), 'P' || (i % 1000), "
                   "i % 7 + 1, 2.5, (i % 7 + 1) * 2.5, 0, (i % 7 + 1) * 2.5, '已审核', '销售出库', "
                   "'admin', '商品出库', '" +
                   std::string(kAccount) + "'");
  });
  d.Analyze();
}

// The last month of a history of `lines` lines.
sheets::Period LastMonth(long lines, long per_month) {
  const text::DateTime first = text::AddMonths(kFirstMonth, static_cast<int>((lines - 1) / per_month));
  const text::DateTime last = text::AddDays(text::AddMonths(first, 1), -1);
  return {text::FormatDate(first), text::FormatDate(last)};
}

// The first twelve days of a month.
sheets::Period PartOf(const sheets::Period& month) {
  return {month.from, text::FormatDate(text::AddDays(*text::ParseDate(month.from), 11))};
}

// The warehouse stock list of 查看库存 with its balance summed from the
// lines: the balance view over the balance table as the lines make it.
sheets::ListQuery SummedFromLines(sheets::ListQuery q, const db::Dialect& d) {
  std::string view;
  for (const store::ViewDef& v : store::Views(d))
    if (v.name == "仓库商品库存") view = v.select;
  const std::string table = "FROM 库存余额 b";
  const size_t at = view.find(table);
  if (at == std::string::npos) throw std::logic_error("the stock view no longer reads 库存余额");
  view.replace(at, table.size(), "FROM (" + store::LedgerFromLines(store::StockLedger(), d) + ") b");
  q.from = db::Sql("(" + view + ") AS 汇总库存");
  return q;
}

// One in/out/balance report of `period`, page 1; its time in milliseconds.
double Report(sheets::SH_18& sheet, const sheets::Period& period) {
  db::Condition rq = sheets::PeriodCondition(db::DialectFor(sheet.lib().engine()), period);
  sheet.Sheet().Controls("当前页").SetDefaultValue("1");
  auto t = Clock::now();
  sheet.查询({}, rq);
  return Ms(t);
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
  queries::RegisterStockSheets();
  Session s(engine, kAccount, big.opener());
  s.lib->ConnectionParameters = big.params();

  const sheets::Period big_month = LastMonth(lines, per_month), small_month = LastMonth(small_lines, per_month);
  if (part != "stock") {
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
    Series long_runs, short_runs;
    for (int i = 0; i < repeat; ++i) {
      s.lib->ConnectionParameters = big.params();
      Query(long_runs, statistics, "1", queries::DateRange(engine, big_month.from, big_month.to));
      s.lib->ConnectionParameters = small.params();
      Query(short_runs, statistics, "1", queries::DateRange(engine, small_month.from, small_month.to));
    }
    Run in_long = long_runs.Median(), in_short = short_runs.Median();
    std::printf("  month statistics by product (%ld lines a month; %ld and %ld lines of history)\n",
                per_month, lines, small_lines);
    Print("long history", in_long);
    Print("short history", in_short);
    Ratio("statistics month", in_long.total, in_short.total, 2);
  }
  if (part == "documents") return;

  // The stock page from the balance table and summed from the lines.
  auto& stock = s.lib->Shared<sheets::SH_16>();
  s.lib->ConnectionParameters = big.params();
  stock.CSH();
  const sheets::ListQuery kept = sheets::Definition(16).list(stock, {});
  const sheets::ListQuery summed = SummedFromLines(kept, big.conn().dialect());
  sheets::PageRequest request;
  request.size = 50;
  std::vector<double> kept_ms, summed_ms;
  int64_t kept_rows = 0, summed_rows = 0;
  for (int i = 0; i < repeat; ++i) {
    auto at = Clock::now();
    kept_rows = sheets::RunPagedQuery(big.conn(), kept, kAccount, {}, request).total;
    kept_ms.push_back(Ms(at));
    at = Clock::now();
    summed_rows = sheets::RunPagedQuery(big.conn(), summed, kAccount, {}, request).total;
    summed_ms.push_back(Ms(at));
  }
  if (kept_rows != summed_rows)
    throw std::runtime_error("the stock lists differ: " + std::to_string(kept_rows) + " and " +
                             std::to_string(summed_rows) + " rows");
  std::printf("  stock page (%lld warehouse stock rows, %ld lines)\n", static_cast<long long>(kept_rows), lines);
  std::printf("    %-34s %9.2f ms\n", "from the balance table", Median(kept_ms));
  std::printf("    %-34s %9.2f ms\n", "summing every line", Median(summed_ms));
  Ratio("stock page", Median(kept_ms), Median(summed_ms), 0.05);

  // The in/out/balance report of a month, on a long and a short history.
  sheets::SH_18& report = s.lib->Shared<sheets::SH_18>();
  report.CSH();
  const struct {
    const char* name;
    sheets::Period in_big, in_small;
  } cases[] = {{"report month", big_month, small_month},
               {"report part month", PartOf(big_month), PartOf(small_month)}};
  for (const auto& c : cases) {
    std::vector<double> in_big, in_small;
    long big_rows = 0, small_rows = 0;
    for (int i = 0; i < repeat; ++i) {
      s.lib->ConnectionParameters = big.params();
      in_big.push_back(Report(report, c.in_big));
      big_rows = static_cast<long>(report.LastTotal());
      s.lib->ConnectionParameters = small.params();
      in_small.push_back(Report(report, c.in_small));
      small_rows = static_cast<long>(report.LastTotal());
    }
    std::printf("  %s (%s to %s and %s to %s; %ld and %ld report rows)\n", c.name, c.in_big.from.c_str(),
                c.in_big.to.c_str(), c.in_small.from.c_str(), c.in_small.to.c_str(), big_rows, small_rows);
    std::printf("    %-34s %9.2f ms\n", ("in " + std::to_string(lines) + " lines").c_str(), Median(in_big));
    std::printf("    %-34s %9.2f ms\n", ("in " + std::to_string(small_lines) + " lines").c_str(),
                Median(in_small));
    Ratio(c.name, Median(in_big), Median(in_small), 2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  long lines = 1000000;
  long repeat = 5;
  std::string engines = "both";
  BenchOptions options("report_bench",
                       "What the document list, the statistics, the stock page and the in/out/balance "
                       "report cost as the history grows, on both engines.");
  options.Number("lines", &lines, 1000, 100000000, "document lines of the long history");
  options.Text("engine", &engines, {"sqlite", "postgres", "both"}, "database engines");
  options.Number("repeat", &repeat, 1, 1000, "runs of each measurement (the median counts)");
  options.Flag("keep", &keep_databases, "leave the databases for a look");
  options.Text("part", &part, {"all", "documents", "stock"}, "which measurements to run");
  if (int status = options.Parse(argc, argv); status >= 0) return status;
  return OnEngines("report_bench", engines, [&](db::Engine engine) {
    Bench(engine, lines, static_cast<int>(repeat));
  });
}
