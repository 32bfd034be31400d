// The entry dialog, the product picker and the quantity dialog, played by a
// scripted user on both engines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "documents/entry_dialog.h"
#include "documents/lines.h"
#include "documents/product_picker.h"
#include "documents/quantity_dialog.h"
#include "platform/forms/scripted_ui.h"
#include "tests/support/library_fixture.h"

namespace sb::documents {
namespace {

using forms::Form;
using forms::MsgAnswer;

// Logs in as admin of account A1 before each test and clears the scripted UI's messages, so each
// test's Prompts start empty.
class EntryDialogsTest : public sb::testing::LibraryTest {
 protected:
  // Written into 授权码 on every row the helpers insert. The dialogs list only rows of the logged-in
  // account; product Y1 of account B2 is never shown.
  static constexpr const char* kAccount = "A1";

  // Returns early when the engine is skipped or setup already failed, so no account is created on
  // it.
  void SetUp() override {
    LibraryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    CreateAccount(kAccount, "测试公司");
    AddOperator(kAccount, "admin", "pw");
    ASSERT_TRUE(LoginAs(kAccount, "admin", "pw"));
    ui().ClearMessages();
  }

  void Exec(const std::string& sql, std::vector<db::Value> params = {}) {
    db().Execute(db::Sql(sql, std::move(params)));
  }
  // Defaults give an enabled product with an empty pinyin code in account A1. Disabled is stored
  // as the text "False" or "True".
  void AddProduct(const std::string& number, const std::string& name, const std::string& barcode,
                  double in_price, double out_price, const std::string& category = "",
                  const char* disabled = "False", const std::string& account = kAccount) {
    Exec("INSERT INTO 商品信息 (商品编号, 商品名称, 商品条码, 商品类别, 规格型号, 颜色, 单位, 预设进价, "
         "预设售价, 禁用, 拼音码, 授权码) VALUES (?, ?, ?, ?, '规格', '红', '个', ?, ?, ?, '', ?)",
         {number, name, barcode, category, in_price, out_price, disabled, account});
  }
  // A null flag is stored as SQL NULL, so tests can mix NULL, empty, 'False' and 'True' default
  // flags.
  void AddWarehouse(const std::string& name, const char* flag) {
    Exec("INSERT INTO 仓库信息 (仓库名称, 默认仓库, 禁用, 授权码) VALUES (?, ?, 'False', ?)",
         {name, flag ? db::Value(flag) : db::Value(), kAccount});
  }
  // An in-stock line putting `quantity` of `product` into `warehouse`.
  void Stock(const std::string& warehouse, const std::string& product, double quantity) {
    // Stores an audited in-stock line under number CG0 at price 1, so its amount equals the
    // quantity. It gives a warehouse stock without going through the dialogs.
    Exec("INSERT INTO 采购明细 (单据编号, 单据日期, 仓库, 商品编号, 数量, 单价, 折扣, 折后价, 金额, "
         "单据状态, 类型, 授权码) VALUES ('CG0', '2026-12-01', ?, ?, ?, 1, 1, 1, ?, '已审核', "
         "'商品入库', ?)",
         {warehouse, product, quantity, quantity, kAccount});
  }
  std::vector<std::string> Prompts() { return ui().Prompts(); }
  // Reports each UI error as its own failure without stopping the test.
  void ExpectNoErrors() {
    for (const std::string& e : ui().Errors()) ADD_FAILURE() << "ui: " << e;
  }

