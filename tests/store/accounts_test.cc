// Account scoping of tables and views, flag comparison, uniqueness within
// an account, line order, and the operators' online state.
#include <gtest/gtest.h>

#include <ctime>

#include "tests/store/fixture.h"

namespace sb::store::testing {
namespace {

// Fixture that seeds two accounts with rows of the same names, so that any query that mixes
// accounts gives different figures.
class AccountsTest : public StoreTest {
 protected:
  // Both accounts get a warehouse 总仓, an operator admin, a company, a
  // supplier and a customer of the same names, product P1, one document
  // type of each kind and one document of each kind; B has more of
  // everything, so rows of B seen from A change the figures.
  void SeedAccount(const std::string& code, int scale) {
    auto& c = conn();
    c.Execute(db::Sql("INSERT INTO 仓库信息 (仓库名称, 授权码) VALUES ('总仓', ?)", {code}));
    c.Execute(db::Sql(
        "INSERT INTO 用户管理 (用户名, 密码, 禁用, 登录状态, 授权码) VALUES ('admin', 'x', 'False', "
        "'在线', ?)",
        {code}));
    c.Execute(db::Sql("INSERT INTO 公司信息 (公司名称, 授权码) VALUES (?, ?)", {"公司" + code, code}));
    c.Execute(db::Sql("INSERT INTO 供应商信息 (供应商名称, 联系电话, 授权码) VALUES ('甲', ?, ?)",
                      {"电话" + code, code}));
    c.Execute(db::Sql("INSERT INTO 客户信息 (客户名称, 联系电话, 授权码) VALUES ('乙', ?, ?)",
                      {"电话" + code, code}));
    c.Execute(db::Sql("INSERT INTO 入库单类型设置 (入库单类型, 授权码) VALUES ('采购入库', ?)", {code}));
    c.Execute(db::Sql("INSERT INTO 出库单类型设置 (出库单类型, 授权码) VALUES ('销售出库', ?)", {code}));
    // P1 for each account; the two figures are passed through to AddProduct as they stand.
    AddProduct(code, "P1", 1000, 2000);
    // A gets one purchase and one sale of P1; B gets three of each.
    for (int i = 0; i < scale; ++i) {
      AddLine("采购明细", {code, "CG1", "总仓", "P1", 10, 100, "2024-05-06", "甲"});
      AddLine("销售明细", {code, "XS1", "总仓", "P1", 2, 40, "2024-05-07", "乙"});
    }
    // Only the larger account gets a second warehouse, a P2 and a purchase of it, so rows of B
    // seen from A would add lines.
    if (scale > 1) {
      c.Execute(db::Sql("INSERT INTO 仓库信息 (仓库名称, 授权码) VALUES ('分仓', ?)", {code}));
      AddProduct(code, "P2");
      AddLine("采购明细", {code, "CG2", "分仓", "P2", 5, 50, "2024-05-08", "甲"});
    }
  }
};

// For A: 10 bought minus 2 sold leaves 8, the average price is 100 / 10 = 10, and the stock value
// is 8 × 10 = 80. admin is marked 在线 but has no 交互时间, so 用户登录状态 reports 离线.
TEST_P(AccountsTest, RowsOfTwoAccountsNeverMeet) {
  SeedAccount("A", 1);
  SeedAccount("B", 3);

  struct Case {
    const char* statement;  // one row expected for account A
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"SELECT 仓库名称 FROM 仓库信息 WHERE 授权码 = ?", {"总仓"}},
      {"SELECT 用户名, 状态 FROM 用户登录状态 WHERE 授权码 = ?", {"admin", "离线"}},
      {"SELECT COUNT(*), SUM(数量) FROM 采购明细查询 WHERE 授权码 = ?", {"1", "10"}},
      {"SELECT COUNT(*), COUNT(成本金额), SUM(数量) FROM 销售明细查询 WHERE 授权码 = ?", {"1", "0", "2"}},
      {"SELECT 单据编号, 总数量, 总金额 FROM 采购单据查询 WHERE 授权码 = ?", {"CG1", "10", "100"}},
      {"SELECT 单据编号, 总数量, 总金额 FROM 销售单据查询 WHERE 授权码 = ?", {"XS1", "2", "40"}},
      {"SELECT 仓库, 商品名称, 结存, 平均单价, 库存金额 FROM 仓库商品库存 WHERE 授权码 = ?",
       {"总仓", "商品P1", "8", "10", "80"}},
      {"SELECT 商品编号, 结存, 库存金额 FROM 整盘商品库存 WHERE 授权码 = ?", {"P1", "8", "80"}},
      {"SELECT 商品编号, 仓库, 结存 FROM 整盘商品库存明细 WHERE 授权码 = ?", {"P1", "总仓", "8"}},
      {"SELECT COUNT(*), SUM(数量) FROM 商品出入库明细报表 WHERE 授权码 = ?", {"2", "12"}},
      {"SELECT COUNT(*), MIN(公司名称), MIN(供应商电话), MIN(客户电话) FROM 出入库明细报表 "
       "WHERE 授权码 = ?",
       {"2", "公司A", "电话A", "电话A"}},
      {"SELECT COUNT(*) FROM 库存报警 WHERE 授权码 = ?", {"1"}},
      {"SELECT COUNT(*) FROM 单据类型 WHERE 授权码 = ?", {"2"}},
  };
  for (const Case& c : cases) {
    auto rows = Rows(db::Sql(c.statement, {"A"}));
    ASSERT_EQ(rows.size(), 1u) << c.statement;
    EXPECT_EQ(rows[0], c.want) << c.statement;
  }
}

TEST_P(AccountsTest, FlagsCompareCaseInsensitivelyAndNullIsNeither) {
  auto& c = conn();
  // 'True' and 'true' must compare equal to 'True', and 'False' and 'false' to 'False'.
  for (auto [name, flag] : {std::pair<const char*, const char*>{"一号", "True"},
                            {"二号", "true"},
                            {"三号", "False"},
                            {"四号", "false"}}) {
    c.Execute(db::Sql("INSERT INTO 仓库信息 (仓库名称, 默认仓库, 禁用, 授权码) VALUES (?, ?, ?, 'A')",
                      {name, flag, flag}));
  }
  // A null flag matches neither 'True' nor 'False': 五号 gets no tick and is not listed as 禁用 =
  // 'False'.
  c.Execute(db::Sql("INSERT INTO 仓库信息 (仓库名称, 默认仓库, 禁用, 授权码) VALUES ('五号', NULL, NULL, 'A')"));
  AddProduct("A", "P1", 0, 0, "TRUE");
  AddProduct("A", "P2", 0, 0, "false");
  // P3's null 禁用 must give no tick, the same as 'false'.
  AddProduct("A", "P3", 0, 0, db::Value());

  struct Case {
    const char* statement;
    std::vector<std::vector<std::string>> want;
  };
  const Case cases[] = {
      {"SELECT 仓库名称, CASE WHEN 默认仓库 = 'True' THEN '√' END FROM 仓库信息 "
       "WHERE 授权码 = ? ORDER BY ID",
       {{"一号", "√"}, {"二号", "√"}, {"三号", ""}, {"四号", ""}, {"五号", ""}}},
      {"SELECT 仓库名称 FROM 仓库信息 WHERE 授权码 = ? AND 禁用 = 'False' ORDER BY ID",
       {{"三号"}, {"四号"}}},
      {"SELECT 仓库名称 FROM 仓库信息 WHERE 授权码 = ? AND 禁用 = 'false' ORDER BY ID",
       {{"三号"}, {"四号"}}},
      {"SELECT 商品编号 FROM 整盘商品库存明细 WHERE 授权码 = ? AND 禁用 = 'True'", {{"P1"}}},
      {"SELECT 商品编号 FROM 整盘商品库存明细 WHERE 授权码 = ? AND 禁用 = 'False'", {{"P2"}}},
      {"SELECT 商品编号, CASE WHEN 禁用 = 'True' THEN '√' ELSE NULL END FROM 整盘商品库存明细 "
       "WHERE 授权码 = ? ORDER BY 商品编号",
       {{"P1", "√"}, {"P2", ""}, {"P3", ""}}},
  };
  for (const Case& k : cases) EXPECT_EQ(Rows(db::Sql(k.statement, {"A"})), k.want) << k.statement;
}

TEST_P(AccountsTest, NamesAreUniqueWithinAnAccountOnly) {
  struct Case {
    const char* table;
    const char* column;
  };
  const Case cases[] = {
      {"用户管理", "用户名"},         {"仓库信息", "仓库名称"},       {"员工信息", "员工姓名"},
      {"供应商信息", "供应商名称"},   {"客户信息", "客户名称"},       {"结算账户", "账户名称"},
      {"供应商类型设置", "供应商类型"}, {"客户类型设置", "客户类型"}, {"所属地区设置", "所属地区"},
      {"入库单类型设置", "入库单类型"}, {"出库单类型设置", "出库单类型"},
      {"商品信息", "商品编号"},       {"商品类别", "商品类别"},
  };
  for (const Case& k : cases) {
    const std::string insert =
        std::string("INSERT INTO ") + k.table + " (" + k.column + ", 授权码) VALUES (?, ?)";
    conn().Execute(db::Sql(insert, {"Name1", "A"}));
    EXPECT_THROW(conn().Execute(db::Sql(insert, {"Name1", "A"})), db::DbError) << k.table;
    // Names differing only in case also collide within one account.
    EXPECT_THROW(conn().Execute(db::Sql(insert, {"NAME1", "A"})), db::DbError) << k.table;
    // The same name under account B is accepted.
    EXPECT_NO_THROW(conn().Execute(db::Sql(insert, {"Name1", "B"}))) << k.table;
    EXPECT_NO_THROW(conn().Execute(db::Sql(insert, {"Name2", "A"}))) << k.table;
  }
}

TEST_P(AccountsTest, LinesReadBackInInsertionOrderWithFreshIds) {
  for (const char* p : {"P3", "P1", "P2"}) AddLine("采购明细", {"A", "CG1", "总仓", p, 1, 1});
  const db::Sql read("SELECT ID, 商品编号, 单据编号, 仓库 FROM 采购明细查询 "
                     "WHERE 授权码 = ? AND 单据编号 = ? ORDER BY ID",
                     {"A", "CG1"});
  auto rows = Rows(read);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][1], "P3");
  EXPECT_EQ(rows[1][1], "P1");
  EXPECT_EQ(rows[2][1], "P2");
  // IDs grow with insertion order, so ORDER BY ID gives back P3, P1, P2.
  EXPECT_LT(std::stoll(rows[0][0]), std::stoll(rows[1][0]));
  EXPECT_LT(std::stoll(rows[1][0]), std::stoll(rows[2][0]));

  // Saving again deletes every line and inserts them anew: the new lines
  // never take the ID of a line a sheet may still show.
  const long long last = std::stoll(rows[2][0]);
  conn().Execute(db::Sql("DELETE FROM 采购明细 WHERE 授权码 = ? AND 单据编号 = ?", {"A", "CG1"}));
  AddLine("采购明细", {"A", "CG1", "总仓", "P9", 1, 1});
  rows = Rows(read);
  ASSERT_EQ(rows.size(), 1u);
  // The new line's ID is above every ID used before, even after all lines were deleted.
  EXPECT_GT(std::stoll(rows[0][0]), last);
}

