/*
 * Builds the five setting lists and their editors from one row of words per setting. A list shows
 * the account's rows with a hidden ID column; its toolbar and double-click open the shared editor
 * of the same setting, either blank or loaded by id through 修改. The editor saves name, 排序码 and
 * default flag through SaveRecord and refreshes its list if that list is open. Closing a type or
 * region list makes a loaded partner dialog reload its choices. Deleting a type or region first
 * counts the partner rows that use it.
 */
#include "masterdata/setting_lists.h"

#include "masterdata/record_dialogs.h"
#include "platform/text/like.h"
#include "platform/text/number.h"
#include "session/library.h"

namespace sb::masterdata {

namespace {

constexpr const char* kSortNumberMessage = "排序码不是一个有效的数字！";

// Indexed by the Setting value, so rows must keep the enum's order. Only the three partner
// settings name tables to test before a delete.
const SettingWords kWords[] = {
    {"A_供应商类型设置", "供应商类型设置", "供应商类型", "A_供应商类型设置添加", "供应商类型：",
     "请填写供应商类型！", "供应商类型重复！", {"供应商信息"}, "供应商类型",
     "该类型已在供应商信息中使用！禁止删除！"},
    {"A_客户类型设置", "客户类型设置", "客户类型", "A_客户类型设置添加", "客户类型：",
     "请填写客户类型！", "客户类型重复！", {"客户信息"}, "客户类型",
     "该类型已在客户信息中使用！禁止删除！"},
    {"A_所属地区设置", "所属地区设置", "所属地区", "A_所属地区设置添加", "所属地区：",
     "请填写所属地区！", "所属地区重复！", {"供应商信息", "客户信息"}, "所属地区",
     "该类型已在往来单位信息中使用！禁止删除！"},
    {"D_入库单类型设置", "入库单类型设置", "入库单类型", "D_入库单类型设置添加", "单据类型：",
     "请填写入库单类型！", "入库单类型重复！", {}, "", ""},
    {"D_出库单类型设置", "出库单类型设置", "出库单类型", "D_出库单类型设置添加", "单据类型：",
     "请填写出库单类型！", "出库单类型重复！", {}, "", ""},
};

nlohmann::json ListDesign(const SettingWords& w) {
  nlohmann::json f = design::Form(w.list_name, w.table, 380, 300);
  design::Add(f, {{"kind", "ImageList"}, {"name", "ImageList1"},
                  {"images", {"新增", "保存", "打印", "退出", "修改", "查询", "刷新", "导出", "删除"}}});
  design::Add(f, {{"kind", "Toolbar"}, {"name", "Toolbar1"}, {"left", 0}, {"top", 0},
                  {"width", 380}, {"height", 28}, {"imageList", "ImageList1"}, {"flat", true}});
  design::Add(f, {{"kind", "ListView"}, {"name", "ListView1"}, {"left", 2}, {"top", 30},
                  {"width", 376}, {"height", 246}, {"fullRowSelect", true}, {"gridLines", true}});
  return f;
}

// Fixed controls: TextBox1 holds the name, TextBox2 holds 排序码 and CheckBox1 holds the default; 修改
// and Save address them by these names.
nlohmann::json EditorDesign(const SettingWords& w) {
  nlohmann::json f = design::Form(w.editor_name, std::string(w.table) + "添加", 260, 170);
  design::Add(f, design::Label("Label1", w.field_label, 12, 12, 75));
  design::Add(f, design::TextBox("TextBox1", 90, 12, 150));
  design::Add(f, design::Label("Label2", "排序码：", 12, 40, 75));
  design::Add(f, design::TextBox("TextBox2", 90, 40, 150));
  design::Add(f, design::CheckBox("CheckBox1", "默认", 90, 68, 80));
  design::Add(f, design::IdLabel());
  design::Add(f, design::Button("CommandButton3", "保存(F)", 40, 100));
  design::Add(f, design::Button("CommandButton4", "退出(E)", 140, 100));
  return f;
}

}  // namespace

const SettingWords& WordsOf(Setting s) { return kWords[static_cast<int>(s)]; }

// --- List -----------------------------------------------------------------

SettingListBase::SettingListBase(session::Library& lib, Setting s, std::function<void()> discard)
    : MasterDialog(lib, ListDesign(WordsOf(s)), std::move(discard)), setting_(s), words_(WordsOf(s)) {}

void SettingListBase::BindControls(forms::Form& me) {
  Handle(me, "", forms::EventKind::kInitialize, [this] {
    forms::Form& f = Me();
    MaintenanceToolbar(f);
    forms::ListView& list = f.ListView("ListView1");
    list.SetView(forms::ListView::ViewMode::kReport);
    list.SetFontSize(11);
    list.ColumnHeaders().Clear();
    // The ID column has width 0, so it is hidden while each item's text still holds the id that
    // Edit and Delete parse.
    list.ColumnHeaders().Add("ID", 0);
    list.ColumnHeaders().Add(words_.column, 150);
    list.ColumnHeaders().Add("默认选择", 100);
    list.ColumnHeaders().Add("排序码", 50);
    查询();
  });
  me.On("Toolbar1", forms::EventKind::kButtonClick, [this](forms::Event& e) {
    // A click without a button gives an empty key, which Toolbar ignores.
    std::string key = e.button ? e.button->Key() : "";
    lib().Entry([&] { Toolbar(key); });
  });
  Handle(me, "ListView1", forms::EventKind::kDblClick, [this] { Edit(); });
}

void SettingListBase::查询() {
  lib().Entry([&] {
    forms::ListView& list = Me().ListView("ListView1");
    list.Clear();
    // Default rows show √ in the 默认选择 column; sub-items 1 to 3 follow the headers added at
    // initialization.
    db::Sql sql("SELECT ID, " + std::string(words_.column) +
                    ", (CASE WHEN 默认 = 'True' THEN '√' ELSE NULL END) AS 默认, 排序码 FROM " +
                    words_.table + " WHERE 授权码 = ?" + kSettingOrder,
                {lib().AccountCode});
    db::Recordset& rs = lib().Read(sql);
    for (const auto& row : rs.rows()) {
      forms::ListItem& item = list.ListItems().Add(row[0].ToText());
      item.SetSubItem(1, row[1].ToText());
      item.SetSubItem(2, row[2].ToText());
      item.SetSubItem(3, row[3].ToText());
    }
    lib().CloseRecordset();
    lib().CloseDatabase();
  });
}

// caller_ is set before Open so that Closed can read it when the list closes.
void SettingListBase::DK(const std::string& caller_caption) {
  caller_ = caller_caption;
  Open();
}

void SettingListBase::Toolbar(const std::string& key) {
  if (key == "新增") {
    Editor().Open();
  } else if (key == "修改") {
    Edit();
  } else if (key == "删除") {
    Delete();
  } else if (key == "退出") {
    Me().Unload();
  }
}

forms::ListItem* SettingListBase::SelectedRow() {
  return dialogs::LowestSelected(Me().ListView("ListView1"));
}

void SettingListBase::Edit() {
  forms::ListItem* row = SelectedRow();
  if (!row) return;
  // A row whose text does not parse as an id is ignored.
  if (std::optional<int64_t> id = IdOf(row->Text())) Editor().修改(*id);
}

void SettingListBase::Delete() {
  // The confirmation comes before the selection check, so it is asked even when no row is
  // selected.
  if (!ConfirmDelete(lib())) return;
  forms::ListItem* row = SelectedRow();
  if (!row) return;
  const std::optional<int64_t> id = IdOf(row->Text());
  // Stays empty for the document types, whose used_in is empty; DeleteIfUnused receives it either
  // way.
  std::function<db::Sql(const db::Recordset&)> usage;
  if (!words_.used_in.empty())
    usage = [this](const db::Recordset& setting) {
      // For regions this gives SELECT COUNT(*) AS 总数 FROM (SELECT ID FROM 供应商信息 WHERE 授权码 = ? AND
      // 所属地区 = ? UNION ALL SELECT ID FROM 客户信息 WHERE …) A. Each pair of parameters is the account
      // code and the setting row's name.
      db::Sql sql("SELECT COUNT(*) AS 总数 FROM (");
      for (const char* table : words_.used_in) {
        // The separator is skipped only for the first table, while the text still ends with the
        // opening parenthesis.
        if (sql.text.back() != '(') sql.Add(" UNION ALL ");
        sql.Add(std::string("SELECT ID FROM ") + table + " WHERE 授权码 = ? AND " +
                    words_.usage_column + " = ?",
                {lib().AccountCode, setting.Field(words_.column).ToText()});
      }
      sql.Add(") A");
      return sql;
    };
  if (id) DeleteIfUnused(lib(), words_.table, *id, usage, words_.in_use);
  // The list reloads after any confirmed delete with a selected row, whether or not the row was
  // removed.
  查询();
}

void SettingListBase::Closed() {
  // The partner dialog that offers these choices reloads them.
  auto reload = [&](auto* tag, bool types) {
    using Dialog = std::remove_pointer_t<decltype(tag)>;
    // The null pointer only carries the dialog type. A dialog is reloaded only if its library
    // instance exists and its form is loaded.
    if (!lib().Loaded<Dialog>() || !lib().Shared<Dialog>().Loaded()) return;
    if (types)
      lib().Shared<Dialog>().类型初始化();
    else
      lib().Shared<Dialog>().地区初始化();
  };
  switch (setting_) {
    case Setting::kSupplierType: reload(static_cast<A_供应商信息*>(nullptr), true); break;
    case Setting::kCustomerType: reload(static_cast<A_客户信息*>(nullptr), true); break;
    case Setting::kRegion:
      // Example: a caption containing 客户 reloads the customer dialog's regions; one containing
      // both words reloads both dialogs, and an empty caption reloads none.
      if (text::Like(caller_, "*客户*")) reload(static_cast<A_客户信息*>(nullptr), false);
      if (text::Like(caller_, "*供应商*")) reload(static_cast<A_供应商信息*>(nullptr), false);
      break;
    case Setting::kInType:
    case Setting::kOutType: break;
  }
}

// --- Editor ---------------------------------------------------------------

SettingEditorBase::SettingEditorBase(session::Library& lib, Setting s, std::function<void()> discard)
    : MasterDialog(lib, EditorDesign(WordsOf(s)), std::move(discard)), words_(WordsOf(s)) {}

void SettingEditorBase::BindControls(forms::Form& me) {
  Handle(me, "CommandButton3", forms::EventKind::kClick, [this] { Save(); });
  Handle(me, "CommandButton4", forms::EventKind::kClick, [this] { Me().Unload(); });
}

void SettingEditorBase::修改(int64_t id) {
  bool found = false;
  lib().Entry([&] {
    // The database is closed right after the load, before any message is shown.
    std::optional<db::Recordset> row = LoadById(lib(), words_.table, id);
    lib().CloseDatabase();
    if (!row) {
      lib().ui().MsgBox(kRecordGone, forms::vbOKOnly);
      return;
    }
    const db::Recordset& rs = *row;
    forms::Form& f = Me();
    loaded_name_ = rs.Field(words_.column).ToText();
    f.TextBox("TextBox1").SetText(loaded_name_);
    f.TextBox("TextBox2").SetText(rs.Field("排序码").ToText());
    f.CheckBox("CheckBox1").SetValue(IsTrue(rs.Field("默认")));
    f.Label("ID").SetCaption(std::to_string(id));
    SetEditCaption();
    found = true;
  });
  if (found) Open();
}

void SettingEditorBase::Save() {
  forms::Form& f = Me();
  const std::string name = f.TextBox("TextBox1").Text();
  if (IsBlank(name)) {
    Warn(words_.required);
    return;
  }
  // 排序码 text that ValOutOfRange rejects stops the save before anything is written.
  if (text::ValOutOfRange(f.TextBox("TextBox2").Text())) {
    Warn(kSortNumberMessage);
    return;
  }
  RecordWrite w;
  w.table = words_.table;
  w.name_column = words_.column;
  w.name = name;
  w.duplicate = words_.duplicate;
  w.default_column = "默认";
  w.is_default = f.CheckBox("CheckBox1").Value();
  w.columns = {"默认", words_.column, "排序码"};
  w.values = {FlagText(w.is_default), name, NumberOf(f.TextBox("TextBox2").Text())};
  const bool add = AddMode();
  if (!add && EditMode()) {
    w.id = IdOf(f.Label("ID").Caption()).value_or(0);
    w.loaded_name = loaded_name_;
  }
  // As in the record dialogs, without add mode and without an id nothing is written and the editor
  // closes as after a save.
  const SaveResult saved = add || w.id ? SaveRecord(lib(), w) : SaveResult::kSaved;
  if (saved == SaveResult::kDuplicate || saved == SaveResult::kTooLong || saved == SaveResult::kFailed)
    return;
  // Read before the editor unloads; the list is refreshed only if its instance exists and its form
  // is loaded.
  const bool list_open = ListOpen();
  Me().Unload();
  if (list_open) List().查询();
}

// --- Instances ------------------------------------------------------------

template <Setting S>
SettingList<S>::SettingList(session::Library& lib)
    : SettingListBase(lib, S, [&lib] { lib.Unload<SettingList<S>>(); }) {}

// A list and its editor reach each other through the library's shared instance of the other
// template with the same S.
template <Setting S>
SettingEditorBase& SettingList<S>::Editor() {
  return lib().template Shared<SettingEditor<S>>();
}

template <Setting S>
SettingEditor<S>::SettingEditor(session::Library& lib)
    : SettingEditorBase(lib, S, [&lib] { lib.Unload<SettingEditor<S>>(); }) {}

template <Setting S>
SettingListBase& SettingEditor<S>::List() {
  return lib().template Shared<SettingList<S>>();
}

template <Setting S>
bool SettingEditor<S>::ListOpen() {
  return lib().template Loaded<SettingList<S>>() && lib().template Shared<SettingList<S>>().Loaded();
}

// The member definitions live in this file, so each of the five settings is instantiated here for
// both the list and the editor.
template class SettingList<Setting::kSupplierType>;
template class SettingList<Setting::kCustomerType>;
template class SettingList<Setting::kRegion>;
template class SettingList<Setting::kInType>;
template class SettingList<Setting::kOutType>;
template class SettingEditor<Setting::kSupplierType>;
template class SettingEditor<Setting::kCustomerType>;
template class SettingEditor<Setting::kRegion>;
template class SettingEditor<Setting::kInType>;
template class SettingEditor<Setting::kOutType>;

}  // namespace sb::masterdata
