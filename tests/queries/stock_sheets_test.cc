// The stock and profit sheets with their query dialogs, on a logged-in
// library: stock per warehouse and over all warehouses, the alarm list,
// the in/out/balance report of a period and the two profit lists.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "platform/workbook/worksheet.h"
#include "queries/stock_dialogs.h"
#include "queries/stock_sheets.h"
#include "session/navigation.h"
#include "sheets/sheet_classes.h"
#include "tests/support/library_fixture.h"

namespace sb::queries {
namespace {

using Table = std::vector<std::vector<std::string>>;

class StockSheetTest : public sb::testing::LibraryTest {
 protected:
  static constexpr const char* kAccount = "A1";

  void SetUp() override {
    LibraryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    RegisterStockSheets();
    CreateAccount(kAccount, "测试公司");
    AddOperator(kAccount, "admin", "pw");
    ASSERT_TRUE(LoginAs(kAccount, "admin", "pw"));
    ui().ClearMessages();
  }

  void Product(const std::string& number, const std::string& category, double min_stock = 0,
               double max_stock = 0) {
    db().Execute(db::Sql(
        "INSERT INTO 商品信息 (商品编号, 商品名称, 商品类别, 单位, 最低库存, 最高库存, 拼音码, 禁用, 授权码) "
        "VALUES (?, ?, ?, '个', ?, ?, ?, 'False', ?)",
        {number, "商品" + number, category, min_stock, max_stock, "SP" + number, kAccount}));
  }

  struct Line {
    bool in;
    std::string document, date, warehouse, product;
    double quantity, amount;
    bool audited = true;
    double cost = 0;  // out-stock lines: 成本金额
    std::string partner = "客户甲";
  };
  void Add(const Line& l) {
    const std::string table = l.in ? "采购明细" : "销售明细";
    std::string cols = "单据编号, 单据日期, 往来单位, 仓库, 经办人, 商品编号, 数量, 单价, 金额, 单据状态, 类型, 授权码";
    std::string marks = "?, " + db().dialect().DateParam() + ", ?, ?, '张三', ?, ?, ?, ?, ?, ?, ?";
    std::vector<db::Value> args = {l.document, l.date, l.partner, l.warehouse, l.product, l.quantity,
                                   l.amount / l.quantity, l.amount, l.audited ? "已审核" : "未审核",
                                   l.in ? "商品入库" : "商品出库", kAccount};
    if (!l.in) {
      cols += ", 成本单价, 成本金额, 商品利润";
      marks += ", ?, ?, ?";
      args.insert(args.end(), {l.cost / l.quantity, l.cost, l.amount - l.cost});
    }
    db().Execute(db::Sql("INSERT INTO " + table + " (" + cols + ") VALUES (" + marks + ")", args));
  }

