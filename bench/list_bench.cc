// What a list sheet costs as its list grows, on both engines:
//
//  page depth   the page at row 500 000 of a 1 000 000-row list ÷ page 1
//               (the warehouse list SH_5, whole 查询: count, page, sheet)
//  table size   a filtered list request (count, page, page subtotal,
//               whole-query total) matching the same 3 000 lines in a
//               1 000 000-line table ÷ in a 10 000-line table
//  full list    the unfiltered request on 1 000 000 lines ÷ one bare SUM
//               scan of the same lines
//  export       导出 of the 1 000 000-row list end to end ÷ libxlsxwriter
//               writing the same cells alone; and the growth of the peak
//               resident set during the export
//
//   list_bench [--rows N] [--engine sqlite|postgres|both] [--repeat K] [--keep]
//
// PostgreSQL uses STOCKBOOK_TEST_PG_HOST/_PORT/_USER/_PASSWORD and creates
// (and drops) its own databases. SQLite files go to a temporary folder.
#include <unistd.h>
#include <xlsxwriter.h>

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

#include "bench/bench_options.h"
#include "bench/bench_support.h"
#include "platform/config/settings.h"
#include "platform/db/connection.h"
#include "platform/forms/scripted_ui.h"
#include "platform/text/datetime.h"
#include "platform/workbook/application.h"
#include "platform/workbook/layout.h"
#include "masterdata/master_sheets.h"
#include "queries/document_sheets.h"
#include "session/library.h"
#include "sheets/export.h"
#include "sheets/sheet_classes.h"
#include "store/schema.h"

