// Two sessions of one owner (the host's server, here the test) writing one
// database at once. On SQLite they queue at the file's one write gate and
// take their turns in the order they came; on PostgreSQL they queue at
// none and write side by side.
#include <gtest/gtest.h>

#include <thread>

#include "tests/documents/fixture.h"
#include "tests/support/test_util.h"

namespace sb::documents {
namespace {

using WriteTurnsTest = DocumentTest;

TEST_P(WriteTurnsTest, SessionsOfOneOwnerWriteInTurnOnSqliteAndSideBySideOnPostgres) {
  const bool sqlite = engine() == db::Engine::kSqlite;
  auto first = NewSession();
  auto second = NewSession();
  Document a = NewDoc(Kind::kInStock, {L("P1", 1, 2)});
  Document b = NewDoc(Kind::kInStock, {L("P2", 1, 2)});
  SaveResult saved_a = SaveResult::kFailed, saved_b = SaveResult::kFailed;
  auto save = [](Session& s, Document& d, SaveResult& result) {
    s.lib->Entry([&] { result = Save(*s.lib, d, s.clock.Now()); });
  };
  // The gate the test's own connections meet (none on PostgreSQL).
  std::shared_ptr<db::WriteGate> gate = engines().gates()->For(params().database);
  std::thread ta, tb;
  sb::testing::AtScopeEnd join([&] {
    if (ta.joinable()) ta.join();
    if (tb.joinable()) tb.join();
  });
  auto writer = OpenAgain();
  writer->InTransaction([&] {
    writer->Execute(db::Sql("UPDATE 商品信息 SET 备注 = '占用' WHERE 商品编号 = 'P3'"));
    ta = std::thread([&] { save(*first, a, saved_a); });
    if (sqlite) {
      // Each save waits behind the open transaction, in the order it came.
      ASSERT_TRUE(sb::testing::WaitUntil([&] { return gate->Waiting() == 1; }));
      tb = std::thread([&] { save(*second, b, saved_b); });
      ASSERT_TRUE(sb::testing::WaitUntil([&] { return gate->Waiting() == 2; }));
    } else {
      tb = std::thread([&] { save(*second, b, saved_b); });
      ta.join();
      tb.join();
      EXPECT_EQ(gate->Waiting(), 0u);
    }
  });
  if (ta.joinable()) ta.join();
  if (tb.joinable()) tb.join();
  ASSERT_EQ(saved_a, SaveResult::kSaved);
  ASSERT_EQ(saved_b, SaveResult::kSaved);
  if (sqlite) {
    EXPECT_LT(a.header.number, b.header.number);  // the first to come wrote first
  }
  EXPECT_NE(a.header.number, b.header.number);
  ExpectBalancesMatchLines();
}

SB_BOTH_ENGINES(WriteTurnsTest);

}  // namespace
}  // namespace sb::documents
