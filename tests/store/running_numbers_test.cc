// Document numbers, category codes and product number proposals drawn from
// the counter rows.
#include "store/running_numbers.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "tests/store/fixture.h"

namespace sb::store::testing {
namespace {

class RunningNumbersTest : public StoreTest {
 protected:
  // The day shows up in document numbers as 240506, for example CG240506001.
  const text::DateTime kDay{2024, 5, 6, 10, 0, 0};

  // Returns -1 when the account has no counter row of that kind, and expects at most one such row.
  long Counter(const std::string& account, const std::string& kind) {
    auto rows = Rows(db::Sql("SELECT 流水号 FROM 流水号 WHERE 授权码 = ? AND 类型 = ?",
                             {account, kind}));
    if (rows.empty()) return -1;
    EXPECT_EQ(rows.size(), 1u) << kind;
    return std::stol(rows[0][0]);
  }
  void AddCategory(const std::string& name, const std::string& code) {
    conn().Execute(db::Sql("INSERT INTO 商品类别 (商品类别, 类别编码, 授权码) VALUES (?, ?, 'A1')",
                           {name, code}));
  }
  void AddNumberedProduct(const std::string& number, const std::string& category) {
    conn().Execute(db::Sql("INSERT INTO 商品信息 (商品编号, 商品名称, 商品类别, 授权码) "
                           "VALUES (?, ?, ?, 'A1')", {number, "品" + number, category}));
  }
};

TEST_P(RunningNumbersTest, DocumentNumbersRunPerKindAndDay) {
  // Numbers run separately per account, kind and day; each shown kind has its own prefix followed
  // by a three-digit sequence.
  EXPECT_EQ(DrawDocumentNumber(conn(), "A1", "商品入库", kDay), "CG240506001");
  EXPECT_EQ(DrawDocumentNumber(conn(), "A1", "商品入库", kDay), "CG240506002");
  EXPECT_EQ(DrawDocumentNumber(conn(), "A1", "商品出库", kDay), "XS240506001");
  EXPECT_EQ(DrawDocumentNumber(conn(), "A2", "商品入库", kDay), "CG240506001");
  EXPECT_EQ(DrawDocumentNumber(conn(), "A1", "商品入库", {2024, 5, 7}), "CG240507001");
  // The 1000th of a day keeps all four digits.
  conn().Execute(db::Sql("UPDATE 流水号 SET 流水号 = 999 WHERE 类型 = '商品出库'"));
  EXPECT_EQ(DrawDocumentNumber(conn(), "A1", "商品出库", kDay), "XS2405061000");
  // A draw inside a transaction that rolls back is drawn again.
  EXPECT_THROW(conn().InTransaction([&] {
    // The counter update is rolled back with the transaction, so 003 is handed out again
    // afterwards.
    EXPECT_EQ(DrawDocumentNumber(conn(), "A1", "商品入库", kDay), "CG240506003");
    throw std::runtime_error("save failed");
  }), std::runtime_error);
  EXPECT_EQ(DrawDocumentNumber(conn(), "A1", "商品入库", kDay), "CG240506003");
}

TEST_P(RunningNumbersTest, CategoryCodesStartAtOneHundred) {
  EXPECT_EQ(DrawCategoryCode(conn(), "A1", kDay), "100");
  EXPECT_EQ(DrawCategoryCode(conn(), "A1", kDay), "101");
  // The counter holds the last code handed out, 101, not the next one.
  EXPECT_EQ(Counter("A1", "商品类别"), 101);
  EXPECT_EQ(DrawCategoryCode(conn(), "A2", kDay), "100");
}

TEST_P(RunningNumbersTest, ProposalSkipsNumbersInUseAndCounterMovesOnlyOnRaise) {
  AddCategory("水果", "100");
  // The category code 100 followed by a four-digit sequence gives 1000001.
  EXPECT_EQ(ProposeProductNumber(conn(), "A1", "水果"), "1000001");
  EXPECT_EQ(Counter("A1", ProductCounterKind("水果")), -1);  // a proposal creates nothing
  conn().Execute(db::Sql("INSERT INTO 流水号 (类型, 日期, 流水号, 授权码) VALUES (?, '2024-01-01', 4, 'A1')",
                         {ProductCounterKind("水果")}));
  AddNumberedProduct("1000005", "水果");
  AddNumberedProduct("1000006", "水果");
  // With the counter at 4 and 1000005 and 1000006 taken, the proposal skips to 1000007 without
  // moving the counter; only the raise moves it, from 4 to 5.
  EXPECT_EQ(ProposeProductNumber(conn(), "A1", "水果"), "1000007");
  RaiseProductCounter(conn(), "A1", "水果", kDay);
  EXPECT_EQ(Counter("A1", ProductCounterKind("水果")), 5);

  // Unknown category: empty, and no counter row.
  EXPECT_EQ(ProposeProductNumber(conn(), "A1", "没有"), "");
  EXPECT_EQ(Counter("A1", ProductCounterKind("没有")), -1);

  // A category named like the document counter keeps its own counter.
  AddCategory("商品入库", "101");
  DrawDocumentNumber(conn(), "A1", "商品入库", kDay);
  // The category's product counter is kept apart from the 商品入库 document counter, so after
  // CG240506001 the next document number is CG240506002.
  EXPECT_EQ(ProposeProductNumber(conn(), "A1", "商品入库"), "1010001");
  RaiseProductCounter(conn(), "A1", "商品入库", kDay);
  EXPECT_EQ(DrawDocumentNumber(conn(), "A1", "商品入库", kDay), "CG240506002");

  // Renamed with its category.
  RenameProductCounter(conn(), "A1", "水果", "鲜果");
  EXPECT_EQ(Counter("A1", ProductCounterKind("鲜果")), 5);
  EXPECT_EQ(Counter("A1", ProductCounterKind("水果")), -1);
}

// Eight sessions drawing at once never get one number twice.
TEST_P(RunningNumbersTest, ConcurrentDrawsNeverRepeat) {
  // Each thread draws 200 document numbers and 50 category codes (k % 4 == 0) on its own
  // connection: 8 × 250 = 2000 draws, 1600 of them on the 商品出库 counter.
  constexpr int kThreads = 8, kDraws = 200;
  std::vector<std::unique_ptr<db::Connection>> conns;
  for (int i = 0; i < kThreads; ++i) conns.push_back(OpenAgain());
  std::vector<std::vector<std::string>> got(kThreads);
  std::vector<std::string> errors(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      try {
        for (int k = 0; k < kDraws; ++k) {
          got[i].push_back(DrawDocumentNumber(*conns[i], "A1", "商品出库", kDay));
          if (k % 4 == 0) got[i].push_back(DrawCategoryCode(*conns[i], "A1", kDay));
        }
      } catch (const std::exception& e) {
        // Exceptions cannot cross threads, so each thread keeps its message, and the messages are
        // read after join.
        errors[i] = e.what();
      }
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  size_t drawn = 0;
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(errors[i], "") << "session " << i;
    drawn += got[i].size();
    all.insert(got[i].begin(), got[i].end());
  }
  // The set drops duplicates, so equal sizes mean no number was handed out twice.
  EXPECT_EQ(all.size(), drawn);
  EXPECT_EQ(drawn, size_t{kThreads * (kDraws + kDraws / 4)});
  EXPECT_EQ(Counter("A1", "商品出库"), kThreads * kDraws);
}

SB_BOTH_ENGINES(RunningNumbersTest);

}  // namespace
}  // namespace sb::store::testing
