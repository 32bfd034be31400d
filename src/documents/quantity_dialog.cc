/*
 * Shows one product's master data with editable price, discount and quantity, and writes them as a
 * line of the entry dialog's grid. XX fills the labels from the product row and either sets
 * default inputs (add) or copies them from an existing grid line (change), putting the mode into
 * the caption; the dialog opens only if that went through. Each input change recomputes the net
 * price and amount labels. Save reads the product again, adds a line or overwrites the remembered
 * one according to the caption, and has the entry dialog total its grid.
 */
#include "documents/quantity_dialog.h"

#include "documents/entry_dialog.h"
#include "documents/lines.h"
#include "platform/text/like.h"
#include "platform/text/number.h"
#include "session/library.h"

namespace sb::documents {

namespace {

using dialogs::AmountText;
namespace design = dialogs::design;

nlohmann::json Design() {
  nlohmann::json f = design::Form("B_数量输入", "商品信息(添加)", 380, 250);
  // Product master data: caption labels and the value labels beside them.
  const struct { const char* caption; const char* value; double left, top; } shown[] = {
      {"商品编号：", "Label17", 12, 12},  {"商品名称：", "Label21", 192, 12},
      {"规格型号：", "Label18", 12, 32},  {"单    位：", "Label22", 192, 32},
      {"生产厂家：", "Label19", 12, 52},  {"颜    色：", "Label23", 192, 52},
      {"当前库存：", "Label20", 12, 72},  {"备    注：", "Label24", 192, 72},
  };
  // n numbers the caption labels across both loops: Label1 to Label8 for the shown fields, then
  // Label9 to Label11 for the inputs, clear of the value labels from Label17 on.
  int n = 1;
  for (const auto& s : shown) {
    design::Add(f, design::Label("Label" + std::to_string(n++), s.caption, s.left, s.top, 60));
    design::Add(f, design::Label(s.value, "", s.left + 62, s.top, 110));
  }
  const struct { const char* caption; const char* box; double top; } inputs[] = {
      {"预设单价：", "TextBox1", 100}, {"折扣：", "TextBox2", 126}, {"数量：", "TextBox3", 152}};
  for (const auto& in : inputs) {
    design::Add(f, design::Label("Label" + std::to_string(n++), in.caption, 12, in.top, 60));
    design::Add(f, design::TextBox(in.box, 74, in.top, 100));
  }
  design::Add(f, design::Label("Label25", "折后单价：", 192, 100, 60));
  design::Add(f, design::Label("Label27", "0.00", 254, 100, 100));
  design::Add(f, design::Label("Label26", "折后总计：", 192, 126, 60));
  design::Add(f, design::Label("Label28", "0.00", 254, 126, 100));
  design::Add(f, design::Button("CommandButton3", "保存(F)", 90, 186));
  design::Add(f, design::Button("CommandButton4", "退出(E)", 210, 186));
  return f;
}

// The product row of the account, or nothing (the caller reports it).
std::optional<db::Recordset> Product(session::Library& lib, const std::string& number) {
  db::Recordset& rs = lib.Read(
      db::Sql("SELECT * FROM 商品信息 WHERE 授权码 = ? AND 商品编号 = ?", {lib.AccountCode, number}));
  std::optional<db::Recordset> out;
  if (!rs.Eof()) out = rs;
  lib.CloseRecordset();
  return out;
}

}  // namespace

B_数量输入::B_数量输入(session::Library& lib)
    : SharedDialog(lib, Design(), [&lib] { lib.Unload<B_数量输入>(); }) {}

void B_数量输入::BindControls(forms::Form& me) {
  for (const char* box : {"TextBox1", "TextBox2", "TextBox3"}) {
    // Change handlers recompute the labels on each edit; exit handlers rewrite the box through
    // AmountText of its numeric value.
    Handle(me, box, forms::EventKind::kChange, [this] { Recalculate(); });
    std::string name = box;
    Handle(me, box, forms::EventKind::kExit, [this, name] {
      forms::TextBox& b = Me().TextBox(name);
      b.SetText(AmountText(text::Val(b.Text())));
    });
  }
  // Enter in the quantity box saves, as the save button does.
  me.On("TextBox3", forms::EventKind::kKeyPress, [this](forms::Event& e) {
    if (e.key_ascii == 13) lib().Entry([this] { Save(); });
  });
  Handle(me, "CommandButton3", forms::EventKind::kClick, [this] { Save(); });
  Handle(me, "CommandButton4", forms::EventKind::kClick, [this] { Me().Unload(); });
}

void B_数量输入::XX(const std::string& product, const std::string& mode, int line,
                    const std::string& kind) {
  // found stays false when the product is missing or the line to change is out of range, so the
  // dialog is then not opened.
  bool found = false;
  lib().Entry([&] {
    forms::Form& f = Me();
    std::optional<db::Recordset> p = Product(lib(), product);
    lib().CloseDatabase();
    if (!p) {
      lib().ui().MsgBox(product + "不存在！", forms::vbOKOnly);
      f.Unload();
      return;
    }
    f.Label("Label17").SetCaption(p->Field("商品编号").ToText());
    f.Label("Label18").SetCaption(p->Field("规格型号").ToText());
    f.Label("Label19").SetCaption(p->Field("生产厂家").ToText());
    f.Label("Label21").SetCaption(p->Field("商品名称").ToText());
    f.Label("Label22").SetCaption(p->Field("单位").ToText());
    f.Label("Label23").SetCaption(p->Field("颜色").ToText());
    f.Label("Label24").SetCaption(p->Field("备注").ToText());
    if (mode == "添加") {
      const std::optional<Kind> k = KindOf(kind);
      // The default price is the purchase price for in-stock, the sale price for any other
      // recognised kind, and 0 when the kind is not recognised.
      const char* price = !k ? nullptr : *k == Kind::kInStock ? "预设进价" : "预设售价";
      f.TextBox("TextBox1").SetText(AmountText(price ? text::Val(p->Field(price).ToText()) : 0));
      // A new line starts at discount 1.00 and quantity 1, so its net price equals its price.
      f.TextBox("TextBox2").SetText("1.00");
      f.TextBox("TextBox3").SetText("1");
    } else if (mode == "修改") {
      // A 1-based grid index, remembered for Save, which checks its range again.
      line_ = line;
      forms::ListView& grid = lib().Shared<B_单据登记>().Grid();
      if (line < 1 || line > grid.ListItems().Count()) {
        f.Unload();
        return;
      }
      const forms::ListItem& item = grid.ListItems().Item(line);
      f.TextBox("TextBox1").SetText(AmountText(text::Val(item.SubItem(kPrice))));
      f.TextBox("TextBox2").SetText(AmountText(text::Val(item.SubItem(kDiscount))));
      f.TextBox("TextBox3").SetText(AmountText(text::Val(item.SubItem(kQuantity))));
    }
    f.SetFocus("TextBox1");
    f.TextBox("TextBox1").SelectAll();
    // The caption carries the mode, which Save reads back to choose between adding and changing a
    // line.
    f.SetCaption("商品信息(" + mode + ")");
    found = true;
  });
  if (found) Open();
}

void B_数量输入::Recalculate() {
  forms::Form& f = Me();
  const double price = text::Val(f.TextBox("TextBox1").Text());
  const double discount = text::Val(f.TextBox("TextBox2").Text());
  const double quantity = text::Val(f.TextBox("TextBox3").Text());
  // Both from the unrounded inputs: the amount is not the rounded price
  // after discount times the quantity.
  f.Label("Label27").SetCaption(AmountText(price * discount));
  // E.g. price 12.5, discount 0.8 and quantity 3 give a net price from 10 and an amount from 30.
  f.Label("Label28").SetCaption(AmountText(price * discount * quantity));
}

void B_数量输入::Save() {
  forms::Form& f = Me();
  const std::string number = f.Label("Label17").Caption();
  // The product is read again by the number shown, so the line takes its current name, spec,
  // colour and unit; a product gone since opening is reported and the dialog stays open.
  std::optional<db::Recordset> p = Product(lib(), number);
  lib().CloseDatabase();
  if (!p) {
    lib().ui().MsgBox(number + "不存在！", forms::vbOKOnly);
    return;
  }
  B_单据登记& entry = lib().Shared<B_单据登记>();
  forms::ListItemCollection& items = entry.Grid().ListItems();
  forms::ListItem* line = nullptr;
  // An add caption appends a line if the grid is below the limit; any other caption overwrites
  // line_ while it is still in range.
  if (text::Like(f.Caption(), "*添加*")) {
    if (!RoomForLine(entry.Grid())) {
      Warn(kNoRoomForLine);
      return;
    }
    line = &items.Add(number);
  } else if (line_ >= 1 && line_ <= items.Count()) {
    line = &items.Item(line_);
    line->SetText(number);
  }
  if (line) {
    line->SetSubItem(kName, p->Field("商品名称").ToText());
    line->SetSubItem(kSpec, p->Field("规格型号").ToText());
    line->SetSubItem(kColour, p->Field("颜色").ToText());
    line->SetSubItem(kUnit, p->Field("单位").ToText());
    // The net price and amount are taken from the labels, so they are the values of the last
    // recalculation rather than computed anew here.
    line->SetSubItem(kQuantity, f.TextBox("TextBox3").Text());
    line->SetSubItem(kPrice, f.TextBox("TextBox1").Text());
    line->SetSubItem(kDiscount, f.TextBox("TextBox2").Text());
    line->SetSubItem(kNetPrice, f.Label("Label27").Caption());
    line->SetSubItem(kAmount, f.Label("Label28").Caption());
    // The entry dialog's totals are recomputed after each line written.
    entry.计算();
  }
  f.Unload();
}

}  // namespace sb::documents
