// The stock balance kept by triggers, and the stock views read from it.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <tuple>

#include "tests/store/fixture.h"

namespace sb::store::testing {
namespace {

// Helpers such as conn(), AddLine, AddProduct, LineInsert, Rows and Count come from StoreTest.
class StockTest : public StoreTest {};

// Upper-cases the ASCII letters a to z only and leaves every other byte untouched, so multibyte
// UTF-8 names pass through intact. For example, "q-7" becomes "Q-7".
std::string AsciiUpper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The tolerance is 1e-6 absolute plus 1e-9 of the expected value. For want = 1e6 the allowed
// difference is 1e-6 + 1e-3.
void ExpectNear(double got, double want, const std::string& what) {
  EXPECT_NEAR(got, want, 1e-6 + std::fabs(want) * 1e-9) << what;
}

// Running sums for one key. Balance is received quantity minus issued quantity. Average is
// received amount over received quantity, or 0 when nothing was received; for example, 10 received
// for 100 gives 10, whatever has been issued.
struct Totals {
  double in_qty = 0, in_amount = 0, out_qty = 0, out_amount = 0;
  long in_lines = 0, out_lines = 0;
  double Balance() const { return in_qty - out_qty; }
  double Average() const { return in_qty != 0 ? in_amount / in_qty : 0; }
};

using Key = std::tuple<std::string, std::string, std::string>;  // account, warehouse, product

// Recomputes in C++ what the balance table and the stock views should hold, then compares them row
// by row. It only reads, through the connection it was given.
class BalanceCheck {
 public:
  explicit BalanceCheck(StoreTest* t, db::Connection& c) : t_(t), c_(c) {}

  // Sums over the lines as they are now, keys compared as the database
  // compares them (ASCII case ignored).
  std::map<Key, Totals> FromLines() {
    std::map<Key, Totals> out;
    // Lines in 采购明细 count as received, lines in 销售明细 as issued.
    for (const char* table : {"采购明细", "销售明细"}) {
      const bool in = std::string(table) == "采购明细";
      db::Recordset r = c_.Read(db::Sql(std::string("SELECT 授权码, 仓库, 商品编号, 数量, 金额 FROM ") + table));
      for (const auto& row : r.rows()) {
        // Account and product are case-folded in the key but the warehouse is not, so "P1" and
        // "p1" in one warehouse add into one entry.
        Totals& s = out[{AsciiUpper(row[0].ToText()), row[1].ToText(), AsciiUpper(row[2].ToText())}];
        (in ? s.in_qty : s.out_qty) += row[3].ToDouble();
        (in ? s.in_amount : s.out_amount) += row[4].ToDouble();
        ++(in ? s.in_lines : s.out_lines);
      }
    }
    return out;
  }

