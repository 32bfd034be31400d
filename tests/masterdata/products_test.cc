#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "masterdata/categories.h"
#include "masterdata/product_dialog.h"
#include "platform/workbook/shape.h"
#include "platform/workbook/worksheet.h"
#include "sheets/sheet_classes.h"
#include "store/running_numbers.h"
#include "tests/masterdata/fixture.h"

namespace sb::masterdata {
namespace {

using forms::Form;
using forms::MsgAnswer;

constexpr const char* kRoot = "所有类别";
constexpr const char* kPlaceholderKey = "所有类别\\请输入新类别名称";

class ProductsTest : public MasterDataTest {
 protected:
  sheets::ListSheet& Products() { return lib().Shared<sheets::SH_7>(); }

  void AddCategory(const std::string& parent, const std::string& name, const std::string& code) {
    const std::string key = parent + "\\" + name;
    db().Execute(db::Sql("INSERT INTO 商品类别 (上节点关键字, 关键字, 商品类别, 类别编码, 授权码) "
                         "VALUES (?, ?, ?, ?, ?)",
                         {parent, key, name, code, kAccount}));
  }
  void AddProduct(const std::string& number, const std::string& category,
                  const std::string& name = "品") {
    db().Execute(db::Sql("INSERT INTO 商品信息 (商品编号, 商品名称, 商品类别, 授权码) VALUES (?, ?, ?, ?)",
                         {number, name, category, kAccount}));
  }
  std::string Counter(const std::string& category) {
    return One("SELECT 流水号 FROM 流水号 WHERE 授权码 = ? AND 类型 = ?",
               {kAccount, store::ProductCounterKind(category)});
  }
  void SetCounter(const std::string& category, int value) {
    db().Execute(db::Sql("INSERT INTO 流水号 (类型, 日期, 流水号, 授权码) VALUES (?, '2026-12-01', ?, ?)",
                         {store::ProductCounterKind(category), value, kAccount}));
  }
  // The product numbers the list sheet shows (column C), top to bottom.
  std::vector<std::string> Listed() {
    std::vector<std::string> out;
    workbook::Worksheet& ws = Sheet("商品信息");
    for (int r = 3; !ws.IsEmpty(r, 1); ++r) out.push_back(ws.CellText(r, 3));
    return out;
  }
  // Messages shown so far, then forgotten.
  std::vector<std::string> TakePrompts() {
    std::vector<std::string> p = ui().Prompts();
    ui().ClearMessages();
    return p;
  }
  // Picks `category` in the product dialog's pop-up.
  static void Pick(Form& f, const std::string& key) {
    f.FireClick("CommandButton1");
    ASSERT_TRUE(f.FireNodeClick("TreeView1", key));
    f.FireClick("CommandButton6");
  }
};

// The category tree maintained from the product list: placeholder rule,
// codes, rename and delete refusals, products, counters and the keys of
// the subcategories following a rename, the tree whole when rebuilt.
TEST_P(ProductsTest, CategoryMaintenance) {
  AddProduct("P1", "请输入新类别名称");  // renamed with the category below
  ui().OnShowOnce("A2_商品类别", [&](Form& f) {
    EXPECT_FALSE(f.Frame("Frame1").Visible());
    EXPECT_TRUE(f.Toolbar("Toolbar1").Visible());
    forms::TreeView& tree = f.TreeView("TreeView1");
    ASSERT_EQ(tree.Nodes().Count(), 1);
    EXPECT_EQ(tree.Nodes().Item(1).Text(), kRoot);

    f.FireButtonClick("Toolbar1", "新增");
    f.FireButtonClick("Toolbar1", "新增");  // refused: one placeholder at a time
    EXPECT_EQ(TakePrompts(), std::vector<std::string>{"请修改[请输入新类别名称]为实际类别名称后再添加！"});
    EXPECT_EQ(One("SELECT 类别编码 FROM 商品类别 WHERE 关键字 = ?", {kPlaceholderKey}), "100");
    SetCounter("请输入新类别名称", 3);

    // Renames refused: empty, a name in the tree (its own too), a separator.
    f.FireButtonClick("Toolbar1", "修改");
    for (const char* bad : {"  ", kRoot, "请输入新类别名称", "a\\b"}) {
      EXPECT_FALSE(f.FireAfterLabelEdit("TreeView1", kPlaceholderKey, bad)) << bad;
      f.FireButtonClick("Toolbar1", "修改");
    }
    EXPECT_EQ(TakePrompts(), (std::vector<std::string>{"类别名称不能为空！", "所有类别重复！",
                                                        "请输入新类别名称重复！",
                                                        "类别名称不能包含“\\”！"}));
    ASSERT_TRUE(f.FireAfterLabelEdit("TreeView1", kPlaceholderKey, "食品"));
    // A subcategory with code 101.
    f.FireButtonClick("Toolbar1", "新增");
    f.FireButtonClick("Toolbar1", "修改");
    ASSERT_TRUE(f.FireAfterLabelEdit("TreeView1", "所有类别\\食品\\请输入新类别名称", "饮料"));
    EXPECT_EQ(One("SELECT 类别编码 FROM 商品类别 WHERE 商品类别 = '饮料'"), "101");
    AddProduct("P2", "饮料");

    // Delete refusals: a subcategory below, a product in it.
    ASSERT_TRUE(f.FireNodeClick("TreeView1", "所有类别\\食品"));
    f.FireButtonClick("Toolbar1", "删除");
    ASSERT_TRUE(f.FireNodeClick("TreeView1", "所有类别\\食品\\饮料"));
    f.FireButtonClick("Toolbar1", "删除");
    EXPECT_EQ(TakePrompts(), (std::vector<std::string>{"该类别下有子类别不允许删除！",
                                                        "该类别存在商品信息不允许删除！"}));

    // The parent renamed again: its subcategory's keys follow.
    ASSERT_TRUE(f.FireNodeClick("TreeView1", "所有类别\\食品"));
    f.FireButtonClick("Toolbar1", "修改");
    ASSERT_TRUE(f.FireAfterLabelEdit("TreeView1", "所有类别\\食品", "副食"));
    EXPECT_NE(tree.Nodes().Find("所有类别\\副食\\饮料"), nullptr);
    f.FireButtonClick("Toolbar1", "退出");
  });
  Sheet("商品信息").Select();
  Products().CZ("类别设置");

  EXPECT_EQ(Rows("SELECT 商品编号, 商品类别 FROM 商品信息 ORDER BY 商品编号"),
            (std::vector<std::vector<std::string>>{{"P1", "副食"}, {"P2", "饮料"}}));
  EXPECT_EQ(Counter("副食"), "3");
  EXPECT_EQ(Counter("请输入新类别名称"), "<none>");
  EXPECT_EQ(Rows("SELECT 上节点关键字, 关键字 FROM 商品类别 WHERE 商品类别 = '饮料'"),
            (std::vector<std::vector<std::string>>{{"所有类别\\副食", "所有类别\\副食\\饮料"}}));
  // The list shows the renamed category's products.
  EXPECT_EQ(Listed(), std::vector<std::string>{"P1"});

  // Rebuilt from the database: the tree is whole; a free leaf is deleted
  // after the question.
  db().Execute(db::Sql("DELETE FROM 商品信息 WHERE 商品编号 = 'P2'"));
  ui().OnShowOnce("A2_商品类别", [&](Form& f) {
    forms::TreeView& tree = f.TreeView("TreeView1");
    ASSERT_EQ(tree.Nodes().Count(), 3);
    forms::Node* drink = tree.Nodes().Find("所有类别\\副食\\饮料");
    ASSERT_NE(drink, nullptr);
    EXPECT_EQ(drink->Parent()->Text(), "副食");
    ASSERT_TRUE(f.FireNodeClick("TreeView1", "所有类别\\副食\\饮料"));
    ui().QueueAnswer(MsgAnswer::kNo, "是否删除类别：饮料！");
    f.FireButtonClick("Toolbar1", "删除");
    ui().QueueAnswer(MsgAnswer::kYes, "是否删除类别：饮料！");
    f.FireButtonClick("Toolbar1", "删除");
    EXPECT_EQ(tree.Nodes().Find("所有类别\\副食\\饮料"), nullptr);
    f.FireButtonClick("Toolbar1", "退出");
  });
  Products().CZ("类别设置");
  EXPECT_EQ(One("SELECT count(*) FROM 商品类别"), "1");
  EXPECT_EQ(TakePrompts(), std::vector<std::string>(2, "是否删除类别：饮料！"));
  ExpectNoSurprises();
}

// Find layout: the fields and the selected category filter the list; a
// parent category lists only its own products.
TEST_P(ProductsTest, FindByFieldsAndCategory) {
  AddCategory(kRoot, "食品", "100");
  AddCategory("所有类别\\食品", "饮料", "101");
  AddProduct("A1", "食品", "苹果");
  AddProduct("A2", "饮料", "苹果汁");
  AddProduct("B1", "饮料", "可乐");
  ui().OnShowOnce("A2_商品类别", [&](Form& f) {
    EXPECT_TRUE(f.Frame("Frame1").Visible());
    EXPECT_FALSE(f.Toolbar("Toolbar1").Visible());
    ASSERT_TRUE(f.FireNodeClick("TreeView1", kRoot));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"A1", "A2", "B1"}));
    ASSERT_TRUE(f.FireNodeClick("TreeView1", "所有类别\\食品"));
    EXPECT_EQ(Listed(), std::vector<std::string>{"A1"});
    ASSERT_TRUE(f.FireNodeClick("TreeView1", kRoot));
    f.TextBox("TextBox2").SetText("pg");  // initials of 苹果
    f.FireClick("CommandButton3");
    EXPECT_EQ(Listed(), (std::vector<std::string>{"A1", "A2"}));
    f.TextBox("TextBox1").SetText("'%");
    f.FireClick("CommandButton3");
    EXPECT_TRUE(Listed().empty());
    f.FireClick("CommandButton4");
  });
  Sheet("商品信息").Select();
  Products().CZ("查询");
  ExpectNoSurprises();
}