  // Rows 3 on of a sheet as shown, up to the last header column, until a
  // row with nothing in it.
  Table Shown(const std::string& sheet) {
    workbook::Worksheet& ws = Sheet(sheet);
    int cols = 0;
    while (!ws.IsEmpty(2, cols + 1)) ++cols;
    Table out;
    for (int r = 3;; ++r) {
      std::vector<std::string> row;
      bool any = false;
      for (int c = 1; c <= cols; ++c) {
        row.push_back(ws.CellText(r, c));
        any = any || !row.back().empty();
      }
      if (!any) return out;
      out.push_back(row);
    }
  }
  std::vector<std::string> Headers(const std::string& sheet) {
    workbook::Worksheet& ws = Sheet(sheet);
    std::vector<std::string> out;
    for (int c = 1; !ws.IsEmpty(2, c); ++c) out.push_back(ws.CellText(2, c));
    return out;
  }
  static std::vector<std::string> Column(const Table& t, size_t col) {
    std::vector<std::string> out;
    for (const auto& row : t) out.push_back(row.at(col));
    return out;
  }
  static double Num(const std::string& s) { return s.empty() ? 0 : std::stod(s); }
};

// Over all warehouses a product's value is the sum of its warehouses'
// values and its average that value over the quantity; both lists end
// with the same total.
TEST_P(StockSheetTest, WholeStockTotalEqualsTheWarehousesTotal) {
  Product("P1", "水果");
  Product("P2", "水果");
  Add({true, "CG1", "2026-11-02", "仓A", "P1", 10, 100});
  Add({true, "CG2", "2026-11-03", "仓B", "P1", 10, 300});
  Add({false, "XS1", "2026-11-04", "仓A", "P1", 4, 80});
  Add({true, "CG3", "2026-11-05", "仓B", "P2", 3, 9, false});  // saved, not yet audited

  sheets::SH_16& sheet = lib().Shared<sheets::SH_16>();
  sheet.整盘("False");
  sheet.查询();
  const Table per = Shown("查看库存");
  EXPECT_EQ(Headers("查看库存"),
            (std::vector<std::string>{"序号", "仓库", "商品类别", "商品编号", "商品名称", "规格型号", "颜色",
                                      "单位", "结存", "平均单价", "库存金额", "商品条码", "最低库存",
                                      "最高库存", "生产厂家"}));
  ASSERT_EQ(per.size(), 5u);  // three rows, the page's subtotal and the total
  EXPECT_EQ(Column(per, 1), (std::vector<std::string>{"仓A", "仓B", "仓B", "", ""}));
  EXPECT_EQ(per[3][7], "小计:");
  EXPECT_EQ(per[4][7], "小计:");
  EXPECT_EQ(per[4][10], "369");  // 6 * 10 + 300 + 3 * 3

  sheet.整盘("True");
  sheet.查询();
  const Table whole = Shown("查看库存");
  ASSERT_EQ(whole.size(), 4u);
  EXPECT_EQ(whole[0][2], "P1");
  EXPECT_EQ(whole[0][7], "16");
  EXPECT_EQ(whole[0][8], "22.5");
  EXPECT_EQ(whole[0][9], "360");
  EXPECT_EQ(whole[3][6], "小计:");
  EXPECT_EQ(Num(whole[3][9]), Num(per[4][10]));
  EXPECT_EQ(Num(whole[3][7]), Num(per[4][8]));
}

TEST_P(StockSheetTest, AlarmListsProductsOutsideLimitsAboveOne) {
  struct Case {
    const char* product;
    double min_stock, max_stock, stock;
    bool alarm;
  } cases[] = {
      {"L1", 1, 0, 0, false},  {"L2", 2, 0, 1, true},    {"L3", 2, 0, 2, false},
      {"L4", 0, 10, 11, true}, {"L5", 0, 1, 5, false},   {"L6", 5, 100, 50, false},
  };
  std::vector<std::string> want;
  for (const Case& c : cases) {
    Product(c.product, "水果", c.min_stock, c.max_stock);
    Add({true, "CG1", "2026-12-01", "总仓", c.product, c.stock + 5, 10});
    Add({false, "XS1", "2026-12-02", "总仓", c.product, 5, 10});
    if (c.alarm) want.push_back(c.product);
  }
  sheets::SH_20& sheet = lib().Shared<sheets::SH_20>();
  sheet.查询();
  Table shown = Shown("库存报警");
  shown.resize(shown.size() - 2);  // the subtotal and the total
  EXPECT_EQ(Column(shown, 3), want);
}

// The condition each dialog hands its sheet, and the calls it makes.
TEST_P(StockSheetTest, QueryDialogsPassTheirConditions) {
  Product("P1", "水果");
  Add({true, "CG1", "2026-12-01", "总仓", "P1", 5, 50});
  Add({true, "CG2", "2026-12-01", "分仓", "P1", 0, 0});
  db().Execute(db::Sql("INSERT INTO 仓库信息 (仓库名称, 默认仓库, 禁用, 授权码) VALUES ('总仓', 'True', 'False', ?)",
                       {kAccount}));
  db().Execute(db::Sql("INSERT INTO 商品类别 (上节点关键字, 关键字, 商品类别, 级数, 授权码) "
                       "VALUES ('所有类别', 'K1', '水果', 1, ?), ('K1', 'K2', '苹果', 2, ?), "
                       "('缺失', 'K3', '孤儿', 2, ?)",
                       {kAccount, kAccount, kAccount}));

  ui().OnShowOnce("E_库存查询", [&](forms::Form& f) {
    E_库存查询& d = lib().Shared<E_库存查询>();
    EXPECT_EQ(f.Caption(), "库存查询");
    // Nothing entered: only a positive balance; the tree starts on 所有类别.
    EXPECT_EQ(f.TreeView("TreeView1").SelectedItem()->Text(), "所有类别");
    EXPECT_EQ(f.TreeView("TreeView1").Nodes().Count(), 3);  // the orphan is left out
    EXPECT_EQ(f.ComboBox("ComboBox1").Text(), " ");
    EXPECT_EQ(d.Condition().sql(), " and 结存 > 0");
    EXPECT_TRUE(d.Condition().params().empty());
    f.FireClick("CommandButton3");
    EXPECT_EQ(Column(Shown("查看库存"), 1), (std::vector<std::string>{"总仓", "", ""}));
    // A warehouse with the whole-stock switch: no warehouse condition.
    f.ComboBox("ComboBox1").SetText("总仓");
    f.CheckBox("CheckBox1").SetValue(true);
    EXPECT_FALSE(f.ComboBox("ComboBox1").Enabled());
    EXPECT_EQ(d.Condition().sql(), " and 结存 > 0");
    f.FireClick("CommandButton3");
    EXPECT_TRUE(lib().Shared<sheets::SH_16>().WholeStock);
    // A category picked narrows to it at once.
    forms::TreeView& tree = f.TreeView("TreeView1");
    tree.SetSelectedItem(&tree.Nodes().Item("K2"));
    f.CheckBox("CheckBox2").SetValue(true);
    EXPECT_EQ(d.Condition().sql(), " and 商品类别 = ?");
    f.FireClick("CommandButton4");
  });
  lib().Shared<sheets::SH_16>().CZ("查询");

  ui().OnShowOnce("E_进销存查询", [&](forms::Form& f) {
    E_进销存查询& d = lib().Shared<E_进销存查询>();
    EXPECT_EQ(f.DTPicker("DTPicker1").Value(), "2026-12-01");
    EXPECT_EQ(f.DTPicker("DTPicker2").Value(), "2026-12-12");
    EXPECT_TRUE(d.Condition().empty());
    std::optional<sheets::Period> p = sheets::PeriodOf(d.DateRange());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->from, "2026-12-01");
    EXPECT_EQ(p->to, "2026-12-12");
    f.TextBox("TextBox2").SetText("sp");
    f.ComboBox("ComboBox1").SetText("总仓");
    f.FireClick("CommandButton3");
    EXPECT_EQ(Column(Shown("库存进销存报表"), 1), (std::vector<std::string>{"总仓", "", ""}));
    f.FireClick("CommandButton4");
  });
  lib().Shared<sheets::SH_18>().CZ("查询");

