// The document, line and statistics sheets and their query dialogs, on both
// engines: lists with page subtotal and whole-query total, the document
// operations with their refusals, regrouped statistics, and the dialogs'
// conditions and targets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/workbook/worksheet.h"
#include "queries/document_queries.h"
#include "queries/document_sheets.h"
#include "sheets/sheet_classes.h"
#include "tests/support/library_fixture.h"
#include "tests/support/test_util.h"

namespace sb::queries {
namespace {

using forms::MsgAnswer;
constexpr const char* kAccount = "A1";

struct Line {
  std::string number;
  std::string date = "2026-12-05";
  std::string partner = "客户A";
  std::string product = "P1";
  double quantity = 1;
  double amount = 10;
  std::string state = "未审核";
  std::string handler = "经办A";
};

class DocumentSheetsTest : public sb::testing::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    CreateAccount(kAccount, "测试公司");
    AddOperator(kAccount, "admin", "pw");
    ASSERT_TRUE(LoginAs(kAccount, "admin", "pw"));
    ui().ClearMessages();
  }

  // A line of an in-stock (CG...) or out-stock (XS...) document.
  void Add(const Line& l) {
    const bool in = l.number.starts_with("CG");
    db().Execute(db::Sql(std::string("INSERT INTO ") + (in ? "采购明细" : "销售明细") +
                             " (单据编号, 单据日期, 往来单位, 仓库, 经办人, 商品编号, 数量, 单价, 金额, "
                             "单据状态, 操作员, 类型, 单据类型, 授权码) VALUES (?, " +
                             db::DialectFor(engine()).DateParam() +
                             ", ?, '总仓', ?, ?, ?, 1, ?, ?, 'admin', ?, '普通', ?)",
                         {l.number, l.date, l.partner, l.handler, l.product, l.quantity, l.amount,
                          l.state, in ? "商品入库" : "商品出库", kAccount}));
  }
  void AddProduct(const std::string& number, const std::string& name) {
    db().Execute(db::Sql("INSERT INTO 商品信息 (商品编号, 商品名称, 单位, 授权码) VALUES (?, ?, '个', ?)",
                         {number, name, kAccount}));
  }
  std::string State(const std::string& number) {
    const char* table = number.starts_with("CG") ? "采购明细" : "销售明细";
    db::Recordset rs = db().Read(db::Sql(std::string("SELECT max(单据状态), count(*) FROM ") + table +
                                             " WHERE 单据编号 = ?",
                                         {number}));
    return rs.Field(1).ToInt() == 0 ? "<gone>" : rs.Field(0).ToText();
  }

  // Column `col` of the data rows (column A filled) from row 3 down.
  std::vector<std::string> Column(const std::string& sheet, int col) {
    workbook::Worksheet& ws = Sheet(sheet);
    std::vector<std::string> out;
    for (int r = 3; !ws.IsEmpty(r, 1); ++r) out.push_back(ws.CellText(r, col));
    return out;
  }
  // The row below the data rows holding `label` in column `col`; 0 if none.
  int SummaryRow(const std::string& sheet, int col, const std::string& label) {
    workbook::Worksheet& ws = Sheet(sheet);
    int r = 3;
    while (!ws.IsEmpty(r, 1)) ++r;
    for (int k = r; k < r + 2; ++k)
      if (ws.CellText(k, col) == label) return k;
    return 0;
  }
  void Select(const std::string& sheet, int row) {
    Sheet(sheet).SetSelection({row, 1, row, 1});
  }
  double Sum(const std::vector<std::string>& cells) {
    double s = 0;
    for (const std::string& c : cells) s += std::stod(c);
    return s;
  }
};

