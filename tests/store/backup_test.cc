// Backups taken while others write, restoring them, and the consistency
// check with its repair of the stock balances.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <filesystem>
#include <thread>

#include "store/backup.h"
#include "store/catalog.h"
#include "store/check.h"
#include "store/running_numbers.h"
#include "store/schema.h"
#include "tests/store/fixture.h"

namespace sb::store::testing {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary folder for its backup files. source_ keeps the parameters of
// the database under test, so backups and restores are driven by parameters rather than through
// conn().
class BackupTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // When the base fixture skipped or failed there is no database, so last() and mkdtemp are not
    // reached and folder_ stays empty.
    if (IsSkipped() || HasFatalFailure()) return;
    source_ = last();
    std::string tmpl = (fs::temp_directory_path() / "sbbackup_XXXXXX").string();
    // mkdtemp fills in the XXXXXX of tmpl's own buffer, so tmpl then names the created folder; on
    // nullptr the fatal assertion leaves folder_ empty.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    folder_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing during teardown, and the empty
    // check covers a SetUp that returned early.
    if (!folder_.empty()) fs::remove_all(folder_, ec);
    StoreTest::TearDown();
  }

  db::ConnectionParameters source_;
  fs::path folder_;
};

TEST_P(BackupTest, BackupTakenWhileAnotherConnectionWritesRestoresClean) {
  AddProduct("ACME", "P1");
  std::atomic<bool> stop{false};
  std::atomic<long> written{0};
  // The writer uses its own connection. Every third line (i % 3 == 0) goes to 销售明细 and the rest to
  // 采购明细. For example, i = 3 gives 销售明细, document D3, 总仓, quantity 4 and amount 7.5.
  std::thread writer([&] {
    auto other = OpenAgain();
    for (long i = 0; !stop && i < 100000; ++i) {
      other->Execute(LineInsert(i % 3 == 0 ? "销售明细" : "采购明细",
                                {"ACME", "D" + std::to_string(i), i % 2 ? "总仓" : "分仓", "P1",
                                 1 + static_cast<double>(i % 5), 2.5 * static_cast<double>(i % 7)}));
      // written counts finished inserts. The main thread waits for 20 of them before backing up,
      // and later uses the count as an upper bound.
      ++written;
    }
  });
  while (written < 20) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const fs::path file = folder_ / "while-writing.backup";
  BackupTo(engine(), source_, file);
  // The writer is stopped and joined before written is read as a final total.
  stop = true;
  writer.join();
  // A second backup to a path that already exists throws rather than replacing the file.
  EXPECT_THROW(BackupTo(engine(), source_, file), BackupError);  // never overwritten

  EXPECT_EQ(BackupSchemaVersion(engine(), file), LatestSchemaVersion());
  db::ConnectionParameters target = FreshDatabase();
  RestoreFrom(engine(), target, file);
  auto restored = engines().Open(engine(), target);
  CheckReport report = CheckDatabase(*restored);
  EXPECT_TRUE(report.Clean()) << FormatReport(report);
  // The restored line count must lie between the 20 inserts finished before the backup began and
  // the total the writer finished, so the backup holds some point of the concurrent writes.
  long lines = restored->Read("SELECT COUNT(*) FROM 采购明细").Field(0).ToInt() +
               restored->Read("SELECT COUNT(*) FROM 销售明细").Field(0).ToInt();
  EXPECT_GE(lines, 20);
  EXPECT_LE(lines, written.load());

  // An automatic backup gets a name of its own in its folder each time.
  fs::path a = BackupDatabase(engine(), source_, folder_ / "auto", "before-upgrade");
  fs::path b = BackupDatabase(engine(), source_, folder_ / "auto", "before-upgrade");
  EXPECT_NE(a, b);
  EXPECT_TRUE(fs::exists(a) && fs::exists(b));
}

