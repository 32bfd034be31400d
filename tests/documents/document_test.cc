/*
 * Tests saving, loading, auditing, unauditing and deleting in-stock and out-stock documents, and
 * reading the save switches, against the database of the DocumentTest fixture. The fixture
 * supplies lib(), db(), clock(), SaveNew, NewDoc, L, Rows and Snapshot. Said() returns the
 * messages shown since it was last read, each followed by "|", so an empty string means nothing
 * was shown. Tests check what was stored by reading tables back through Rows and comparing whole
 * tables. A test that moves the clock sets it back to kStart, so later document numbers and times
 * stay predictable.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "documents/document.h"
#include "tests/documents/fixture.h"

namespace sb::documents {
namespace {

using forms::MsgAnswer;

// The kind is found by a pattern in the text, not by exact match: both "商品入库" and "入库单据" map to
// in-stock, while an unrelated title yields no kind.
TEST(KindTest, KindsAreTestedByPattern) {
  EXPECT_EQ(KindOf("商品入库"), Kind::kInStock);
  EXPECT_EQ(KindOf("入库单据"), Kind::kInStock);
  EXPECT_EQ(KindOf("商品出库"), Kind::kOutStock);
  EXPECT_EQ(KindOf("商品信息"), std::nullopt);
}

// 1.23 * 0.55 is 0.6765 in decimal but may sit just below it as a double. Formatting from its
// 15-digit value (0.676500000000000) rounds the half up to 0.68. The amount uses the unrounded net
// price: 0.6765 * 7 = 4.7355 gives 4.74, not 0.68 * 7 = 4.76.
TEST(AmountTest, LineAmountsRoundHalfAwayFromZeroOnTheirFifteenDigitValue) {
  EXPECT_EQ(text::Format(1.23 * 0.55, "0.00"), "0.68");      // 0.6765
  EXPECT_EQ(text::Format(1.23 * 0.55 * 7, "0.00"), "4.74");  // from the unrounded 4.7355
}

TEST_P(DocumentTest, SaveWritesTheLastLineFirstAndLoadReadsThemBack) {
  for (Kind kind : {Kind::kInStock, Kind::kOutStock}) {
    SCOPED_TRACE(KindText(kind));
    // With the clock at 2026-12-12, the first number of the day is the kind's prefix, then 261212
    // (year, month and day), then sequence 001.
    Document d = SaveNew(kind, {L("P1", 1, 1.5), L("P2", 2, 2), L("P3", 3, 3)});
    const std::string number = d.header.number;
    EXPECT_EQ(number, std::string(kind == Kind::kInStock ? "CG" : "XS") + "261212001");
    // Ordered by ID, the stored rows run P3, P2, P1: the last line is written first. Paid and
    // unpaid start at 0 and the state starts unaudited.
    EXPECT_EQ(Rows(std::string("SELECT 商品编号, 已付金额, 未付金额, 操作员, 创建时间, 单据状态, 类型 FROM ") +
                   LineTable(kind) + " WHERE 单据编号 = ? ORDER BY ID", {number}),
              (Table{{"P3", "0", "0", "admin", "2026-12-12 09:00:00", "未审核", KindText(kind)},
                     {"P2", "0", "0", "admin", "2026-12-12 09:00:00", "未审核", KindText(kind)},
                     {"P1", "0", "0", "admin", "2026-12-12 09:00:00", "未审核", KindText(kind)}}));

    // Load reads lines in ID order, so the loaded document lists them reversed from how they were
    // entered. That is why P1, entered first, is lines[2] below.
    std::optional<Document> loaded = Load(lib(), kind, number);
    ASSERT_TRUE(loaded);
    std::vector<std::string> order;
    for (const Line& l : loaded->lines) order.push_back(l.product + " " + l.name);
    EXPECT_EQ(order, (std::vector<std::string>{"P3 丙", "P2 乙", "P1 甲"}));
    EXPECT_EQ(loaded->header.partner, d.header.partner);
    EXPECT_EQ(loaded->header.date, "2026-12-12");
    EXPECT_EQ(loaded->header.payable, d.header.payable);
    EXPECT_EQ(loaded->lines[2].quantity, 1);
    EXPECT_EQ(loaded->lines[2].price, 1.5);
    EXPECT_EQ(loaded->stamp, d.stamp);

    // Saved again later: rewritten in the reverse of what it showed, with
    // the time of the new save, under the same number.
    clock().Set({2026, 12, 12, 10, 0, 0});
    // Saving the loaded P3, P2, P1 writes P1 first, restoring entry order in the table. Every row
    // gets the new 10:00 time, and the number is kept.
    ASSERT_EQ(Save(lib(), *loaded, clock().Now()), SaveResult::kSaved) << Said();
    EXPECT_EQ(loaded->header.number, number);
    EXPECT_EQ(Rows(std::string("SELECT 商品编号, 创建时间 FROM ") + LineTable(kind) +
                   " WHERE 单据编号 = ? ORDER BY ID", {number}),
              (Table{{"P1", "2026-12-12 10:00:00"},
                     {"P2", "2026-12-12 10:00:00"},
                     {"P3", "2026-12-12 10:00:00"}}));
    // Resetting the clock here lets the next kind's number also be built from the kStart date.
    clock().Set(kStart);
  }
  ExpectBalancesMatchLines();
}

TEST_P(DocumentTest, SaveRefusesAnIncompleteDocumentWithItsMessage) {
  struct Case {
    std::function<void(Document&)> spoil;
    const char* message;
  };
  // Each case spoils one field of an otherwise valid document. Blank-only text counts as missing,
  // and the impossible month 13 counts as no date. One line over kMaxLines is refused as well.
  const Case cases[] = {
      {[](Document& d) { d.lines.clear(); }, "请填写单据！"},
      {[](Document& d) { d.header.partner = "  "; }, "请选择单位名称！"},
      {[](Document& d) { d.header.warehouse = ""; }, "请选择仓库！"},
      {[](Document& d) { d.header.handler = ""; }, "请选择经办人！"},
      {[](Document& d) { d.header.type = " "; }, "请选择单据类型！"},
      {[](Document& d) { d.header.date = "2026-13-01"; }, "请选择单据日期！"},
      {[](Document& d) { d.lines.resize(kMaxLines + 1, d.lines[0]); }, "单据的商品行数不能超过1000行！"},
  };
  for (const Case& c : cases) {
    Document d = NewDoc(Kind::kInStock, {L("P1", 1, 1)});
    c.spoil(d);
    EXPECT_EQ(Save(lib(), d, clock().Now()), SaveResult::kRefused);
    // Only the refusal message is shown: exactly one message, then the separator.
    EXPECT_EQ(Said(), std::string(c.message) + "|");
  }
  // No refused save left any in-stock line behind.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM 采购明细"), (Table{{"0"}}));
}

TEST_P(DocumentTest, OutStockCostIsTheAverageOfTheDocumentsWarehouseElseThePresetPrice) {
  SaveNew(Kind::kInStock, {L("P1", 10, 12), L("P2", 5, 0)}, "总仓");
  SaveNew(Kind::kInStock, {L("P1", 10, 20)}, "分仓");
  // P1 averages 12 in 总仓 and 20 in 分仓; P2 averages 0 in 总仓 (preset 8);
  // P3 has no stock at all (preset 5).
  Line p1 = L("P1", 2, 15);  // amount 30
  // For P1 from 总仓 the cost is 12, so the cost amount is 2 * 12 = 24 and the profit is 30 - 24 =
  // 6. P2's average of 0 falls back to its preset 8, giving a profit of 10 - 8 = 2. P3 has no
  // stock and uses its preset 5, giving 10 - 5 = 5. Rows come back reversed because of the save
  // order.
  Document out = SaveNew(Kind::kOutStock, {p1, L("P2", 1, 10), L("P3", 1, 10)}, "总仓");
  EXPECT_EQ(Rows("SELECT 商品编号, 成本单价, 成本金额, 商品利润 FROM 销售明细 WHERE 单据编号 = ? ORDER BY ID",
                 {out.header.number}),
            (Table{{"P3", "5", "5", "5"}, {"P2", "8", "8", "2"}, {"P1", "12", "24", "6"}}));
  // The save writes cost and profit back into the in-memory lines, which keep entry order, so
  // lines[0] is P1.
  EXPECT_EQ(out.lines[0].cost_amount, 24);
  EXPECT_EQ(out.lines[0].profit, 6);
  // One product typed in two letter cases on one document.
  Document twice = SaveNew(Kind::kOutStock, {L("P1", 1, 15), L("p1", 1, 15)}, "总仓");
  // "p1" is matched to P1 regardless of case, so both lines get 总仓's average of 12.
  EXPECT_EQ(Rows("SELECT 成本单价 FROM 销售明细 WHERE 单据编号 = ?", {twice.header.number}),
            (Table{{"12"}, {"12"}}));
  // In 分仓 the average is 20, so two units cost 40 against an amount of 30, giving a loss of -10.
  Document other = SaveNew(Kind::kOutStock, {L("p1", 2, 15)}, "分仓");
  EXPECT_EQ(Rows("SELECT 成本单价, 成本金额, 商品利润 FROM 销售明细 WHERE 单据编号 = ?",
                 {other.header.number}),
            (Table{{"20", "40", "-10"}}));
}

TEST_P(DocumentTest, AuditStoresTheAuditorWithATrailingBlankAndUnauditClearsIt) {
  Document d = SaveNew(Kind::kOutStock, {L("P1", 1, 1), L("P2", 1, 1)});
  clock().Set({2026, 12, 12, 9, 5, 0});
  ASSERT_TRUE(Audit(lib(), d, clock().Now())) << Said();
  // DISTINCT yields one row, so both lines carry the same state, auditor (with its trailing blank)
  // and time.
  EXPECT_EQ(Rows("SELECT DISTINCT 单据状态, 审核人, 审核时间 FROM 销售明细"),
            (Table{{"已审核", "admin ", "2026-12-12 09:05:00"}}));
  EXPECT_EQ(Load(lib(), Kind::kOutStock, d.header.number)->header.auditor, "admin ");
  EXPECT_EQ(d.header.state, kAudited);

  // An audited document is not saved over.
  Document copy = d;
  EXPECT_EQ(Save(lib(), copy, clock().Now()), SaveResult::kRefused);
  EXPECT_EQ(Said(), "已审核的单据不能修改，请先反审！|");

  EXPECT_FALSE(Audit(lib(), d, clock().Now()));
  EXPECT_EQ(Said(), "单据编号:" + d.header.number + "已审核不能重复操作！请刷新检查。|");
  ASSERT_TRUE(Unaudit(lib(), d)) << Said();
  EXPECT_FALSE(Unaudit(lib(), d));
  EXPECT_EQ(Said(), "单据编号:" + d.header.number + "未审核无需操作反审！请刷新检查。|");
  EXPECT_EQ(Rows("SELECT DISTINCT 单据状态, 审核人, 审核时间 FROM 销售明细"),
            (Table{{"未审核", "<null>", "<null>"}}));
  // After Audit and Unaudit have both gone through d, d still matches what is stored, so saving it
  // is accepted.
  EXPECT_EQ(Save(lib(), d, clock().Now()), SaveResult::kSaved) << Said();
}

TEST_P(DocumentTest, WritesRefuseADocumentChangedOrDeletedSinceItWasLoaded) {
  struct Case {
    const char* what;
    std::function<void(session::Library&, const std::string&)> meanwhile;
  };
  // Each change below is made through a separate load or through the by-number operations, leaving
  // d's view out of date.
  const Case meanwhile[] = {
      {"saved again",
       [&](session::Library& l, const std::string& n) {
         Document other = *Load(l, Kind::kInStock, n);
         ASSERT_EQ(Save(l, other, clock().Now()), SaveResult::kSaved);
       }},
      {"audited", [&](session::Library& l, const std::string& n) {
         ASSERT_TRUE(AuditByNumber(l, Kind::kInStock, n, clock().Now()));
       }},
      {"deleted", [&](session::Library& l, const std::string& n) {
         ASSERT_TRUE(DeleteByNumber(l, Kind::kInStock, n));
       }},
  };
  struct Op {
    const char* name;
    std::function<bool(session::Library&, Document&)> run;
  };
  const Op ops[] = {
      {"save", [&](session::Library& l, Document& d) {
         return Save(l, d, clock().Now()) == SaveResult::kSaved;
       }},
      {"audit", [&](session::Library& l, Document& d) { return Audit(l, d, clock().Now()); }},
  };
  // Every combination of an intervening change and a write through the stale d must be refused
  // with the same message. The before/after snapshots show that the refused write changed nothing.
  for (const Case& c : meanwhile) {
    for (const Op& op : ops) {
      SCOPED_TRACE(std::string(c.what) + " / " + op.name);
      Document d = SaveNew(Kind::kInStock, {L("P1", 1, 1)});
      c.meanwhile(lib(), d.header.number);
      const Table before = Snapshot();
      EXPECT_FALSE(op.run(lib(), d));
      EXPECT_EQ(Said(), "单据编号:" + d.header.number + "已被其他操作员修改或删除，请重新打开该单据！|");
      EXPECT_EQ(Snapshot(), before);
    }
  }
  // Unaudit of a document unaudited meanwhile.
  Document d = SaveNew(Kind::kInStock, {L("P1", 1, 1)});
  ASSERT_TRUE(Audit(lib(), d, clock().Now()));
  ASSERT_TRUE(UnauditByNumber(lib(), Kind::kInStock, d.header.number));
  // Unaudit through the stale d reports the document as changed, not as "not audited".
  EXPECT_FALSE(Unaudit(lib(), d));
  EXPECT_EQ(Said(), "单据编号:" + d.header.number + "已被其他操作员修改或删除，请重新打开该单据！|");
  ExpectBalancesMatchLines();
}

TEST_P(DocumentTest, ListOperationsCheckTheStateInTheTransactionOfTheirWrite) {
  Document d = SaveNew(Kind::kOutStock, {L("P1", 1, 1), L("P2", 2, 1)});
  const std::string n = d.header.number;
  auto audit = [&] { return AuditByNumber(lib(), Kind::kOutStock, n, clock().Now()); };
  auto unaudit = [&] { return UnauditByNumber(lib(), Kind::kOutStock, n); };
  auto erase = [&] { return DeleteByNumber(lib(), Kind::kOutStock, n); };
  struct Step {
    std::function<bool()> op;
    bool done;
    std::string message;
  };
  // The steps run in order on one out-stock document and walk it through every state. Each refused
  // step shows its own message, and each step that succeeds shows none.
  const Step steps[] = {
      {unaudit, false, "单据编号:" + n + "未审核无需操作反审！请刷新检查。|"},
      {audit, true, ""},
      {audit, false, "单据编号:" + n + "已审核不能重复操作！请刷新检查。|"},
      {erase, false, "单据编号:" + n + "已审核不能删除！请刷新检查。|"},
      {unaudit, true, ""},
      {erase, true, ""},
      {audit, false, "单据编号:" + n + "不存在！请刷新检查。|"},
      {unaudit, false, "单据编号:" + n + "不存在！请刷新检查。|"},
      {erase, false, "单据编号:" + n + "不存在！请刷新检查。|"},
  };
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(i++);
    // SCOPED_TRACE labels a failure with the step's index in the table above.
    EXPECT_EQ(s.op(), s.done);
    EXPECT_EQ(Said(), s.message);
  }
  // The audit wrote the auditor with its blank on every line.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM 销售明细"), (Table{{"0"}}));
  // The final delete removed every line of the document, so the out-stock table is empty at this
  // point.
  ExpectBalancesMatchLines();
}

TEST_P(DocumentTest, SaveSwitchesComeFromTheSystemSettings) {
  // Before any switch is set, auto-audit reads as off.
  EXPECT_FALSE(ReadSaveSwitches(lib()).auto_audit);
  SetSwitch("单据保存成功后自动执行审核过程", true);
  SetSwitch("单据保存后立即提示打印", true);
  SaveSwitches s = ReadSaveSwitches(lib());
  EXPECT_TRUE(s.auto_audit);
  EXPECT_TRUE(s.print);
  db().Execute(db::Sql("DELETE FROM 系统参数"));
  // With the settings rows deleted, the switches read as off rather than failing.
  EXPECT_FALSE(ReadSaveSwitches(lib()).print);
}

// Instantiates the parameterised DocumentTest cases through the SB_BOTH_ENGINES macro.
SB_BOTH_ENGINES(DocumentTest);

}  // namespace
}  // namespace sb::documents
