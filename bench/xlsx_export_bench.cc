// Exports 1 000 000 rows of 12 columns through XlsxStreamWriter and reports
// time and peak memory, then writes one list page (600 x 25) into a sheet
// of the workbook model, serialises it and clears it again.
//   xlsx_export_bench [--rows N] [--folder DIR]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_options.h"
#include "platform/workbook/application.h"
#include "platform/workbook/json.h"
#include "platform/workbook/xlsx_stream.h"

namespace {

// Times two workbook paths: one list page written into a sheet of the workbook model, and a
// streamed xlsx export of many rows, whose peak memory is also reported. PeakKb reads the
// process's peak resident size from getrusage, which Linux gives in kilobytes. The page test runs
// first, so its memory is already in the peak taken before the export, and the difference shows
// what streaming adds.
long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  using sb::db::Value;
  namespace wb = sb::workbook;
  long rows = 1000000;
  std::string folder = std::filesystem::temp_directory_path().string();
  BenchOptions options("xlsx_export_bench", "Time and peak memory of a streamed export and of one list page.");
  options.Number("rows", &rows, 1, 100000000, "rows to export (a sheet holds 1048575)");
  options.Text("folder", &folder, {}, "folder of the exported file");
  if (int status = options.Parse(argc, argv); status >= 0) return status;
  const std::filesystem::path dir = folder;
  const std::filesystem::path file = dir / "xlsx_export_bench.xlsx";

  // The page first, while memory is still small.
  {
    wb::Application app;
    wb::Worksheet& sheet = app.Workbooks().Add().Sheets(1);
    std::vector<std::string> fields;
    for (int c = 0; c < 25; ++c) fields.push_back("字段" + std::to_string(c));
    std::vector<std::vector<Value>> data;
    // Every third column (c % 3 == 0) holds a number; 9 of the 25 columns are numbers and 16 are
    // text.
    for (int r = 0; r < 600; ++r) {
      std::vector<Value> row;
      for (int c = 0; c < 25; ++c)
        row.push_back(c % 3 == 0 ? Value(r * 1.25 + c) : Value("文本" + std::to_string(r)));
      data.push_back(std::move(row));
    }
    sb::db::Recordset rs(fields, data);
    auto t = std::chrono::steady_clock::now();
    const int rounds = 20;
    size_t json_bytes = 0;
    for (int i = 0; i < rounds; ++i) {
      // Each round clears the rows from 3 down and then copies the page in again, so each round
      // does the same work.
      sheet.Range("A3:AA65300").Delete();
      sheet.Range("A3").CopyFromRecordset(rs);
      json_bytes = wb::SheetToJson(sheet).dump().size();
    }
    // The row that EndUp finds from 65300 shows where the copied rows end after the last round.
    std::printf("page 600x25: %.2f ms per delete+copy+json, json %zu bytes, last row %d\n",
                Seconds(t) * 1000 / rounds, json_bytes, sheet.Cells(65300, 1).EndUp().Row());
  }

  // ru_maxrss is a peak and never falls, so the figure after the export is at least this one.
  const long before = PeakKb();
  auto t = std::chrono::steady_clock::now();
  wb::XlsxStreamWriter w;
  w.Open(file.string(), "出库明细");
  w.WriteHeader({"序号", "单据编号", "单据日期", "往来单位", "商品编号", "商品名称", "规格型号",
                 "数量", "单价", "金额", "经办人", "备注"});
  // WriteRow returns false for a row it will not take, for instance once the sheet is full.
  long refused = 0;
  for (long i = 1; i <= rows; ++i) {
    bool ok = w.WriteRow({Value(i), Value("XS240102" + std::to_string(i % 1000)),
                          Value("2024-01-02"), Value("客户" + std::to_string(i % 97)),
                          Value("SP" + std::to_string(i % 5000)), Value("商品名称"),
                          Value("规格"), Value(static_cast<double>(i % 13)), Value(9.9),
                          Value((i % 13) * 9.9), Value("经办人"), Value(nullptr)});
    if (!ok) ++refused;
  }
  // Close before file_size, so the size is that of the finished file.
  w.Close();
  std::printf("stream export: %ld rows in %.1f s, %ld refused (sheet full: %s), file %.1f MB\n",
              w.RowsWritten(), Seconds(t), refused, w.Truncated() ? "yes" : "no",
              std::filesystem::file_size(file) / 1e6);
  std::printf("peak memory: %ld kB before the export, %ld kB after\n", before, PeakKb());
  std::filesystem::remove(file);
  return 0;
}