  ui().OnShowOnce("E_整单利润查询", [&](forms::Form& f) {
    E_整单利润查询& d = lib().Shared<E_整单利润查询>();
    f.ComboBox("ComboBox2").SetText("张");
    const db::Condition c = d.Condition();
    EXPECT_EQ(c.params().size(), 3u);  // the dates, then the employee
    EXPECT_EQ(c.params()[0].ToText(), "2026-12-01");
    f.FireClick("CommandButton4");
  });
  lib().Shared<sheets::SH_17>().CZ("查询");
  EXPECT_TRUE(ui().Errors().empty());
}

// A name typed into a query dialog finds a product by its name, its pinyin
// code or one of its alternative codes, on every stock and profit list, as
// the product list's search does.
TEST_P(StockSheetTest, NameSearchFindsAlternativePinyinCodes) {
  db().Execute(db::Sql("INSERT INTO 商品信息 (商品编号, 商品名称, 单位, 最低库存, 拼音码, 备选拼音码, 禁用, 授权码) "
                       "VALUES ('P1', '银行卡', '张', 10, 'YXK', 'YHK|YXQ|YHQ', 'False', ?)",
                       {kAccount}));
  Product("P2", "水果", 10);
  for (const char* p : {"P1", "P2"}) {
    Add({true, "CG1", "2026-12-01", "总仓", p, 5, 50});
    Add({false, "XS1", "2026-12-02", "总仓", p, 1, 20, true, 10});
  }
  const struct {
    const char* form;
    const char* sheet;
    void (*open)(session::Library&);
    bool whole;
  } lists[] = {
      {"E_库存查询", "查看库存", [](session::Library& l) { l.Shared<sheets::SH_16>().CZ("查询"); }, false},
      {"E_库存查询", "查看库存", [](session::Library& l) { l.Shared<sheets::SH_16>().CZ("查询"); }, true},
      {"E_库存查询", "库存报警", [](session::Library& l) { l.Shared<sheets::SH_20>().CZ("查询"); }, false},
      {"E_进销存查询", "库存进销存报表", [](session::Library& l) { l.Shared<sheets::SH_18>().CZ("查询"); }, false},
      {"E_进销存查询", "库存进销存报表", [](session::Library& l) { l.Shared<sheets::SH_18>().CZ("查询"); }, true},
      {"E_商品利润查询", "商品利润明细", [](session::Library& l) { l.Shared<sheets::SH_14>().CZ("查询"); }, false},
  };
  const struct {
    const char* typed;
    std::vector<std::string> found;
  } searches[] = {{"银行", {"P1"}}, {"yxk", {"P1"}}, {"YHQ", {"P1"}}, {"yxq", {"P1"}},
                  {"spp", {"P2"}}, {"K|Y", {}}, {"卡", {"P1"}}};
  for (const auto& list : lists) {
    for (const auto& search : searches) {
      SCOPED_TRACE(std::string(list.sheet) + (list.whole ? " 整盘 " : " ") + search.typed);
      ui().OnShowOnce(list.form, [&](forms::Form& f) {
        if (list.whole) f.CheckBox("CheckBox1").SetValue(true);
        f.TextBox("TextBox2").SetText(search.typed);
        f.FireClick("CommandButton3");
        f.FireClick("CommandButton4");
      });
      list.open(lib());
      std::vector<std::string> found;
      for (const auto& row : Shown(list.sheet))
        for (const std::string& cell : row)
          if (cell == "P1" || cell == "P2") found.push_back(cell);
      EXPECT_EQ(found, search.found);
    }
  }
  EXPECT_TRUE(ui().Errors().empty());
}

// The report of a period counts the audited lines dated in it, whole
// months from the monthly sums and part months from the lines; a product
// without movement is left out; 当前库存 is the stock now.
TEST_P(StockSheetTest, ReportSumsTheAuditedLinesOfThePeriod) {
  Product("P1", "水果");
  Product("P2", "水果");
  Product("P3", "水果");
  const std::vector<Line> lines = {
      {true, "CG1", "2026-10-31", "总仓", "P1", 7, 70},
      {true, "CG2", "2026-11-01", "总仓", "P1", 10, 100},
      {true, "CG3", "2026-11-20", "总仓", "P1", 3, 36},
      {false, "XS1", "2026-11-30", "总仓", "P1", 2, 50},
      {true, "CG4", "2026-12-01", "总仓", "P1", 5, 60},
      {false, "XS2", "2026-12-05", "分仓", "P2", 1, 9},
      {true, "CG5", "2026-12-06", "分仓", "P2", 4, 20},
      {true, "CG6", "2026-12-10", "总仓", "P1", 100, 1000, false},  // not audited
      {false, "XS3", "2026-12-31", "总仓", "P1", 1, 30},
      {true, "CG7", "2027-01-01", "总仓", "P1", 9, 90},
      {true, "CG8", "2026-12-03", "总仓", "P3", 0, 0},  // no quantity: no movement
  };
  for (const Line& l : lines) Add(l);

  struct Case {
    const char* from;
    const char* to;
  } cases[] = {
      {"2026-12-01", "2026-12-31"},  // one whole month
      {"2026-12-01", "2026-12-12"},  // the dialog's default: part of a month
      {"2026-12-05", "2026-12-05"},  // one day
      {"2026-11-15", "2026-12-31"},  // part of one month and the whole next
      {"2026-10-31", "2027-01-01"},  // a day each side of two whole months
      {"2026-12-20", "2026-12-10"},  // backwards: nothing
      {"2025-01-01", "2025-12-31"},  // no movement
  };
  sheets::SH_18& sheet = lib().Shared<sheets::SH_18>();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " .. " + c.to);
    // The sums by warehouse and product, over the lines themselves.
    std::map<std::pair<std::string, std::string>, std::vector<double>> want;
    for (const Line& l : lines)
      if (l.audited && l.quantity != 0 && l.date >= c.from && l.date <= c.to) {
        auto& s = want[{l.product, l.warehouse}];
        s.resize(4);
        s[l.in ? 0 : 2] += l.quantity;
        s[l.in ? 1 : 3] += l.amount;
      }
    db::Condition period = sheets::PeriodCondition(db().dialect(), {c.from, c.to});
    sheet.整盘("False");
    sheet.查询({}, period);
    const Table shown = Shown("库存进销存报表");
    ASSERT_EQ(shown.size(), want.size() + 2);
    size_t i = 0;
    double in_total = 0;
    for (const auto& [key, s] : want) {
      const auto& row = shown[i++];
      EXPECT_EQ(row[3], key.first);
      EXPECT_EQ(row[1], key.second);
      EXPECT_EQ(Num(row[11]), s[0]);
      EXPECT_EQ(Num(row[12]), s[1]);
      EXPECT_EQ(Num(row[13]), s[2]);
      EXPECT_EQ(Num(row[14]), s[3]);
      EXPECT_EQ(Num(row[15]), s[0] - s[2]);
      in_total += s[0];
    }
    EXPECT_EQ(shown[i][8], "小计:");
    EXPECT_EQ(shown[i + 1][8], "总计:");
    EXPECT_EQ(Num(shown[i + 1][11]), in_total);
    if (want.empty()) {
      EXPECT_EQ(shown[i + 1][11], "");  // no movement: empty sums
    }
  }
  // The current stock, whatever the period; a side without lines is empty.
  db::Condition one_day = sheets::PeriodCondition(db().dialect(), {"2026-12-05", "2026-12-05"});
  sheet.查询({}, one_day);
  EXPECT_EQ(Shown("库存进销存报表")[0],
            (std::vector<std::string>{"1", "分仓", "水果", "P2", "商品P2", "", "", "个", "", "3", "15", "",
                                      "", "1", "9", "-1"}));

  // Refreshed, it shows the current month; over all warehouses, one row
  // per product with the same totals.
  sheet.CZ("刷新");
  const Table month = Shown("库存进销存报表");
  sheet.整盘("True");
  sheet.CZ("刷新");
  const Table whole = Shown("库存进销存报表");
  EXPECT_EQ(Column(whole, 2), (std::vector<std::string>{"P1", "P2", "", ""}));
  EXPECT_EQ(whole.back()[7], "总计:");
  for (size_t k = 8; k < 15; ++k) EXPECT_EQ(Num(whole.back()[k]), Num(month.back()[k + 1])) << k;
}