  // Checks in order: 库存余额 against the line sums, the per-warehouse view, the whole view against
  // the per-warehouse sums, and the monthly view against the audited lines. The row counts must
  // match as well, so a balance row left behind with no lines under it fails.
  void Verify(const std::string& when) {
    SCOPED_TRACE(when);
    const auto want = FromLines();

    db::Recordset b = c_.Read(db::Sql(
        "SELECT 授权码, 仓库, 商品编号, 入库数量, 入库金额, 出库数量, 出库金额, 入库行数, 出库行数 "
        "FROM 库存余额"));
    // ASSERT_EQ ends Verify at the first count mismatch, so the row comparisons below never run on
    // sets of different sizes.
    ASSERT_EQ(b.RecordCount(), static_cast<long>(want.size()));
    for (const auto& row : b.rows()) {
      Key k{AsciiUpper(row[0].ToText()), row[1].ToText(), AsciiUpper(row[2].ToText())};
      auto it = want.find(k);
      ASSERT_NE(it, want.end()) << std::get<0>(k) << "/" << std::get<1>(k) << "/" << std::get<2>(k);
      const Totals& s = it->second;
      ExpectNear(row[3].ToDouble(), s.in_qty, "入库数量");
      ExpectNear(row[4].ToDouble(), s.in_amount, "入库金额");
      ExpectNear(row[5].ToDouble(), s.out_qty, "出库数量");
      ExpectNear(row[6].ToDouble(), s.out_amount, "出库金额");
      EXPECT_EQ(row[7].ToInt(), s.in_lines);
      EXPECT_EQ(row[8].ToInt(), s.out_lines);
    }

    db::Recordset v = c_.Read(
        db::Sql("SELECT 授权码, 仓库, 商品编号, 结存, 平均单价, 库存金额 FROM 仓库商品库存"));
    ASSERT_EQ(v.RecordCount(), static_cast<long>(want.size()));
    // Per account and product, the sums over warehouses of balance and of value that the whole
    // view must show. For example, 10 at 30 and 6 at 10 give 16 and 360.
    std::map<std::pair<std::string, std::string>, std::pair<double, double>> whole;
    for (const auto& row : v.rows()) {
      Key k{AsciiUpper(row[0].ToText()), row[1].ToText(), AsciiUpper(row[2].ToText())};
      const Totals& s = want.at(k);
      ExpectNear(row[3].ToDouble(), s.Balance(), "结存");
      ExpectNear(row[4].ToDouble(), s.Average(), "平均单价");
      ExpectNear(row[5].ToDouble(), s.Balance() * s.Average(), "库存金额");
      auto& w = whole[{std::get<0>(k), std::get<2>(k)}];
      w.first += s.Balance();
      w.second += s.Balance() * s.Average();
    }

    db::Recordset w = c_.Read(db::Sql("SELECT 授权码, 商品编号, 结存, 库存金额 FROM 整盘商品库存"));
    ASSERT_EQ(w.RecordCount(), static_cast<long>(whole.size()));
    for (const auto& row : w.rows()) {
      const auto& s = whole.at({AsciiUpper(row[0].ToText()), AsciiUpper(row[1].ToText())});
      ExpectNear(row[2].ToDouble(), s.first, "整盘结存");
      ExpectNear(row[3].ToDouble(), s.second, "整盘库存金额");
    }
    // The monthly sums: the audited lines by month of their date.
    std::map<std::tuple<std::string, std::string, std::string, std::string>, Totals> months;
    for (const char* table : {"采购明细", "销售明细"}) {
      const bool in = std::string(table) == "采购明细";
      db::Recordset r = c_.Read(db::Sql(std::string("SELECT 授权码, 单据日期, 仓库, 商品编号, 数量, 金额 FROM ") +
                                        table + " WHERE 单据状态 = '已审核'"));
      for (const auto& row : r.rows()) {
        // substr(0, 7) keeps the year and month, so "2024-05-31" becomes "2024-05". This relies on
        // dates reading back as yyyy-mm-dd text.
        Totals& s = months[{AsciiUpper(row[0].ToText()), row[1].ToText().substr(0, 7), row[2].ToText(),
                            AsciiUpper(row[3].ToText())}];
        (in ? s.in_qty : s.out_qty) += row[4].ToDouble();
        (in ? s.in_amount : s.out_amount) += row[5].ToDouble();
        ++(in ? s.in_lines : s.out_lines);
      }
    }
    db::Recordset m = c_.Read(db::Sql(
        "SELECT 授权码, 月份, 仓库, 商品编号, 入库数量, 入库金额, 出库数量, 出库金额, 入库行数, 出库行数 "
        "FROM 库存月汇总"));
    ASSERT_EQ(m.RecordCount(), static_cast<long>(months.size()));
    for (const auto& row : m.rows()) {
      auto it = months.find({AsciiUpper(row[0].ToText()), row[1].ToText(), row[2].ToText(),
                             AsciiUpper(row[3].ToText())});
      ASSERT_NE(it, months.end()) << row[0].ToText() << "/" << row[1].ToText() << "/" << row[3].ToText();
      ExpectNear(row[4].ToDouble(), it->second.in_qty, "月入库数量");
      ExpectNear(row[5].ToDouble(), it->second.in_amount, "月入库金额");
      ExpectNear(row[6].ToDouble(), it->second.out_qty, "月出库数量");
      ExpectNear(row[7].ToDouble(), it->second.out_amount, "月出库金额");
      EXPECT_EQ(row[8].ToInt(), it->second.in_lines);
      EXPECT_EQ(row[9].ToInt(), it->second.out_lines);
    }
    (void)t_;
  }