  // Each line of the grid: product, quantity, price, discount, net price, amount.
  static std::vector<std::vector<std::string>> Lines(forms::ListView& grid) {
    std::vector<std::vector<std::string>> out;
    for (const forms::ListItem& i : grid.ListItems())
      out.push_back({i.Text(), i.SubItem(kQuantity), i.SubItem(kPrice), i.SubItem(kDiscount),
                     i.SubItem(kNetPrice), i.SubItem(kAmount)});
    return out;
  }
  // Clearing the box first keeps the typed code from being appended to the last one. Key 13
  // (Enter) is what triggers the lookup.
  static void Scan(Form& f, const std::string& code) {
    f.TextBox("TextBox12").SetText("");
    f.Type("TextBox12", code);
    f.FireKeyPress("TextBox12", 13);
  }
  // Closes the entry dialog without saving.
  void CloseUnsaved(Form& f) {
    // The No answer is queued before the click so the unsaved-document question is answered
    // without saving. The question still counts among the prompts.
    ui().QueueAnswer(MsgAnswer::kNo, "当前单据尚未保存！是否保存？");
    f.FireButtonClick("Toolbar4", "关闭");
    EXPECT_TRUE(f.Unloaded());
  }
};

TEST_P(EntryDialogsTest, QuantityDialogArithmetic) {
  AddProduct("P1", "甲", "", 10, 12);
  struct Case {
    const char* price;
    const char* discount;
    const char* quantity;
    const char* net;
    // Price × discount gives the net price, and net × quantity gives the amount. For example, 10 ×
    // 0.9 = 9.00 and 9 × 3 = 27.00. A zero discount zeroes both, and a price that is not a number
    // counts as 0.
    const char* amount;
  } cases[] = {
      {"10", "0.9", "3", "9.00", "27.00"},
      {"1.23", "0.55", "7", "0.68", "4.74"},  // from the unrounded 0.6765 and 4.7355
      {"12.5", "0", "4", "0.00", "0.00"},
      {"abc", "1", "2", "0.00", "0.00"},
  };
  B_单据登记& entry = lib().Shared<B_单据登记>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.price);
    // The handler runs once, when the quantity dialog is next shown. It checks the defaults, types
    // the case's values and reads the live results.
    ui().OnShowOnce("B_数量输入", [&](Form& f) {
      EXPECT_EQ(f.Caption(), "商品信息(添加)");
      EXPECT_EQ(f.TextBox("TextBox1").Text(), "10.00");  // 预设进价 of an in-stock line
      EXPECT_EQ(f.TextBox("TextBox2").Text(), "1.00");
      EXPECT_EQ(f.TextBox("TextBox3").Text(), "1");
      EXPECT_EQ(f.Label("Label21").Caption(), "甲");
      f.TextBox("TextBox1").SetText(c.price);
      f.TextBox("TextBox2").SetText(c.discount);
      f.TextBox("TextBox3").SetText(c.quantity);
      EXPECT_EQ(f.Label("Label27").Caption(), c.net);
      EXPECT_EQ(f.Label("Label28").Caption(), c.amount);
      f.FireKeyPress("TextBox3", 13);  // Enter saves the quantity as typed
    });
    lib().Shared<B_数量输入>().XX("P1", "添加", 0, "入库");
    // Items are numbered from 1, and a new line is appended last, so Item(Count()) is the line
    // just added.
    const forms::ListItem& line = entry.Grid().ListItems().Item(entry.Grid().ListItems().Count());
    EXPECT_EQ(line.SubItem(kQuantity), c.quantity);
    EXPECT_EQ(line.SubItem(kNetPrice), c.net);
    EXPECT_EQ(line.SubItem(kAmount), c.amount);
  }
  // The total amount is 27.00 + 4.74 + 0 + 0 = 31.74, and the total quantity is 3 + 7 + 4 + 2 =
  // 16.
  EXPECT_EQ(entry.Me().TextBox("TextBox8").Text(), "31.74");
  EXPECT_EQ(entry.Me().TextBox("TextBox3").Text(), "16");

  // 修改 of line 2 reads it back formatted; leaving a box reformats it;
  // the out-stock default price is 预设售价.
  ui().OnShowOnce("B_数量输入", [](Form& f) {
    EXPECT_EQ(f.Caption(), "商品信息(修改)");
    EXPECT_EQ(f.TextBox("TextBox1").Text(), "1.23");
    EXPECT_EQ(f.TextBox("TextBox3").Text(), "7.00");
    f.TextBox("TextBox3").SetText("2");
    f.SetFocus("TextBox3");
    f.SetFocus("TextBox1");
    EXPECT_EQ(f.TextBox("TextBox3").Text(), "2.00");
    f.FireClick("CommandButton3");
  });
  lib().Shared<B_数量输入>().XX("P1", "修改", 2, "入库");
  EXPECT_EQ(entry.Grid().ListItems().Item(2).SubItem(kQuantity), "2.00");
  EXPECT_EQ(entry.Grid().ListItems().Item(2).SubItem(kAmount), "1.35");
  // The out-stock default price is P1's preset sale price of 12. CommandButton4 closes without
  // adding a line.
  ui().OnShowOnce("B_数量输入", [](Form& f) {
    EXPECT_EQ(f.TextBox("TextBox1").Text(), "12.00");
    f.FireClick("CommandButton4");
  });
  lib().Shared<B_数量输入>().XX("P1", "添加", 0, "出库");
  lib().Shared<B_数量输入>().XX("NONE", "添加", 0, "入库");
  EXPECT_EQ(Prompts(), std::vector<std::string>{"NONE不存在！"});
  // Still four lines: neither the cancelled out-stock dialog nor the unknown product added one.
  EXPECT_EQ(entry.Grid().ListItems().Count(), 4);
  ExpectNoErrors();
}