// Adding products one after another: the proposal skips numbers in use, the
// counter moves only with a saved proposal, refusals store nothing.
TEST_P(ProductsTest, AddModeProposalsAndCounter) {
  AddCategory(kRoot, "食品", "100");
  AddProduct("1000005", "食品");
  AddProduct("1000006", "食品");
  SetCounter("食品", 4);
  EXPECT_EQ(lib().Shared<A2_商品信息>().BH("无此类别"), "");
  EXPECT_EQ(One("SELECT count(*) FROM 流水号 WHERE 类型 = ?", {store::ProductCounterKind("无此类别")}),
            "0");
  lib().Unload<A2_商品信息>();

  ui().OnShowOnce("A2_商品信息", [&](Form& f) {
    EXPECT_EQ(f.TextBox("TextBox5").Text(), "0.00");
    f.FireClick("CommandButton3");  // no category
    Pick(f, kRoot);                 // the root picks nothing
    EXPECT_EQ(f.Label("Label16").Caption(), "");
    Pick(f, "所有类别\\食品");
    EXPECT_FALSE(f.Frame("Frame3").Visible());
    EXPECT_EQ(f.TextBox("TextBox9").Text(), "1000007");
    f.FireClick("CommandButton3");  // no name
    f.TextBox("TextBox2").SetText("面包");
    f.ComboBox("ComboBox3").SetText("个");
    f.TextBox("TextBox5").SetText("2.345");
    f.FireExit("TextBox5");
    EXPECT_EQ(f.TextBox("TextBox5").Text(), "2.35");
    f.TextBox("TextBox12").SetText("90");
    f.FireClick("CommandButton3");
    EXPECT_EQ(Counter("食品"), "5");
    // Ready for the next one: the next proposal, some fields kept.
    EXPECT_EQ(f.TextBox("TextBox9").Text(), "1000008");
    EXPECT_EQ(f.TextBox("TextBox2").Text(), "面包");
    EXPECT_EQ(f.TextBox("TextBox12").Text(), "");
    EXPECT_EQ(f.TextBox("TextBox5").Text(), "0.00");
    // A typed number leaves the counter alone; a number in use is refused.
    f.TextBox("TextBox9").SetText("X9");
    f.FireClick("CommandButton3");
    EXPECT_EQ(Counter("食品"), "5");
    EXPECT_EQ(f.TextBox("TextBox9").Text(), "1000008");
    f.TextBox("TextBox9").SetText("1000005");
    f.FireClick("CommandButton3");
    forms::ListItemCollection& saved = f.ListView("ListView1").ListItems();
    ASSERT_EQ(saved.Count(), 2);
    EXPECT_EQ(saved.Item(1).Text(), "1000007");
    EXPECT_EQ(saved.Item(2).Text(), "X9");
    f.FireClick("CommandButton4");
  });
  Sheet("商品信息").Select();
  Products().CZ("新增");
  EXPECT_EQ(TakePrompts(), (std::vector<std::string>{"商品类别不能为空！", "请填写商品名称！",
                                                      "商品编号:1000005重复！"}));
  EXPECT_EQ(Rows("SELECT 商品编号, 商品名称, 单位, 预设进价, 最高库存 FROM 商品信息 WHERE 商品编号 = "
                 "'1000007'"),
            (std::vector<std::vector<std::string>>{{"1000007", "面包", "个", "2.35", "90"}}));
  EXPECT_EQ(One("SELECT count(*) FROM 商品信息"), "4");
  ExpectNoSurprises();
}