 private:
  StoreTest* t_;
  db::Connection& c_;
};

// Random documents posted, saved again, edited line by line, audited,
// unaudited, moved to another date and deleted on both line tables; the
// balance and the stock views always equal the sums over the lines, the
// monthly sums those over the audited lines. A batch that fails leaves no
// trace.
TEST_P(StockTest, BalanceFollowsEveryChangeToTheLines) {
  // A fixed seed makes every run draw the same sequence of operations, so a failure can be
  // repeated.
  std::mt19937 rng(20240506);
  // Returns a value from 0 to n-1.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* accounts[] = {"A", "b"};
  const char* warehouses[] = {"总仓", "分仓", "三仓"};
  // Products include pairs that differ only in ASCII case, which the balance must merge. The dates
  // straddle month ends, so a date change can move a line to another month.
  const char* products[] = {"P1", "p1", "P2", "Q-7", "q-7", "X"};
  const char* tables[] = {"采购明细", "销售明细"};
  const char* dates[] = {"2024-04-30", "2024-05-01", "2024-05-31", "2024-06-15"};
  const char* states[] = {"未审核", "已审核"};
  struct Doc {
    std::string table, account, number;
  };
  std::vector<Doc> docs;
  BalanceCheck check(this, conn());

  // All lines of one document share one warehouse. There are 1 to 4 lines; each quantity is either
  // a whole number from 1 to 50 or a multiple of 0.25 from 0.25 to 10, and each amount is the
  // quantity times a unit price from 0.5 to 20.49.
  auto random_lines = [&](const Doc& d) {
    std::vector<db::Sql> out;
    const std::string warehouse = warehouses[pick(3)];
    for (int i = 0, n = 1 + pick(4); i < n; ++i) {
      const double qty = pick(2) ? 1 + pick(50) : 0.25 * (1 + pick(40));
      const double amount = qty * (0.5 + pick(2000) / 100.0);
      out.push_back(LineInsert(d.table, {d.account, d.number, warehouse, products[pick(6)], qty, amount,
                                         dates[pick(4)], "", states[pick(2)]}));
    }
    return out;
  };
  // The lines of a document as one multi-row INSERT, as a save writes them.
  auto one_statement = [](const std::vector<db::Sql>& inserts) {
    const std::string& first = inserts.front().text;
    // 8 is the length of " VALUES ".
    const size_t values = first.find(" VALUES ") + 8;
    db::Sql sql(first.substr(0, values));
    for (size_t i = 0; i < inserts.size(); ++i)
      sql.Add((i ? ", " : "") + inserts[i].text.substr(values), inserts[i].params);
    return sql;
  };
  auto line_ids = [&](const std::string& table) {
    std::vector<long long> ids;
    db::Recordset r = conn().Read(db::Sql("SELECT ID FROM " + table));
    for (const auto& row : r.rows()) ids.push_back(row[0].ToInt());
    return ids;
  };

  // 240 steps, each chosen by pick(100): 40% new document, 15% saved again, 20% one line changed,
  // 7% whole-document update, 8% deleted, 10% failing save. Verify runs after steps 59, 119, 179
  // and 239.
  for (int step = 0; step < 240; ++step) {
    const int op = pick(100);
    // A new document is written either as one batch of single-row inserts or as one multi-row
    // INSERT, so the balance must follow both. docs also keeps deleted documents, so a later
    // resave can bring one back and a delete can match no lines.
    if (op < 40 || docs.empty()) {  // a new document
      Doc d{tables[pick(2)], accounts[pick(2)], "D" + std::to_string(step)};
      if (pick(2)) {
        conn().ExecuteBatch(random_lines(d));
      } else {
        conn().Execute(one_statement(random_lines(d)));
      }
      docs.push_back(d);
    } else if (op < 55) {  // an existing document saved again
      const Doc& d = docs[pick(static_cast<int>(docs.size()))];
      // Deletes the document's lines and writes new ones in one batch, the way a save does.
      std::vector<db::Sql> batch = {db::Sql(
          "DELETE FROM " + d.table + " WHERE 授权码 = ? AND 单据编号 = ?", {d.account, d.number})};
      for (auto& s : random_lines(d)) batch.push_back(std::move(s));
      conn().ExecuteBatch(batch);
    } else if (op < 75) {  // one line changed in place
      const std::string table = tables[pick(2)];
      auto ids = line_ids(table);
      // continue also skips this step's Verify.
      if (ids.empty()) continue;
      const long long id = ids[pick(static_cast<int>(ids.size()))];
      // Each case changes a different part of a line: amounts, warehouse, product together with
      // quantity, account, status, or date.
      switch (pick(7)) {
        case 0:
          conn().Execute(db::Sql("UPDATE " + table + " SET 数量 = ?, 金额 = ? WHERE ID = ?",
                                 {1.0 + pick(30), 10.0 * pick(30), id}));
          break;
        case 1:
          conn().Execute(db::Sql("UPDATE " + table + " SET 仓库 = ? WHERE ID = ?",
                                 {warehouses[pick(3)], id}));
          break;
        case 2:
          conn().Execute(db::Sql("UPDATE " + table + " SET 商品编号 = ?, 数量 = 数量 + 1 WHERE ID = ?",
                                 {products[pick(6)], id}));
          break;
        case 3:
          conn().Execute(db::Sql("UPDATE " + table + " SET 授权码 = ? WHERE ID = ?",
                                 {accounts[pick(2)], id}));
          break;
        case 4:  // audit: no stock column changes
          conn().Execute(db::Sql("UPDATE " + table + " SET 单据状态 = '已审核', 审核人 = 'admin' "
                                 "WHERE ID = ?",
                                 {id}));
          break;
        case 5:  // unaudit
          conn().Execute(db::Sql("UPDATE " + table + " SET 单据状态 = '未审核', 审核人 = NULL "
                                 "WHERE ID = ?",
                                 {id}));
          break;
        default:  // another date, maybe another month
          // The placeholder for the date parameter is taken from the dialect rather than written
          // as a bare "?".
          conn().Execute(db::Sql("UPDATE " + table + " SET 单据日期 = " + conn().dialect().DateParam() +
                                     " WHERE ID = ?",
                                 {dates[pick(4)], id}));
          break;
      }
    } else if (op < 82) {  // a whole document audited or unaudited, maybe moved, in one statement
      const Doc& d = docs[pick(static_cast<int>(docs.size()))];
      // One UPDATE always sets the status and sometimes the warehouse too; parameters are added in
      // the same order as their placeholders.
      db::Sql update("UPDATE " + d.table + " SET 单据状态 = ?", {states[pick(2)]});
      if (pick(2)) update.Add(", 仓库 = ?", {warehouses[pick(3)]});
      update.Add(" WHERE 授权码 = ? AND 单据编号 = ?", {d.account, d.number});
      conn().Execute(update);
    } else if (op < 90) {  // a document deleted
      const Doc& d = docs[pick(static_cast<int>(docs.size()))];
      conn().Execute(db::Sql("DELETE FROM " + d.table + " WHERE 授权码 = ? AND 单据编号 = ?",
                             {d.account, d.number}));
    } else {  // a save that fails half way
      Doc d{tables[pick(2)], accounts[pick(2)], "F" + std::to_string(step)};
      std::vector<db::Sql> batch = random_lines(d);
      batch.push_back(db::Sql("INSERT INTO 采购明细 (没有的列) VALUES (?)", {1}));
      EXPECT_THROW(conn().ExecuteBatch(batch), db::DbError);
    }
    if (step % 60 == 59) check.Verify("after step " + std::to_string(step));
  }

  // Everything deleted: no balance rows remain.
  conn().Execute(db::Sql("DELETE FROM 采购明细"));
  conn().Execute(db::Sql("DELETE FROM 销售明细"));
  EXPECT_EQ(Count("库存余额"), 0);
}

// 总仓 P1 receives 10 for 100 and issues 4, leaving 6 at 10, worth 60. 分仓 P1 holds 10 at 30, worth
// 300. P4 is only issued 3, so its balance is -3 and its average 0. Over all warehouses, P1 is 16
// worth 360, an average of 22.5. In the detail view, P2's empty warehouse and balance are NULLs,
// as the final Count shows.
TEST_P(StockTest, StockViewsPerWarehouseAndWhole) {
  AddProduct("A", "P1");
  AddProduct("A", "P2");
  AddProduct("A", "P4");
  AddLine("采购明细", {"A", "CG1", "总仓", "P1", 10, 100});
  AddLine("销售明细", {"A", "XS1", "总仓", "P1", 4, 80});
  AddLine("采购明细", {"A", "CG2", "分仓", "P1", 10, 300});
  AddLine("销售明细", {"A", "XS2", "总仓", "P4", 3, 30});  // issued, never received

  EXPECT_EQ(Rows(db::Sql("SELECT 仓库, 商品编号, 结存, 平均单价, 库存金额 FROM 仓库商品库存 "
                         "WHERE 授权码 = ? ORDER BY 商品编号, 仓库",
                         {"A"})),
            (std::vector<std::vector<std::string>>{{"分仓", "P1", "10", "30", "300"},
                                                   {"总仓", "P1", "6", "10", "60"},
                                                   {"总仓", "P4", "-3", "0", "0"}}));
  // Over all warehouses: the value the sum of the warehouses' values, the
  // average that value over the quantity.
  EXPECT_EQ(Rows(db::Sql("SELECT 商品编号, 商品名称, 结存, 平均单价, 库存金额 FROM 整盘商品库存 "
                         "WHERE 授权码 = ? ORDER BY 商品编号",
                         {"A"})),
            (std::vector<std::vector<std::string>>{{"P1", "商品P1", "16", "22.5", "360"},
                                                   {"P4", "商品P4", "-3", "0", "0"}}));
  // Every product once per warehouse with stock, or once with no warehouse.
  EXPECT_EQ(Rows(db::Sql("SELECT 商品编号, 仓库, 结存, 预设售价 FROM 整盘商品库存明细 "
                         "WHERE 授权码 = ? ORDER BY 商品编号, 仓库",
                         {"A"})),
            (std::vector<std::vector<std::string>>{{"P1", "分仓", "10", "2"},
                                                   {"P1", "总仓", "6", "2"},
                                                   {"P2", "", "", "2"},
                                                   {"P4", "总仓", "-3", "2"}}));
  EXPECT_EQ(Count("整盘商品库存明细 WHERE 授权码 = ? AND 仓库 IS NULL", {"A"}), 1);
}

TEST_P(StockTest, AlarmListsRowsOutsideLimitsGreaterThanOne) {
  struct Case {
    const char* product;
    double min_stock, max_stock, stock;
    bool alarm;
  };
  // Each product ends at exactly stock in 总仓: stock + 5 received, 5 issued. A limit counts only
  // when it is above 1, and an alarm needs the stock strictly outside that limit.
  const Case cases[] = {
      {"L1", 1, 0, 0, false},    // a limit of 1 never alarms
      {"L2", 2, 0, 1, true},     // below a minimum of 2
      {"L3", 2, 0, 2, false},    // at the minimum
      {"L4", 0, 10, 11, true},   // above the maximum
      {"L5", 0, 10, 10, false},  // at the maximum
      {"L6", 0, 1, 5, false},    // a maximum of 1 never alarms
      {"L7", 5, 100, 50, false},
      {"L8", 5, 100, -3, true},
  };
  for (const Case& k : cases) {
    AddProduct("A", k.product, k.min_stock, k.max_stock);
    AddLine("采购明细", {"A", "CG1", "总仓", k.product, k.stock + 5, 10});
    AddLine("销售明细", {"A", "XS1", "总仓", k.product, 5, 10});
  }
  // L2 is also in a second warehouse, within its limits there.
  AddLine("采购明细", {"A", "CG2", "分仓", "L2", 3, 10});
  for (const Case& k : cases) {
    EXPECT_EQ(Count("库存报警 WHERE 授权码 = ? AND 商品编号 = ?", {"A", k.product}),
              k.alarm ? 1 : 0)
        << k.product;
  }
  // 分仓 holds only L2, at 3 against a minimum of 2, so no alarm row names that warehouse.
  EXPECT_EQ(Count("库存报警 WHERE 授权码 = ? AND 仓库 = ?", {"A", "分仓"}), 0);
}

// Instantiates every TEST_P above for SQLite and for PostgreSQL.
SB_BOTH_ENGINES(StockTest);

}  // namespace
}  // namespace sb::store::testing