TEST_P(EntryDialogsTest, BarcodeScans) {
  AddProduct("P1", "甲", "6901234567892", 2.5, 4);
  AddProduct("P2", "乙", "111", 1, 1);
  AddProduct("P3", "丙", "111", 1, 1);
  AddProduct("P4", "丁", "", 1, 1);
  ui().OnShowOnce("B_单据登记", [&](Form& f) {
    EXPECT_EQ(f.ActiveControl(), "TextBox12");
    // Each scan of the same code raises the quantity of one line instead of adding lines. The line
    // is priced at P1's preset in-price of 2.5, so 3 × 2.5 = 7.50.
    for (int i = 0; i < 3; ++i) Scan(f, "6901234567892");
    EXPECT_EQ(Lines(f.ListView("ListView1")),
              (std::vector<std::vector<std::string>>{{"P1", "3.00", "2.5", "1.00", "2.5", "7.50"}}));
    EXPECT_EQ(f.TextBox("TextBox3").Text(), "3");
    EXPECT_EQ(f.TextBox("TextBox8").Text(), "7.50");
    EXPECT_EQ(f.TextBox("TextBox13").Text(), "7.50");
    // Ready for the next scan: the code is selected in the barcode box.
    EXPECT_EQ(f.ActiveControl(), "TextBox12");
    // 13 is the length of the scanned code, so the whole code is selected.
    EXPECT_EQ(f.TextBox("TextBox12").SelLength(), 13);

    Scan(f, "999");   // unknown
    // A blank scan shows no prompt; the prompt list at the end has only the unknown code and the
    // close question.
    Scan(f, "   ");   // nothing scanned: nothing looked up
    // Two products with one code: the picker lists just those two.
    ui().OnShowOnce("B_商品信息搜索", [](Form& p) {
      EXPECT_EQ(p.Caption(), "商品信息搜索(商品入库)");
      EXPECT_EQ(p.ListView("ListView2").ListItems().Count(), 2);
      EXPECT_EQ(p.Label("分页结果").Caption(), "共2条记录,第1页,共1页,当前记录2条");
      p.FireButtonClick("Toolbar1", "关闭");
    });
    Scan(f, "111");
    // Closing the picker without choosing added nothing.
    EXPECT_EQ(f.ListView("ListView1").ListItems().Count(), 1);
    CloseUnsaved(f);
  });
  lib().Shared<B_单据登记>().OpenNew("商品入库");
  EXPECT_EQ(Prompts(), (std::vector<std::string>{"999条码不存在！", "当前单据尚未保存！是否保存？"}));
  ExpectNoErrors();
}

TEST_P(EntryDialogsTest, DefaultsComeFirstWhateverOrderEmptyFlagsTake) {
  AddWarehouse("甲库", nullptr);
  AddWarehouse("乙库", "False");
  AddWarehouse("丙库", "True");
  AddWarehouse("丁库", "");
  Exec("INSERT INTO 仓库信息 (仓库名称, 默认仓库, 禁用, 授权码) VALUES ('停用库', 'True', 'True', ?)",
       {kAccount});
  // Types are listed default first, then by 排序码: 退货 is default, then 调拨 (0), then 采购 (1).
  for (auto [type, flag, order] : {std::tuple{"采购", "", 1}, {"退货", "True", 2}, {"调拨", nullptr, 0}})
    Exec("INSERT INTO 入库单类型设置 (入库单类型, 默认, 排序码, 授权码) VALUES (?, ?, ?, ?)",
         {type, flag ? db::Value(flag) : db::Value(), order, kAccount});
  for (const char* name : {"王五", "张三"})
    Exec("INSERT INTO 员工信息 (员工姓名, 禁用, 授权码) VALUES (?, 'False', ?)", {name, kAccount});
  ui().OnShowOnce("B_单据登记", [&](Form& f) {
    // The warehouse flagged True comes first. The rest keep insertion order whether their flag is
    // NULL, 'False' or empty, and the disabled 停用库 is not listed.
    EXPECT_EQ(f.ComboBox("ComboBox1").Text(), "丙库");
    EXPECT_EQ(f.ComboBox("ComboBox1").Items(),
              (std::vector<std::string>{"丙库", "甲库", "乙库", "丁库"}));
    EXPECT_EQ(f.ComboBox("ComboBox3").Text(), "退货");
    EXPECT_EQ(f.ComboBox("ComboBox3").Items(), (std::vector<std::string>{"退货", "调拨", "采购"}));
    EXPECT_EQ(f.ComboBox("ComboBox2").Text(), "张三");
    EXPECT_EQ(f.TextBox("TextBox9").Text(), "admin");
    EXPECT_EQ(f.DTPicker("DTPicker1").Value(), "2026-12-12");
    EXPECT_EQ(f.Label("SH").Caption(), "未审核");
    f.FireButtonClick("Toolbar4", "关闭");
  });
  lib().Shared<B_单据登记>().OpenNew("商品入库");
  ExpectNoErrors();
}

