// Shows what the stock balance table buys: fills the two line tables of a
// freshly migrated database with N lines (the triggers keep 库存余额), then
// times one stock page read from 仓库商品库存 against the same page computed
// by summing every line, and reports the cost of the triggers on insert.
//
//   stock_page_bench [--lines N] [--engine sqlite|postgres]
// PostgreSQL uses STOCKBOOK_TEST_PG_HOST/_PORT/_USER/_PASSWORD and creates
// (then drops) the database sb_stock_bench.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_options.h"
#include "platform/db/connection.h"
#include "store/schema.h"

namespace {

// Fills a freshly migrated database with generated stock lines, times those inserts with the
// triggers included, then compares one stock page read from 仓库商品库存 with the same page summed from
// every line. Env reads the PostgreSQL settings and gives an empty text for an unset variable.
// Millis and Time do the timing. main creates a PostgreSQL database through an admin connection,
// or a SQLite file in a folder of its own, and removes it at the end.
std::string Env(const char* n) {
  const char* v = std::getenv(n);
  return v ? v : "";
}

double Millis(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

// Best of a few runs, in milliseconds.
template <typename F>
double Time(F f) {
  // Starts above any real time, so the first run always sets best; the fastest of five runs is
  // kept, so one slow run does not count.
  double best = 1e300;
  for (int i = 0; i < 5; ++i) {
    auto t = std::chrono::steady_clock::now();
    f();
    best = std::min(best, Millis(t));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace sb;
  long lines = 200000;
  std::string engine = "sqlite";
  BenchOptions options("stock_page_bench", "A stock page from the balance table against summing every line.");
  options.Number("lines", &lines, 1, 100000000, "document lines to insert");
  options.Text("engine", &engine, {"sqlite", "postgres"}, "database engine");
  if (int status = options.Parse(argc, argv); status >= 0) return status;
  const bool pg = engine == "postgres";

  db::ConnectionParameters params;
  std::unique_ptr<db::Connection> admin;
  std::string sqlite_dir;
  if (pg) {
    // Host and port are joined as "host:port"; with both unset this is just ":".
    params.server = Env("STOCKBOOK_TEST_PG_HOST") + ":" + Env("STOCKBOOK_TEST_PG_PORT");
    params.database = "postgres";
    params.login = Env("STOCKBOOK_TEST_PG_USER");
    params.password = Env("STOCKBOOK_TEST_PG_PASSWORD");
    // The admin connection goes to the postgres database because PostgreSQL cannot drop or create
    // the database a session is connected to.
    admin = db::Open(db::Engine::kPostgres, params);
    admin->Execute("DROP DATABASE IF EXISTS sb_stock_bench");
    admin->Execute("CREATE DATABASE sb_stock_bench");
    params.database = "sb_stock_bench";
  } else {
    // The process id in the folder name keeps runs that overlap from sharing a file.
    sqlite_dir = (std::filesystem::temp_directory_path() /
                  ("sb_stock_bench_" + std::to_string(getpid())))
                     .string();
    std::filesystem::create_directories(sqlite_dir);
    params.database = sqlite_dir + "/bench.db";
  }
  {
    // The block closes this connection before the database is dropped or the folder removed below.
    auto conn = db::Open(pg ? db::Engine::kPostgres : db::Engine::kSqlite, params);
    store::Migrate(*conn);
    const db::Dialect& d = conn->dialect();

    const int kProducts = 2000, kWarehouses = 5, kPerBatch = 1000;
    std::vector<db::Sql> products;
    for (int p = 0; p < kProducts; ++p)
      products.push_back(db::Sql(
          "INSERT INTO 商品信息 (商品编号, 商品名称, 最低库存, 最高库存, 授权码) VALUES (?, ?, 10, 900, 'A')",
          {"P" + std::to_string(p), "商品" + std::to_string(p)}));
    // Products go in before the clock starts, so only the line inserts are timed.
    conn->ExecuteBatch(products);

    auto t = std::chrono::steady_clock::now();
    // The last batch may be short: 2 500 lines give batches of 1 000, 1 000 and 500.
    for (long done = 0; done < lines; done += kPerBatch) {
      std::vector<db::Sql> batch;
      for (long i = done; i < std::min(lines, done + kPerBatch); ++i) {
        // Two lines in three are incoming (i % 3 != 0) and go to 采购明细; the rest go to 销售明细.
        const bool in = i % 3 != 0;
        batch.push_back(db::Sql(
            std::string("INSERT INTO ") + (in ? "采购明细" : "销售明细") +
                " (单据编号, 单据日期, 仓库, 商品编号, 数量, 金额, 单据状态, 类型, 授权码) VALUES (?, " +
                d.DateParam() + ", ?, ?, ?, ?, '未审核', ?, 'A')",
            {"D" + std::to_string(i / 4), "2024-05-06", "仓" + std::to_string(i % kWarehouses),
             "P" + std::to_string((i * 7919) % kProducts), 1 + i % 5, 10.0 + i % 17,
             in ? "商品入库" : "商品出库"}));
      }
      conn->ExecuteBatch(batch);
    }
    const double insert_ms = Millis(t);

    const std::string page =
        " WHERE 授权码 = ? ORDER BY 仓库, 商品编号" + d.LimitOffset();
    // Account, then 50 rows at offset 5 000, which is page 101 of 50-row pages; with 5 000 or
    // fewer warehouse-product pairs that page is empty.
    const std::vector<db::Value> args = {"A", 50, 5000};
    // Each run does a count and then a page, as a paged list would.
    const double view_ms = Time([&] {
      conn->Read(db::Sql("SELECT COUNT(*) AS n FROM 仓库商品库存 WHERE 授权码 = ?", {"A"}));
      conn->Read(db::Sql("SELECT * FROM 仓库商品库存" + page, args));
    });
    // Incoming quantities count plus and outgoing ones minus, summed per account, warehouse and
    // product.
    const std::string summed =
        "(SELECT 授权码, 仓库, 商品编号, SUM(q) AS 结存 FROM (SELECT 授权码, 仓库, 商品编号, 数量 AS q "
        "FROM 采购明细 UNION ALL SELECT 授权码, 仓库, 商品编号, -数量 FROM 销售明细) x "
        "GROUP BY 授权码, 仓库, 商品编号) s";
    const double summed_ms = Time([&] {
      conn->Read(db::Sql("SELECT COUNT(*) AS n FROM " + summed + " WHERE 授权码 = ?", {"A"}));
      conn->Read(db::Sql("SELECT * FROM " + summed + page, args));
    });
    // For example, 200 000 lines in 4 000 ms give 20.0 us per line.
    std::printf("%s, %ld lines: insert %.0f ms (%.1f us per line, triggers included)\n",
                pg ? "postgres" : "sqlite", lines, insert_ms, insert_ms * 1000 / lines);
    std::printf("stock page (count + 50 rows) from 仓库商品库存: %.2f ms\n", view_ms);
    std::printf("same page summing every line:                %.2f ms\n", summed_ms);
  }
  // FORCE drops the database even if sessions are still open on it; admin itself is on postgres.
  if (pg) admin->Execute("DROP DATABASE IF EXISTS sb_stock_bench WITH (FORCE)");
  // sqlite_dir stays empty for PostgreSQL, so only a SQLite run removes a folder.
  if (!sqlite_dir.empty()) std::filesystem::remove_all(sqlite_dir);
  return 0;
}
