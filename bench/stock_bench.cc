// What the in/out/balance report (库存进销存报表, SH_18) of one month costs
// as the history grows, on both engines:
//
//  history      the report of one whole month in a history of N lines ÷
//               the same month (the same lines) in a history of N / 10
//  part month   the same for part of the month (the 1st to the 12th), read
//               from the month's sums less the lines outside the period
//
//   stock_bench [--lines N] [--engine sqlite|postgres|both] [--repeat K] [--keep]
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_options.h"
#include "bench/bench_support.h"
#include "queries/stock_sheets.h"
#include "store/stock_balance.h"

namespace {

using namespace bench;

constexpr const char* kAccount = "BENCH";
constexpr long kInMonth = 3000;  // lines in the reported month, both histories
bool keep_databases = false;

const char* const kLineTables[] = {"采购明细", "销售明细"};

// `lines` audited lines, half in each line table: all but kInMonth dated
// over the three years before 2026, those in June 2026.
void AddHistory(Database& d, db::Engine engine, long lines) {
  const bool pg = engine == db::Engine::kPostgres;
  const long half = lines / 2;
  const std::string older = pg ? "CAST('2023-01-01' AS DATE) + CAST(i % 1000 AS INTEGER)"
                               : "date('2023-01-01', '+' || (i % 1000) || ' days')";
  const std::string june = pg ? "CAST('2026-06-01' AS DATE) + CAST(i % 28 AS INTEGER)"
                              : "date('2026-06-01', '+' || (i % 28) || ' days')";
  const std::string date = "CASE WHEN i > " + std::to_string(half - kInMonth / 2) + " THEN " + june +
                           " ELSE " + older + " END";
  d.Generate(1000, "商品信息", "商品编号, 商品名称, 商品类别, 单位, 拼音码, 禁用, 授权码",
             "'P' || i, '商品' || i, '类别' || (i % 20), '个', 'SP' || i, 'False', '" +
                 std::string(kAccount) + "'");
  // Loaded without the triggers; the sums are built once afterwards.
  const db::Dialect& dialect = d.conn().dialect();
  const store::Ledger ledgers[] = {store::StockLedger(), store::MonthLedger(dialect)};
  if (pg) {
    for (const char* t : kLineTables) d.conn().Execute(std::string("ALTER TABLE ") + t + " DISABLE TRIGGER USER");
  } else {
    for (const store::Ledger& l : ledgers)
      for (const char* t : kLineTables)
        for (const char* e : {"增", "删", "改", "改入", "改出"})
          d.conn().Execute(std::string("DROP TRIGGER IF EXISTS tr_") + t + "_" + l.table + "_" + e);
  }
  for (const char* t : kLineTables) {
    const bool in = std::string(t) == "采购明细";
    d.Generate(half, t,
               "单据编号, 单据日期, 往来单位, 仓库, 经办人, 商品编号, 数量, 单价, 金额, 单据状态, 类型, 授权码",
               std::string("'") + (in ? "CG" : "XS") + "' || (1000000 + i / 5), " + date +
                   ", '单位' || (i % 50), '仓库' || (i % 5), '张三', 'P' || (i % 1000 + 1), "
                   "i % 7 + 1, 2.5, (i % 7 + 1) * 2.5, '已审核', '" + (in ? "商品入库" : "商品出库") +
                   "', '" + kAccount + "'");
  }
  for (const store::Ledger& l : ledgers) {
    d.conn().Execute("DELETE FROM " + l.table);
    d.conn().Execute(store::LedgerRebuild(l, dialect));
    if (!pg)
      for (const std::string& s : store::LedgerTriggers(l, dialect)) d.conn().Execute(s);
  }
  if (pg)
    for (const char* t : kLineTables) d.conn().Execute(std::string("ALTER TABLE ") + t + " ENABLE TRIGGER USER");
}

// One report of `period` on `sheet`, page 1; its time in milliseconds.
double Report(sheets::SH_18& sheet, const sheets::Period& period) {
  db::Condition rq = sheets::PeriodCondition(db::DialectFor(sheet.lib().engine()), period);
  sheet.Sheet().Controls("当前页").SetDefaultValue("1");
  auto t = Clock::now();
  sheet.查询({}, rq);
  return Ms(t);
}

void Bench(db::Engine engine, long lines, int repeat) {
  std::printf("\n== %s, %ld lines ==\n", db::EngineName(engine), lines);
  const std::string tag = std::string("sb_stock_bench_") + db::EngineName(engine);
  auto t = Clock::now();
  Database big(engine, tag + "_big", keep_databases);
  AddHistory(big, engine, lines);
  big.Analyze();
  Database small(engine, tag + "_small", keep_databases);
  AddHistory(small, engine, lines / 10);
  small.Analyze();
  std::printf("  generated in %.1f s\n", Ms(t) / 1000);

  queries::RegisterStockSheets();
  Session s(engine, kAccount);
  sheets::SH_18& sheet = s.lib->Shared<sheets::SH_18>();
  sheet.CSH();
  const struct {
    const char* name;
    sheets::Period period;
  } cases[] = {{"history", {"2026-06-01", "2026-06-30"}}, {"part month", {"2026-06-01", "2026-06-12"}}};
  for (const auto& c : cases) {
    // The two take turns, so that other work on the machine weighs on both.
    std::vector<double> in_big, in_small;
    long big_rows = 0, small_rows = 0;
    for (int i = 0; i < repeat; ++i) {
      s.lib->ConnectionParameters = big.params();
      in_big.push_back(Report(sheet, c.period));
      big_rows = static_cast<long>(sheet.LastTotal());
      s.lib->ConnectionParameters = small.params();
      in_small.push_back(Report(sheet, c.period));
      small_rows = static_cast<long>(sheet.LastTotal());
    }
    std::printf("  %s (%s to %s; %ld and %ld report rows)\n", c.name, c.period.from.c_str(),
                c.period.to.c_str(), big_rows, small_rows);
    std::printf("    %-34s %9.2f ms\n", ("in " + std::to_string(lines) + " lines").c_str(), Median(in_big));
    std::printf("    %-34s %9.2f ms\n", ("in " + std::to_string(lines / 10) + " lines").c_str(),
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
  BenchOptions options("stock_bench",
                       "What the in/out/balance report of one month costs as the history grows.");
  options.Number("lines", &lines, kInMonth * 10, 100000000, "document lines of the long history");
  options.Text("engine", &engines, {"sqlite", "postgres", "both"}, "database engines");
  options.Number("repeat", &repeat, 1, 1000, "runs of each measurement (the median counts)");
  options.Flag("keep", &keep_databases, "leave the databases for a look");
  if (int status = options.Parse(argc, argv); status >= 0) return status;
  return OnEngines("stock_bench", engines,
                   [&](db::Engine engine) { Bench(engine, lines, static_cast<int>(repeat)); });
}