TEST_P(EntryDialogsTest, PartnerPopUpAndItsOneShotFlag) {
  for (auto [name, code] : {std::pair{"北京甲", "BJJ"}, {"上海乙", "SHY"}, {"北京丙", "BJB"}})
    Exec("INSERT INTO 客户信息 (客户名称, 拼音码, 禁用, 授权码) VALUES (?, ?, 'False', ?)",
         {name, code, kAccount});
  Exec("INSERT INTO 客户信息 (客户名称, 拼音码, 禁用, 授权码) VALUES ('北京停', 'BJT', 'True', ?)",
       {kAccount});
  ui().OnShowOnce("B_单据登记", [&](Form& f) {
    EXPECT_FALSE(f.Frame("Frame4").Visible());
    // "bj" matches the pinyin codes BJJ and BJB regardless of case. The disabled 北京停 (BJT) is left
    // out, so two rows are listed.
    f.TextBox("TextBox2").SetText("bj");
    EXPECT_TRUE(f.Frame("Frame4").Visible());
    ASSERT_EQ(f.ListView("ListView3").ListItems().Count(), 2);
    f.FireDblClick("ListView3", 2);
    // Filling the box from the pick does not reopen the pop-up. This is the one-shot flag in the
    // test's name.
    EXPECT_EQ(f.TextBox("TextBox2").Text(), "北京丙");
    EXPECT_FALSE(f.Frame("Frame4").Visible());
    // CommandButton1 reopens the list filtered by the current text, and only 北京丙 matches.
    f.FireClick("CommandButton1");
    EXPECT_TRUE(f.Frame("Frame4").Visible());
    EXPECT_EQ(f.ListView("ListView3").ListItems().Count(), 1);
    f.FireButtonClick("Toolbar3", "关闭");
    EXPECT_FALSE(f.Frame("Frame4").Visible());
    f.FireButtonClick("Toolbar4", "关闭");
  });
  lib().Shared<B_单据登记>().OpenNew("商品出库");
  ExpectNoErrors();
}

