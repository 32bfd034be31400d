// A logged-in library over a fresh database with three products, and
// helpers to make, save and inspect documents.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "documents/document.h"
#include "platform/forms/scripted_ui.h"
#include "platform/text/number.h"
#include "platform/workbook/application.h"
#include "session/library.h"
#include "tests/support/library_fixture.h"

namespace sb::documents {

using Table = std::vector<std::vector<std::string>>;

class DocumentTest : public sb::testing::LibraryTest {
 protected:
  static constexpr const char* kAccount = "A1";

  void SetUp() override {
    LibraryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    CreateAccount(kAccount, "测试公司");
    admin_ = AddOperator(kAccount, "admin", "pw");
    ASSERT_TRUE(LoginAs(kAccount, "admin", "pw"));
    const char* products[][3] = {{"P1", "甲", "10"}, {"P2", "乙", "8"}, {"P3", "丙", "5"}};
    for (const auto& p : products)
      db().Execute(db::Sql(
          "INSERT INTO 商品信息 (商品编号, 商品名称, 规格型号, 颜色, 单位, 预设进价, 预设售价, 授权码)"
          " VALUES (?, ?, '规格', '红', '个', ?, 99, ?)",
          {p[0], p[1], text::Val(p[2]), kAccount}));
    ui().ClearMessages();
  }

  static Line L(const std::string& product, double quantity, double price) {
    Line l;
    l.product = product;
    l.quantity = quantity;
    l.price = price;
    l.discounted = price;
    l.amount = quantity * price;
    return l;
  }

  static Document NewDoc(Kind kind, std::vector<Line> lines, const std::string& warehouse = "总仓") {
    Document d;
    d.kind = kind;
    d.header.date = "2026-12-12";
    d.header.partner = kind == Kind::kInStock ? "供应商甲" : "客户乙";
    d.header.warehouse = warehouse;
    d.header.handler = "张三";
    d.header.type = kind == Kind::kInStock ? "采购入库" : "销售出库";
    d.header.remark = "备注";
    d.header.discount = 1;
    for (const Line& l : lines) d.header.payable += l.amount;
    d.header.payable -= 1;
    d.lines = std::move(lines);
    return d;
  }

  // Saves a new document; fails the test unless it was saved.
  Document SaveNew(Kind kind, std::vector<Line> lines, const std::string& warehouse = "总仓") {
    Document d = NewDoc(kind, std::move(lines), warehouse);
    EXPECT_EQ(Save(lib(), d, clock().Now()), SaveResult::kSaved) << Said();
    return d;
  }

  Table Rows(const std::string& text, std::vector<db::Value> params = {}) {
    return sb::testing::TextRows(db(), text, std::move(params));
  }

  // Everything a document operation may write, in a fixed order.
  Table Snapshot() {
    Table all;
    for (const char* q :
         {"SELECT ID, 单据编号, 商品编号, 数量, 金额, 单据状态, 审核人, 创建时间 FROM 采购明细 ORDER BY ID",
          "SELECT ID, 单据编号, 商品编号, 数量, 金额, 单据状态, 审核人, 成本金额 FROM 销售明细 ORDER BY ID",
          "SELECT 仓库, 商品编号, 入库数量, 出库数量, 入库金额, 出库金额 FROM 库存余额 ORDER BY 仓库, 商品编号",
          "SELECT 类型, 日期, 流水号 FROM 流水号 ORDER BY 类型, 日期"}) {
      Table t = Rows(q);
      all.insert(all.end(), t.begin(), t.end());
      all.push_back({"--"});
    }
    return all;
  }

  // The balance table holds exactly the sums of the saved lines.
  void ExpectBalancesMatchLines() {
    auto fixed = [](Table t) {
      for (auto& r : t)
        for (size_t i = 2; i < r.size(); ++i) r[i] = text::Fixed(text::Val(r[i]), 4);
      return t;
    };
    EXPECT_EQ(fixed(Rows("SELECT 仓库, 商品编号, 入库数量, 出库数量, 入库金额, 出库金额 FROM 库存余额"
                         " WHERE 入库行数 + 出库行数 > 0 ORDER BY 仓库, 商品编号")),
              fixed(Rows("SELECT 仓库, 商品编号, SUM(i), SUM(o), SUM(ia), SUM(oa) FROM ("
                         " SELECT 仓库, 商品编号, 数量 AS i, 0 AS o, 金额 AS ia, 0 AS oa FROM 采购明细"
                         " UNION ALL SELECT 仓库, 商品编号, 0, 数量, 0, 金额 FROM 销售明细) x"
                         " GROUP BY 仓库, 商品编号 ORDER BY 仓库, 商品编号")));
  }

  void SetSwitch(const std::string& column, bool on) {
    db().Execute(db::Sql("UPDATE 系统参数 SET " + column + " = ? WHERE 授权码 = ?",
                         {on ? "True" : "False", kAccount}));
  }

  // Another operator's session: its own user, clock and library, logged in
  // as admin of kAccount on the test database (real connections).
  struct Session {
    forms::ScriptedUi ui;
    workbook::Application app;
    text::FakeClock clock{kStart};
    std::unique_ptr<session::Library> lib;
  };
  std::unique_ptr<Session> NewSession() {
    auto s = std::make_unique<Session>();
    s->app.Workbooks().Add();
    session::LibraryEnv env;
    env.ui = &s->ui;
    env.app = &s->app;
    env.clock = &s->clock;
    env.opener = &engines();
    env.settings = settings();
    s->lib = std::make_unique<session::Library>(std::move(env));
    s->lib->ConnectionParameters = params();
    s->lib->AccountCode = kAccount;
    s->lib->UserName = "admin";
    s->lib->UserId = std::to_string(admin_);
    return s;
  }

  // The prompts shown since the last call, joined.
  std::string Said() {
    std::string all;
    for (const std::string& p : ui().Prompts()) all += p + "|";
    ui().ClearMessages();
    return all;
  }

  long admin_ = 0;
};

// The size a drill takes from the environment variable `name`: a whole
// number from 1 to 100000, else `fallback` (and a failure when it is set
// to anything else).
inline long SizeFromEnvironment(const char* name, long fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  if (*end != '\0' || n < 1 || n > 100000) {
    ADD_FAILURE() << name << " must be a whole number from 1 to 100000, not \"" << v << "\"";
    return fallback;
  }
  return n;
}

}  // namespace sb::documents
