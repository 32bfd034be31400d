/*
 * Shows the product picker for one document kind and lists its products a page at a time. Open
 * sets the caption, which is read back to tell in-stock from out-stock, then builds the columns
 * and category tree, lists the products and shows the dialog. Every filter change (tree node,
 * search text, page size, page number, paging button) reruns the listing with no extra condition;
 * the listing reads 当前页 and 每页数 and stores the page count the paging buttons use. A pick that is
 * not already a line of the entry dialog's grid goes to the quantity dialog in add mode.
 */
#include "documents/product_picker.h"

#include <cmath>

#include "documents/entry_dialog.h"
#include "documents/lines.h"
#include "documents/quantity_dialog.h"
#include "masterdata/categories.h"
#include "masterdata/conventions.h"
#include "masterdata/product_dialog.h"
#include "platform/text/like.h"
#include "platform/text/number.h"
#include "session/library.h"
#include "sheets/paged_query.h"
#include "sheets/paging.h"

namespace sb::documents {

namespace {

namespace design = dialogs::design;

// The tree node whose text means no category filter.
constexpr const char* kAllCategories = "所有类别";

nlohmann::json Design() {
  nlohmann::json f = design::Form("B_商品信息搜索", "商品信息搜索", 720, 440);
  design::Add(f, {{"kind", "ImageList"}, {"name", "ImageList1"},
                  {"images", {"新增", "保存", "审核", "关闭", "修改", "查询", "反审", "删除",
                              "打印", "类别", "打印"}}});
  design::Add(f, {{"kind", "Toolbar"}, {"name", "Toolbar1"}, {"left", 0}, {"top", 0},
                  {"width", 720}, {"height", 28}});
  design::Add(f, design::Label("Label1", "商品搜索：", 160, 34, 60));
  design::Add(f, design::TextBox("TextBox7", 222, 34, 300));
  design::Add(f, design::Button("CommandButton5", "选择", 530, 32, 60, 22));
  design::Add(f, {{"kind", "TreeView"}, {"name", "TreeView1"}, {"left", 2}, {"top", 30},
                  {"width", 150}, {"height", 346}});
  design::Add(f, {{"kind", "ListView"}, {"name", "ListView2"}, {"left", 156}, {"top", 58},
                  {"width", 560}, {"height", 318}});
  design::Add(f, design::Label("分页结果", "", 4, 384, 300));
  design::Add(f, design::Label("Label2", "每页", 310, 384, 26));
  nlohmann::json size = design::ComboBox("每页数", 338, 382, 50);
  size["text"] = "50";
  design::Add(f, size);
  const char* paging[] = {"首页", "上一页", "下一页", "尾页"};
  // The buttons sit 66 apart, with a 40 gap after the second one that leaves room for the 当前页 box
  // at 528.
  for (int i = 0; i < 4; ++i)
    design::Add(f, design::Button("CommandButton" + std::to_string(i + 1), paging[i],
                                  396 + 66 * i + (i >= 2 ? 40 : 0), 381, 60, 22));
  nlohmann::json page = design::TextBox("当前页", 528, 382, 34);
  page["text"] = "1";
  design::Add(f, page);
  return f;
}

}  // namespace

B_商品信息搜索::B_商品信息搜索(session::Library& lib)
    : SharedDialog(lib, Design(), [&lib] { lib.Unload<B_商品信息搜索>(); }) {}

void B_商品信息搜索::BindControls(forms::Form& me) {
  // On initialize the page-size list is refilled from the served sizes, and the toolbar keeps only
  // the add and close buttons.
  Handle(me, "", forms::EventKind::kInitialize, [this] {
    forms::Form& f = Me();
    forms::ComboBox& size = f.ComboBox("每页数");
    size.Clear();
    for (int64_t n : sheets::kPageSizes) size.AddItem(std::to_string(n));
    forms::Toolbar& bar = f.Toolbar("Toolbar1");
    bar.SetImageList("ImageList1");
    bar.SetFlat(true);
    bar.Buttons().Clear();
    bar.Buttons().Add("新增", "新增", "1");
    bar.Buttons().Add("关闭", "关闭", "4");
  });
  me.On("Toolbar1", forms::EventKind::kButtonClick, [this](forms::Event& e) {
    // A click without a button gives an empty key, which matches neither branch.
    const std::string key = e.button ? e.button->Key() : "";
    lib().Entry([&] {
      if (key == "关闭") {
        Me().Unload();
      } else if (key == "新增") {
        lib().Shared<masterdata::A2_商品信息>().Open();
      }
    });
  });
  for (int i = 1; i <= 4; ++i) {
    std::string button = "CommandButton" + std::to_string(i);
    Handle(me, button, forms::EventKind::kClick,
           [this, button] { 分页(Me().CommandButton(button).Caption()); });
  }
  // Enter in the page box: a page above the last listing's count is lowered to that count before
  // the listing runs.
  me.On("当前页", forms::EventKind::kKeyPress, [this](forms::Event& e) {
    if (e.key_ascii != 13) return;
    lib().Entry([this] {
      forms::TextBox& page = Me().TextBox("当前页");
      if (page_count_ && *page_count_ < text::Val(page.Text()))
        page.SetText(sheets::SingleText(*page_count_));
      商品信息({});
    });
  });
  Handle(me, "每页数", forms::EventKind::kClick, [this] { 商品信息({}); });
  Handle(me, "TreeView1", forms::EventKind::kNodeClick, [this] { 商品信息({}); });
  Handle(me, "TextBox7", forms::EventKind::kChange, [this] { 商品信息({}); });
  Handle(me, "ListView2", forms::EventKind::kDblClick, [this] { Pick(); });
  Handle(me, "CommandButton5", forms::EventKind::kClick, [this] { Pick(); });
}

// The kind is read back from the caption Open sets, so it follows the last Open.
bool B_商品信息搜索::OutStock() { return KindOf(Me().Caption()) == Kind::kOutStock; }

void B_商品信息搜索::Open(const std::string& kind, const db::Condition& condition) {
  // The caption must be set before XS and 商品信息, which both ask OutStock.
  Me().SetCaption("商品信息搜索(" + kind + ")");
  XS(kind);
  商品信息(condition);
  SharedDialog::Open();
}

void B_商品信息搜索::XS(const std::string&) {
  lib().Entry([&] {
    forms::ListView& list = Me().ListView("ListView2");
    list.Clear();
    SetUpList(list);
    forms::ColumnHeaderCollection& cols = list.ColumnHeaders();
    cols.Clear();
    const struct { const char* text; double width; } columns[] = {
        {"序号", 30}, {"商品编号", 55}, {"商品名称", 100}, {"规格型号", 110},
        {"颜色", 50}, {"单位", 20},     {"参考单价", 60}};
    for (const auto& c : columns) cols.Add(c.text, c.width);
    // Only out-stock lists get the stock column, matching the 结存 field the listing selects only
    // for that kind.
    if (OutStock()) cols.Add("库存", 60);
    获取菜单();
  });
}

void B_商品信息搜索::获取菜单() {
  lib().Entry([&] {
    masterdata::FillCategoryTree(lib(), Me().TreeView("TreeView1"), false);
    lib().CloseDatabase();
  });
}

void B_商品信息搜索::商品信息(const db::Condition& condition) {
  lib().Entry([&] {
    forms::Form& f = Me();
    const bool out = OutStock();
    sheets::ListQuery q;
    // Out-stock reads the stock view with sale price and balance; in-stock reads the products with
    // purchase price.
    q.from = db::Sql(out ? "整盘商品库存明细" : "商品信息");
    q.columns = out ? "商品编号, 商品名称, 规格型号, 颜色, 单位, 预设售价, 结存"
                    : "商品编号, 商品名称, 规格型号, 颜色, 单位, 预设进价";
    q.order = {{"商品编号"}};
    db::Condition& w = q.fixed_before;
    // Disabled products are never listed.
    w.And(" and 禁用 = 'false'");
    if (out) {
      // The document's warehouse, or no warehouse (nothing in stock yet).
      const std::string warehouse = lib().Shared<B_单据登记>().Me().ComboBox("ComboBox1").Text();
      w.And(" and (仓库 = ? OR 仓库 IS NULL)", {warehouse});
    }
    const std::string typed = f.TextBox("TextBox7").Text();
    // The typed search applies only when no condition is passed, so a barcode listing ignores the
    // search box.
    if (condition.empty() && !dialogs::IsBlank(typed))
      w.Append(masterdata::NameOrInitialsCondition("商品名称", typed,
                                                   {"商品编号", "商品类别", "规格型号", "颜色", "商品条码"}));
    const forms::Node* node = f.TreeView("TreeView1").SelectedItem();
    // A selected category narrows the list; the all-categories node or no selection leaves it
    // unfiltered.
    if (node && node->Text() != kAllCategories) w.And(" and 商品类别 = ?", {node->Text()});

    forms::ComboBox& size_box = f.ComboBox("每页数");
    forms::TextBox& page_box = f.TextBox("当前页");
    sheets::PageRequest request;
    request.size = sheets::ServedPageSize(size_box.Text());
    // A size of 0 from ServedPageSize resets the box to the first served size and stops with a
    // warning.
    if (request.size == 0) {
      size_box.SetText(std::to_string(sheets::kPageSizes[0]));
      Warn(sheets::kPageSizeMessage);
      return;
    }
    std::optional<double> page = sheets::NumberText(page_box.Text());
    // A page that is not a number or not whole, e.g. 2.5, resets the box to 1 and stops with a
    // warning; zero or below is asked as page 1.
    if (!page || *page != std::floor(*page)) {
      page_box.SetText("1");
      Warn(sheets::kPageNumberMessage);
      return;
    }
    request.page = std::max(*page, 1.0);
    request.clamp = true;
    // A category or a search finds few products: read them whole and sort.
    request.sort_whole_rows = sheets::SheetDefinition().sort_whole_rows;
    sheets::PagedResult r =
        sheets::RunPagedQuery(lib().SharedConnection(), q, lib().AccountCode, condition, request);
    // Kept for the paging buttons and for the Enter check in the page box.
    page_count_ = r.pages.page_count;
    // With clamp the query can serve another page than asked, e.g. page 9 when there are 4 pages;
    // the box then shows the page served.
    if (r.page != *page) page_box.SetText(text::GeneralNumber(r.page));
    const db::Recordset& rows = r.rows;
    f.Label("分页结果").SetCaption(sheets::PagingText(r.total, page_box.Text(), page_count_,
                                                  rows.RecordCount(), std::nullopt));
    forms::ListView& list = f.ListView("ListView2");
    list.Clear();
    for (const auto& row : rows.rows()) {
      // 序号 first, then the select list.
      forms::ListItem& item = list.ListItems().Add(row[0].ToText());
      // The product number therefore lands in sub-item 1, which Pick reads.
      for (size_t i = 1; i < row.size(); ++i) item.SetSubItem(static_cast<int>(i), row[i].ToText());
    }
    lib().CloseRecordset();
    lib().CloseDatabase();
  });
}

void B_商品信息搜索::分页(const std::string& name) {
  lib().Entry([&] {
    forms::TextBox& page = Me().TextBox("当前页");
    const double now = text::Val(page.Text());
    // Before any listing the last page counts as 1.
    const float count = page_count_.value_or(1);
    if (name == "首页") {
      page.SetText("1");
    } else if (name == "上一页") {
      // From page 1 this stays at 1; a lower value passes through and the listing raises it to
      // page 1.
      page.SetText(now - 1 != 0 ? text::GeneralNumber(now - 1) : "1");
    } else if (name == "下一页") {
      // 下一页 stops at the page count, e.g. page 4 of 4 stays at 4.
      page.SetText(now + 1 > count ? sheets::SingleText(count) : text::GeneralNumber(now + 1));
    } else if (name == "尾页") {
      page.SetText(sheets::SingleText(count));
    }
    // Each button relists with no extra condition, so a barcode condition given to Open is dropped
    // on paging.
    商品信息({});
  });
}

void B_商品信息搜索::Pick() {
  forms::ListItem* picked = dialogs::LowestSelected(Me().ListView("ListView2"));
  // With no selected row a pick does nothing.
  if (!picked) return;
  const std::string product = picked->SubItem(1);
  B_单据登记& entry = lib().Shared<B_单据登记>();
  // A product already on a line is refused, so a product is added at most once through this
  // dialog.
  if (LineOf(entry.Grid(), product)) {
    lib().ui().MsgBox("商品编号:" + product + "    选择重复！", forms::vbOKOnly);
    return;
  }
  lib().Shared<B_数量输入>().XX(product, "添加", 0, OutStock() ? "出库" : "入库");
}

}  // namespace sb::documents
