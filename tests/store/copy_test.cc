// Copying a database with rows in every table to the other engine and
// back: counts, checksums and IDs survive the round trip.
#include <gtest/gtest.h>

#include "store/catalog.h"
#include "store/check.h"
#include "store/copy.h"
#include "store/row_counts.h"
#include "store/schema.h"
#include "tests/store/fixture.h"

namespace sb::store::testing {
namespace {

class CopyTest : public StoreTest {
 protected:
  // Two rows in every table (the balances and the monthly sums from the
  // lines' triggers; one line of each kind audited), one of
  // them with every nullable column null, values of every kind.
  void FillEveryTable() {
    int n = 0;
    for (const TableDef& t : Tables()) {
      if (t.name == "库存余额" || t.name == "库存月汇总" || t.name == kRowCountTable) continue;  // kept by triggers
      for (int row = 0; row < 2; ++row) {
        ++n;
        std::string cols, marks;
        std::vector<db::Value> values;
        for (const ColumnDef& c : t.columns) {
          if (c.kind == ColumnKind::kId) continue;
          cols += (cols.empty() ? "" : ", ") + c.name;
          marks += marks.empty() ? "?" : ", ?";
          const bool null = row == 1 && c.kind != ColumnKind::kCount && c.kind != ColumnKind::kTotal &&
                            c.name != "授权码" && c.name != "商品编号";
          if (!null && c.name == "单据状态") {
            values.emplace_back("已审核");
            continue;
          }
          switch (null ? ColumnKind::kId : c.kind) {
            case ColumnKind::kId: values.emplace_back(nullptr); break;
            case ColumnKind::kText: values.emplace_back("值" + std::to_string(n) + "'x" + c.name); break;
            case ColumnKind::kFlag: values.emplace_back("True"); break;
            case ColumnKind::kNumber:
            case ColumnKind::kTotal: values.emplace_back(n * 1.25 + 0.1); break;
            case ColumnKind::kInteger:
            case ColumnKind::kCount: values.emplace_back(n); break;
            case ColumnKind::kDate: values.emplace_back("2024-05-0" + std::to_string(1 + n % 9)); break;
          }
        }
        conn().Execute(db::Sql("INSERT INTO " + t.name + " (" + cols + ") VALUES (" + marks + ")", values));
      }
    }
    // A gap in the IDs, which the copy keeps.
    conn().Execute("DELETE FROM 商品类别 WHERE ID = (SELECT MIN(ID) FROM 商品类别)");
  }
};

TEST_P(CopyTest, RoundTripThroughTheOtherEngineKeepsEveryRow) {
  if (!sb::testing::PostgresFromEnvironment().ok) GTEST_SKIP() << "no PostgreSQL test cluster";
  FillEveryTable();
  ASSERT_TRUE(CheckDatabase(conn()).Clean());
  const db::Engine other =
      engine() == db::Engine::kSqlite ? db::Engine::kPostgres : db::Engine::kSqlite;
  auto there = engines().Open(other, FreshDatabase(other));
  std::vector<std::string> copied;
  CopyDatabase(conn(), *there, [&](const std::string& table, long) { copied.push_back(table); });
  EXPECT_EQ(copied.size(), Tables().size());
  auto back = OpenFresh();
  CopyDatabase(*there, *back);

  for (db::Connection* copy : {there.get(), back.get()}) {
    for (const TableComparison& c : CompareDatabases(conn(), *copy)) {
      EXPECT_GT(c.source.rows, 0) << c.table;
      EXPECT_TRUE(c.Equal()) << c.table << " " << c.source.rows << "/" << c.target.rows;
    }
    CheckReport report = CheckDatabase(*copy);
    EXPECT_TRUE(report.Clean()) << FormatReport(report);
    // New rows continue after the copied IDs.
    const long max_id = copy->Read("SELECT MAX(ID) FROM 商品类别").Field(0).ToInt();
    copy->Execute("INSERT INTO 商品类别 (商品类别, 授权码) VALUES ('新类别', 'ACME')");
    EXPECT_GT(copy->Read("SELECT ID FROM 商品类别 WHERE 商品类别 = '新类别'").Field(0).ToInt(), max_id);
  }
  // A changed value shows in the checksum.
  back->Execute("UPDATE 商品信息 SET 商品名称 = '改过' WHERE ID = (SELECT MIN(ID) FROM 商品信息)");
  for (const TableComparison& c : CompareDatabases(conn(), *back))
    if (c.table == "商品信息") {
      EXPECT_FALSE(c.Equal());
    }

  // Only into an empty database.
  EXPECT_THROW(CopyDatabase(conn(), *there), std::runtime_error);
}

SB_BOTH_ENGINES(CopyTest);

}  // namespace
}  // namespace sb::store::testing