TEST_P(EntryDialogsTest, PickerPagesSearchesAndRefusesDuplicates) {
  // 300 products of 饮料 in one account, a disabled one, one of another account.
  for (int i = 1; i <= 300; ++i) {
    // Numbers run P001 to P300. In-price is i and sale price is 2i, so P007 is 可乐 at 7.
    char number[16];
    std::snprintf(number, sizeof number, "P%03d", i);
    AddProduct(number, i == 7 ? "可乐" : "商品" + std::to_string(i), "", i, i * 2, "饮料");
  }
  AddProduct("X1", "可乐停", "", 1, 1, "饮料", "True");
  AddProduct("Y1", "可乐外", "", 1, 1, "饮料", "False", "B2");
  AddProduct("Z1", "可乐零", "", 1, 1, "零食");
  Exec("INSERT INTO 商品类别 (上节点关键字, 关键字, 商品类别, 级数, 授权码) VALUES "
       "('所有类别', '所有类别\\零食', '零食', 1, ?), ('所有类别', '所有类别\\饮料', '饮料', 1, ?), "
       "('所有类别\\旧', '所有类别\\旧\\茶', '茶', 2, ?)",
       {kAccount, kAccount, kAccount});
  ui().OnShowOnce("B_单据登记", [&](Form& f) {
    ui().OnShowOnce("B_商品信息搜索", [&](Form& p) {
      // The last category placed is selected; 茶, whose parent is unknown,
      // is left out of the tree (as in every category tree).
      forms::TreeView& tree = p.TreeView("TreeView1");
      // Three nodes are expected: the root plus 零食 and 饮料.
      ASSERT_EQ(tree.Nodes().Count(), 3);
      EXPECT_EQ(tree.SelectedItem()->Text(), "饮料");
      EXPECT_EQ(tree.Nodes().Find("所有类别\\旧\\茶"), nullptr);
      p.FireNodeClick("TreeView1", "所有类别\\饮料");
      // 300 products at 50 a page make 6 pages.
      EXPECT_EQ(p.Label("分页结果").Caption(), "共300条记录,第1页,共6页,当前记录50条");
      p.FireClick("CommandButton4");  // 尾页
      EXPECT_EQ(p.TextBox("当前页").Text(), "6");
      EXPECT_EQ(p.ListView("ListView2").ListItems().Count(), 50);
      // The first item of page 6 has the running row number 251.
      EXPECT_EQ(p.ListView("ListView2").ListItems().Item(1).Text(), "251");
      EXPECT_EQ(p.ListView("ListView2").ListItems().Item(1).SubItem(1), "P251");
      p.FireClick("CommandButton3");  // 下一页 on the last page stays there
      EXPECT_EQ(p.TextBox("当前页").Text(), "6");
      p.FireClick("CommandButton2");  // 上一页
      EXPECT_EQ(p.Label("分页结果").Caption(), "共300条记录,第5页,共6页,当前记录50条");
      // A search within the category; the page past the last shows the last.
      p.TextBox("TextBox7").SetText("可乐");
      // Within 饮料, only P007 matches: X1 is disabled and Y1 belongs to account B2.
      EXPECT_EQ(p.Label("分页结果").Caption(), "共1条记录,第1页,共1页,当前记录1条");
      ASSERT_EQ(p.ListView("ListView2").ListItems().Count(), 1);
      EXPECT_EQ(p.ListView("ListView2").ListItems().Item(1).SubItem(6), "7");  // 预设进价
      // "%" is taken literally.
      p.TextBox("TextBox7").SetText("%");
      EXPECT_EQ(p.ListView("ListView2").ListItems().Count(), 0);
      p.FireNodeClick("TreeView1", "所有类别");
      p.TextBox("TextBox7").SetText("可乐");
      // Searching from the root also finds 可乐零 in 零食.
      EXPECT_EQ(p.ListView("ListView2").ListItems().Count(), 2);  // 可乐, 可乐零
      // Picking adds a line through the quantity dialog; picking it again is refused.
      ui().OnShowOnce("B_数量输入", [](Form& q) { q.FireClick("CommandButton3"); });
      // The first double-click adds P007 through the quantity dialog. The second is refused with
      // the duplicate prompt, and no dialog is shown.
      p.FireDblClick("ListView2", 1);
      p.FireDblClick("ListView2", 1);
      p.FireButtonClick("Toolbar1", "关闭");
    });
    f.FireClick("CommandButton2");
    EXPECT_EQ(Lines(f.ListView("ListView1")),
              (std::vector<std::vector<std::string>>{{"P007", "1", "7.00", "1.00", "7.00", "7.00"}}));
    CloseUnsaved(f);
  });
  lib().Shared<B_单据登记>().OpenNew("商品入库");
  EXPECT_EQ(Prompts(), (std::vector<std::string>{"商品编号:P007    选择重复！",
                                                 "当前单据尚未保存！是否保存？"}));
  ExpectNoErrors();
}

