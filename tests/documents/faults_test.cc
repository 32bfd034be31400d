// Document writes under failing statements and commits, and many sessions
// saving at once.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/workbook/application.h"
#include "platform/workbook/workbook.h"
#include "tests/documents/fixture.h"

namespace sb::documents {
namespace {

using FaultTest = DocumentTest;

// Runs `op` with statement k failing, for k = 1, 2, ... until it runs
// through without reaching k, and once with its commit failing. Each failed
// run must leave the database as it was; the run that succeeds must leave
// what `done` expects. The balance table always equals the lines.
void EachFailure(sb::testing::FailingOpener& faults, session::Library& lib,
                 const std::function<Table()>& snapshot, const std::function<bool()>& op,
                 const std::function<void()>& done, const std::function<void()>& balances) {
  const Table before = snapshot();
  auto attempt = [&]() {
    bool ok = false;
    try {
      lib.Entry([&] { ok = op(); });
    } catch (const std::exception&) {
      ok = false;  // reached the caller: still nothing may be half written
    }
    lib.CloseDatabase();
    return ok;
  };
  faults.FailCommit();
  EXPECT_FALSE(attempt());
  EXPECT_EQ(snapshot(), before) << "commit failed";
  for (int k = 1; k < 100; ++k) {
    faults.FailStatement(k);
    const bool ok = attempt();
    if (!faults.Fired()) {
      faults.FailStatement(0);
      EXPECT_TRUE(ok) << "ran through at k=" << k;
      done();
      balances();
      return;
    }
    EXPECT_FALSE(ok) << "k=" << k;
    EXPECT_EQ(snapshot(), before) << "statement " << k << " failed";
    balances();
  }
  ADD_FAILURE() << "never ran through";
}

TEST_P(FaultTest, SaveAuditAndDeleteAreAllOrNothing) {
  SetSwitch("出库数量大于库存数量给出提示", true);  // the check's reads fail too
  SaveNew(Kind::kInStock, {L("P1", 10, 12), L("P2", 10, 3)});
  auto snapshot = [&] { return Snapshot(); };
  auto balances = [&] { ExpectBalancesMatchLines(); };
  auto silence = [&] { ui().ClearMessages(); };

  // A new out-stock document.
  Document d = NewDoc(Kind::kOutStock, {L("P1", 2, 15), L("P2", 1, 5), L("P3", 1, 1)});
  ui().QueueAnswer(forms::MsgAnswer::kYes);  // P3 has no stock
  EachFailure(faults(), lib(), snapshot,
              [&] {
                ui().ClearMessages();
                if (ui().PendingAnswers() == 0) ui().QueueAnswer(forms::MsgAnswer::kYes);
                Document copy = d;
                const bool ok = Save(lib(), copy, clock().Now()) == SaveResult::kSaved;
                if (ok) d = copy;
                return ok;
              },
              [&] {
                EXPECT_EQ(Rows("SELECT COUNT(*) FROM 销售明细 WHERE 单据编号 = ?", {d.header.number}),
                          (Table{{"3"}}));
              },
              balances);
  silence();
  SetSwitch("出库数量大于库存数量给出提示", false);

  // Saving it again with other lines.
  d.lines = {L("P1", 1, 15), L("P2", 3, 5)};
  EachFailure(faults(), lib(), snapshot,
              [&] {
                Document copy = d;
                const bool ok = Save(lib(), copy, clock().Now()) == SaveResult::kSaved;
                if (ok) d = copy;
                return ok;
              },
              [&] {
                EXPECT_EQ(Rows("SELECT 商品编号, 数量 FROM 销售明细 WHERE 单据编号 = ? ORDER BY ID",
                               {d.header.number}),
                          (Table{{"P2", "3"}, {"P1", "1"}}));
              },
              balances);
  silence();

  // Audit from the dialog, unaudit from the list, then delete from the list.
  EachFailure(faults(), lib(), snapshot,
              [&] { Document copy = d; const bool ok = Audit(lib(), copy, clock().Now()); if (ok) d = copy; return ok; },
              [&] {
                EXPECT_EQ(Rows("SELECT DISTINCT 单据状态 FROM 销售明细"), (Table{{"已审核"}}));
              },
              balances);
  silence();
  EachFailure(faults(), lib(), snapshot,
              [&] { return UnauditByNumber(lib(), Kind::kOutStock, d.header.number); },
              [&] {
                EXPECT_EQ(Rows("SELECT DISTINCT 单据状态 FROM 销售明细"), (Table{{"未审核"}}));
              },
              balances);
  silence();
  EachFailure(faults(), lib(), snapshot,
              [&] { return DeleteByNumber(lib(), Kind::kOutStock, d.header.number); },
              [&] { EXPECT_EQ(Rows("SELECT COUNT(*) FROM 销售明细"), (Table{{"0"}})); },
              balances);
  silence();
  lib().ForgetSwallowed();
}

TEST_P(FaultTest, EightSessionsSavingAtOnceGetDistinctNumbersAndCompleteDocuments) {
  constexpr int kSessions = 8;
  constexpr int kEach = 50;
  SaveNew(Kind::kInStock, {L("P1", 1000, 2), L("P2", 1000, 3)});
  std::vector<std::unique_ptr<Session>> sessions;
  for (int i = 0; i < kSessions; ++i) sessions.push_back(NewSession());
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (auto& s : sessions) {
    threads.emplace_back([&, s = s.get()] {
      for (int i = 0; i < kEach; ++i) {
        s->lib->Entry([&] {
          Document d = NewDoc(Kind::kOutStock, {L("P1", 1, 5), L("P2", 2, 4)});
          if (Save(*s->lib, d, s->clock.Now()) != SaveResult::kSaved) ++failures;
        });
      }
    });
  }
  for (auto& t : threads) t.join();
  for (auto& s : sessions) {
    for (const std::string& p : s->ui.Prompts()) ADD_FAILURE() << p;
    s->lib.reset();
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(Rows("SELECT COUNT(DISTINCT 单据编号), COUNT(*) FROM 销售明细"),
            (Table{{"400", "800"}}));
  EXPECT_EQ(Rows("SELECT 单据编号 FROM 销售明细 GROUP BY 单据编号 HAVING COUNT(*) <> 2"), Table{});
  ExpectBalancesMatchLines();
}

SB_BOTH_ENGINES(FaultTest);

}  // namespace
}  // namespace sb::documents
