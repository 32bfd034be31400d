/*
 * Builds and runs the four stock and profit query dialogs from one table of traits per QueryKind.
 * The traits pick the controls Design lays out, the lists Fill loads when the form initialises,
 * the fields Condition reads and the sheet Query searches. Design, the event bindings and
 * Condition all read the same Words row, so a control is read only where it was laid out. Query
 * reads the fields afresh on each click of 查询(F) or of a category node; the report dialog passes
 * its date range to its sheet apart from the other conditions.
 */
#include "queries/stock_dialogs.h"

#include "masterdata/categories.h"
#include "masterdata/conventions.h"
#include "platform/text/datetime.h"
#include "platform/text/like.h"
#include "platform/workbook/worksheet.h"
#include "sheets/sheet_classes.h"

namespace sb::queries {

namespace {

namespace design = dialogs::design;
using dialogs::ContainsCondition;
using dialogs::IsBlank;

constexpr const char* kAllCategories = masterdata::kCategoryRoot;

// Holds one row of traits per dialog; the flags decide which controls are laid out, filled and
// read.
struct Words {
  const char* form_name;
  const char* caption;
  bool dates;      // DTPicker1, DTPicker2
  bool product;    // TextBox1 to TextBox6
  bool warehouse;  // ComboBox1 with CheckBox1 所有仓库汇总查看
  bool partners;   // ComboBox1 往来单位, ComboBox2 经办人
  bool tree;       // TreeView1
};

const Words& WordsOf(QueryKind k) {
  // Indexed by QueryKind, so the rows must keep the enum's order.
  static const Words words[] = {
      {"E_库存查询", kStockQueryCaption, false, true, true, false, true},
      {"E_进销存查询", "库存进销存查询", true, true, true, false, false},
      {"E_商品利润查询", "商品利润查询", true, true, false, true, true},
      {"E_整单利润查询", "整单利润查询", true, false, false, true, false},
  };
  return words[static_cast<int>(k)];
}

struct ProductField {
  const char* control;
  const char* caption;
  const char* column;
};
// Each text box filters the column in the same row; the array order sets the layout order.
constexpr ProductField kProductFields[] = {
    {"TextBox1", "商品编号：", "商品编号"}, {"TextBox2", "商品名称：", "商品名称"},
    {"TextBox3", "规格型号：", "规格型号"}, {"TextBox4", "颜色：", "颜色"},
    {"TextBox5", "商品条码：", "商品条码"}, {"TextBox6", "生产厂家：", "生产厂家"},
};

nlohmann::json Design(const Words& w) {
  // The form is widened only to make room for the tree on the right.
  nlohmann::json f = design::Form(w.form_name, w.caption, w.tree ? 520 : 320, 360);
  double y = 10;
  // Each row adds a label at the left and the control beside it, then moves 26 points down.
  auto row = [&](const char* name, const char* caption, nlohmann::json control) {
    design::Add(f, design::Label(std::string("Label_") + name, caption, 10, y, 80));
    design::Add(f, std::move(control));
    y += 26;
  };
  if (w.dates) {
    for (const char* n : {"DTPicker1", "DTPicker2"})
      row(n, n == std::string("DTPicker1") ? "起始日期：" : "结束日期：",
          {{"kind", "DTPicker"}, {"name", n}, {"left", 92}, {"top", y}, {"width", 200},
           {"height", 18}, {"customFormat", "yyyy-MM-dd"}});
  }
  if (w.product)
    for (const ProductField& p : kProductFields) row(p.control, p.caption, design::TextBox(p.control, 92, y, 200));
  if (w.warehouse) {
    row("ComboBox1", "仓库名称：", design::ComboBox("ComboBox1", 92, y, 200));
    // CheckBox1 gets no label; it takes the next line below the warehouse box.
    design::Add(f, design::CheckBox("CheckBox1", "所有仓库汇总查看", 92, y, 200));
    y += 26;
  }
  if (w.partners) {
    // ComboBox1 serves either warehouses or partners; no dialog has both traits, so the name never
    // clashes.
    row("ComboBox1", "往来单位：", design::ComboBox("ComboBox1", 92, y, 200));
    row("ComboBox2", "经办人：", design::ComboBox("ComboBox2", 92, y, 200));
  }
  // Only the stock dialog offers showing zero or negative stock.
  if (w.form_name == std::string("E_库存查询")) {
    design::Add(f, design::CheckBox("CheckBox2", "显示小于等于0库存", 92, y, 200));
    y += 26;
  }
  if (w.tree)
    design::Add(f, {{"kind", "TreeView"}, {"name", "TreeView1"}, {"left", 310}, {"top", 10},
                    {"width", 200}, {"height", 300}});
  // For E_库存查询, the six product rows take y from 10 to 166, the warehouse row and CheckBox1 bring
  // it to 218 and CheckBox2 to 244, so the buttons sit at 254.
  design::Add(f, design::Button("CommandButton3", "查询(F)", 60, y + 10));
  design::Add(f, design::Button("CommandButton4", "退出(E)", 170, y + 10));
  return f;
}

// Fills a combo box with the first field of every row.
void FillList(session::Library& lib, forms::ComboBox& box, const std::string& sql) {
  // The single placeholder takes the account code, so each query lists only this account's rows.
  db::Recordset& rs = lib.Read(db::Sql(sql, {lib.AccountCode}));
  // A null field becomes an empty item rather than being skipped.
  for (const auto& row : rs.rows()) box.AddItem(row[0].IsNull() ? "" : row[0].ToText());
  lib.CloseRecordset();
  lib.CloseDatabase();
}

}  // namespace

StockQueryBase::StockQueryBase(session::Library& lib, QueryKind kind, std::function<void()> discard)
    : SharedDialog(lib, Design(WordsOf(kind)), std::move(discard)), kind_(kind) {}

void StockQueryBase::BindControls(forms::Form& me) {
  const Words& w = WordsOf(kind_);
  // The form's own initialise event fills the lists.
  Handle(me, "", forms::EventKind::kInitialize, [this] { Fill(); });
  Handle(me, "CommandButton3", forms::EventKind::kClick, [this] { Query(); });
  Handle(me, "CommandButton4", forms::EventKind::kClick, [this] { Me().Unload(); });
  if (w.warehouse)
    Handle(me, "CheckBox1", forms::EventKind::kClick, [this] {
      // Summing over all warehouses disables the warehouse picker, and Condition then ignores its
      // text.
      Me().ComboBox("ComboBox1").SetEnabled(!Me().CheckBox("CheckBox1").Value());
    });
  // Clicking a category reruns the query at once.
  if (w.tree) Handle(me, "TreeView1", forms::EventKind::kNodeClick, [this] { Query(); });
}

void StockQueryBase::Fill() {
  const Words& w = WordsOf(kind_);
  session::Library& l = lib();
  l.EnsureAccount();
  forms::Form& me = Me();
  if (w.dates) {
    const text::DateTime today = l.clock().Now();
    // The range opens on the first day of the current month and ends today.
    me.DTPicker("DTPicker1").SetValue(sheets::CalendarMonth(today).from);
    me.DTPicker("DTPicker2").SetValue(text::FormatDate(today));
  }
  if (w.warehouse) {
    forms::ComboBox& box = me.ComboBox("ComboBox1");
    // Lists enabled warehouses only, sorted by 默认仓库 and then by ID.
    FillList(l, box, "SELECT 仓库名称 FROM 仓库信息 WHERE 授权码 = ? AND 禁用 = 'False' ORDER BY 默认仓库, ID");
    // The blank item: no warehouse picked.
    if (kind_ == QueryKind::kStock) {
      box.AddItem(" ");
      box.SetText(" ");
    }
  }
  if (w.partners) {
    FillList(l, me.ComboBox("ComboBox1"),
             "SELECT 客户名称 FROM 客户信息 WHERE 授权码 = ? AND 禁用 = 'False' ORDER BY 客户名称");
    FillList(l, me.ComboBox("ComboBox2"),
             "SELECT 员工姓名 FROM 员工信息 WHERE 授权码 = ? AND 禁用 = 'False' ORDER BY 员工姓名");
  }
  if (w.tree) {
    // The tree starts on 所有类别: nothing but a picked category narrows
    // the list.
    forms::TreeView& tree = me.TreeView("TreeView1");
    masterdata::FillCategoryTree(l, tree, true);
    // If the filled tree has no 所有类别 node, nothing is preselected and Condition adds no category
    // filter.
    if (forms::Node* root = tree.Nodes().Find(kAllCategories)) {
      root->SetExpanded(true);
      root->SetSelected(true);
    }
  }
}

db::Condition StockQueryBase::DateRange() {
  forms::Form& me = Me();
  return sheets::PeriodCondition(db::DialectFor(lib().engine()),
                                 {me.DTPicker("DTPicker1").Value(), me.DTPicker("DTPicker2").Value()});
}

db::Condition StockQueryBase::Condition() {
  const Words& w = WordsOf(kind_);
  forms::Form& me = Me();
  db::Condition c;
  // For the report dialog, Query passes the date range as a separate period.
  if (w.dates && kind_ != QueryKind::kReport) c.Append(DateRange());
  if (w.product)
    for (const ProductField& p : kProductFields) {
      const std::string& typed = me.TextBox(p.control).Text();
      if (IsBlank(typed)) continue;
      // Product names also match by initials; the other fields match by containment.
      c.Append(p.column == std::string("商品名称") ? masterdata::NameOrInitialsCondition(p.column, typed)
                                                 : ContainsCondition(p.column, typed));
    }
  // Unless CheckBox2 is ticked, the stock lists show only positive balances.
  if (kind_ == QueryKind::kStock && !me.CheckBox("CheckBox2").Value()) c.And(" and 结存 > 0");
  if (w.warehouse && !me.CheckBox("CheckBox1").Value()) {
    const std::string& v = me.ComboBox("ComboBox1").Text();
    // The warehouse is compared exactly, as a bound value.
    if (!IsBlank(v)) c.And(" and 仓库 = ?", {v});
  }
  if (w.partners) {
    const std::string& partner = me.ComboBox("ComboBox1").Text();
    if (!IsBlank(partner)) c.Append(ContainsCondition("往来单位", partner));
    const std::string& employee = me.ComboBox("ComboBox2").Text();
    if (!IsBlank(employee)) c.Append(ContainsCondition("经办人", employee));
  }
  if (w.tree) {
    const forms::Node* node = me.TreeView("TreeView1").SelectedItem();
    // No selection, or the root, adds no category condition.
    if (node && node->Text() != kAllCategories) c.And(" and 商品类别 = ?", {node->Text()});
  }
  return c;
}

void StockQueryBase::Query() {
  session::Library& l = lib();
  const db::Condition c = Condition();
  switch (kind_) {
    case QueryKind::kStock: {
      // Both stock sheets receive the whole-stock flag before searching, so the search uses the
      // chosen layout.
      const std::string whole = dialogs::FlagText(Me().CheckBox("CheckBox1").Value());
      // The caption, set by OpenStockQuery, picks the sheet; a caption matching neither pattern
      // searches nothing.
      if (text::Like(Me().Caption(), "*库存报警查询*")) {
        l.Shared<sheets::SH_20>().整盘(whole);
        l.Shared<sheets::SH_20>().Search(c);
      } else if (text::Like(Me().Caption(), "*库存查询*")) {
        l.Shared<sheets::SH_16>().整盘(whole);
        l.Shared<sheets::SH_16>().Search(c);
      }
      break;
    }
    case QueryKind::kReport: {
      sheets::SH_18& sheet = l.Shared<sheets::SH_18>();
      sheet.整盘(dialogs::FlagText(Me().CheckBox("CheckBox1").Value()));
      // The product and warehouse conditions and the period go to the report separately.
      db::Condition period = DateRange();
      // A new query shows its first page.
      sheet.Sheet().Controls("当前页").SetDefaultValue("1");
      sheet.查询(c, period);
      break;
    }
    case QueryKind::kLineProfit: l.Shared<sheets::SH_14>().Search(c); break;
    case QueryKind::kDocumentProfit: l.Shared<sheets::SH_17>().Search(c); break;
  }
}

void OpenStockQuery(session::Library& lib, const char* caption) {
  E_库存查询& d = lib.Shared<E_库存查询>();
  // The caption must be set before Open so that Query can route by it.
  d.Me().SetCaption(caption);
  d.Open();
}
void OpenReportQuery(session::Library& lib) { lib.Shared<E_进销存查询>().Open(); }
void OpenLineProfitQuery(session::Library& lib) { lib.Shared<E_商品利润查询>().Open(); }
void OpenDocumentProfitQuery(session::Library& lib) { lib.Shared<E_整单利润查询>().Open(); }

}  // namespace sb::queries