// Local time some minutes back, written in the text form stored in 交互时间.
std::string LocalTimeText(int minutes_ago) {
  std::time_t t = std::time(nullptr) - minutes_ago * 60;
  std::tm tm{};
  // localtime_r fills the caller's tm instead of shared static storage.
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

TEST_P(AccountsTest, OnlineWhenMarkedOnlineWithARecentHeartbeat) {
  struct Case {
    const char* name;
    const char* login_state;
    int minutes_ago;  // < 0: no 交互时间
    const char* want;
  };
  const Case cases[] = {
      {"now", "在线", 0, "在线"},       {"five", "在线", 5, "在线"},
      {"nine", "在线", 9, "在线"},      {"eleven", "在线", 11, "离线"},
      {"day", "在线", 24 * 60, "离线"}, {"never", "在线", -1, "离线"},
      {"unmarked", nullptr, 1, "离线"},
  };
  for (const Case& k : cases) {
    db::Value time = k.minutes_ago < 0 ? db::Value() : db::Value(LocalTimeText(k.minutes_ago));
    db::Value state = k.login_state ? db::Value(k.login_state) : db::Value();
    conn().Execute(db::Sql(
        "INSERT INTO 用户管理 (用户名, 登录状态, 交互时间, 授权码) VALUES (?, ?, ?, 'A')",
        {k.name, state, time}));
  }
  // All rows are inserted first, so each read has to pick its own operator out of all seven.
  for (const Case& k : cases) {
    auto rows = Rows(db::Sql("SELECT 状态 FROM 用户登录状态 WHERE 授权码 = ? AND 用户名 = ?",
                             {"A", k.name}));
    ASSERT_EQ(rows.size(), 1u) << k.name;
    EXPECT_EQ(rows[0][0], k.want) << k.name;
  }
}

// Instantiates every TEST_P above for the engines the macro covers.
SB_BOTH_ENGINES(AccountsTest);

}  // namespace
}  // namespace sb::store::testing
