// A migrated database of the engine under test and small helpers that
// write rows the way the system does (bound parameters only).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "tests/support/db/engines.h"

namespace sb::store::testing {

// The defaults put every line on 2024-05-06, unaudited and with no partner, which the monthly-sum
// checks depend on.
struct Line {
  std::string account;
  std::string document;
  std::string warehouse;
  std::string product;
  double quantity = 0;
  double amount = 0;
  std::string date = "2024-05-06";
  std::string partner = "";
  std::string status = "未审核";
};

// conn_ is opened on a migrated database in SetUp and released in TearDown before the base
// teardown runs.
class StoreTest : public sb::testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    conn_ = OpenMigrated();
  }
  void TearDown() override {
    conn_.reset();
    EngineTest::TearDown();
  }

  // This is only valid after SetUp got past the skip check; before that conn_ is null.
  db::Connection& conn() { return *conn_; }

  // One line of `table` (采购明细 or 销售明细); returns nothing, IDs are read
  // back by the tests that need them.
  db::Sql LineInsert(const std::string& table, const Line& l) {
    // in selects 采购入库 / 商品入库 for 采购明细 and 销售出库 / 商品出库 for anything else.
    const bool in = table == "采购明细";
    // The date placeholder comes from the engine's dialect. Unit price and discounted price are
    // amount / quantity, or 0 when quantity is 0; for example, 10 and 50 give 5. Discount is fixed
    // at 1, with fixed handler and operator.
    return db::Sql("INSERT INTO " + table +
                       " (单据编号, 单据日期, 往来单位, 仓库, 经办人, 商品编号, 数量, 单价, 折扣, 折后价, "
                       "金额, 单据类型, 操作员, 单据状态, 类型, 授权码) "
                       "VALUES (?, " + conn_->dialect().DateParam() +
                       ", ?, ?, ?, ?, ?, ?, 1, ?, ?, ?, 'admin', ?, ?, ?)",
                   {l.document, l.date, l.partner, l.warehouse, "张三", l.product, l.quantity,
                    l.quantity == 0 ? 0.0 : l.amount / l.quantity,
                    l.quantity == 0 ? 0.0 : l.amount / l.quantity, l.amount,
                    in ? "采购入库" : "销售出库", l.status, in ? "商品入库" : "商品出库", l.account});
  }
  void AddLine(const std::string& table, const Line& l) { conn_->Execute(LineInsert(table, l)); }

  // Every product goes into category 水果 with preset prices 1 and 2; disabled is bound as given,
  // "False" by default.
  void AddProduct(const std::string& account, const std::string& number, double min_stock = 0,
                  double max_stock = 0, db::Value disabled = "False") {
    conn_->Execute(db::Sql(
        "INSERT INTO 商品信息 (商品编号, 商品名称, 商品类别, 最低库存, 最高库存, 预设进价, 预设售价, "
        "禁用, 授权码) VALUES (?, ?, '水果', ?, ?, 1, 2, ?, ?)",
        {number, "商品" + number, min_stock, max_stock, disabled, account}));
  }

  // Rows of a statement as text, one vector per row.
  std::vector<std::vector<std::string>> Rows(const db::Sql& sql) {
    db::Recordset r = conn_->Read(sql);
    std::vector<std::vector<std::string>> out;
    for (const auto& row : r.rows()) {
      std::vector<std::string> texts;
      // Each value is turned into text, so results compare as string vectors on both engines.
      for (const auto& v : row) texts.push_back(v.ToText());
      out.push_back(std::move(texts));
    }
    return out;
  }

  // from_where is everything after FROM, so it may carry a WHERE clause whose ? marks take params.
  long Count(const std::string& from_where, std::vector<db::Value> params = {}) {
    db::Recordset r = conn_->Read(db::Sql("SELECT COUNT(*) AS n FROM " + from_where,
                                          std::move(params)));
    return static_cast<long>(r.Field(0).ToInt());
  }

  std::unique_ptr<db::Connection> conn_;
};

}  // namespace sb::store::testing
