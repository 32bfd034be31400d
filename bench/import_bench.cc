// What importing a customer workbook costs, on both engines: the import end
// to end (the dialog reads the file and lists its rows, then 导入 checks and
// writes them) against the least any import can do, liborcus reading the
// file into its own document plus a bare prepared insert of the same rows
// in one transaction through the engine's own client library; and the
// growth of the peak resident set while importing.
//
//   import_bench [--rows N] [--engine sqlite|postgres|both] [--repeat K]
#include <libpq-fe.h>
#include <malloc.h>
#include <sqlite3.h>

#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/document.hpp>
#include <orcus/spreadsheet/factory.hpp>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_options.h"
#include "bench/bench_support.h"
#include "masterdata/data_import.h"
#include "platform/workbook/xlsx_stream.h"

namespace {

using namespace bench;
namespace fs = std::filesystem;

constexpr const char* kAccount = "BENCH";
constexpr const char* kTable = "客户信息";
constexpr int kFields = 7;

// The cells of customer row i (from 1), in field-list order.
std::vector<std::string> Customer(long i) {
  const std::string n = std::to_string(i);
  return {"客户" + n,
          "联系人" + std::to_string(i % 500),
          std::to_string(13800000000 + i),
          "类型" + std::to_string(i % 10),
          "地区" + std::to_string(i % 30),
          "南京路" + n + "号",
          i % 3 ? "" : "备注" + std::to_string(i % 7)};
}

// A customer template of `rows` rows as a spreadsheet program saves it
// (texts in the shared string table).
void WriteFile(const std::string& path, long rows) {
  workbook::XlsxStreamWriter out{workbook::XlsxStreamWriter::SharedStrings{}};
  out.Open(path, "Sheet1");
  std::vector<std::string> titles;
  const std::string list = masterdata::ImportFieldList(kTable);
  for (size_t start = 0;;) {
    const size_t comma = list.find(',', start);
    titles.push_back(list.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  out.WriteHeader(titles);
  std::vector<db::Value> line;
  for (long i = 1; i <= rows; ++i) {
    line.clear();
    for (std::string& t : Customer(i)) line.emplace_back(std::move(t));
    out.WriteRow(line);
  }
  out.Close();
}

// liborcus reading the file into its own spreadsheet document.
double OrcusAlone(const std::string& path) {
  auto t = Clock::now();
  orcus::spreadsheet::document doc{orcus::spreadsheet::range_size_t{1048576, 16384}};
  orcus::spreadsheet::import_factory factory(doc);
  orcus::orcus_xlsx reader(&factory);
  reader.read_file(path);
  return Ms(t);
}

constexpr const char* kInsert =
    "INSERT INTO 客户信息 (客户名称, 联系人, 联系电话, 客户类型, 所属地区, 联系地址, 备注, 默认客户, 禁用, "
    "拼音码, 备选拼音码, 授权码) VALUES ";

// The rows inserted by one statement prepared once, in one transaction, on
// a connection of the engine's own client library.
double BareInsert(db::Engine engine, const db::ConnectionParameters& p, long rows) {
  std::vector<std::string> values(12);
  values[7] = values[8] = "False";
  values[9] = "KH";
  values[11] = kAccount;
  if (engine == db::Engine::kSqlite) {
    sqlite3* conn = nullptr;
    if (sqlite3_open_v2(p.database.c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open " + p.database);
    auto check = [&](int rc) {
      if (rc != SQLITE_OK && rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(conn));
    };
    auto t = Clock::now();
    sqlite3_stmt* st = nullptr;
    check(sqlite3_exec(conn, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
    const std::string sql = std::string(kInsert) + "(?,?,?,?,?,?,?,?,?,?,?,?)";
    check(sqlite3_prepare_v2(conn, sql.c_str(), -1, &st, nullptr));
    for (long i = 1; i <= rows; ++i) {
      std::vector<std::string> c = Customer(i);
      for (int f = 0; f < kFields; ++f) values[f] = std::move(c[f]);
      for (int k = 0; k < 12; ++k)
        sqlite3_bind_text(st, k + 1, values[k].data(), static_cast<int>(values[k].size()),
                          SQLITE_STATIC);
      check(sqlite3_step(st));
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    check(sqlite3_exec(conn, "COMMIT", nullptr, nullptr, nullptr));
    const double ms = Ms(t);
    sqlite3_close(conn);
    return ms;
  }
  std::string host, port;
  db::SplitServer(p.server, &host, &port);
  const char* keys[] = {"host", "port", "user", "password", "dbname", nullptr};
  const char* vals[] = {host.c_str(), port.c_str(), p.login.c_str(), p.password.c_str(),
                        p.database.c_str(), nullptr};
  PGconn* conn = PQconnectdbParams(keys, vals, 0);
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string e = PQerrorMessage(conn);
    PQfinish(conn);
    throw std::runtime_error(e);
  }
  auto run = [&](PGresult* r) {
    const auto status = PQresultStatus(r);
    std::string e = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK ? "" : PQresultErrorMessage(r);
    PQclear(r);
    if (!e.empty()) throw std::runtime_error(e);
  };
  auto t = Clock::now();
  run(PQexec(conn, "BEGIN"));
  const std::string sql =
      std::string(kInsert) + "($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12)";
  run(PQprepare(conn, "bare", sql.c_str(), 12, nullptr));
  const char* params[12];
  for (long i = 1; i <= rows; ++i) {
    std::vector<std::string> c = Customer(i);
    for (int f = 0; f < kFields; ++f) values[f] = std::move(c[f]);
    for (int k = 0; k < 12; ++k) params[k] = values[k].c_str();
    run(PQexecPrepared(conn, "bare", 12, params, nullptr, nullptr, 0));
  }
  run(PQexec(conn, "COMMIT"));
  const double ms = Ms(t);
  PQfinish(conn);
  return ms;
}

void Empty(Database& d) {
  for (const char* t : {"客户信息", "所属地区设置", "客户类型设置"})
    d.conn().Execute(db::Sql(std::string("DELETE FROM ") + t));
}

struct ImportRun {
  double open = 0;    // reading the file and listing its rows
  double import = 0;  // checking and writing them
  long growth_kb = 0;
  double total() const { return open + import; }
};

// One import of `path` through the dialog, as a user runs it.
ImportRun Import(Session& s, const std::string& path) {
  ImportRun r;
  Clock::time_point pressed;
  s.ui.QueueOpenFile(path);
  s.ui.OnShowOnce("Z_数据导入", [&](forms::Form& f) {
    r.open = Ms(pressed);
    auto t = Clock::now();
    f.FireButtonClick("Toolbar1", "导入");
    r.import = Ms(t);
    f.Unload();
  });
  malloc_trim(0);  // what earlier runs freed is not counted as resident
  ResetPeak();
  const long rss = StatusKb("VmRSS:");
  pressed = Clock::now();
  s.lib->Shared<masterdata::Z_数据导入>().导入(masterdata::ImportFieldList(kTable), kTable);
  r.growth_kb = StatusKb("VmHWM:") - rss;
  return r;
}

void Bench(db::Engine engine, long rows, int repeat) {
  std::printf("\n== %s, %ld rows ==\n", db::EngineName(engine), rows);
  const fs::path dir = fs::temp_directory_path() / ("sb_import_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string file = (dir / "客户.xlsx").string();
  WriteFile(file, rows);
  std::printf("  file %.1f MB\n", fs::file_size(file) / 1e6);

  Database d(engine, std::string("sb_import_bench_") + db::EngineName(engine), false);
  Session s(engine, kAccount, d.opener());
  s.lib->ConnectionParameters = d.params();

  std::vector<double> imports, opens, presses, baselines, readings, inserts;
  long growth = 0;
  // The two sides take turns, the import first.
  for (int i = 0; i < repeat; ++i) {
    Empty(d);
    const ImportRun r = Import(s, file);
    const std::string written = d.conn().Read(db::Sql("SELECT count(*) FROM 客户信息")).Field(0).ToText();
    if (written != std::to_string(rows))
      throw std::runtime_error("the import wrote " + written + " rows of " + std::to_string(rows));
    imports.push_back(r.total());
    opens.push_back(r.open);
    presses.push_back(r.import);
    growth = std::max(growth, r.growth_kb);
    Empty(d);
    const double read = OrcusAlone(file);
    const double insert = BareInsert(engine, d.params(), rows);
    readings.push_back(read);
    inserts.push_back(insert);
    baselines.push_back(read + insert);
  }
  std::printf("    %-34s %9.2f ms\n", "import end to end", Median(imports));
  std::printf("    %-34s %9.2f ms\n", "  reading and listing the file", Median(opens));
  std::printf("    %-34s %9.2f ms\n", "  checking and writing the rows", Median(presses));
  std::printf("    %-34s %9.2f ms\n", "liborcus reading + bare insert", Median(baselines));
  std::printf("    %-34s %9.2f ms\n", "  liborcus reading the file", Median(readings));
  std::printf("    %-34s %9.2f ms\n", "  bare prepared insert", Median(inserts));
  std::printf("    %-34s %9.1f MB\n", "peak resident growth", growth / 1024.0);
  std::printf("    %-34s %9.2f kB\n", "  per row", static_cast<double>(growth) / rows);
  Ratio("import", Median(imports), Median(baselines), 1.5);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  long rows = 50000;
  long repeat = 3;
  std::string engines = "both";
  BenchOptions options("import_bench",
                       "Importing a customer workbook against liborcus reading it plus a bare insert.");
  options.Number("rows", &rows, 1, 1000000, "rows of the file");
  options.Text("engine", &engines, {"sqlite", "postgres", "both"}, "database engines");
  options.Number("repeat", &repeat, 1, 100, "runs of each measurement (the median counts)");
  if (int status = options.Parse(argc, argv); status >= 0) return status;
  return OnEngines("import_bench", engines,
                   [&](db::Engine engine) { Bench(engine, rows, static_cast<int>(repeat)); });
}
