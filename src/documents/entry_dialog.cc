/*
 * The entry dialog for in-stock and out-stock documents builds its form from a JSON design, fills
 * the warehouse, handler and type lists, and keeps the grid of lines and the footer totals in step
 * with edits, scans and the line dialogs. The caption set by OpenNew or OpenExisting decides the
 * kind, which picks the partner table, the type table, the preset price column and the list sheet
 * refreshed on close. doc_ holds the document as last loaded or saved, with its stamp; FromDialog
 * lays the screen over a copy of it, and Save, Audit and Unaudit do the writes. After each write
 * SetState enables the toolbar buttons and frames for the new state.
 */
#include "documents/entry_dialog.h"

#include "documents/lines.h"
#include "documents/print.h"
#include "documents/product_picker.h"
#include "documents/quantity_dialog.h"
#include "documents/stock_check.h"
#include "masterdata/record_dialogs.h"
#include "platform/text/datetime.h"
#include "platform/text/number.h"
#include "platform/workbook/application.h"
#include "platform/workbook/worksheet.h"
#include "session/library.h"
#include "session/permissions.h"
#include "sheets/paging.h"
#include "sheets/sheet_classes.h"

namespace sb::documents {

namespace {

using dialogs::AmountText;
namespace design = dialogs::design;

// Asked by 新增 and by closing, but only when the grid has lines and 保存 is still enabled.
constexpr const char* kUnsavedQuestion = "当前单据尚未保存！是否保存？";
constexpr const char* kDeleteLineQuestion = "是否要删除该商品！";
// Most names the partner pop-up lists; more are found by typing.
constexpr int kMaxPartners = 500;
constexpr const char* kPartnerCaption = "往来单位";
constexpr const char* kPartnersCut = "往来单位（只列出前500个，请输入文字缩小范围）";

// The keys of Toolbar4's buttons; their order is the column order of SetState's table and of the
// images added in Initialize.
const char* const kToolbarKeys[] = {"新增", "修改", "删除", "保存", "审核", "反审", "打印", "关闭"};

// Frame5 holds the header fields and Frame6 the footer; SetState enables or locks these two frames
// together with the buttons.
nlohmann::json Design() {
  nlohmann::json f = design::Form("B_单据登记", "商品入库", 780, 540);
  design::Add(f, {{"kind", "ImageList"}, {"name", "ImageList1"},
                  {"images", {"新增", "保存", "审核", "关闭", "修改", "查询", "反审", "删除",
                              "类别", "导出", "打印"}}});
  design::Add(f, {{"kind", "Toolbar"}, {"name", "Toolbar4"}, {"left", 0}, {"top", 0},
                  {"width", 780}, {"height", 28}});
  design::Add(f, design::Label("Label1", "商品入库", 330, 30, 120));
  design::Add(f, design::Label("SH", "未审核", 690, 30, 80));

  design::Add(f, {{"kind", "Frame"}, {"name", "Frame5"}, {"left", 4}, {"top", 52},
                  {"width", 772}, {"height", 132}});
  // The left and top given to each control are overwritten: its label is 66 wide, and the control
  // starts 68 to the right of the label.
  auto field = [&f](const char* label, const char* caption, nlohmann::json control, double left,
                    double top) {
    design::Add(f, design::Label(label, caption, left, top, 66), "Frame5");
    control["left"] = left + 68;
    control["top"] = top;
    design::Add(f, std::move(control), "Frame5");
  };
  nlohmann::json number = design::TextBox("TextBox1", 0, 0, 150);
  number["text"] = kAutoNumber;
  number["locked"] = true;
  field("Label2", "单据编号：", number, 6, 6);
  field("Label3", "往来单位：", design::TextBox("TextBox2", 0, 0, 126), 256, 6);
  design::Add(f, design::Button("CommandButton1", "...", 452, 6, 22, 18), "Frame5");
  field("Label4", "仓库名称：", design::ComboBox("ComboBox1", 0, 0, 150), 520, 6);
  // The custom format matches the "YYYY-MM-DD" text that FromDialog stores in Header::date.
  field("Label5", "收货日期：",
        {{"kind", "DTPicker"}, {"name", "DTPicker1"}, {"width", 150}, {"height", 18},
         {"customFormat", "yyyy-MM-dd"}},
        6, 32);
  field("Label6", "自定义单号：", design::TextBox("TextBox14", 0, 0, 150), 256, 32);
  field("Label7", "订单号：", design::TextBox("TextBox15", 0, 0, 150), 520, 32);
  field("Label8", "经办人：", design::ComboBox("ComboBox2", 0, 0, 150), 6, 58);
  field("Label9", "单据类型：", design::ComboBox("ComboBox3", 0, 0, 150), 256, 58);
  field("Label10", "扫描条码：", design::TextBox("TextBox12", 0, 0, 230), 6, 90);
  design::Add(f, design::Button("CommandButton2", "添加", 330, 88, 60, 22), "Frame5");
  design::Add(f, design::Button("CommandButton4", "修改", 396, 88, 60, 22), "Frame5");
  design::Add(f, design::Button("CommandButton5", "删除", 462, 88, 60, 22), "Frame5");

  design::Add(f, {{"kind", "ListView"}, {"name", "ListView1"}, {"left", 4}, {"top", 190},
                  {"width", 772}, {"height", 250}});

  design::Add(f, {{"kind", "Frame"}, {"name", "Frame6"}, {"left", 4}, {"top", 446},
                  {"width", 772}, {"height", 64}});
  auto footer = [&f](const char* label, const char* caption, const char* box, double left,
                     double top, double width, bool locked, const char* text = nullptr) {
    design::Add(f, design::Label(label, caption, left, top, 60), "Frame6");
    nlohmann::json b = design::TextBox(box, left + 62, top, width);
    if (locked) b["locked"] = true;
    if (text) b["text"] = text;
    design::Add(f, std::move(b), "Frame6");
  };
  footer("Label11", "合计数量：", "TextBox3", 6, 6, 110, true);
  footer("Label12", "合计金额：", "TextBox8", 196, 6, 110, true);
  // The discount box starts at "0.00"; any change to it or to TextBox8 recomputes 本单应付 in
  // TextBox13.
  footer("Label13", "优惠金额：", "TextBox11", 386, 6, 110, false, "0.00");
  footer("Label14", "本单应付：", "TextBox13", 576, 6, 110, false);
  footer("Label15", "单据批注：", "TextBox4", 6, 34, 300, false);
  footer("Label16", "操作员：", "TextBox9", 386, 34, 110, true);
  footer("Label17", "审核人：", "TextBox10", 576, 34, 110, true);

  // The partner pop-up, over the grid below the partner field.
  design::Add(f, {{"kind", "Frame"}, {"name", "Frame4"}, {"left", 328}, {"top", 78},
                  {"width", 200}, {"height", 200}, {"caption", kPartnerCaption},
                  {"visible", false}});
  design::Add(f, {{"kind", "Toolbar"}, {"name", "Toolbar3"}, {"left", 2}, {"top", 2},
                  {"width", 194}, {"height", 24}},
              "Frame4");
  design::Add(f, {{"kind", "ListView"}, {"name", "ListView3"}, {"left", 2}, {"top", 28},
                  {"width", 194}, {"height", 150}},
              "Frame4");
  return f;
}

// "Default first": the rows whose flag is set, then the others, whatever
// order an engine gives to empty flags.
std::string DefaultFirst(const char* flag) {
  // For example, DefaultFirst("默认仓库") yields "CASE WHEN 默认仓库 = 'True' THEN 0 ELSE 1 END", so
  // flagged rows sort first and the rest follow by the next ORDER BY keys; a NULL flag is not
  // 'True' and falls in the second group.
  return std::string("CASE WHEN ") + flag + " = 'True' THEN 0 ELSE 1 END";
}

}  // namespace

B_单据登记::B_单据登记(session::Library& lib)
    : SharedDialog(lib, Design(), [&lib] { lib.Unload<B_单据登记>(); }) {}

forms::ListView& B_单据登记::Grid() { return Me().ListView("ListView1"); }

// Before a caption matching "*入库*" or "*出库*" is set, the dialog counts as in-stock.
Kind B_单据登记::kind() { return KindOf(Me().Caption()).value_or(Kind::kInStock); }

void B_单据登记::BindControls(forms::Form& me) {
  // Initialize sets the operator field to the user and the date to today, builds the grid and
  // pop-up columns and both toolbars, enables the opened state, then fills the warehouse and
  // handler lists.
  Handle(me, "", forms::EventKind::kInitialize, [this] {
    forms::Form& f = Me();
    f.TextBox("TextBox9").SetText(lib().UserName);
    f.DTPicker("DTPicker1").SetValue(text::FormatDate(lib().clock().Now()));
    forms::ListView& grid = f.ListView("ListView1");
    SetUpList(grid);
    grid.ColumnHeaders().Clear();
    const struct { const char* text; double width; } columns[] = {
        {"商品编号", 70}, {"商品名称", 115}, {"规格型号", 120}, {"颜色", 70}, {"单位", 40},
        {"数量", 40},     {"单价", 40},      {"折扣", 40},      {"折后价", 45}, {"金额", 45}};
    for (const auto& c : columns) grid.ColumnHeaders().Add(c.text, c.width);
    forms::ListView& partners = f.ListView("ListView3");
    SetUpList(partners);
    partners.ColumnHeaders().Clear();
    partners.ColumnHeaders().Add(kPartnerCaption, 130);
    forms::Toolbar& pop = f.Toolbar("Toolbar3");
    pop.SetFlat(true);
    pop.SetBorder(false);
    pop.SetImageList("ImageList1");
    pop.Buttons().Clear();
    pop.Buttons().Add("新增", "新增", "1");
    pop.Buttons().Add("关闭", "关闭", "4");
    forms::Toolbar& bar = f.Toolbar("Toolbar4");
    bar.SetFlat(true);
    bar.SetBorder(true);
    bar.SetImageList("ImageList1");
    bar.Buttons().Clear();
    // Positions in ImageList1, counted from 1: "1" is 新增, "5" 修改, "8" 删除, "2" 保存, "3" 审核, "7" 反审,
    // "11" 打印 and "4" 关闭.
    const char* images[] = {"1", "5", "8", "2", "3", "7", "11", "4"};
    for (int i = 0; i < 8; ++i) bar.Buttons().Add(kToolbarKeys[i], kToolbarKeys[i], images[i]);
    SetState(State::kOpened);
    仓库信息();
    员工信息();
    f.SetFocus("TextBox12");
  });
  me.On("", forms::EventKind::kQueryClose, [this](forms::Event& e) {
    // Closing is cancelled whenever CloseRule returns false.
    lib().Entry([&] { e.cancel = !CloseRule(); });
  });
  me.On("Toolbar4", forms::EventKind::kButtonClick, [this](forms::Event& e) {
    // A click without a button gives an empty key, which matches none of Operate's branches.
    const std::string key = e.button ? e.button->Key() : "";
    lib().Entry([&] { Toolbar(key); });
  });
  me.On("Toolbar3", forms::EventKind::kButtonClick, [this](forms::Event& e) {
    const std::string key = e.button ? e.button->Key() : "";
    lib().Entry([&] {
      if (key == "关闭") {
        Me().Frame("Frame4").SetVisible(false);
      } else if (key == "新增") {
        if (kind() == Kind::kInStock)
          lib().Shared<masterdata::A_供应商信息>().Open();
        else
          lib().Shared<masterdata::A_客户信息>().Open();
      }
    });
  });
  // The pop-up list is refilled from the partner text before it is shown.
  Handle(me, "CommandButton1", forms::EventKind::kClick, [this] {
    PartnerLookup();
    Me().Frame("Frame4").SetVisible(true);
  });
  // partner_loaded_ swallows exactly one Change; 修改 sets it only when the text will really change,
  // so the flag cannot linger and eat the user's next keystroke.
  Handle(me, "TextBox2", forms::EventKind::kChange, [this] {
    if (partner_loaded_) {
      partner_loaded_ = false;
      return;
    }
    PartnerLookup();
    Me().Frame("Frame4").SetVisible(true);
  });
  Handle(me, "ListView3", forms::EventKind::kDblClick, [this] { PickPartner(); });
  Handle(me, "CommandButton2", forms::EventKind::kClick, [this] { AN("添加"); });
  Handle(me, "CommandButton4", forms::EventKind::kClick, [this] { AN("修改"); });
  Handle(me, "CommandButton5", forms::EventKind::kClick, [this] { AN("删除"); });
  Handle(me, "ListView1", forms::EventKind::kDblClick, [this] { EditLine(); });
  // Only Enter (ASCII 13) runs a scan; other keys just type.
  me.On("TextBox12", forms::EventKind::kKeyPress, [this](forms::Event& e) {
    if (e.key_ascii == 13) lib().Entry([this] { Barcode(); });
  });
  // 本单应付 is the total minus the discount, e.g. a total of 120 and a discount of 20 give
  // AmountText(100); a value typed into TextBox13 is overwritten on the next change of either box.
  for (const char* box : {"TextBox8", "TextBox11"})
    Handle(me, box, forms::EventKind::kChange, [this] {
      forms::Form& f = Me();
      f.TextBox("TextBox13").SetText(AmountText(text::Val(f.TextBox("TextBox8").Text()) -
                                                text::Val(f.TextBox("TextBox11").Text())));
    });
}

// --- Opening -------------------------------------------------------------------

void B_单据登记::OpenNew(const std::string& kind_text) {
  // The caption is set first because kind() reads it; doc_.kind and the type list both depend on
  // it.
  Me().SetCaption(kind_text);
  Me().Label("Label1").SetCaption(kind_text);
  doc_ = Document();
  doc_.kind = kind();
  单据类型();
  Open();
}

// The kind comes from the caption set here, so the caption must be set before 修改 loads.
void B_单据登记::OpenExisting(const std::string& kind_text, const std::string& number) {
  Me().SetCaption(kind_text);
  Me().Label("Label1").SetCaption(kind_text);
  单据类型();
  修改(number);
}

// Each database read is closed straight after use; when the document is gone, the form is unloaded
// and Open is never called.
void B_单据登记::修改(const std::string& number) {
  bool found = false;
  lib().Entry([&] {
    forms::Form& f = Me();
    std::optional<Document> loaded = Load(lib(), kind(), number);
    lib().CloseRecordset();
    lib().CloseDatabase();
    if (!loaded) {
      lib().ui().MsgBox(dialogs::kRecordGone, forms::vbOKOnly);
      f.Unload();
      return;
    }
    doc_ = *loaded;
    const Header& h = doc_.header;
    f.TextBox("TextBox1").SetText(h.number);
    // Filling the partner field opens no pop-up.
    if (f.TextBox("TextBox2").Text() != h.partner) {
      partner_loaded_ = true;
      f.TextBox("TextBox2").SetText(h.partner);
    }
    f.ComboBox("ComboBox1").SetText(h.warehouse);
    f.ComboBox("ComboBox2").SetText(h.handler);
    f.TextBox("TextBox4").SetText(h.remark);
    f.TextBox("TextBox11").SetText(AmountText(h.discount));
    f.ComboBox("ComboBox3").SetText(h.type);
    f.TextBox("TextBox14").SetText(h.own_reference);
    f.TextBox("TextBox15").SetText(h.order_number);
    // A date the picker rejects leaves its previous value, e.g. today from Initialize.
    lib().Try([&] { f.DTPicker("DTPicker1").SetValue(h.date); });
    forms::ListView& grid = Grid();
    grid.Clear();
    // The grid follows doc_.lines, which Load gives in ID order.
    for (const Line& l : doc_.lines) {
      forms::ListItem& item = grid.ListItems().Add(l.product);
      item.SetSubItem(kName, l.name);
      item.SetSubItem(kSpec, l.spec);
      item.SetSubItem(kColour, l.colour);
      item.SetSubItem(kUnit, l.unit);
      // Quantity and price are shown as general numbers; discount, discounted price and amount are
      // shown through AmountText.
      item.SetSubItem(kQuantity, text::GeneralNumber(l.quantity));
      item.SetSubItem(kPrice, text::GeneralNumber(l.price));
      item.SetSubItem(kDiscount, AmountText(l.discount));
      item.SetSubItem(kNetPrice, AmountText(l.discounted));
      item.SetSubItem(kAmount, AmountText(l.amount));
    }
    // A stored 未审核 is shown as 待审核, and the auditor box is cleared.
    if (h.state == kAudited) {
      SetState(State::kAudited);
      f.Label("SH").SetCaption(kAudited);
      f.TextBox("TextBox10").SetText(h.auditor);
    } else {
      SetState(State::kUnaudited);
      f.Label("SH").SetCaption("待审核");
      f.TextBox("TextBox10").SetText("");
    }
    // Recomputing the total changes TextBox8, so the payable shown is derived from the grid and
    // the discount, not the stored h.payable.
    计算();
    found = true;
  });
  if (found) Open();
}

// --- Lists ---------------------------------------------------------------------

void B_单据登记::FillList(const char* combo, const db::Sql& sql) {
  // With no rows the combo keeps its old list and text; otherwise the list is replaced and the
  // first name is selected, which DefaultFirst makes the default row.
  lib().Entry([&] {
    db::Recordset& rs = lib().Read(sql);
    if (!rs.Eof()) {
      std::vector<std::string> names;
      for (const auto& row : rs.rows()) names.push_back(row[0].ToText());
      forms::ComboBox& box = Me().ComboBox(combo);
      box.SetList(names);
      box.SetText(names.front());
    }
    lib().CloseRecordset();
    lib().CloseDatabase();
  });
}

void B_单据登记::仓库信息() {
  // Only enabled warehouses of this account are listed, the default first, then by ID.
  FillList("ComboBox1", db::Sql("SELECT 仓库名称 FROM 仓库信息 WHERE 授权码 = ? AND 禁用 = 'False' "
                                "ORDER BY " + DefaultFirst("默认仓库") + ", ID",
                                {lib().AccountCode}));
}

void B_单据登记::员工信息() {
  FillList("ComboBox2", db::Sql("SELECT 员工姓名 FROM 员工信息 WHERE 授权码 = ? AND 禁用 = 'False' "
                                "ORDER BY 员工姓名, ID",
                                {lib().AccountCode}));
}

// In-stock reads 入库单类型设置 and out-stock reads 出库单类型设置; rows are ordered default first, then by 排序码
// and ID.
void B_单据登记::单据类型() {
  const bool in = kind() == Kind::kInStock;
  const std::string table = in ? "入库单类型设置" : "出库单类型设置";
  const std::string column = in ? "入库单类型" : "出库单类型";
  FillList("ComboBox3", db::Sql("SELECT " + column + " FROM " + table + " WHERE 授权码 = ? ORDER BY " +
                                    DefaultFirst("默认") + ", 排序码, ID",
                                {lib().AccountCode}));
}

void B_单据登记::供应商() {
  lib().Entry([&] { PartnerLookup(); });
}
void B_单据登记::客户() {
  lib().Entry([&] { PartnerLookup(); });
}

// Typed text filters by name or 拼音码 through the contains pattern with its escape clause. With
// LIMIT 501, for example, 501 rows list only the first 500, and the caption changes to the cut
// text.
void B_单据登记::PartnerLookup() {
  const bool in = kind() == Kind::kInStock;
  const std::string column = in ? "供应商名称" : "客户名称";
  db::Sql sql("SELECT " + column + " FROM " + (in ? "供应商信息" : "客户信息") +
                  " WHERE 授权码 = ? AND 禁用 = 'False'",
              {lib().AccountCode});
  const std::string typed = Me().TextBox("TextBox2").Text();
  if (!dialogs::IsBlank(typed)) {
    const db::Value pattern = dialogs::ContainsPattern(typed);
    sql.Add(" AND (" + column + " LIKE ?" + dialogs::kLikeEscape + " OR 拼音码 LIKE ?" +
                dialogs::kLikeEscape + ")",
            {pattern, pattern});
  }
  sql.Add(" ORDER BY ID LIMIT ?", {static_cast<long long>(kMaxPartners + 1)});
  db::Recordset& rs = lib().Read(sql);
  forms::ListView& list = Me().ListView("ListView3");
  list.Clear();
  int n = 0;
  for (const auto& row : rs.rows())
    if (++n <= kMaxPartners) list.ListItems().Add(row[0].ToText());
  Me().Frame("Frame4").SetCaption(n > kMaxPartners ? kPartnersCut : kPartnerCaption);
  lib().CloseRecordset();
  lib().CloseDatabase();
}

void B_单据登记::PickPartner() {
  // With nothing picked the field is kept, but the pop-up still hides.
  forms::ListItem* picked = dialogs::LowestSelected(Me().ListView("ListView3"));
  if (picked) Me().TextBox("TextBox2").SetText(picked->Text());
  Me().Frame("Frame4").SetVisible(false);
}

// --- Lines and totals ------------------------------------------------------------

void B_单据登记::计算() {
  // Amounts are summed as double, quantities as float, and the sum is shown through
  // sheets::SingleText.
  lib().Entry([&] {
    double amount = 0;
    float quantity = 0;
    for (const forms::ListItem& item : Grid().ListItems()) {
      amount += text::Val(item.SubItem(kAmount));
      quantity += static_cast<float>(text::Val(item.SubItem(kQuantity)));
    }
    Me().TextBox("TextBox8").SetText(AmountText(amount));
    Me().TextBox("TextBox3").SetText(sheets::SingleText(quantity));
  });
}

// 删除 asks first; after OK it removes the picked line, if any, and recomputes the totals.
void B_单据登记::AN(const std::string& name) {
  lib().Entry([&] {
    if (name == "添加") {
      lib().Shared<B_商品信息搜索>().Open(KindText(kind()));
    } else if (name == "修改") {
      EditLine();
    } else if (name == "删除") {
      if (lib().ui().MsgBox(kDeleteLineQuestion, forms::vbOKCancel) != forms::MsgAnswer::kOK) return;
      if (forms::ListItem* line = dialogs::LowestSelected(Grid())) {
        Grid().ListItems().Remove(line->Index());
        计算();
      }
    }
  });
}

// Frame5 is locked in the saved, unaudited and audited states, so lines can be edited only while
// opened, reset or editing.
void B_单据登记::EditLine() {
  if (!Me().Frame("Frame5").Enabled()) return;
  forms::ListItem* line = dialogs::LowestSelected(Grid());
  if (!line) return;
  lib().Shared<B_数量输入>().XX(line->Text(), "修改", line->Index(),
                                kind() == Kind::kInStock ? "入库" : "出库");
}

// A blank scan does nothing. Two or more matches open the product search filtered by the barcode,
// none shows a message, and a single match either adds one to its existing line or appends a new
// line.
void B_单据登记::Barcode() {
  forms::Form& f = Me();
  forms::TextBox& box = f.TextBox("TextBox12");
  const std::string code = box.Text();
  if (!dialogs::IsBlank(code)) {
    db::Recordset& rs = lib().Read(db::Sql(
        "SELECT * FROM 商品信息 WHERE 授权码 = ? AND 商品条码 = ? ORDER BY ID", {lib().AccountCode, code}));
    // found is a copy taken so its fields stay readable after the recordset is closed.
    const db::Recordset found = rs;
    lib().CloseRecordset();
    lib().CloseDatabase();
    if (found.RecordCount() >= 2) {
      lib().Shared<B_商品信息搜索>().Open(KindText(kind()), db::Condition(" and 商品条码 = ?", {code}));
    } else if (found.Eof()) {
      lib().ui().MsgBox(code + "条码不存在！", forms::vbOKOnly);
    } else {
      const std::string product = found.Field("商品编号").ToText();
      forms::ListView& grid = Grid();
      if (forms::ListItem* line = LineOf(grid, product)) {
        // For example, quantity 2 with a discounted price of 3.5 becomes 3 with amount
        // AmountText(10.5); the discount and price columns are left as they are.
        const double quantity = text::Val(line->SubItem(kQuantity)) + 1;
        line->SetSubItem(kQuantity, AmountText(quantity));
        line->SetSubItem(kAmount, AmountText(text::Val(line->SubItem(kNetPrice)) * quantity));
      } else if (!RoomForLine(grid)) {
        Warn(kNoRoomForLine);
      } else {
        // The preset price text is copied as is into price, discounted price and amount, which
        // holds because quantity and discount are both 1.
        const std::string price =
            found.Field(kind() == Kind::kInStock ? "预设进价" : "预设售价").ToText();
        forms::ListItem& item = grid.ListItems().Add(product);
        item.SetSubItem(kName, found.Field("商品名称").ToText());
        item.SetSubItem(kSpec, found.Field("规格型号").ToText());
        item.SetSubItem(kColour, found.Field("颜色").ToText());
        item.SetSubItem(kUnit, found.Field("单位").ToText());
        item.SetSubItem(kQuantity, "1.00");
        item.SetSubItem(kPrice, price);
        item.SetSubItem(kDiscount, "1.00");
        item.SetSubItem(kNetPrice, price);
        item.SetSubItem(kAmount, price);
      }
      计算();
    }
  }
  // Ready for the next scan.
  if (!f.Unloaded()) {
    f.SetFocus("TextBox12");
    box.SelectAll();
  }
}

bool B_单据登记::检查库存() {
  bool go_on = false;
  // The stock check works on the chosen warehouse and the lines as they stand in the grid, not the
  // saved ones.
  lib().Entry([&] { go_on = CheckStock(lib(), Me().ComboBox("ComboBox1").Text(), FromDialog().lines); });
  return go_on;
}

// --- Toolbar -------------------------------------------------------------------

void B_单据登记::SetState(State s) {
  // 新增 修改 删除 保存 审核 反审 打印 关闭, and the frames.
  static const bool kOn[6][9] = {
      {1, 0, 0, 1, 0, 0, 0, 1, 1},  // opened
      {1, 0, 0, 1, 0, 0, 0, 1, 1},  // reset
      {1, 0, 0, 1, 0, 0, 0, 1, 1},  // editing
      {1, 1, 0, 0, 1, 0, 1, 1, 0},  // saved
      {1, 1, 1, 0, 1, 0, 1, 1, 0},  // unaudited
      {1, 0, 0, 0, 0, 1, 1, 1, 0},  // audited
  };
  // Rows are indexed by State's value, so State must run opened, reset, editing, saved, unaudited,
  // audited as 0 to 5; columns 0 to 7 are the buttons and column 8 is both frames. For example,
  // audited enables only 新增, 反审, 打印 and 关闭.
  const bool* on = kOn[static_cast<int>(s)];
  forms::Toolbar& bar = Me().Toolbar("Toolbar4");
  for (int i = 0; i < 8; ++i) bar.Buttons().Item(kToolbarKeys[i]).SetEnabled(on[i]);
  Me().Frame("Frame5").SetEnabled(on[8]);
  Me().Frame("Frame6").SetEnabled(on[8]);
}

void B_单据登记::Toolbar(const std::string& key) {
  // 关闭 and 保存 skip the permission check; every other key needs CheckEntryToolbar to pass for the
  // active sheet's name.
  if (key != "关闭" && key != "保存" &&
      !session::CheckEntryToolbar(lib(), lib().ExcelApp().ActiveSheet().Name(), key))
    return;
  // One time is taken here, so an audit and its shown state share it.
  Operate(key, lib().clock().Now());
}

void B_单据登记::Operate(const std::string& key, const text::DateTime& now) {
  forms::Form& f = Me();
  if (key == "反审") {
    if (lib().ui().MsgBox(kUnauditQuestion, forms::vbYesNo) != forms::MsgAnswer::kYes) return;
    if (!Unaudit(lib(), doc_)) return;
    SetState(State::kUnaudited);
    f.Label("SH").SetCaption("待审核");
    f.TextBox("TextBox10").SetText("");
    lib().ui().MsgBox(UnauditedMessage(doc_.header.number), forms::vbOKOnly);
  } else if (key == "审核") {
    if (!Audit(lib(), doc_, now)) return;
    ShowAudited();
  } else if (key == "新增") {
    // Yes saves and keeps the document on screen without resetting; No resets and discards the
    // grid.
    const bool unsaved = Grid().ListItems().Count() > 0 &&
                         f.Toolbar("Toolbar4").Buttons().Item("保存").Enabled();
    if (unsaved && lib().ui().MsgBox(kUnsavedQuestion, forms::vbYesNo) == forms::MsgAnswer::kYes) {
      SaveDocument(now);
      return;
    }
    Reset();
  } else if (key == "修改") {
    // 修改 only unlocks the frames and 保存; the document stays as loaded until saved.
    SetState(State::kEditing);
  } else if (key == "保存") {
    SaveDocument(now);
  } else if (key == "关闭") {
    f.Unload();
  } else if (key == "打印") {
    PrintDocument(lib(), f.TextBox("TextBox1").Text());
  }
}

// The warehouse, partner text, date and discount are kept for the next document; setting TextBox8
// recomputes the payable.
void B_单据登记::Reset() {
  forms::Form& f = Me();
  SetState(State::kReset);
  f.Label("SH").SetCaption("待审核");
  Grid().Clear();
  doc_ = Document();
  doc_.kind = kind();
  f.TextBox("TextBox1").SetText(kAutoNumber);
  f.SetFocus("TextBox2");
  f.TextBox("TextBox2").SelectAll();
  for (const char* combo : {"ComboBox2", "ComboBox3"}) f.ComboBox(combo).SetText("");
  for (const char* box : {"TextBox4", "TextBox10", "TextBox14", "TextBox15"}) f.TextBox(box).SetText("");
  f.TextBox("TextBox3").SetText("0.00");
  f.TextBox("TextBox8").SetText("0.00");
}

Document B_单据登记::FromDialog() {
  forms::Form& f = Me();
  // Starting from doc_ carries the number, stamp and stored fields into the save, so Save can tell
  // a new document from an existing one.
  Document d = doc_;
  d.kind = kind();
  Header& h = d.header;
  h.partner = f.TextBox("TextBox2").Text();
  h.warehouse = f.ComboBox("ComboBox1").Text();
  h.handler = f.ComboBox("ComboBox2").Text();
  h.type = f.ComboBox("ComboBox3").Text();
  h.date = f.DTPicker("DTPicker1").Value();
  h.remark = f.TextBox("TextBox4").Text();
  h.own_reference = f.TextBox("TextBox14").Text();
  h.order_number = f.TextBox("TextBox15").Text();
  h.discount = text::Val(f.TextBox("TextBox11").Text());
  h.payable = text::Val(f.TextBox("TextBox13").Text());
  // Lines are rebuilt from the grid in its order, each text read through text::Val.
  d.lines.clear();
  for (const forms::ListItem& item : Grid().ListItems()) {
    Line l;
    l.product = item.Text();
    l.name = item.SubItem(kName);
    l.spec = item.SubItem(kSpec);
    l.colour = item.SubItem(kColour);
    l.unit = item.SubItem(kUnit);
    l.quantity = text::Val(item.SubItem(kQuantity));
    l.price = text::Val(item.SubItem(kPrice));
    l.discount = text::Val(item.SubItem(kDiscount));
    l.discounted = text::Val(item.SubItem(kNetPrice));
    l.amount = text::Val(item.SubItem(kAmount));
    d.lines.push_back(std::move(l));
  }
  return d;
}

void B_单据登记::ShowAudited() {
  forms::Form& f = Me();
  SetState(State::kAudited);
  f.Label("SH").SetCaption(kAudited);
  // The auditor is shown as the user name, without the trailing blank that Audit stores.
  f.TextBox("TextBox10").SetText(lib().UserName);
  lib().ui().MsgBox(AuditedMessage(doc_.header.number), forms::vbOKOnly);
}

void B_单据登记::SaveDocument(const text::DateTime& now) {
  Document d = FromDialog();
  // The switches are read before the save: the audit they ask for (when
  // the operator may audit) is written in the save's transaction, so the
  // document is saved audited or not at all, and nothing read after the
  // commit can fail a save that went through.
  const SaveSwitches switches = ReadSaveSwitches(lib());
  // The connection is closed after the switches are read, before the permission check and the
  // save.
  lib().CloseDatabase();
  const bool audit = switches.auto_audit &&
                     session::CheckEntryToolbar(lib(), lib().ExcelApp().ActiveSheet().Name(), "审核");
  // On any other result doc_ and the screen stay as they were; Save has already shown its refusal
  // or failure.
  if (Save(lib(), d, now, audit) != SaveResult::kSaved) return;
  doc_ = std::move(d);
  forms::Form& f = Me();
  f.TextBox("TextBox1").SetText(doc_.header.number);
  SetState(State::kSaved);
  lib().CloseDatabase();
  if (audit) ShowAudited();
  // The print switch runs 打印 as if its button were pressed.
  if (switches.print && !f.Unloaded()) Toolbar("打印");
  // The plain saved message shows only when neither switch is on.
  if (!switches.auto_audit && !switches.print)
    lib().ui().MsgBox(SavedMessage(doc_.header.number), forms::vbOKOnly);
}

// --- Closing -------------------------------------------------------------------

bool B_单据登记::CloseRule() {
  bool close = true;
  forms::Form& f = Me();
  if (Grid().ListItems().Count() > 0 && f.Toolbar("Toolbar4").Buttons().Item("保存").Enabled()) {
    switch (lib().ui().MsgBox(kUnsavedQuestion, forms::vbYesNoCancel)) {
      case forms::MsgAnswer::kYes:
        SaveDocument(lib().clock().Now());
        close = false;
        break;
      case forms::MsgAnswer::kNo: break;
      default: close = false; break;
    }
  }
  // The list sheet is refreshed on every attempt, even when closing is cancelled.
  RefreshList();
  return close;
}

void B_单据登记::RefreshList() {
  // In-stock documents refresh sheet 8 and out-stock documents sheet 11, each with an empty
  // condition.
  const int sheet = kind() == Kind::kInStock ? 8 : 11;
  // Until the list of the sheet is defined there is nothing to refresh.
  if (!sheets::Definition(sheet).list) return;
  if (sheet == 8)
    lib().Shared<sheets::SH_8>().查询(db::Condition());
  else
    lib().Shared<sheets::SH_11>().查询(db::Condition());
}

}  // namespace sb::documents