// Edit mode from the list: the number is locked, prices shown with two
// decimals, the category changed through the pop-up; the list refreshed.
TEST_P(ProductsTest, EditFromTheList) {
  AddCategory(kRoot, "食品", "100");
  AddCategory(kRoot, "用品", "101");
  AddProduct("1000001", "食品", "面包");
  db().Execute(db::Sql("UPDATE 商品信息 SET 预设售价 = 3.5"));
  Products().查询(db::Condition());
  ui().OnShowOnce("A2_商品信息", [&](Form& f) {
    EXPECT_EQ(f.Caption(), "商品信息修改");
    EXPECT_FALSE(f.TextBox("TextBox9").Enabled());
    EXPECT_FALSE(f.Frame("Frame2").Visible());
    EXPECT_EQ(f.TextBox("TextBox6").Text(), "3.50");
    Pick(f, "所有类别\\用品");
    EXPECT_EQ(f.TextBox("TextBox9").Text(), "1000001");  // no new proposal
    f.TextBox("TextBox2").SetText("面包干");
    f.FireClick("CommandButton3");
  });
  Sheet("商品信息").Select();
  Sheet("商品信息").Cells(3, 4).Select();
  Products().CZ("修改");
  EXPECT_EQ(Rows("SELECT 商品编号, 商品名称, 商品类别, 预设售价 FROM 商品信息"),
            (std::vector<std::vector<std::string>>{{"1000001", "面包干", "用品", "3.5"}}));
  EXPECT_EQ(Sheet("商品信息").CellText(3, 4), "面包干");
  EXPECT_EQ(Counter("用品"), "<none>");
  ExpectNoSurprises();
}