// Only audited out-stock lines have profit; the whole-document list's
// total equals the sum of its rows.
TEST_P(StockSheetTest, ProfitListsShowAuditedOutStockOnly) {
  Product("P1", "水果");
  Add({false, "XS1", "2026-12-01", "总仓", "P1", 2, 50, true, 30});
  Add({false, "XS1", "2026-12-01", "总仓", "P1", 1, 20, true, 12});
  Add({false, "XS2", "2026-12-02", "总仓", "P1", 1, 15, true, 10, "客户乙"});
  Add({false, "XS3", "2026-12-03", "总仓", "P1", 5, 99, false, 40});  // not audited
  Add({true, "CG1", "2026-12-01", "总仓", "P1", 9, 90});              // in-stock

  lib().Shared<sheets::SH_14>().查询();
  const Table lines = Shown("商品利润明细");
  EXPECT_EQ(Column(lines, 1), (std::vector<std::string>{"XS1", "XS1", "XS2", "", ""}));
  EXPECT_EQ(lines.back()[8], "总计:");
  EXPECT_EQ(lines.back()[13], "85");
  EXPECT_EQ(lines.back()[16], "33");

  lib().Shared<sheets::SH_17>().查询();
  const Table docs = Shown("整张出库单利润表");
  EXPECT_EQ(Headers("整张出库单利润表"),
            (std::vector<std::string>{"序号", "单据编号", "单据日期", "往来单位", "整单金额", "成本金额",
                                      "整单利润", "经办人"}));
  ASSERT_EQ(docs.size(), 4u);
  EXPECT_EQ(docs[0], (std::vector<std::string>{"1", "XS1", "2026-12-01", "客户甲", "70", "42", "28", "张三"}));
  EXPECT_EQ(docs.back()[3], "总计:");
  for (size_t k = 4; k <= 6; ++k)
    EXPECT_EQ(Num(docs.back()[k]), Num(docs[0][k]) + Num(docs[1][k])) << k;
}