TEST_P(EntryDialogsTest, OutStockPickerListsTheWarehouseAndProductsWithoutStock) {
  AddWarehouse("甲库", "True");
  AddWarehouse("乙库", "False");
  AddProduct("P1", "在甲", "", 1, 5);
  AddProduct("P2", "在乙", "", 1, 6);
  AddProduct("P3", "无库存", "", 1, 7);
  AddProduct("P4", "停用", "", 1, 8, "", "True");
  AddProduct("P5", "两库", "", 1, 9);
  Stock("甲库", "P1", 4);
  Stock("乙库", "P2", 5);
  Stock("甲库", "P5", 1);
  Stock("乙库", "P5", 2);
  // 备选拼音码 holds alternatives separated by "|", and the search below matches LQ among them.
  Exec("UPDATE 商品信息 SET 拼音码 = 'LK', 备选拼音码 = 'LJ|LQ' WHERE 商品编号 = 'P5'");
  ui().OnShowOnce("B_单据登记", [&](Form& f) {
    for (auto [warehouse, expected] :
         {std::pair{"甲库", std::vector<std::string>{"P1:5:4", "P3:7:", "P5:9:1"}},
          {"乙库", std::vector<std::string>{"P2:6:5", "P3:7:", "P5:9:2"}}}) {
      // Each entry reads product, sale price and stock in the chosen warehouse. A product stocked
      // only in the other warehouse is not listed, and the disabled P4 never is. P3, with no stock
      // anywhere, is listed with an empty stock.
      f.ComboBox("ComboBox1").SetText(warehouse);
      ui().OnShowOnce("B_商品信息搜索", [&](Form& p) {
        EXPECT_EQ(p.ListView("ListView2").ColumnHeaders().Count(), 8);
        std::vector<std::string> listed;
        for (const forms::ListItem& i : p.ListView("ListView2").ListItems())
          listed.push_back(i.SubItem(1) + ":" + i.SubItem(6) + ":" + i.SubItem(7));
        EXPECT_EQ(listed, expected) << warehouse;
        // The search finds a product by an alternative pinyin code too.
        p.TextBox("TextBox7").SetText("lq");
        ASSERT_EQ(p.ListView("ListView2").ListItems().Count(), 1);
        EXPECT_EQ(p.ListView("ListView2").ListItems().Item(1).SubItem(1), "P5");
        p.FireButtonClick("Toolbar1", "关闭");
      });
      f.FireClick("CommandButton2");
    }
    f.FireButtonClick("Toolbar4", "关闭");
  });
  lib().Shared<B_单据登记>().OpenNew("商品出库");
  ExpectNoErrors();
}

SB_BOTH_ENGINES(EntryDialogsTest);

// A document the save accepts: partner, warehouse, handler and type given;
// one line scanned.
class SavedDocumentsTest : public EntryDialogsTest {
 protected:
  // One default warehouse, one handler and one default type let a save pass validation once Fill
  // has set the partner and scanned P1.
  void SetUp() override {
    EntryDialogsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    AddWarehouse("主仓库", "True");
    Exec("INSERT INTO 员工信息 (员工姓名, 禁用, 授权码) VALUES ('张三', 'False', ?)", {kAccount});
    Exec("INSERT INTO 入库单类型设置 (入库单类型, 默认, 排序码, 授权码) VALUES ('采购', 'True', 1, ?)",
         {kAccount});
    AddProduct("P1", "甲", "690", 2, 3);
  }
  // Typing the partner opens its pop-up, which is closed through Toolbar3 before scanning barcode
  // 690.
  static void Fill(Form& f) {
    f.TextBox("TextBox2").SetText("供应商甲");
    f.FireButtonClick("Toolbar3", "关闭");
    Scan(f, "690");
  }
  std::string Stored(const std::string& column) {
    db::Recordset rs = db().Read(db::Sql("SELECT " + column + " FROM 采购明细 WHERE 授权码 = ?", {kAccount}));
    return rs.Eof() ? "<none>" : rs.Field(0).ToText();
  }
  long long Documents() {
    return db().Read(db::Sql("SELECT count(DISTINCT 单据编号) FROM 采购明细 WHERE 授权码 = ?", {kAccount}))
        .Field(0)
        .ToInt();
  }
  // The switches are stored as the text "True" or "False".
  void Switches(bool audit, bool print) {
    Exec("UPDATE 系统参数 SET 单据保存成功后自动执行审核过程 = ?, 单据保存后立即提示打印 = ? WHERE 授权码 = ?",
         {audit ? "True" : "False", print ? "True" : "False", kAccount});
  }
};

