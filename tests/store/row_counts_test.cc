// The rows per account kept in 记录数: every kind of write keeps them equal
// to the rows, an upgrade counts the rows already there, and db check finds
// a count changed by hand and --repair mends it.
#include "store/row_counts.h"

#include <gtest/gtest.h>

#include "store/check.h"
#include "store/schema.h"
#include "tests/store/fixture.h"

namespace sb::store {
namespace {

class RowCountTest : public testing::StoreTest {
 protected:
  // 记录数 as "account=count" texts in account order.
  std::vector<std::string> Kept() {
    std::vector<std::string> out;
    // Judging by the expected lists below, a row with a null account comes out as "=n" and sorts
    // before the others.
    for (const auto& row : Rows(db::Sql("SELECT 授权码, 行数 FROM 记录数 WHERE 表名 = '商品信息' ORDER BY 授权码")))
      out.push_back(row[0] + "=" + row[1]);
    return out;
  }
};

TEST_P(RowCountTest, EveryWriteKeepsTheCountsOfItsAccount) {
  // The steps apply one after another to the same table, so each step's kept list is the state
  // after all earlier steps. 'a' counts with 'A' (A = 3), and the many-row insert copies all four
  // rows to B (1 + 4 = 5).
  const struct {
    const char* what;
    std::vector<std::string> statements;
    std::vector<std::string> kept;
  } steps[] = {
      {"single inserts",
       {"INSERT INTO 商品信息 (商品编号, 授权码) VALUES ('P1', 'A')",
        "INSERT INTO 商品信息 (商品编号, 授权码) VALUES ('P2', 'A')",
        "INSERT INTO 商品信息 (商品编号, 授权码) VALUES ('P1', 'B')",
        "INSERT INTO 商品信息 (商品编号, 授权码) VALUES ('P3', 'a')"},  // the same account
       {"A=3", "B=1"}},
      {"one statement, many rows",
       {"INSERT INTO 商品信息 (商品编号, 授权码) SELECT 'Q' || ID, 'B' FROM 商品信息"},
       {"A=3", "B=5"}},
      {"a row moved to another account",
       {"UPDATE 商品信息 SET 授权码 = 'C' WHERE 商品编号 = 'P2' AND 授权码 = 'A'"},
       {"A=2", "B=5", "C=1"}},
      {"other columns changed", {"UPDATE 商品信息 SET 商品名称 = '改名', 授权码 = 授权码"}, {"A=2", "B=5", "C=1"}},
      {"a whole account cleared", {"DELETE FROM 商品信息 WHERE 授权码 = 'B'"}, {"A=2", "C=1"}},
      {"rows without an account", {"INSERT INTO 商品信息 (商品编号) VALUES ('N1')"}, {"=1", "A=2", "C=1"}},
      {"single deletes",
       {"DELETE FROM 商品信息 WHERE 商品编号 = 'P1' AND 授权码 = 'A'", "DELETE FROM 商品信息 WHERE 授权码 IS NULL"},
       {"A=1", "C=1"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    for (const std::string& s : step.statements) conn().Execute(db::Sql(s));
    EXPECT_EQ(Kept(), step.kept);
    // An empty result means every kept count equals the actual row count.
    EXPECT_EQ(CompareRowCounts(conn()), std::vector<std::string>{});
  }
  // A lookup with "a" finds the count of A, which is 1 after the last step.
  EXPECT_EQ(KeptRowCount(conn(), "商品信息", "a"), 1);
  EXPECT_EQ(KeptRowCount(conn(), "商品信息", "NONE"), 0);
  EXPECT_EQ(KeptRowCount(conn(), "仓库信息", "A"), std::nullopt);  // not a counted table

  // A rolled-back write takes its count back with it.
  EXPECT_THROW(conn().InTransaction([&] {
    conn().Execute(db::Sql("INSERT INTO 商品信息 (商品编号, 授权码) VALUES ('P9', 'A')"));
    throw db::DbError("undo");
  }),
               db::DbError);
  EXPECT_EQ(Kept(), (std::vector<std::string>{"A=1", "C=1"}));
}

TEST_P(RowCountTest, UpgradeCountsTheRowsAlreadyThere) {
  auto old = OpenFresh();
  // Rows are written at schema version 4; the full Migrate then counts them, with "b" and "B"
  // together giving 2.
  Migrate(*old, 4);
  int n = 0;
  for (const char* account : {"A", "A", "b", "B", "C"})
    old->Execute(db::Sql("INSERT INTO 商品信息 (商品编号, 授权码) VALUES (?, ?)", {"P" + std::to_string(++n), account}));
  Migrate(*old);
  EXPECT_EQ(KeptRowCount(*old, "商品信息", "A"), 2);
  EXPECT_EQ(KeptRowCount(*old, "商品信息", "B"), 2);
  EXPECT_EQ(KeptRowCount(*old, "商品信息", "C"), 1);
  EXPECT_TRUE(CompareRowCounts(*old).empty());
}

TEST_P(RowCountTest, CheckFindsCountsChangedByHandAndRepairMendsThem) {
  AddProduct("A", "P1");
  AddProduct("A", "P2");
  AddProduct("B", "P1");
  EXPECT_TRUE(CheckDatabase(conn()).Clean());
  const auto want = Kept();

  // A wrong count for A, a missing row for B and an extra row for Z make the three messages
  // expected below.
  conn().Execute("UPDATE 记录数 SET 行数 = 7 WHERE 授权码 = 'A'");
  conn().Execute("DELETE FROM 记录数 WHERE 授权码 = 'B'");
  conn().Execute("INSERT INTO 记录数 (表名, 授权码, 行数) VALUES ('商品信息', 'Z', 2)");
  CheckReport found = CheckDatabase(conn());
  EXPECT_FALSE(found.Clean());
  EXPECT_EQ(found.count_problems,
            (std::vector<std::string>{"记录数（商品信息 账户 A）为 7，实有 2 行", "记录数缺少一行（商品信息 账户 B，实有 1 行）",
                                      "记录数多出一行（商品信息 账户 Z，记为 2 行，实际没有）"}))
      << FormatReport(found);
  EXPECT_FALSE(found.repaired);

  CheckReport repaired = CheckDatabase(conn(), true);
  EXPECT_TRUE(repaired.repaired);
  // "修正 3 处" gives the number of counts mended.
  EXPECT_NE(FormatReport(repaired).find("已按实际行数重建记录数（修正 3 处）"), std::string::npos)
      << FormatReport(repaired);
  EXPECT_EQ(Kept(), want);
  EXPECT_TRUE(CheckDatabase(conn()).Clean());

  // The triggers still keep the rebuilt counts.
  AddProduct("B", "P9");
  // B had one row before P9, so its count goes from 1 to 2.
  EXPECT_EQ(KeptRowCount(conn(), "商品信息", "B"), 2);
  EXPECT_TRUE(CheckDatabase(conn()).Clean());
}

SB_BOTH_ENGINES(RowCountTest);

}  // namespace
}  // namespace sb::store
