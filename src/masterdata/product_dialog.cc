/*
 * Runs the product dialog in two modes. In add mode, each save proposes the next number for the
 * category and lists the saved product. In edit mode (修改), a stored row is loaded and the number
 * is locked. Design lays out the fields, the hidden category pop-up and the picture page.
 * BindControls wires the events: opening fills the category tree and the choice lists, and the
 * price boxes are reformatted on every exit. Save validates the fields and builds one RecordWrite
 * from kFields, then lets the database step check the category and raise the number counter.
 * proposal_ and loaded_category_ carry state from proposing and loading into Save.
 */
#include "masterdata/product_dialog.h"

#include <optional>

#include "masterdata/categories.h"
#include "masterdata/pictures.h"
#include "platform/text/number.h"
#include "session/library.h"
#include "sheets/sheet_classes.h"
#include "store/pinyin_codes.h"
#include "store/running_numbers.h"

namespace sb::masterdata {

namespace {

constexpr const char* kCategoryRequired = "商品类别不能为空！";
constexpr const char* kNameRequired = "请填写商品名称！";
constexpr const char* kNumberRequired = "商品编号不能为空！";
constexpr const char* kCategoryGone = "该商品类别已不存在，请重新选择！";
// The choice lists offer at most this many values in use.
constexpr int kChoicesShown = 500;

// Thrown from the RecordWrite's then step to abort a save with a message; Save catches it around
// SaveRecord, shows the message and treats the save as failed.
struct Stop {
  const char* message;
};

// The product's fields: control, column, whether it is a number.
struct ProductField {
  const char* control;
  const char* column;
  bool number;
};
// Shared by 修改, which fills these controls from the row, and by Save, which writes them back in
// this order. The number (TextBox9) and the category label are handled separately, because the
// number is written only when adding.
const ProductField kFields[] = {
    {"TextBox2", "商品名称", false},   {"TextBox10", "商品条码", false},
    {"ComboBox1", "规格型号", false},  {"ComboBox2", "颜色", false},
    {"ComboBox3", "单位", false},      {"TextBox12", "最高库存", true},
    {"TextBox13", "最低库存", true},   {"TextBox5", "预设进价", true},
    {"TextBox6", "预设售价", true},    {"TextBox7", "生产厂家", false},
    {"TextBox8", "备注", false},
};
// The purchase and sale price boxes, reformatted through AmountText when the dialog opens, when
// either box is left and before saving.
const char* const kPrices[] = {"TextBox5", "TextBox6"};

// The control kind is read from its name, so "ComboBox2" is read and written through the combo box
// accessors and "TextBox7" through the text box ones.
bool IsCombo(const char* control) { return std::string(control).starts_with("ComboBox"); }

nlohmann::json Design() {
  // Rows are 26 apart, starting at y = 38 below the category line; the notes box is 40 high and
  // multi-line and advances 48. That puts TextBox8 at 324, the 禁用 box at 372 and the buttons at
  // 404, inside the 450-high form.
  constexpr double kLabelLeft = 12, kFieldLeft = 84, kFieldWidth = 180, kStep = 26;
  nlohmann::json f = design::Form("A2_商品信息", "商品信息添加", 640, 450);
  double y = 12;
  design::Add(f, design::Label("Label_16", "商品类别：", kLabelLeft, y, 70));
  // The category is shown in a clickable label narrowed by 30 to leave room for the "..." button
  // at its right edge.
  design::Add(f, design::Label("Label16", "", kFieldLeft, y, kFieldWidth - 30));
  design::Add(f, design::Button("CommandButton1", "...", kFieldLeft + kFieldWidth - 26, y, 26, 18));
  y += kStep;
  const std::pair<const char*, const char*> rows[] = {
      {"TextBox9", "商品编号："}, {"TextBox2", "商品名称："}, {"TextBox10", "商品条码："},
      {"ComboBox1", "规格型号："}, {"ComboBox2", "颜    色："}, {"ComboBox3", "计量单位："},
      {"TextBox12", "最高库存："}, {"TextBox13", "最低库存："}, {"TextBox5", "预设进价："},
      {"TextBox6", "预设售价："}, {"TextBox7", "生产厂家："}, {"TextBox8", "备    注："}};
  for (const auto& [control, caption] : rows) {
    design::Add(f, design::Label(std::string("Label_") + control, caption, kLabelLeft, y, 70));
    const bool notes = std::string(control) == "TextBox8";
    design::Add(f, IsCombo(control) ? design::ComboBox(control, kFieldLeft, y, kFieldWidth)
                                    : design::TextBox(control, kFieldLeft, y, kFieldWidth,
                                                      notes ? 40 : 18, notes));
    y += notes ? 48 : kStep;
  }
  design::Add(f, design::CheckBox("JY", "禁用", kFieldLeft, y, 80));
  y += kStep;
  design::Add(f, design::IdLabel());
  design::Add(f, design::Button("CommandButton3", "保存(F)", 60, y + 6));
  design::Add(f, design::Button("CommandButton4", "退出(E)", 170, y + 6));
  // The picture page.
  design::Add(f, {{"kind", "WebBrowser"}, {"name", "WebBrowser1"}, {"left", 280}, {"top", 12},
                  {"width", 250}, {"height", 200}});
  design::Add(f, design::Button("CommandButton8", "上传(S)", 540, 12, 80));
  design::Add(f, design::Button("CommandButton9", "删除(S)", 540, 44, 80));
  // The products saved since the dialog opened.
  design::Add(f, {{"kind", "Frame"}, {"name", "Frame2"}, {"caption", "已保存的商品"}, {"left", 280},
                  {"top", 222}, {"width", 340}, {"height", 190}});
  design::Add(f, {{"kind", "ListView"}, {"name", "ListView1"}, {"left", 4}, {"top", 16},
                  {"width", 330}, {"height", 166}, {"fullRowSelect", true}, {"gridLines", true}},
              "Frame2");
  // The category pop-up, over the fields.
  design::Add(f, {{"kind", "ImageList"}, {"name", "ImageList1"},
                  {"images", {"新增", "保存", "打印", "退出", "修改", "查询", "刷新", "导出", "删除",
                              "类别"}}});
  // Hidden until the category label or the "..." button is clicked; it is closed again by picking
  // a category or by 关闭.
  design::Add(f, {{"kind", "Frame"}, {"name", "Frame3"}, {"caption", "商品类别"}, {"left", kFieldLeft},
                  {"top", 30}, {"width", 230}, {"height", 310}, {"visible", false}});
  design::Add(f, {{"kind", "TreeView"}, {"name", "TreeView1"}, {"left", 4}, {"top", 16},
                  {"width", 220}, {"height", 250}},
              "Frame3");
  design::Add(f, design::Button("CommandButton6", "确定(S)", 4, 274, 70), "Frame3");
  design::Add(f, design::Button("CommandButton5", "关闭(Z)", 79, 274, 70), "Frame3");
  design::Add(f, design::Button("CommandButton7", "管理(Z)", 154, 274, 70), "Frame3");
  return f;
}

}  // namespace

A2_商品信息::A2_商品信息(session::Library& lib)
    : MasterDialog(lib, Design(), [&lib] { lib.Unload<A2_商品信息>(); }) {}

void A2_商品信息::BindControls(forms::Form& me) {
  Handle(me, "", forms::EventKind::kInitialize, [this] {
    forms::Form& f = Me();
    // An empty number shows the picture page before any product is chosen.
    ShowPicture("");
    lib().EnsureAccount();
    forms::ListView& list = f.ListView("ListView1");
    list.Clear();
    list.SetView(forms::ListView::ViewMode::kReport);
    list.SetFontSize(11);
    list.ColumnHeaders().Clear();
    list.ColumnHeaders().Add("商品编号", 70);
    list.ColumnHeaders().Add("商品名称", 100);
    获取菜单();
    历史规格型号();
    历史颜色();
    历史计量单位();
    f.SetFocus("TextBox9");
    f.TextBox("TextBox9").SetSelStart(0);
    // Selecting the whole number means the first keystroke replaces it.
    f.TextBox("TextBox9").SetSelLength(static_cast<int>(f.TextBox("TextBox9").Text().size()));
    for (const char* price : kPrices)
      f.TextBox(price).SetText(AmountText(text::Val(f.TextBox(price).Text())));
  });
  for (const char* price : kPrices)
    Handle(me, price, forms::EventKind::kExit, [this, price] {
      forms::TextBox& box = Me().TextBox(price);
      box.SetText(AmountText(text::Val(box.Text())));
    });
  auto show_popup = [this] {
    Me().Frame("Frame3").SetVisible(true);
    Me().Frame("Frame3").SetTop(30);
  };
  Handle(me, "CommandButton1", forms::EventKind::kClick, show_popup);
  Handle(me, "Label16", forms::EventKind::kClick, show_popup);
  Handle(me, "TreeView1", forms::EventKind::kDblClick, [this] { PickCategory(); });
  Handle(me, "CommandButton6", forms::EventKind::kClick, [this] { PickCategory(); });
  Handle(me, "CommandButton5", forms::EventKind::kClick,
         [this] { Me().Frame("Frame3").SetVisible(false); });
  Handle(me, "CommandButton7", forms::EventKind::kClick,
         [this] { lib().Shared<A2_商品类别>().DK(Me().Caption()); });
  Handle(me, "CommandButton3", forms::EventKind::kClick, [this] { Save(); });
  Handle(me, "CommandButton4", forms::EventKind::kClick, [this] { Me().Unload(); });
  Handle(me, "CommandButton8", forms::EventKind::kClick, [this] { PictureUpload(); });
  Handle(me, "CommandButton9", forms::EventKind::kClick, [this] { PictureDelete(); });
}

void A2_商品信息::获取菜单() {
  lib().Entry([&] {
    forms::TreeView& tree = Me().TreeView("TreeView1");
    // A tree that cannot be rebuilt stays as far as it got.
    lib().Try([&] { FillCategoryTree(lib(), tree, false); });
    lib().CloseRecordset();
    lib().CloseDatabase();
  });
}

void A2_商品信息::历史规格型号() { FillChoices("ComboBox1", "规格型号"); }
void A2_商品信息::历史颜色() { FillChoices("ComboBox2", "颜色"); }
void A2_商品信息::历史计量单位() { FillChoices("ComboBox3", "单位"); }

void A2_商品信息::FillChoices(const char* combo, const char* column) {
  lib().Entry([&] {
    const std::string c = column;
    // The column name is spliced into the SQL while the account code is bound as a parameter. The
    // result is the distinct, non-empty values of the account, in sorted order, capped at
    // kChoicesShown.
    db::Recordset& rs = lib().Read(db::Sql(
        "SELECT DISTINCT " + c + " FROM 商品信息 WHERE 授权码 = ? AND " + c + " IS NOT NULL AND " +
            c + " <> '' ORDER BY " + c + " LIMIT " + std::to_string(kChoicesShown),
        {lib().AccountCode}));
    std::vector<std::string> items;
    for (const auto& row : rs.rows()) items.push_back(row[0].ToText());
    lib().CloseRecordset();
    lib().CloseDatabase();
    // With no values in use, the combo keeps whatever list it had.
    if (!items.empty()) Me().ComboBox(combo).SetList(std::move(items));
  });
}

std::string A2_商品信息::BH(const std::string& category) {
  lib().Entry([&] {
    lib().EnsureConnection();
    // The proposal is remembered in proposal_ so that Save can tell whether the saved number is
    // the one proposed.
    proposal_ = store::ProposeProductNumber(lib().SharedConnection(), lib().AccountCode, category);
    lib().CloseRecordset();
    lib().CloseDatabase();
  });
  return proposal_;
}

void A2_商品信息::Propose(const std::string& category) {
  forms::Form& f = Me();
  forms::TextBox& number = f.TextBox("TextBox9");
  number.SetText(BH(category));
  f.SetFocus("TextBox9");
  number.SetSelStart(0);
  number.SetSelLength(static_cast<int>(number.Text().size()));
}

void A2_商品信息::PickCategory() {
  forms::Form& f = Me();
  forms::Node* node = f.TreeView("TreeView1").SelectedItem();
  if (!node || node->Key() == kCategoryRoot) return;
  f.Label("Label16").SetCaption(node->Text());
  // TextBox9 is enabled only when adding; 修改 disables it, so picking a category while editing
  // never replaces the stored number.
  if (f.TextBox("TextBox9").Enabled()) Propose(node->Text());
  f.Frame("Frame3").SetVisible(false);
}

void A2_商品信息::修改(int64_t id) {
  bool found = false;
  lib().Entry([&] {
    // Me() runs the opening steps before the row is loaded, so the loaded values overwrite the
    // defaults they set.
    forms::Form& f = Me();  // the opening steps run first, as when the dialog is shown
    std::optional<db::Recordset> row = LoadForEdit("商品信息", id);
    if (!row) return;
    const db::Recordset& rs = *row;
    forms::TextBox& number = f.TextBox("TextBox9");
    number.SetText(rs.Field("商品编号").ToText());
    number.SetEnabled(false);
    loaded_category_ = rs.Field("商品类别").ToText();
    f.Label("Label16").SetCaption(loaded_category_);
    for (const ProductField& field : kFields) {
      const db::Value& v = rs.Field(field.column);
      // Only the two 预设 price columns match this prefix, so they are shown as amounts while the
      // other columns are shown as their text.
      const bool price = std::string(field.column).starts_with("预设");
      const std::string text = price ? AmountText(v.ToDouble()) : v.ToText();
      if (IsCombo(field.control)) {
        f.ComboBox(field.control).SetText(text);
      } else {
        f.TextBox(field.control).SetText(text);
      }
    }
    f.CheckBox("JY").SetValue(IsTrue(rs.Field("禁用")));
    f.Label("ID").SetCaption(std::to_string(id));
    SetEditCaption();
    // The list of saved products belongs to add mode and is hidden while editing.
    f.Frame("Frame2").SetVisible(false);
    ShowPicture(number.Text());
    found = true;
  });
  // Only a row that was actually loaded opens the dialog; otherwise LoadForEdit has already dealt
  // with the missing row.
  if (found) Open();
}

void A2_商品信息::Save() {
  forms::Form& f = Me();
  const std::string category = f.Label("Label16").Caption();
  const std::string number = f.TextBox("TextBox9").Text();
  const std::string name = f.TextBox("TextBox2").Text();
  // The checks run in this order: category, then name, then number. The number is required only
  // when adding, because in edit mode it is locked and not written.
  if (IsBlank(category)) {
    Warn(kCategoryRequired);
    return;
  }
  if (IsBlank(name)) {
    Warn(kNameRequired);
    return;
  }
  const bool add = AddMode();
  if (add && IsBlank(number)) {
    Warn(kNumberRequired);
    return;
  }
  for (const char* price : kPrices)
    f.TextBox(price).SetText(AmountText(text::Val(f.TextBox(price).Text())));

  RecordWrite w;
  w.table = "商品信息";
  w.name_column = "商品编号";
  w.name = number;
  // w.duplicate points into duplicate_, so duplicate_ must not change until SaveRecord returns.
  duplicate_ = "商品编号:" + number + "重复！";
  w.duplicate = duplicate_.c_str();
  w.columns.push_back("商品类别");
  w.values.push_back(category);
  if (add) {
    w.columns.push_back("商品编号");
    w.values.push_back(number);
  }
  for (const ProductField& field : kFields) {
    w.columns.push_back(field.column);
    const std::string text = IsCombo(field.control) ? f.ComboBox(field.control).Text()
                                                    : f.TextBox(field.control).Text();
    w.values.push_back(field.number ? NumberOf(text) : db::Value(text));
  }
  w.columns.push_back("禁用");
  w.values.push_back(FlagText(f.CheckBox("JY").Value()));
  store::StoredPinyin pinyin = store::StoredPinyinOf(name);
  w.columns.push_back("拼音码");
  w.values.push_back(std::move(pinyin.code));
  w.columns.push_back("备选拼音码");
  w.values.push_back(std::move(pinyin.alternatives));
  if (!add) {
    // In neither add nor edit mode, nothing is saved.
    if (!EditMode()) return;
    // An ID label that does not parse gives 0.
    w.id = IdOf(f.Label("ID").Caption()).value_or(0);
    w.loaded_name = number;
  }
  // The counter is raised only when the saved number equals the proposal; for example, proposal
  // "A0005" saved as "A0005" raises it, while a typed "A0009" leaves it unchanged.
  const bool counted = add && !proposal_.empty() && number == proposal_;
  // The category's existence is checked when adding, or when an edit changed it from the one
  // loaded; an unchanged category on edit is not checked.
  const bool new_category = add || category != loaded_category_;
  // The lambda captures by reference, so it is only valid during the SaveRecord call below; a Stop
  // it throws surfaces in the catch.
  w.then = [&] {
    // The category picked may have been deleted meanwhile.
    if (new_category && !NameTaken(lib(), "商品类别", "商品类别", category)) throw Stop{kCategoryGone};
    if (counted)
      store::RaiseProductCounter(lib().SharedConnection(), lib().AccountCode, category,
                                 lib().clock().Now());
  };
  SaveResult saved = SaveResult::kFailed;
  try {
    saved = SaveRecord(lib(), w);
  } catch (const Stop& s) {
    Warn(s.message);
    saved = SaveResult::kFailed;
  }
  // The database is closed after every outcome, including a Stop.
  lib().CloseDatabase();
  switch (saved) {
    // After an add, the dialog stays open for the next product; a saved edit falls through to
    // close the dialog and refresh the product list like a vanished row.
    case SaveResult::kSaved:
      if (add) break;
      [[fallthrough]];
    case SaveResult::kGone:  // the list no longer shows what is stored
      Me().Unload();
      lib().Shared<sheets::SH_7>().查询(db::Condition());
      return;
    // These outcomes leave the dialog as it is, so the user can correct the input and save again.
    case SaveResult::kDuplicate:
    case SaveResult::kTooLong:
    case SaveResult::kFailed: return;
  }
  // Ready for the next product of the category.
  forms::ListItem& item = f.ListView("ListView1").ListItems().Add(number);
  item.SetSubItem(1, name);
  Propose(category);
  f.ComboBox("ComboBox1").SetText("");
  for (const char* box : {"TextBox12", "TextBox13", "TextBox7", "TextBox8"}) f.TextBox(box).SetText("");
  f.CheckBox("JY").SetValue(false);
  for (const char* price : kPrices) f.TextBox(price).SetText(AmountText(0));
}

void A2_商品信息::ShowPicture(const std::string& number) {
  Me().WebBrowser("WebBrowser1").Navigate(PicturePageUrl(lib(), number));
}

void A2_商品信息::PictureUpload() {
  const std::string number = Me().TextBox("TextBox9").Text();
  if (IsBlank(number)) {
    Warn(kNumberRequired);
    return;
  }
  const std::string file =
      lib().ui().PickOpenFile("所有图片文件 (*.jpg;*.jpeg),*.bmp;*.jpg;*.jpeg", "请选择文件");
  if (file.empty()) {
    lib().ui().MsgBox("没有选择文件!", forms::vbOKOnly);
    return;
  }
  std::string reason;
  if (!UploadPicture(lib(), file, number, &reason)) {
    // The reason is appended to the fixed text, for example "上传失败!图片服务没有应答。".
    Warn(reason.empty() ? std::string("上传失败!") : "上传失败!" + reason);
    return;
  }
  // The page is reloaded so that the new picture appears; the date-time in the address keeps a
  // cached copy from being shown.
  ShowPicture(number);
  lib().ui().MsgBox("上传成功！", forms::vbInformation);
}

void A2_商品信息::PictureDelete() {
  const std::string number = Me().TextBox("TextBox9").Text();
  // With no number there is no picture to delete, so nothing happens.
  if (IsBlank(number)) return;
  // The delete is done by navigating the picture page itself to the delete address, which also
  // shows the page afterwards.
  Me().WebBrowser("WebBrowser1").Navigate(PictureDeleteUrl(lib(), number));
}

}  // namespace sb::masterdata
