// Shows that Connection::Stream reads a large result in constant memory
// while Read materialises it: fills a table with N rows, then reports the
// growth of the peak resident set during Stream and during Read.
//
//   db_stream_bench [--rows N] [--engine sqlite|postgres]
// PostgreSQL uses STOCKBOOK_TEST_PG_HOST/_PORT/_USER/_PASSWORD and database
// "postgres" (the table is temporary).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_options.h"
#include "platform/db/opener.h"

namespace {

// Reads the process's peak resident set from getrusage, which Linux reports in kilobytes; it is a
// high-water mark that never falls.
long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Returns "" when the variable is unset.
std::string Env(const char* n) {
  const char* v = std::getenv(n);
  return v ? v : "";
}

// Elapsed wall time since `since`, in seconds, on the steady clock.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace sb::db;
  long rows = 300000;
  std::string engine = "sqlite";
  BenchOptions options("db_stream_bench", "Peak memory of streaming and of reading a large result.");
  options.Number("rows", &rows, 1, 100000000, "rows of the table");
  options.Text("engine", &engine, {"sqlite", "postgres"}, "database engine");
  // Parse returns -1 to run, 0 after the usage, or 2 after a refused option.
  if (int status = options.Parse(argc, argv); status >= 0) return status;
  const bool pg = engine == "postgres";
  ConnectionParameters p;
  std::filesystem::path dir;
  // PostgreSQL works in the maintenance database and relies on a temporary table that goes away
  // with the connection.
  if (pg) {
    p.server = Env("STOCKBOOK_TEST_PG_HOST") + ":" + Env("STOCKBOOK_TEST_PG_PORT");
    p.database = "postgres";
    p.login = Env("STOCKBOOK_TEST_PG_USER");
    p.password = Env("STOCKBOOK_TEST_PG_PASSWORD");
  } else {
    // The process id in the folder name keeps concurrent runs apart.
    dir = std::filesystem::temp_directory_path() / ("sb_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    p.database = (dir / "bench.db").string();
  }
  try {
    auto conn = EngineOpener().Open(pg ? Engine::kPostgres : Engine::kSqlite, p);
    const Dialect& d = conn->dialect();
    conn->Execute(std::string(pg ? "CREATE TEMP TABLE" : "CREATE TABLE") + " 明细 (ID " +
                  d.IdColumn() + ", 名称 TEXT, 数量 " + d.NumberType() + ")");
    auto start = std::chrono::steady_clock::now();
    // One statement generates all rows with a recursive sequence; for example, --rows 3 gives
    // quantities 1.5, 3 and 4.5, each with its number appended to the name.
    conn->Execute(Sql(
        "INSERT INTO 明细 (名称, 数量) "
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "SELECT '商品名称商品名称商品名称' || CAST(i AS TEXT), i * 1.5 FROM n",
        {rows}));
    std::printf("%s: filled %ld rows in %.2f s\n", EngineName(d.engine()), rows, Seconds(start));

    long before = PeakKb();
    long seen = 0;
    start = std::chrono::steady_clock::now();
    // The header callback ignores the names, and the row callback only counts, returning true for
    // each row and keeping none.
    conn->Stream("SELECT ID, 名称, 数量 FROM 明细", [](const std::vector<std::string>&) {},
                 [&](const std::vector<Value>&) { return ++seen > 0; });
    std::printf("Stream: %ld rows in %.2f s, peak memory grew %ld KB\n", seen, Seconds(start),
                PeakKb() - before);

    // The peak only rises, so Read's figure is growth beyond the peak that Stream already reached.
    before = PeakKb();
    start = std::chrono::steady_clock::now();
    Recordset rs = conn->Read("SELECT ID, 名称, 数量 FROM 明细");
    std::printf("Read:   %ld rows in %.2f s, peak memory grew %ld KB\n", rs.RecordCount(),
                Seconds(start), PeakKb() - before);
  } catch (const std::exception& e) {
    // Any failure ends the run with status 1.
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  // Only the SQLite run made a folder.
  if (!dir.empty()) std::filesystem::remove_all(dir);
  return 0;
}