// Newest documents first; the 小计: row sums the page shown, the 总计: row
// every document of the query, on every page; the other kind stays away.
TEST_P(DocumentSheetsTest, DocumentListTotalsThePageAndTheWholeQuery) {
  double all = 0;
  for (int i = 1; i <= 55; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "XS%04d", i);
    Add({.number = number, .quantity = static_cast<double>(i), .amount = 10.0 * i});
    all += i;
  }
  Add({.number = "XS0055", .quantity = 5, .amount = 50});  // a second line
  all += 5;
  Add({.number = "CG0001", .quantity = 1000, .amount = 1000});
  auto& sh = lib().Shared<sheets::SH_11>();
  sh.查询();
  std::vector<std::string> numbers = Column("出库单据", 2);
  ASSERT_EQ(numbers.size(), 50u);
  EXPECT_EQ(numbers.front(), "XS0055");
  EXPECT_EQ(numbers.back(), "XS0006");
  EXPECT_EQ(Column("出库单据", 9).front(), "60");  // both lines of XS0055
  int sub = SummaryRow("出库单据", 8, "小计:");
  ASSERT_EQ(sub, 53);
  EXPECT_DOUBLE_EQ(std::stod(Sheet("出库单据").CellText(sub, 9)), Sum(Column("出库单据", 9)));
  EXPECT_DOUBLE_EQ(std::stod(Sheet("出库单据").CellText(sub, 10)), Sum(Column("出库单据", 10)));
  ASSERT_EQ(SummaryRow("出库单据", 8, "总计:"), 54);
  EXPECT_DOUBLE_EQ(std::stod(Sheet("出库单据").CellText(54, 9)), all);
  EXPECT_DOUBLE_EQ(std::stod(Sheet("出库单据").CellText(54, 10)), all * 10);

  sh.CZ("下一页");
  EXPECT_EQ(Column("出库单据", 2), (std::vector<std::string>{"XS0005", "XS0004", "XS0003", "XS0002", "XS0001"}));
  EXPECT_EQ(Sheet("出库单据").CellText(8, 9), "15");
  EXPECT_DOUBLE_EQ(std::stod(Sheet("出库单据").CellText(9, 9)), all);
  EXPECT_EQ(Sheet("出库单据").Controls("分页结果").DefaultValue(),
            "共55条记录,第2页,共2页,当前记录5条  刷新时间：2026-12-12 09:00:00");
}

// The line lists: one row per line by number, 总计: over every line; the
// stock movement list shows both kinds.
TEST_P(DocumentSheetsTest, LineListsTotalEveryLine) {
  Add({.number = "CG0002", .quantity = 2, .amount = 20});
  Add({.number = "CG0001", .quantity = 3, .amount = 30});
  Add({.number = "CG0001", .quantity = 4, .amount = 40});
  Add({.number = "XS0001", .quantity = 1, .amount = 15});
  lib().Shared<sheets::SH_9>().查询();
  EXPECT_EQ(Column("入库明细", 2), (std::vector<std::string>{"CG0001", "CG0001", "CG0002"}));
  ASSERT_EQ(SummaryRow("入库明细", 13, "总计:"), 7);
  EXPECT_EQ(Sheet("入库明细").CellText(7, 14), "9");
  EXPECT_EQ(Sheet("入库明细").CellText(7, 18), "90");
  lib().Shared<sheets::SH_13>().查询();
  EXPECT_EQ(Column("库存出入明细报表", 2),
            (std::vector<std::string>{"商品入库", "商品入库", "商品入库", "商品出库"}));
  ASSERT_EQ(SummaryRow("库存出入明细报表", 12, "总计:"), 8);
  EXPECT_EQ(Sheet("库存出入明细报表").CellText(8, 13), "10");
  EXPECT_EQ(Sheet("库存出入明细报表").CellText(8, 17), "105");
}

// A selected header, subtotal or total row is no document: no question, no
// dialog, nothing written, on the document lists and on the line lists.
TEST_P(DocumentSheetsTest, SummaryRowsNeverActAsADocument) {
  Add({.number = "XS0001"});
  Add({.number = "XS0002", .state = "已审核"});
  struct Case {
    const char* sheet;
    sheets::ListSheet* list;
    std::vector<const char*> operations;
  };
  const Case cases[] = {
      {"出库单据", &lib().Shared<sheets::SH_11>(), {"审核", "反审", "删除", "查看", "打印"}},
      {"出库明细", &lib().Shared<sheets::SH_15>(), {"审核", "反审", "删除", "修改"}},
  };
  for (const Case& c : cases) {
    c.list->查询();
    for (int row : {2, 5, 6}) {
      Select(c.sheet, row);
      for (const char* op : c.operations) {
        SCOPED_TRACE(std::string(c.sheet) + " row " + std::to_string(row) + " " + op);
        c.list->CZ(op);
        EXPECT_TRUE(ui().Messages().empty());
      }
    }
  }
  EXPECT_TRUE(ui().Shown().empty());
  EXPECT_EQ(State("XS0001"), "未审核");
  EXPECT_EQ(State("XS0002"), "已审核");
}