// With 显示图片 ticked, each stock row's product picture stands in column
// E; the summary rows get none, and unticked the pictures go.
TEST_P(StockSheetTest, StockListsShowProductPictures) {
  Product("P1", "水果");
  Product("P2", "水果");
  Add({true, "CG1", "2026-12-01", "总仓", "P1", 5, 50});
  Add({true, "CG2", "2026-12-01", "总仓", "P2", 5, 50});
  workbook::Worksheet& ws = Sheet("查看库存");
  sheets::SH_16& sheet = lib().Shared<sheets::SH_16>();
  auto pictures = [&] {
    std::vector<std::string> out;
    for (const auto& shape : ws.AllShapes())
      if (shape->Name().find("商品图片") != std::string::npos) {
        out.push_back(shape->Name());
        EXPECT_DOUBLE_EQ(shape->Left(), ws.Cells(3, 5).Left());
        EXPECT_NE(shape->PictureUrl().find(std::string("TP/") + kAccount + "/"), std::string::npos);
      }
    return out;
  };
  ws.Controls("CheckBox1").SetValue(true);
  for (const char* whole : {"False", "True"}) {
    SCOPED_TRACE(whole);
    sheet.整盘(whole);
    sheet.查询();
    EXPECT_EQ(Headers("查看库存")[4], "图片");
    EXPECT_EQ(Headers("查看库存")[3], "商品编号");
    EXPECT_EQ(pictures(), (std::vector<std::string>{"商品图片:P1.jpg", "商品图片:P2.jpg"}));
  }
  ws.Controls("CheckBox1").SetValue(false);
  sheet.查询();
  EXPECT_TRUE(pictures().empty());
}

TEST_P(StockSheetTest, MainWindowShapeOpensTheReport) {
  std::optional<session::NavigationTarget> t = session::FindNavigationTarget("库存出入汇总报表");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->target, "库存进销存报表");
  EXPECT_EQ(sheets::Definition(18).export_name, "库存进销存报表");
}

SB_BOTH_ENGINES(StockSheetTest);

}  // namespace
}  // namespace sb::queries