TEST_P(BackupTest, RestoreRefusesNewerSchemaAndOtherFiles) {
  // A version row one above the latest makes the backup report a newer schema than this build
  // knows.
  conn().Execute(db::Sql(std::string("INSERT INTO ") + kVersionTable + " (版本, 说明) VALUES (?, ?)",
                         {LatestSchemaVersion() + 1, "from a newer build"}));
  const fs::path file = folder_ / "newer.backup";
  BackupTo(engine(), source_, file);
  EXPECT_EQ(BackupSchemaVersion(engine(), file), LatestSchemaVersion() + 1);

  db::ConnectionParameters target = FreshDatabase();
  auto t = engines().Open(engine(), target);
  Migrate(*t);
  // The single 商品类别 row and the schema version checked below show that a refused restore leaves
  // the target as it was.
  t->Execute("INSERT INTO 商品类别 (商品类别, 授权码) VALUES ('保留', 'ACME')");
  EXPECT_THROW(RestoreFrom(engine(), target, file), BackupError);
  EXPECT_EQ(t->Read("SELECT COUNT(*) FROM 商品类别").Field(0).ToInt(), 1);
  EXPECT_EQ(SchemaVersion(*t), LatestSchemaVersion());

  // Not a backup of this engine.
  const fs::path junk = folder_ / "junk.backup";
  { std::ofstream(junk) << "not a backup"; }
  // Both a file that is not a backup and a path that does not exist are refused with BackupError.
  EXPECT_THROW(RestoreFrom(engine(), target, junk), BackupError);
  EXPECT_THROW(RestoreFrom(engine(), target, folder_ / "missing.backup"), BackupError);
}

TEST_P(BackupTest, CheckFindsBalancesChangedByHandAndRepairMendsThem) {
  AddProduct("ACME", "P1");
  AddProduct("ACME", "P2");
  // P1 gets in 10 / 50 and out 3 / 21 (from X1 below); P2 gets in 4 / 8.
  AddLine("采购明细", {"ACME", "C1", "总仓", "P1", 10, 50});
  AddLine("采购明细", {"ACME", "C2", "总仓", "P2", 4, 8});
  AddLine("销售明细", {"ACME", "X1", "总仓", "P1", 3, 21});
  CheckReport clean = CheckDatabase(conn());
  EXPECT_TRUE(clean.Clean()) << FormatReport(clean);

  // The query reads seven balance columns per product, ordered by product, so two snapshots
  // compare row by row.
  auto balances = [&] {
    return Rows(db::Sql("SELECT 商品编号, 入库数量, 入库金额, 出库数量, 出库金额, 入库行数, 出库行数 "
                        "FROM 库存余额 ORDER BY 商品编号"));
  };
  const auto want = balances();
  // Three hand edits follow: a wrong quantity for P1, a missing row for P2, and a row for P9,
  // which has no lines. They make the three balance problems expected below.
  conn().Execute("UPDATE 库存余额 SET 入库数量 = 入库数量 + 1 WHERE 商品编号 = 'P1'");
  conn().Execute("DELETE FROM 库存余额 WHERE 商品编号 = 'P2'");
  conn().Execute("INSERT INTO 库存余额 (授权码, 仓库, 商品编号, 入库数量, 入库行数) "
                 "VALUES ('ACME', '总仓', 'P9', 1, 1)");

  CheckReport found = CheckDatabase(conn());
  EXPECT_FALSE(found.Clean());
  EXPECT_EQ(found.balance_problems.size(), 3u) << FormatReport(found);
  EXPECT_FALSE(found.repaired);
  EXPECT_NE(balances(), want);  // a check alone changes nothing

  // The second argument turns on repair. The report still lists the three problems found before
  // rebuilding.
  CheckReport repaired = CheckDatabase(conn(), true);
  EXPECT_TRUE(repaired.repaired);
  EXPECT_EQ(repaired.balance_problems.size(), 3u);
  EXPECT_NE(FormatReport(repaired).find("已按明细重建库存余额"), std::string::npos);
  EXPECT_EQ(balances(), want);
  EXPECT_TRUE(CheckDatabase(conn()).Clean());

  // The triggers still keep the rebuilt table.
  AddLine("销售明细", {"ACME", "X2", "总仓", "P2", 1, 3});
  EXPECT_TRUE(CheckDatabase(conn()).Clean());

  // The monthly sums of the audited lines likewise.
  conn().Execute("UPDATE 采购明细 SET 单据状态 = '已审核'");
  auto months = [&] {
    return Rows(db::Sql("SELECT 月份, 商品编号, 入库数量, 入库金额, 入库行数 FROM 库存月汇总 ORDER BY 商品编号"));
  };
  const auto audited = months();
  ASSERT_EQ(audited, (std::vector<std::vector<std::string>>{{"2024-05", "P1", "10", "50", "1"},
                                                            {"2024-05", "P2", "4", "8", "1"}}));
  // Only the monthly sum is edited, so the check reports one month problem and no balance problem.
  conn().Execute("UPDATE 库存月汇总 SET 入库金额 = 49 WHERE 商品编号 = 'P1'");
  CheckReport month_found = CheckDatabase(conn());
  EXPECT_TRUE(month_found.balance_problems.empty());
  EXPECT_EQ(month_found.month_problems.size(), 1u) << FormatReport(month_found);
  // The message names account, month, warehouse and product together with the wrong value.
  EXPECT_NE(FormatReport(month_found).find("库存月汇总（账户 ACME 月份 2024-05 仓库 总仓 商品 P1）入库金额为 49"),
            std::string::npos)
      << FormatReport(month_found);
  CheckReport month_repaired = CheckDatabase(conn(), true);
  EXPECT_TRUE(month_repaired.repaired);
  EXPECT_EQ(months(), audited);
  EXPECT_TRUE(CheckDatabase(conn()).Clean());
}