TEST_P(SavedDocumentsTest, CloseRuleAnswers) {
  ui().OnShowOnce("B_单据登记", [&](Form& f) {
    Fill(f);
    // Cancel keeps the dialog open and saves nothing.
    ui().QueueAnswer(MsgAnswer::kCancel, "当前单据尚未保存！是否保存？");
    f.FireButtonClick("Toolbar4", "关闭");
    EXPECT_FALSE(f.Unloaded());
    EXPECT_EQ(Documents(), 0);
    // Yes saves but keeps the dialog open. The form then shows the stored number, and Frame5 is
    // disabled.
    ui().QueueAnswer(MsgAnswer::kYes, "当前单据尚未保存！是否保存？");
    f.Close();  // the close box asks the same
    EXPECT_FALSE(f.Unloaded());
    EXPECT_EQ(Documents(), 1);
    EXPECT_EQ(f.TextBox("TextBox1").Text(), Stored("单据编号"));
    EXPECT_FALSE(f.Frame("Frame5").Enabled());
    // Closing a saved document asks nothing and unloads the form.
    f.FireButtonClick("Toolbar4", "关闭");  // saved: no question
    EXPECT_TRUE(f.Unloaded());
  });
  lib().Shared<B_单据登记>().OpenNew("商品入库");
  ui().OnShowOnce("B_单据登记", [&](Form& f) {
    Fill(f);
    CloseUnsaved(f);
  });
  lib().Shared<B_单据登记>().OpenNew("商品入库");
  // The second dialog was closed with No, so only the first document exists.
  EXPECT_EQ(Documents(), 1);
  const std::string number = Stored("单据编号");
  EXPECT_EQ(Prompts(), (std::vector<std::string>{"当前单据尚未保存！是否保存？", "当前单据尚未保存！是否保存？",
                                                 "单据编号:" + number + "保存成功！",
                                                 "当前单据尚未保存！是否保存？"}));
  ExpectNoErrors();
}

TEST_P(SavedDocumentsTest, ToolbarFollowsTheDocument) {
  // Builds a string from the keys of the enabled Toolbar4 buttons, then "+" or "-" for whether
  // Frame5 is enabled.
  auto enabled = [](Form& f) {
    std::string on;
    for (const forms::ToolbarButton& b : f.Toolbar("Toolbar4").Buttons())
      if (b.Enabled()) on += b.Key();
    return on + (f.Frame("Frame5").Enabled() ? "+" : "-");
  };
  std::string number;
  ui().OnShowOnce("B_单据登记", [&](Form& f) {
    EXPECT_EQ(enabled(f), "新增保存关闭+");
    Fill(f);
    f.FireButtonClick("Toolbar4", "保存");
    number = f.TextBox("TextBox1").Text();
    EXPECT_EQ(enabled(f), "新增修改审核打印关闭-");
    f.FireButtonClick("Toolbar4", "审核");
    EXPECT_EQ(enabled(f), "新增反审打印关闭-");
    EXPECT_EQ(f.Label("SH").Caption(), "已审核");
    EXPECT_EQ(f.TextBox("TextBox10").Text(), "admin");
    ui().QueueAnswer(MsgAnswer::kYes, "是否要反审？");
    f.FireButtonClick("Toolbar4", "反审");
    EXPECT_EQ(enabled(f), "新增修改删除审核打印关闭-");
    // After an unaudit the state label reads 待审核, not 未审核.
    EXPECT_EQ(f.Label("SH").Caption(), "待审核");
    f.FireButtonClick("Toolbar4", "修改");
    EXPECT_EQ(enabled(f), "新增保存关闭+");
    // 新增 with unsaved lines asks; Yes saves and keeps the document.
    ui().QueueAnswer(MsgAnswer::kYes, "当前单据尚未保存！是否保存？");
    f.FireButtonClick("Toolbar4", "新增");
    EXPECT_EQ(f.TextBox("TextBox1").Text(), number);
    f.FireButtonClick("Toolbar4", "新增");  // saved: a fresh document at once
    EXPECT_EQ(f.TextBox("TextBox1").Text(), "系统自动编号");
    EXPECT_EQ(f.ListView("ListView1").ListItems().Count(), 0);
    EXPECT_EQ(f.TextBox("TextBox13").Text(), "0.00");
    EXPECT_EQ(f.TextBox("TextBox2").Text(), "供应商甲");  // the partner stays
    f.FireButtonClick("Toolbar4", "关闭");
  });
  lib().Shared<B_单据登记>().OpenNew("商品入库");

  // Loaded again: unaudited, partner filled without the pop-up.
  ui().OnShowOnce("B_单据登记", [&](Form& f) {
    EXPECT_EQ(enabled(f), "新增修改删除审核打印关闭-");
    EXPECT_EQ(f.TextBox("TextBox2").Text(), "供应商甲");
    EXPECT_FALSE(f.Frame("Frame4").Visible());
    EXPECT_EQ(Lines(f.ListView("ListView1")),
              (std::vector<std::vector<std::string>>{{"P1", "1", "2", "1.00", "2.00", "2.00"}}));
    f.FireButtonClick("Toolbar4", "修改");
    // Loading filled the partner without opening the pop-up, but the next edit to the box opens
    // it.
    f.TextBox("TextBox2").SetText("供应商");  // the next change looks partners up
    EXPECT_TRUE(f.Frame("Frame4").Visible());
    ui().QueueAnswer(MsgAnswer::kNo, "当前单据尚未保存！是否保存？");
    f.FireButtonClick("Toolbar4", "关闭");
  });
  lib().Shared<B_单据登记>().OpenExisting("商品入库", number);
  Exec("DELETE FROM 采购明细 WHERE 授权码 = ?", {kAccount});
  lib().Shared<B_单据登记>().OpenExisting("商品入库", number);
  // Opening a number with no lines left shows only this prompt.
  EXPECT_EQ(ui().Prompts().back(), "该信息不存在，请重新刷新页面！");
  ExpectNoErrors();
}