namespace {

using namespace sb;
using namespace bench;
namespace fs = std::filesystem;

constexpr const char* kAccount = "BENCH";
constexpr long kMatching = 3000;  // lines the filtered request finds
bool keep_databases = false;      // --keep: leave the databases for a look

void AddWarehouses(Database& d, long rows) {
  d.Generate(rows, "仓库信息", "仓库名称, 负责人, 联系电话, 仓库地址, 默认仓库, 禁用, 授权码",
             "'仓库' || i, '负责人' || (i % 100), '138' || i, '地址' || i, 'False', 'False', "
             "'" + std::string(kAccount) + "'");
}

// Lines of in-stock documents, five to a document; the last kMatching lines
// are dated in June 2026, the others a year before.
void AddLines(Database& d, db::Engine engine, long rows) {
  std::string date = "CASE WHEN i > " + std::to_string(rows - kMatching) +
                     " THEN '2026-06-02' ELSE '2025-06-02' END";
  const bool pg = engine == db::Engine::kPostgres;
  if (pg) date = "CAST(" + date + " AS DATE)";
  // The stock balance the triggers keep is not read here; on PostgreSQL
  // they would make up most of the loading time.
  if (pg) d.conn().Execute("ALTER TABLE 采购明细 DISABLE TRIGGER USER");
  d.Generate(rows, "采购明细",
             "单据编号, 单据日期, 往来单位, 仓库, 商品编号, 数量, 单价, 金额, 单据状态, 类型, 授权码",
             "'CG' || (1000000 + i / 5), " + date +
                 ", '供应商' || (i % 50), '仓库' || (i % 5), 'P' || (i % 1000), i % 7 + 1, 2.5, "
                 "(i % 7 + 1) * 2.5, '已审核', '商品入库', '" + std::string(kAccount) + "'");
  if (pg) d.conn().Execute("ALTER TABLE 采购明细 ENABLE TRIGGER USER");
}

// The document-line list the table-size and full-list requests run: a page
// of lines by document number with a subtotal and a whole-query total.
sheets::SheetDefinition LineList() {
  queries::RegisterDocumentSheets();
  sheets::SheetDefinition def = sheets::Definition(9);
  def.list = [](sheets::ListSheet&, const db::Condition&) {
    sheets::ListQuery q;
    q.from = db::Sql("采购明细");
    q.columns = "单据编号, 单据日期, 往来单位, 仓库, 商品编号, 数量, 单价, 金额";
    q.order = {{"单据编号"}, {"ID"}};
    q.summary = sheets::Summary{3, "小计:", "总计:", {{6, "sum(数量)"}, {8, "sum(金额)"}}};
    return q;
  };
  return def;
}

// libxlsxwriter alone writing the cells of the warehouse export.
double WriteCellsAlone(const std::string& path, long rows) {
  auto t = Clock::now();
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
  lxw_worksheet* sheet = workbook_add_worksheet(book, "仓库信息");
  const char* header[] = {"ID", "序号", "仓库名称", "负责人", "联系电话", "仓库地址", "默认仓库", "禁用", "备注"};
  for (int c = 0; c < 9; ++c) worksheet_write_string(sheet, 0, c, header[c], nullptr);
  std::string a, b, c2, d;
  for (long i = 1; i <= rows; ++i) {
    a = "仓库" + std::to_string(i);
    b = "负责人" + std::to_string(i % 100);
    c2 = "138" + std::to_string(i);
    d = "地址" + std::to_string(i);
    worksheet_write_number(sheet, i, 0, static_cast<double>(i), nullptr);
    worksheet_write_number(sheet, i, 1, static_cast<double>(i), nullptr);
    worksheet_write_string(sheet, i, 2, a.c_str(), nullptr);
    worksheet_write_string(sheet, i, 3, b.c_str(), nullptr);
    worksheet_write_string(sheet, i, 4, c2.c_str(), nullptr);
    worksheet_write_string(sheet, i, 5, d.c_str(), nullptr);
  }
  workbook_close(book);
  return Ms(t);
}

void Bench(db::Engine engine, long rows, int repeat) {
  std::printf("\n== %s, %ld rows ==\n", db::EngineName(engine), rows);
  std::string tag = std::string("sb_list_bench_") + db::EngineName(engine);
  auto t = Clock::now();
  Database big(engine, tag + "_big", keep_databases);
  AddWarehouses(big, rows);
  AddLines(big, engine, rows);
  big.Analyze();
  Database small(engine, tag + "_small", keep_databases);
  AddLines(small, engine, std::min(rows, 10000L));
  small.Analyze();
  std::printf("  generated in %.1f s\n", Ms(t) / 1000);

  Session s(engine, kAccount, big.opener());
  s.lib->ConnectionParameters = big.params();
  auto& warehouses = s.lib->Shared<sheets::SH_5>();
  warehouses.CSH();
  sheets::SheetDefinition line_def = LineList();
  sheets::ListSheet lines(*s.lib, line_def);
  lines.CSH();

  // Page depth.
  long middle_page = rows / 2 / 50 + 1;  // holds row rows/2 + 1
  Series first_runs, deep_runs;
  for (int i = 0; i < repeat; ++i) {
    Query(first_runs, warehouses, "1", {});
    Query(deep_runs, warehouses, std::to_string(middle_page), {});
  }
  Run first = first_runs.Median(), deep = deep_runs.Median();
  std::printf("  page depth (warehouse list)\n");
  Print("page 1", first);
  Print(("page " + std::to_string(middle_page)).c_str(), deep);
  Ratio("page depth", deep.total, first.total, 3);
  std::printf("    (the page read itself: %.2f ms against %.2f ms; it steps through the narrow\n"
              "     order index up to the page's first row, then reads the page from there)\n",
              deep.parts.page, first.parts.page);

  // Table size: the same 3 000 June lines in both tables.
  db::Condition june(" and 单据日期 >= ? and 单据日期 <= ?", {"2026-06-01", "2026-06-30"});
  if (engine == db::Engine::kPostgres)
    june = db::Condition(" and 单据日期 >= CAST(? AS DATE) and 单据日期 <= CAST(? AS DATE)",
                         {"2026-06-01", "2026-06-30"});
  Series big_runs, small_runs;
  long big_total = 0, small_total = 0;
  for (int i = 0; i < repeat; ++i) {
    s.lib->ConnectionParameters = big.params();
    Query(big_runs, lines, "2", june);
    big_total = lines.LastTotal();
    s.lib->ConnectionParameters = small.params();
    Query(small_runs, lines, "2", june);
    small_total = lines.LastTotal();
  }
  Run in_big = big_runs.Median(), in_small = small_runs.Median();
  std::printf("  table size (filtered line list, page 2; %ld and %ld lines found)\n", big_total,
              small_total);
  Print("in the large table", in_big);
  Print("in the small table", in_small);
  Ratio("table size", in_big.total, in_small.total, 2);

  // The unfiltered request against one bare SUM scan.
  s.lib->ConnectionParameters = big.params();
  Series full_runs;
  std::vector<double> scans;
  for (int i = 0; i < repeat; ++i) {
    Query(full_runs, lines, "1", {});
    auto u = Clock::now();
    big.conn().Read(db::Sql("SELECT sum(金额) FROM 采购明细 WHERE 授权码 = ?", {kAccount}));
    scans.push_back(Ms(u));
  }
  Run full = full_runs.Median();
  double scan = Median(scans);
  std::printf("  full list (unfiltered line list, page 1)\n");
  Print("request", full);
  std::printf("    %-34s %9.2f ms\n", "bare SUM scan", scan);
  Ratio("full list", full.total, scan, 1.5);

  // Export of the whole warehouse list.
  fs::path out = fs::temp_directory_path() / ("sb_list_bench_out_" + std::to_string(getpid()));
  fs::create_directories(out);
  warehouses.Sheet().Controls("当前页").SetDefaultValue("1");
  warehouses.查询();
  // Each side twice, alternately, the better run counting: other work on
  // the machine moves single runs by more than the difference.
  double export_ms = 1e300, alone = 1e300;
  long growth = 0;
  std::string path;
  for (int i = 0; i < 2; ++i) {
    alone = std::min(alone, WriteCellsAlone((out / "alone.xlsx").string(), rows));
    s.ui.QueueFolder(out.string());
    ResetPeak();
    long rss = StatusKb("VmRSS:");
    auto e = Clock::now();
    path = sheets::ExportToWorkbook(*s.lib, warehouses.LastExport(), "仓库信息");
    export_ms = std::min(export_ms, Ms(e));
    growth = std::max(growth, StatusKb("VmHWM:") - rss);
  }
  std::printf("  export (%ld rows, %.1f MB file)\n", rows, fs::file_size(path) / 1e6);
  std::printf("    %-34s %9.2f ms\n", "export end to end", export_ms);
  std::printf("    %-34s %9.2f ms\n", "libxlsxwriter alone", alone);
  std::printf("    %-34s %9.1f MB\n", "peak resident growth", growth / 1024.0);
  Ratio("export", export_ms, alone, 1.3);
  std::printf("  %-36s %7.1f   target <= 64 MB  %s\n", "export peak growth (MB)", growth / 1024.0,
              growth <= 64 * 1024 ? "ok" : "MISSED");
  std::error_code ignored;
  fs::remove_all(out, ignored);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  long rows = 1000000;
  long repeat = 5;
  std::string engines = "both";
  BenchOptions options("list_bench", "What a list sheet costs as its list grows, on both engines.");
  options.Number("rows", &rows, kMatching * 2, 100000000, "rows of the large list and table");
  options.Text("engine", &engines, {"sqlite", "postgres", "both"}, "database engines");
  options.Number("repeat", &repeat, 1, 1000, "runs of each measurement (the median counts)");
  options.Flag("keep", &keep_databases, "leave the databases for a look");
  if (int status = options.Parse(argc, argv); status >= 0) return status;
  masterdata::RegisterMasterDataSheets();  // the warehouse list SH_5 is master data's
  return OnEngines("list_bench", engines, [&](db::Engine engine) {
    Bench(engine, rows, static_cast<int>(repeat));
  });
}