// The list with pictures: a linked, named picture per row at its place,
// taller rows; without them the pictures go and the rows shrink back. The
// delete guard looks at the lines of both kinds of document.
TEST_P(ProductsTest, ListPicturesAndDeleteGuard) {
  for (const char* n : {"P1", "P2", "P3"}) AddProduct(n, "食品");
  db().Execute(db::Sql("INSERT INTO 采购明细 (单据编号, 商品编号, 授权码) VALUES ('CG1', 'P1', ?)", {kAccount}));
  db().Execute(db::Sql("INSERT INTO 销售明细 (单据编号, 商品编号, 授权码) VALUES ('XS1', 'P2', ?)", {kAccount}));
  workbook::Worksheet& ws = Sheet("商品信息");
  ws.Select();
  ws.Controls("CheckBox1").SetValue(true);
  Products().CZ("刷新");
  EXPECT_EQ(ws.CellText(2, 4), "图片");
  std::vector<const workbook::Shape*> pictures;
  for (const auto& s : ws.AllShapes())
    if (s->Name().find("商品图片") != std::string::npos) pictures.push_back(s.get());
  ASSERT_EQ(pictures.size(), 3u);
  for (size_t i = 0; i < pictures.size(); ++i) {
    const std::string number = "P" + std::to_string(i + 1);
    EXPECT_EQ(pictures[i]->Name(), "商品图片:" + number + ".jpg");
    EXPECT_NE(pictures[i]->PictureUrl().find("TP/A1/" + number + ".jpg?now="), std::string::npos);
    EXPECT_EQ(pictures[i]->Hyperlink(), pictures[i]->PictureUrl());
    EXPECT_DOUBLE_EQ(pictures[i]->Top(), ws.Cells(3 + static_cast<int>(i), 4).Top() + 0.5);
    EXPECT_DOUBLE_EQ(pictures[i]->Left(), ws.Cells(3, 4).Left());
  }
  EXPECT_DOUBLE_EQ(ws.RowHeight(5), 50);

  ws.Controls("CheckBox1").SetValue(false);
  Products().CZ("刷新");
  EXPECT_EQ(ws.CellText(2, 4), "商品名称");
  EXPECT_EQ(ws.DeleteShapesLike("商品图片"), 0);
  EXPECT_DOUBLE_EQ(ws.RowHeight(5), 12);

  for (int row : {3, 4, 5}) {
    ws.Cells(row, 3).Select();
    ui().QueueAnswer(MsgAnswer::kOK, kDeleteQuestion);
    Products().CZ("删除");
  }
  EXPECT_EQ(Listed(), (std::vector<std::string>{"P1", "P2"}));
  EXPECT_EQ(TakePrompts(), (std::vector<std::string>{kDeleteQuestion, "该商品已产生出入库业务！禁止删除！",
                                                      kDeleteQuestion, "该商品已产生出入库业务！禁止删除！",
                                                      kDeleteQuestion}));
  ExpectNoSurprises();
}

SB_BOTH_ENGINES(ProductsTest);

}  // namespace
}  // namespace sb::masterdata
