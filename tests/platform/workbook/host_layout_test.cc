// The default host workbook (host/workbook.json) offers every sheet, shape
// and control the system addresses by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/workbook/application.h"
#include "platform/workbook/error.h"
#include "platform/workbook/json.h"
#include "platform/workbook/layout.h"

namespace sb::workbook {
namespace {

// These are the operation shapes a list sheet carries. A sheet must have exactly one of these sets
// plus its listed extras and the FK shape, since the count check below allows no others.
const std::vector<std::string> kSetA = {"新增", "修改", "删除", "刷新", "导入", "导出",
                                        "关闭", "查询", "首页", "上一页", "下一页", "尾页"};
const std::vector<std::string> kSetB = {"刷新", "新增", "查看", "删除", "打印", "审核", "反审",
                                        "导出", "关闭", "查询", "首页", "上一页", "下一页", "尾页"};
const std::vector<std::string> kSetC = {"导出", "刷新", "关闭", "查询",
                                        "首页", "上一页", "下一页", "尾页"};

// app is declared before book, so it exists when the workbook is loaded into it. Every test gets a
// fresh copy, so changes made by one test are not seen by the next. "8" is the protection
// password, as the Unprotect calls show.
class HostWorkbookTest : public ::testing::Test {
 protected:
  Application app;
  Workbook& book = LoadWorkbookFile(app, SB_SOURCE_DIR "/host/workbook.json", "8");
};

TEST_F(HostWorkbookTest, ListSheetsCarryTheirCodeNamesShapesAndControls) {
  struct Case {
    const char* name;
    const char* code;
    const std::vector<std::string>* set;
    std::vector<std::string> extra_shapes;
    std::vector<std::string> extra_controls;
  } cases[] = {
      {"客户信息", "Sheet2", &kSetA, {}, {}},
      {"供应商信息", "Sheet4", &kSetA, {}, {}},
      {"仓库信息", "Sheet5", &kSetA, {}, {}},
      {"员工信息", "Sheet6", &kSetA, {}, {}},
      {"商品信息", "Sheet7", &kSetA, {"类别设置"}, {"CheckBox1"}},
      {"入库单据", "Sheet8", &kSetB, {}, {}},
      {"出库单据", "Sheet11", &kSetB, {}, {}},
      {"入库明细", "Sheet9", &kSetC, {}, {}},
      {"出库明细", "Sheet15", &kSetC, {}, {}},
      {"库存出入明细报表", "Sheet13", &kSetC, {}, {}},
      {"入库单统计表", "Sheet10", &kSetC, {}, {"OptionButton1", "OptionButton2", "OptionButton3"}},
      {"出库单统计表", "Sheet12", &kSetC, {}, {"OptionButton1", "OptionButton2", "OptionButton3"}},
      {"查看库存", "Sheet16", &kSetC, {}, {"CheckBox1"}},
      {"库存报警", "Sheet20", &kSetC, {}, {"CheckBox1"}},
      {"库存进销存报表", "Sheet18", &kSetC, {}, {}},
      {"商品利润明细", "Sheet14", &kSetC, {}, {}},
      {"整张出库单利润表", "Sheet17", &kSetC, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Worksheet& s = book.Sheets(c.name);
    EXPECT_EQ(s.CodeName(), c.code);
    EXPECT_EQ(&book.SheetByCodeName(c.code), &s);
    // Every operation shape on a sheet runs the sheet's code name plus ".An", for example
    // "Sheet7.An".
    const std::string macro = std::string(c.code) + ".An";
    std::vector<std::string> shapes = *c.set;
    shapes.insert(shapes.end(), c.extra_shapes.begin(), c.extra_shapes.end());
    for (const auto& n : shapes) {
      Shape* shape = s.FindShape(n);
      ASSERT_NE(shape, nullptr) << n;
      EXPECT_EQ(shape->OnAction(), macro) << n;
      EXPECT_EQ(shape->Text(), n);
    }
    // No operation shape beyond the sheet's set.
    EXPECT_EQ(s.AllShapes().size(), shapes.size() + 1);
    ASSERT_NE(s.FindShape("FK"), nullptr);
    EXPECT_GT(s.Shapes("FK").FillTransparency(), 0);

    // Every list sheet has the same paging controls: a page-size combo box starting at 50, a
    // current-page box defaulting to 1, and a result label.
    SheetControl& size = s.Controls("每页数");
    EXPECT_EQ(size.Kind(), ControlKind::kComboBox);
    EXPECT_EQ(size.Text(), "50");
    EXPECT_EQ(size.Items(), (std::vector<std::string>{"50", "100", "200", "400", "600"}));
    EXPECT_EQ(s.Controls("当前页").Kind(), ControlKind::kTextBox);
    EXPECT_EQ(s.Controls("当前页").DefaultValue(), "1");
    EXPECT_EQ(s.Controls("分页结果").Kind(), ControlKind::kLabel);
    for (const auto& n : c.extra_controls) EXPECT_NE(s.FindControl(n), nullptr) << n;
    // CheckBox1 must exist exactly on the sheets that list it.
    EXPECT_EQ(s.FindControl("CheckBox1") != nullptr,
              std::find(c.extra_controls.begin(), c.extra_controls.end(), "CheckBox1") !=
                  c.extra_controls.end());

    EXPECT_EQ(s.Cells(1, 1).Text(), c.name);  // the title band
    EXPECT_FALSE(s.Cells(2, 1).Text().empty());  // headers in row 2
    EXPECT_TRUE(s.IsEmpty(3, 1));             // data from row 3
    // Every list sheet uses the same protection settings, and the sheet must actually be locked.
    EXPECT_EQ(s.Protection(), ListSheetProtection());
    EXPECT_TRUE(s.IsProtected());
  }
}

TEST_F(HostWorkbookTest, StatisticsOptionsStartOnTheFirst) {
  for (const char* name : {"入库单统计表", "出库单统计表"}) {
    Worksheet& s = book.Sheets(name);
    EXPECT_TRUE(s.Controls("OptionButton1").Value());
    EXPECT_FALSE(s.Controls("OptionButton2").Value());
    EXPECT_FALSE(s.Controls("OptionButton3").Value());
    EXPECT_EQ(s.Controls("OptionButton3").Caption(), "按商品统计");
  }
}

// The workbook opens on the login sheet. Only TextBox2 masks its input.
TEST_F(HostWorkbookTest, LoginSheetAndMainWindow) {
  EXPECT_EQ(&app.ActiveSheet(), &book.Sheets("登录"));
  Worksheet& login = book.SheetByCodeName("Sheet1");
  EXPECT_EQ(login.Name(), "登录");
  for (const char* n : {"TextBox1", "TextBox2", "TextBox3"})
    EXPECT_EQ(login.Controls(n).Kind(), ControlKind::kTextBox);
  EXPECT_FALSE(login.Controls("TextBox2").PasswordChar().empty());
  EXPECT_TRUE(login.Controls("TextBox1").PasswordChar().empty());
  EXPECT_EQ(login.Shapes("登录").OnAction(), "Sheet1.An");
  EXPECT_EQ(login.Shapes("退出").OnAction(), "Sheet1.An");
  EXPECT_EQ(login.Shapes("系统标题").TextAlign(), HAlign::kCenter);

  Worksheet& main = book.SheetByCodeName("Sheet3");
  EXPECT_EQ(main.Name(), "主窗口");
  EXPECT_EQ(main.Controls("Label1").Kind(), ControlKind::kLabel);
  EXPECT_EQ(main.Controls("Label3").Kind(), ControlKind::kLabel);
  EXPECT_NE(main.FindShape("顶栏"), nullptr);

  // Each button "X_A" has a group shape "X_AB" that holds its navigation shapes. A member is shown
  // only while its group is visible.
  struct Group {
    const char* button;
    std::vector<std::string> members;
  } groups[] = {
      {"出入库管理_A",
       {"入库单据", "出库单据", "查看库存", "入库明细", "出库明细", "库存出入明细报表", "库存报警",
        "入库明", "入库单统计报表", "出库明", "出库单统计报表", "商品利润明细报表",
        "整张出库单利润表", "每日商品出库统计", "每月商品出库统计", "年终商品出库统计",
        "按往来单位统计出库报表", "按经手人统计出库报表", "库存出入汇总报表",
        "往来单位出入库明细表"}},
      {"基础资料_A",
       {"商品信息", "员工信息", "供应商信息", "客户信息", "仓库信息", "结算账户", "入库单据类型",
        "出库单据类型"}},
      {"系统设置_A", {"系统设置", "操作员设置", "修改密码", "系统初始化", "退出系统"}},
  };
  int navigation = 0;
  for (const auto& g : groups) {
    SCOPED_TRACE(g.button);
    Shape& button = main.Shapes(g.button);
    EXPECT_EQ(button.OnAction(), "Sheet3.An");
    Shape& panel = main.Shapes(std::string(g.button) + "B");
    EXPECT_EQ(panel.Kind(), ShapeKind::kGroup);
    for (const auto& m : g.members) {
      Shape& s = main.Shapes(m);
      EXPECT_EQ(s.Group(), panel.Name()) << m;
      EXPECT_EQ(s.OnAction(), "Sheet3.An") << m;
      EXPECT_EQ(s.IsShown(), panel.Visible()) << m;
      ++navigation;
    }
  }
  // 20 + 8 + 5 members across the three groups.
  EXPECT_EQ(navigation, 33);
  // The workbook opens on the first group, coloured as selected.
  EXPECT_TRUE(main.Shapes("出入库管理_AB").Visible());
  EXPECT_FALSE(main.Shapes("基础资料_AB").Visible());
  EXPECT_FALSE(main.Shapes("系统设置_AB").Visible());
  // The selected group's button is filled with a different colour from the others.
  EXPECT_EQ(main.Shapes("出入库管理_A").FillColor(), RGB(255, 218, 185));
  EXPECT_EQ(main.Shapes("基础资料_A").FillColor(), RGB(220, 220, 220));
  // Hiding a panel hides what it holds.
  main.Shapes("出入库管理_AB").SetVisible(false);
  EXPECT_FALSE(main.Shapes("入库单据").IsShown());
}

TEST_F(HostWorkbookTest, PrintTemplateFitsOneA4PageWidth) {
  Worksheet& t = book.Sheets("默认打印模板");
  EXPECT_EQ(t.Protection(), ListSheetProtection());
  const char* headings[] = {"序号", "商品编号", "商品名称", "规格型号", "颜色", "单位",
                            "数量", "单价",     "折扣",     "折后价",   "金额"};
  // The headings fill row 5, columns B to L.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(t.Cells(5, 2 + i).Text(), headings[i]);
  for (const char* caption : {"B3", "B4", "H4", "K3", "K4"})
    EXPECT_FALSE(t.Range(caption).Text().empty()) << caption;
  // The cells printing fills are free for it: not captions, not inside a
  // merge unless they lead it.
  for (const char* cell : {"B1", "B2", "D3", "D4", "I4", "M3", "M4"}) {
    // A cell is free for printing when it is unmerged or is the top-left cell of its merge.
    Area a = t.Range(cell).area();
    auto m = t.MergeAreaOf(a.first_row, a.first_col);
    EXPECT_TRUE(!m || (m->first_row == a.first_row && m->first_col == a.first_col)) << cell;
  }
  EXPECT_TRUE(t.IsEmpty(3, 4));
  EXPECT_TRUE(t.IsEmpty(6, 2));
  const PageSetup& p = t.GetPageSetup();
  EXPECT_EQ(p.orientation, PageSetup::Orientation::kPortrait);
  // An A4 page is 595.28 points wide, 210 mm at 72 points per inch. The columns must fit between
  // the margins.
  const double a4_width = 595.28;
  EXPECT_LE(t.Range("A1:M1").Width(), a4_width - p.left_margin - p.right_margin);

  // Printing refills rows 6 down after deleting them; rows 1 to 5 stay.
  t.Unprotect("8");
  // A merge inside the deleted block must not stop the deletion.
  t.Range("B6:G6").Merge();
  t.Range("A6:M65300").Delete();
  EXPECT_EQ(t.Cells(5, 2).Text(), "序号");
  t.Protect("8", ListSheetProtection());
}

// Every sheet is protected, a wrong password throws WorkbookError, and the book holds 21 sheets.
TEST_F(HostWorkbookTest, OtherSheetsAndProtectionCode) {
  EXPECT_EQ(book.Sheets("结算账户").CodeName(), "Sheet19");
  for (const auto& s : book.AllSheets()) {
    SCOPED_TRACE(s->Name());
    EXPECT_TRUE(s->IsProtected());
    EXPECT_THROW(s->Unprotect("7"), WorkbookError);
    s->Unprotect("8");
  }
  EXPECT_EQ(book.SheetCount(), 21);
}

TEST(HostLayout, MalformedLayoutNamesTheSheet) {
  Application app;
  // The sheet asks to use a style that the layout does not define.
  nlohmann::json layout = {{"sheets", {{{"name", "甲"}, {"use", {"missing"}}}}}};
  try {
    LoadWorkbookLayout(app, layout, "8");
    FAIL();
  } catch (const WorkbookError& e) {
    EXPECT_NE(std::string(e.what()).find("甲"), std::string::npos);
    // A failed load leaves no half-built workbook registered with the application.
    EXPECT_EQ(app.Workbooks().Count(), 0);
  }
}

TEST(HostLayout, ShapeTextAlignmentFromStyleOrShape) {
  Application app;
  // Shapes may set align and valign themselves or take them from a style, and the shape's own
  // values win over the style's.
  nlohmann::json layout = {
      {"styles", {{"centred", {{"kind", "text"}, {"align", "center"}, {"valign", "top"}}}}},
      {"sheets",
       {{{"name", "甲"},
         {"shapes",
          {{{"name", "plain"}, {"text", "t"}},
           {{"name", "styled"}, {"style", "centred"}, {"text", "t"}},
           {{"name", "own"}, {"style", "centred"}, {"align", "right"}, {"valign", "bottom"},
            {"text", "t"}}}}}}}};
  Worksheet& sheet = LoadWorkbookLayout(app, layout, "8").Sheets("甲");
  struct Case {
    const char* shape;
    HAlign align;
    VAlign valign;
    nlohmann::json json_align, json_valign;
  } cases[] = {
      {"plain", HAlign::kGeneral, VAlign::kCenter, nullptr, nullptr},
      {"styled", HAlign::kCenter, VAlign::kTop, "center", "top"},
      {"own", HAlign::kRight, VAlign::kBottom, "right", "bottom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    const Shape& s = sheet.Shapes(c.shape);
    EXPECT_EQ(s.TextAlign(), c.align);
    EXPECT_EQ(s.TextVerticalAlign(), c.valign);
    const nlohmann::json j = ShapeToJson(s);
    EXPECT_EQ(j.value("align", nlohmann::json()), c.json_align);
    EXPECT_EQ(j.value("valign", nlohmann::json()), c.json_valign);
  }
}

// A misspelt alignment is refused rather than quietly taken as another.
TEST(HostLayout, UnknownAlignmentIsRefused) {
  // "middle" is refused for a shape's alignment, a shape's vertical alignment and a cell style
  // alone. The application must have no workbook left afterwards.
  const nlohmann::json sheets[] = {
      {{"name", "甲"}, {"shapes", {{{"name", "s"}, {"align", "middle"}}}}},
      {{"name", "甲"}, {"shapes", {{{"name", "s"}, {"valign", "middle"}}}}},
      {{"name", "甲"}, {"cells", {{{"at", "A1"}, {"style", {{"valign", "middle"}}}}}}},
  };
  for (const auto& sheet : sheets) {
    SCOPED_TRACE(sheet.dump());
    Application app;
    EXPECT_THROW(LoadWorkbookLayout(app, {{"sheets", {sheet}}}, "8"), WorkbookError);
    EXPECT_EQ(app.Workbooks().Count(), 0);
  }
}

}  // namespace
}  // namespace sb::workbook
