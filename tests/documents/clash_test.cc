// Document writes that the database breaks off to settle a clash with
// another session (a deadlock): run again a bounded number of times, then
// one clear message with nothing written.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "dialogs/kit.h"
#include "tests/documents/fixture.h"

namespace sb::documents {
namespace {

using ClashTest = DocumentTest;

TEST_P(ClashTest, ClashedWritesRunAgainThenFailWithOneMessage) {
  Document stocked = SaveNew(Kind::kInStock, {L("P1", 10, 2)});
  struct Case {
    const char* what;
    std::function<bool()> op;
    std::function<Table()> effect;  // what the write changed
  };
  const std::vector<Case> cases = {
      {"new out-stock document",
       [&] {
         Document d = NewDoc(Kind::kOutStock, {L("P1", 1, 3), L("P2", 1, 3)});
         return Save(lib(), d, clock().Now()) == SaveResult::kSaved;
       },
       [&] { return Rows("SELECT 单据编号, 商品编号, 数量 FROM 销售明细 ORDER BY ID"); }},
      {"audit",
       [&] {
         Document d = stocked;
         return Audit(lib(), d, clock().Now());
       },
       [&] { return Rows("SELECT DISTINCT 单据状态 FROM 采购明细"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every run clashes: one message, nothing written.
    const Table before = Snapshot();
    faults().ClashCommits(dialogs::kClashAttempts);
    EXPECT_FALSE(c.op());
    EXPECT_EQ(faults().ClashesLeft(), 0);
    EXPECT_EQ(Said(), std::string(dialogs::kWriteFailed) + dialogs::kWriteClashed + "|");
    EXPECT_EQ(Snapshot(), before);
    // All runs but the last clash: written once, quietly.
    faults().ClashCommits(dialogs::kClashAttempts - 1);
    EXPECT_TRUE(c.op());
    EXPECT_EQ(faults().ClashesLeft(), 0);
    EXPECT_EQ(Said(), "");
    EXPECT_NE(c.effect(), Table{});
  }
  // The clashed runs drew no numbers: the one saved document is the day's first.
  EXPECT_EQ(Rows("SELECT DISTINCT 单据编号 FROM 销售明细"), (Table{{"XS261212001"}}));
  ExpectBalancesMatchLines();
}

// Another session holds P2's balance row and then asks for P1's while this
// session's save holds P1's and waits for P2's. On PostgreSQL that is a
// deadlock, which the other session is set to wait out: the save is the one
// broken off, and it runs again once the other session commits. On SQLite
// the writers take turns and the save simply waits.
TEST_P(ClashTest, SaveDeadlockedWithAnotherSessionRunsAgain) {
  const bool pg = engine() == db::Engine::kPostgres;
  SaveNew(Kind::kInStock, {L("P1", 10, 2), L("P2", 10, 2)});
  auto other = OpenAgain();
  if (pg) other->Execute(db::Sql("SET deadlock_timeout = '60s'"));
  auto touch = [&](const char* product) {
    EXPECT_EQ(other->Execute(db::Sql(
                  "UPDATE 库存余额 SET 入库数量 = 入库数量 WHERE 商品编号 = ?", {product})),
              1);
  };
  SaveResult result = SaveResult::kFailed;
  Document d = NewDoc(Kind::kInStock, {L("P2", 1, 2), L("P1", 1, 2)});  // P1 written first
  std::thread saver;
  other->InTransaction([&] {
    touch("P2");
    saver = std::thread([&] { lib().Entry([&] { result = Save(lib(), d, clock().Now()); }); });
    // Until the save waits for P2 (on SQLite: for the write lock).
    for (int i = 0; i < 200; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (!pg) break;
      if (Rows("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database()"
               " AND wait_event_type = 'Lock'") == Table{{"1"}})
        break;
    }
    touch("P1");
  });
  saver.join();
  EXPECT_EQ(result, SaveResult::kSaved);
  EXPECT_EQ(Said(), "");
  EXPECT_EQ(Rows("SELECT 商品编号, 数量 FROM 采购明细 WHERE 单据编号 = ? ORDER BY ID",
                 {d.header.number}),
            (Table{{"P1", "1"}, {"P2", "1"}}));
  ExpectBalancesMatchLines();
}

SB_BOTH_ENGINES(ClashTest);

}  // namespace
}  // namespace sb::documents