// 审核, 反审 and 删除 move a document only from the state they start from;
// a refusal writes nothing, and a document removed since the list was
// shown is reported as gone. The line lists answer to the same names.
TEST_P(DocumentSheetsTest, DocumentOperationsCheckTheStateTheyFind) {
  struct Case {
    const char* op;
    const char* state;          // before; "" : removed after the list was shown
    const char* question;
    const char* message;        // after the number; "" : none
    const char* after;
  };
  const Case cases[] = {
      {"审核", "未审核", "是否要审核该记录！", "审核成功！", "已审核"},
      {"审核", "已审核", "是否要审核该记录！", "已审核不能重复操作！请刷新检查。", "已审核"},
      {"反审", "已审核", "是否要反审核该记录！", "反审核成功！", "未审核"},
      {"反审", "未审核", "是否要反审核该记录！", "未审核无需操作反审！请刷新检查。", "未审核"},
      {"删除", "未审核", "是否要删除该记录！", "", "<gone>"},
      {"删除", "已审核", "是否要删除该记录！", "已审核不能删除！请刷新检查。", "已审核"},
      {"审核", "", "是否要审核该记录！", "不存在！请刷新检查。", "<gone>"},
      {"反审", "", "是否要反审核该记录！", "不存在！请刷新检查。", "<gone>"},
      {"删除", "", "是否要删除该记录！", "不存在！请刷新检查。", "<gone>"},
  };
  int n = 0;
  for (bool line_list : {false, true}) {
    const char* sheet = line_list ? "出库明细" : "出库单据";
    sheets::ListSheet& list = line_list ? static_cast<sheets::ListSheet&>(lib().Shared<sheets::SH_15>())
                                        : lib().Shared<sheets::SH_11>();
    for (const Case& c : cases) {
      char number[16];
      std::snprintf(number, sizeof number, "XS%04d", ++n);
      SCOPED_TRACE(std::string(sheet) + " " + c.op + " " + c.state);
      db().Execute("DELETE FROM 销售明细");
      Add({.number = number, .state = *c.state ? c.state : "未审核"});
      list.查询();
      if (!*c.state) db().Execute("DELETE FROM 销售明细");
      Select(sheet, 3);
      ui().ClearMessages();
      ui().QueueAnswer(MsgAnswer::kOK, c.question);
      list.CZ(c.op);
      std::vector<std::string> expected = {c.question};
      if (*c.message) expected.push_back("单据编号:" + std::string(number) + c.message);
      EXPECT_EQ(ui().Prompts(), expected);
      EXPECT_EQ(State(number), c.after);
      // A change shows on the list at once.
      if (std::string(c.after) != c.state && *c.state) {
        EXPECT_EQ(Column(sheet, 2).size(), std::string(c.after) == "<gone>" ? 0u : 1u);
      }
    }
  }
  // Cancel leaves the document as it was.
  Add({.number = "XS0100"});
  lib().Shared<sheets::SH_11>().查询();
  Select("出库单据", 3);
  ui().QueueAnswer(MsgAnswer::kCancel, "是否要审核该记录！");
  lib().Shared<sheets::SH_11>().CZ("审核");
  EXPECT_EQ(State("XS0100"), "未审核");
  for (const std::string& e : ui().Errors()) ADD_FAILURE() << e;
}