TEST_P(BackupTest, CheckFindsCountersBelowNumbersInUseAndRepairRaisesThem) {
  AddProduct("ACME", "P1");
  const text::DateTime day{2024, 5, 6};
  for (int i = 0; i < 3; ++i) {
    // Three draws on 2024-05-06 give CG240506001 to CG240506003, leaving the 商品入库 counter at 3.
    const std::string number = DrawDocumentNumber(conn(), "ACME", "商品入库", day);
    AddLine("采购明细", {"ACME", number, "总仓", "P1", 1, 2});
  }
  // XS240506007 counts as in use, so after repair the next 商品出库 draw is XS240506008.
  AddLine("销售明细", {"ACME", "XS240506007", "总仓", "P1", 1, 2});  // no counter row at all
  AddLine("销售明细", {"ACME", "手工单1", "总仓", "P1", 1, 2});      // not a drawn number
  // Neither this number nor 手工单1 moves the counter; otherwise the draw below would not be
  // XS240506008.
  AddLine("销售明细", {"ACME", "XS2405060009", "总仓", "P1", 1, 2});  // nor is this one
  // The drawn code 100 is then changed by hand to 105, above the category counter.
  conn().Execute(db::Sql("INSERT INTO 商品类别 (商品类别, 类别编码, 授权码) VALUES ('水果', ?, 'ACME')",
                         {DrawCategoryCode(conn(), "ACME", day)}));
  conn().Execute("UPDATE 商品类别 SET 类别编码 = '105'");
  // Setting the counter to 1 while CG240506003 is in use is the first of the three problems; the
  // missing 商品出库 row and the category counter below 105 are the other two.
  conn().Execute("UPDATE 流水号 SET 流水号 = 1 WHERE 类型 = '商品入库'");

  CheckReport found = CheckDatabase(conn());
  EXPECT_EQ(found.counter_problems.size(), 3u) << FormatReport(found);
  // From the next day on only the category counter can still hand out a
  // number in use.
  EXPECT_EQ(CheckDatabase(conn(), false, "2024-05-07").counter_problems.size(), 1u);
  CheckReport repaired = CheckDatabase(conn(), true);
  EXPECT_TRUE(repaired.repaired);
  EXPECT_TRUE(CheckDatabase(conn()).Clean()) << FormatReport(CheckDatabase(conn()));
  // After repair each counter continues after the highest number in use: 003 → 004, 007 → 008, 105
  // → 106.
  EXPECT_EQ(DrawDocumentNumber(conn(), "ACME", "商品入库", day), "CG240506004");
  EXPECT_EQ(DrawDocumentNumber(conn(), "ACME", "商品出库", day), "XS240506008");
  EXPECT_EQ(DrawCategoryCode(conn(), "ACME", day), "106");
}

SB_BOTH_ENGINES(BackupTest);

}  // namespace
}  // namespace sb::store::testing
