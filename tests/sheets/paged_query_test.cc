// The paged query on a bare connection, with no sheet: totals, pages,
// numbering, sums and the export statement agree with the whole query.
#include "sheets/paged_query.h"

#include <gtest/gtest.h>

#include "tests/support/db/engines.h"

namespace sb::sheets {
namespace {

class PagedQueryTest : public sb::testing::EngineTest {};

TEST_P(PagedQueryTest, PagesNumberAndSumLikeTheWholeQuery) {
  auto conn = OpenMigrated();
  for (int i = 1; i <= 25; ++i)
    conn->Execute(db::Sql("INSERT INTO 员工信息 (员工姓名, 提成比例, 授权码) VALUES (?, ?, ?)",
                          {"员工" + std::to_string(100 + i), i, i % 5 == 0 ? "B" : "A"}));
  ListQuery q;
  q.from = db::Sql("员工信息");
  q.lead = {"ID"};
  q.columns = "员工姓名, 提成比例";
  q.order = {{"员工姓名", true, true}, {"ID"}};
  q.summary = Summary{1, "小计:", "总计:", {{3, "sum(提成比例)"}}};

  struct Case {
    double page;
    db::Condition condition;
    int64_t total;
    std::vector<std::string> names;  // the page's names, in order
  };
  const Case cases[] = {
      {1, {}, 20, {"员工124", "员工123", "员工122"}},
      {7, {}, 20, {"员工102", "员工101"}},
      {8, {}, 20, {}},  // past the end
      {2, db::Condition(" and 提成比例 > ?", {10}), 12, {"员工121", "员工119", "员工118"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    PageRequest request;
    request.size = 3;
    request.page = c.page;
    request.sort_whole_rows = 5;
    PagedResult r = RunPagedQuery(*conn, q, "A", c.condition, request);
    EXPECT_EQ(r.total, c.total);
    EXPECT_EQ(r.pages.page_count, static_cast<float>((c.total + 2) / 3));
    const std::vector<std::string> fields = {"ID", "序号", "员工姓名", "提成比例"};
    EXPECT_EQ(r.rows.FieldNames(), fields);
    const auto& rows = r.rows.rows();
    ASSERT_EQ(rows.size(), c.names.size() + 2);  // the page, subtotal and total
    double page_sum = 0;
    for (size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_EQ(rows[i][1].ToInt(), static_cast<int64_t>((c.page - 1) * 3 + i + 1));
      EXPECT_EQ(rows[i][2].ToText(), c.names[i]);
      page_sum += rows[i][3].ToDouble();
    }
    EXPECT_EQ(rows[c.names.size()][1].ToText(), "小计:");
    EXPECT_EQ(rows[c.names.size()][3].IsNull() ? 0 : rows[c.names.size()][3].ToDouble(), page_sum);
    EXPECT_EQ(rows.back()[1].ToText(), "总计:");

    // The export statement reads the whole query, and its totals agree.
    db::Recordset all = conn->Read(r.export_statement.rows);
    EXPECT_EQ(all.RecordCount(), c.total);
    db::Recordset sums = conn->Read(*r.export_statement.totals);
    EXPECT_EQ(sums.Field(0).ToDouble(), rows.back()[3].ToDouble());
  }
}

// The product list's order (商品编号 with nulls first, then ID) on both
// engines, and its total from the kept row count as products come and go,
// whole or searched.
TEST_P(PagedQueryTest, ProductListTotalsAndOrderFollowTheRows) {
  auto conn = OpenMigrated();
  auto add = [&](const db::Value& number, const char* account) {
    conn->Execute(db::Sql("INSERT INTO 商品信息 (商品编号, 商品名称, 授权码) VALUES (?, '商品', ?)", {number, account}));
  };
  for (const char* n : {"P3", "P1", "P2"}) add(n, "A");
  add(nullptr, "A");
  add("P4", "B");
  add(nullptr, "A");
  ListQuery q;
  q.from = db::Sql("商品信息");
  q.lead = {"ID"};
  q.columns = "商品编号";
  q.order = {{"商品编号", false, true}, {"ID"}};
  auto page = [&](double number, const db::Condition& c) {
    PageRequest request;
    request.size = 2;
    request.page = number;
    PagedResult r = RunPagedQuery(*conn, q, "a", c, request);
    std::vector<std::string> numbers;
    for (const auto& row : r.rows.rows()) numbers.push_back(row[2].IsNull() ? "-" : row[2].ToText());
    return std::make_pair(r.total, numbers);
  };
  using Page = std::pair<int64_t, std::vector<std::string>>;
  EXPECT_EQ(page(1, {}), (Page{5, {"-", "-"}}));
  EXPECT_EQ(page(2, {}), (Page{5, {"P1", "P2"}}));
  EXPECT_EQ(page(3, {}), (Page{5, {"P3"}}));
  conn->Execute("DELETE FROM 商品信息 WHERE 商品编号 IS NULL");
  add("P0", "a");
  EXPECT_EQ(page(1, {}), (Page{4, {"P0", "P1"}}));
  EXPECT_EQ(page(1, db::Condition(" and 商品编号 > ?", {"P1"})), (Page{2, {"P2", "P3"}}));
}

SB_BOTH_ENGINES(PagedQueryTest);

}  // namespace
}  // namespace sb::sheets