// The statistics total the same lines by partner, handler or product; the
// 合计 row stays the same whichever grouping, the 小计 row follows the page.
TEST_P(DocumentSheetsTest, RegroupingTheStatisticsKeepsTheTotal) {
  double quantity = 0, amount = 0;
  for (int i = 1; i <= 51; ++i) {
    char product[8];
    std::snprintf(product, sizeof product, "P%02d", i);
    AddProduct(product, std::string("商品") + product);
    Add({.number = "XS0001", .product = product, .quantity = 1, .amount = static_cast<double>(i)});
    quantity += 1;
    amount += i;
  }
  // P01 also sold to another customer by another handler.
  Add({.number = "XS0002", .partner = "客户B", .product = "P01", .quantity = 2, .amount = 7,
       .handler = "经办B"});
  quantity += 2;
  amount += 7;
  Add({.number = "CG0001", .product = "P01", .quantity = 100, .amount = 100});

  auto& sh = lib().Shared<sheets::SH_12>();
  sh.CSH();
  workbook::Worksheet& ws = Sheet("出库单统计表");
  struct Kind {
    const char* button;
    int label_col;  // 1-based column of the labels
    int groups;
    const char* first;  // first cell after 序号
  };
  const Kind kinds[] = {{"OptionButton1", 8, 52, "客户A"},
                        {"OptionButton2", 8, 52, "经办A"},
                        {"OptionButton3", 7, 51, "P01"}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.button);
    for (const char* b : {"OptionButton1", "OptionButton2", "OptionButton3"})
      ws.Controls(b).SetValue(std::string(b) == k.button);
    sh.CZ("首页");
    EXPECT_EQ(sh.LastTotal(), k.groups);
    EXPECT_EQ(ws.CellText(3, 2), k.first);
    ASSERT_EQ(SummaryRow("出库单统计表", k.label_col, "小计"), 53);
    EXPECT_DOUBLE_EQ(std::stod(ws.CellText(53, k.label_col + 2)), Sum(Column("出库单统计表", k.label_col + 2)));
    ASSERT_EQ(SummaryRow("出库单统计表", k.label_col, "合计"), 54);
    EXPECT_DOUBLE_EQ(std::stod(ws.CellText(54, k.label_col + 1)), quantity);
    EXPECT_DOUBLE_EQ(std::stod(ws.CellText(54, k.label_col + 2)), amount);
    EXPECT_EQ(ws.CellText(2, k.label_col + 1), "出库数量");
  }
  // By product, P01's two sales make one row.
  EXPECT_EQ(ws.CellText(3, 8), "3");
}

// --- Query dialogs --------------------------------------------------------

// Opened on 12 December: the range is 1 to 12 December and, with nothing
// else filled, it is the only condition; each filled field adds its
// condition in the dialog's order, with the typed text bound as it is.
TEST_P(DocumentSheetsTest, QueryDialogsOpenOnThisMonthAndBindWhatIsTyped) {
  Add({.number = "XS0001", .date = "2026-12-01", .partner = "O'Brien 商行"});
  Add({.number = "XS0002", .date = "2026-12-12", .partner = "客户B", .state = "已审核"});
  Add({.number = "XS0003", .date = "2026-11-30"});
  Add({.number = "XS0004", .date = "2026-12-13"});
  auto& sh = lib().Shared<sheets::SH_11>();
  ui().OnShowOnce("B_单据查询", [&](forms::Form& f) {
    EXPECT_EQ(f.Caption(), "出库单据查询(出库)");
    EXPECT_EQ(f.DTPicker("DTPicker1").Value(), "2026-12-01");
    EXPECT_EQ(f.DTPicker("DTPicker2").Value(), "2026-12-12");
    EXPECT_EQ(f.ComboBox("ComboBox1").Text(), "全部");
    f.FireClick("CommandButton3");
    EXPECT_EQ(Column("出库单据", 2), (std::vector<std::string>{"XS0002", "XS0001"}));
    f.TextBox("TextBox2").SetText("O'Brien");
    f.FireClick("CommandButton3");
    EXPECT_EQ(Column("出库单据", 2), std::vector<std::string>{"XS0001"});
    f.TextBox("TextBox2").SetText("");
    f.ComboBox("ComboBox1").SetText("已审核");
    f.FireClick("CommandButton3");
    EXPECT_EQ(Column("出库单据", 2), std::vector<std::string>{"XS0002"});
    // A start after the end finds nothing.
    f.ComboBox("ComboBox1").SetText("全部");
    f.DTPicker("DTPicker1").SetValue("2026-12-12");
    f.DTPicker("DTPicker2").SetValue("2026-12-01");
    f.FireClick("CommandButton3");
    EXPECT_TRUE(Column("出库单据", 2).empty());
    EXPECT_EQ(Sheet("出库单据").CellText(3, 8), "小计:");
    EXPECT_EQ(Sheet("出库单据").CellText(4, 8), "总计:");
    EXPECT_TRUE(Sheet("出库单据").IsEmpty(4, 9));
    f.FireClick("CommandButton4");
  });
  sh.CZ("查询");
  EXPECT_EQ(ui().Shown(), std::vector<std::string>{"B_单据查询"});
  for (const std::string& e : ui().Errors()) ADD_FAILURE() << e;
}