TEST_P(SavedDocumentsTest, SwitchesAfterASave) {
  struct Case {
    bool audit, print;
    const char* state;
    bool saved_message, audited_message;
  } cases[] = {
      {false, false, "未审核", true, false},
      {true, false, "已审核", false, true},
      {true, true, "已审核", false, true},
  };
  for (const Case& c : cases) {
    // The "saved" message shows only when the document is not audited on save; an auto-audit shows
    // the audit message in its place.
    SCOPED_TRACE(std::to_string(c.audit) + std::to_string(c.print));
    Exec("DELETE FROM 采购明细 WHERE 授权码 = ?", {kAccount});
    Switches(c.audit, c.print);
    ui().ClearMessages();
    ui().OnShowOnce("B_单据登记", [&](Form& f) {
      Fill(f);
      f.FireButtonClick("Toolbar4", "保存");
      f.FireButtonClick("Toolbar4", "关闭");
    });
    lib().Shared<B_单据登记>().OpenNew("商品入库");
    const std::string number = Stored("单据编号");
    EXPECT_EQ(Stored("单据状态"), c.state);
    if (c.audit) {
      // The auto-audit stores the auditor with the trailing blank, as a direct audit does.
      EXPECT_EQ(Stored("审核人"), "admin ");
    }
    std::vector<std::string> expected;
    if (c.saved_message) expected.push_back("单据编号:" + number + "保存成功！");
    if (c.audited_message) expected.push_back("单据编号:" + number + "审核成功！");
    EXPECT_EQ(Prompts(), expected);
    if (c.print) {
      // A printout writes the document number into cell M3 of the 默认打印模板 sheet.
      EXPECT_EQ(Sheet("默认打印模板").Range("M3").Text(), number);
    }
  }
  ExpectNoErrors();
}

TEST_P(SavedDocumentsTest, AutoAuditRefusedWithoutThePermission) {
  Switches(true, true);
  const long clerk = AddOperator(kAccount, "clerk", "pw");
  // The clerk may only add documents, so the auto-audit and the printout that follow a save are
  // both refused.
  Grant(kAccount, clerk, "出入库管理\\入库单据\\新增");
  ASSERT_TRUE(LoginAs(kAccount, "clerk", "pw"));
  Sheet("入库单据").Activate();
  ui().ClearMessages();
  ui().OnShowOnce("B_单据登记", [&](Form& f) {
    Fill(f);
    f.FireButtonClick("Toolbar4", "保存");
    EXPECT_EQ(f.Label("SH").Caption(), "未审核");
    f.FireButtonClick("Toolbar4", "关闭");
  });
  lib().Shared<B_单据登记>().OpenNew("商品入库");
  // The document was saved but stayed unaudited.
  EXPECT_EQ(Stored("单据状态"), "未审核");
  // The audit and the printout are refused; no save message either.
  EXPECT_EQ(Prompts(), (std::vector<std::string>{"没有该功能的操作权限,请在系统设置中分配！",
                                                 "没有该功能的操作权限,请在系统设置中分配！"}));
  ExpectNoErrors();
}

// Instantiates the parameterised SavedDocumentsTest cases through the SB_BOTH_ENGINES macro.
SB_BOTH_ENGINES(SavedDocumentsTest);

}  // namespace
}  // namespace sb::documents