// The conditions in the order of each dialog: 单据状态 before 单据类型 on
// the document query, after it on the detail query.
TEST_P(DocumentSheetsTest, ConditionsFollowEachDialogsOrder) {
  auto& documents = lib().Shared<B_单据查询>();
  forms::Form& d = documents.Me();
  d.SetCaption("入库单据查询(入库)");
  d.TextBox("TextBox1").SetText(" 总 ");
  d.TextBox("TextBox6").SetText("PO");
  d.ComboBox("ComboBox1").SetText("未审核");
  d.ComboBox("ComboBox2").SetText("采购");
  db::Condition c = documents.Condition();
  const std::string date = db::DialectFor(engine()).DateParam();
  EXPECT_EQ(c.sql(), " and 单据日期 >= " + date + " and 单据日期 < " + date +
                         " and 仓库 LIKE ? ESCAPE '!' and 订单号 LIKE ? ESCAPE '!' and 单据状态 = ? "
                         "and 单据类型 = ?");
  std::vector<std::string> params;
  for (const db::Value& v : c.params()) params.push_back(v.ToText());
  EXPECT_EQ(params, (std::vector<std::string>{"2026-12-01", "2026-12-13", "% 总 %", "%PO%", "未审核", "采购"}));
  EXPECT_EQ(documents.Targets(), std::vector<int>{8});

  auto& details = lib().Shared<B_单据明细查询>();
  forms::Form& m = details.Me();
  m.ComboBox("ComboBox1").SetText("已审核");
  m.ComboBox("ComboBox2").SetText("采购");
  m.TextBox("TextBox10").SetText("100%");
  EXPECT_EQ(details.Condition().sql(), " and 单据日期 >= " + date + " and 单据日期 < " + date +
                                           " and 订单号 LIKE ? ESCAPE '!' and 单据类型 = ? and 单据状态 = ?");
  struct Target {
    const char* caption;
    std::vector<int> sheets;
  };
  for (const Target& t : {Target{"入库明细查询(入库)", {9}}, Target{"出库明细查询(出库)", {15}},
                          Target{"库存出入明细查询", {13}}}) {
    m.SetCaption(t.caption);
    EXPECT_EQ(details.Targets(), t.sheets) << t.caption;
  }
}

// The statistics dialog opened from 出库单统计表 lists the account's
// warehouses and refreshes that sheet, not 入库单统计表.
TEST_P(DocumentSheetsTest, StatisticsDialogRefreshesTheSheetItWasOpenedFrom) {
  db().Execute(db::Sql("INSERT INTO 仓库信息 (仓库名称, 禁用, 默认仓库, 授权码) VALUES "
                       "('总仓', 'False', 'True', ?), ('旧仓', 'True', 'False', ?)",
                       {kAccount, kAccount}));
  Add({.number = "XS0001"});
  Add({.number = "CG0001"});
  ui().OnShowOnce("B_单据统计查询", [&](forms::Form& f) {
    EXPECT_EQ(f.ComboBox("ComboBox3").Items(), std::vector<std::string>{"总仓"});
    EXPECT_EQ(f.ComboBox("ComboBox3").Text(), "");
    f.ComboBox("ComboBox3").SetText("总");
    f.FireClick("CommandButton3");
    f.FireClick("CommandButton4");
  });
  lib().Shared<sheets::SH_12>().CZ("查询");
  EXPECT_EQ(Column("出库单统计表", 2), std::vector<std::string>{"客户A"});
  EXPECT_TRUE(Sheet("入库单统计表").IsEmpty(3, 1));
  EXPECT_TRUE(Sheet("入库单统计表").IsEmpty(3, 8));
}

SB_BOTH_ENGINES(DocumentSheetsTest);

}  // namespace
}  // namespace sb::queries
