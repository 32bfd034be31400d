/*
 * Builds the add/edit dialogs of the five record kinds from one row of words per kind; that row
 * yields both the form design and the field list that loading and saving walk through. Opening a
 * dialog binds its handlers, formats the amount fields and fills the partner choice lists. 修改
 * loads a stored row into the controls and remembers its name. Save checks the name, collects each
 * field's value in column order, adds pinyin codes where asked, hands the write to SaveRecord,
 * then closes the dialog and refreshes the kind's list sheet.
 */
#include "masterdata/record_dialogs.h"

#include "masterdata/master_sheets.h"
#include "platform/text/number.h"
#include "session/library.h"
#include "sheets/sheet_classes.h"
#include "store/pinyin_codes.h"

namespace sb::masterdata {

namespace {

using K = FieldKind;

// Runs the list sheet's query with an empty condition, so after a save the sheet is queried again.
template <class Sheet>
void Refresh(session::Library& lib) {
  lib.Shared<Sheet>().查询(db::Condition());
}

// Suppliers and customers share one field list; `word` only picks captions, and any word other
// than "供应商" gives the customer captions. The hidden balance field is still loaded and saved.
std::vector<Field> PartnerFields(const char* word, const char* name, const char* type,
                                 const char* balance, const char* flag) {
  return {
      {"TextBox1", name, K::kText, word == std::string("供应商") ? "供应商名称：" : "客户名称："},
      {"TextBox2", "联系人", K::kText, "联系人："},
      {"TextBox3", "联系电话", K::kText, "联系电话："},
      {"ComboBox1", type, K::kChoice, word == std::string("供应商") ? "供应商类型：" : "客户类型："},
      {"ComboBox2", "所属地区", K::kChoice, "所属地区："},
      {"TextBox4", balance, K::kAmount, "期初应付款：", false},
      {"TextBox5", "联系地址", K::kText, "联系地址：", true, true},
      {"CheckBox1", flag, K::kFlag, word == std::string("供应商") ? "默认供应商" : "默认客户"},
      {"CheckBox2", "禁用", K::kFlag, "禁用"},
      {"TextBox6", "备注", K::kText, "备注说明：", true, true},
  };
}

// Built once on first use and indexed by Record, so the entries must keep the enum's order; at()
// throws for a value past the end.
const std::vector<RecordWords>& AllWords() {
  static const std::vector<RecordWords>* words = new std::vector<RecordWords>{
      {"A_供应商信息", "供应商信息", "供应商信息", "供应商名称", "请填写供应商名称！", "供应商重复！",
       "默认供应商", true, true, Setting::kSupplierType, true,
       PartnerFields("供应商", "供应商名称", "供应商类型", "应付金额", "默认供应商"),
       &Refresh<sheets::SH_4>},
      {"A_客户信息", "客户信息", "客户信息", "客户名称", "请填写客户名称！", "客户重复！", "默认客户",
       true, true, Setting::kCustomerType, true,
       PartnerFields("客户", "客户名称", "客户类型", "应收金额", "默认客户"), &Refresh<sheets::SH_2>},
      {"A1_仓库信息", "仓库信息", "仓库信息", "仓库名称", "请填写仓库名称！", "仓库重复！", "默认仓库",
       true, true, std::nullopt, false,
       {
           {"TextBox1", "仓库名称", K::kText, "仓库名称："},
           {"TextBox2", "负责人", K::kText, "负责人："},
           {"TextBox3", "联系电话", K::kText, "联系电话："},
           {"TextBox4", "仓库地址", K::kText, "仓库地址："},
           {"TextBox5", "备注", K::kText, "备    注：", true, true},
           {"CheckBox1", "默认仓库", K::kFlag, "默认仓库"},
           {"CheckBox2", "默认POS仓库", K::kFlag, "默认POS仓库", false},
           {"CheckBox3", "禁用", K::kFlag, "禁用"},
       },
       &Refresh<sheets::SH_5>},
      {"A1_员工信息", "员工信息", "员工信息", "员工姓名", "请填写员工姓名！", "员工重复！", nullptr, true,
       true, std::nullopt, false,
       {
           {"TextBox1", "员工姓名", K::kText, "员工姓名："},
           {"TextBox2", "职务", K::kText, "岗位职务："},
           {"TextBox3", "提成比例", K::kNumber, "提成比例：", false, false, "*输入1代表1%"},
           {"TextBox4", "联系电话", K::kText, "联系电话："},
           {"TextBox5", "联系地址", K::kText, "联系地址："},
           {"TextBox6", "备注", K::kText, "备   注：", true, true},
           {"CheckBox1", "禁用", K::kFlag, "禁用"},
       },
       &Refresh<sheets::SH_6>},
      {"C_结算账户", "结算账户", "结算账户", "账户名称", "请填写账户名称！", "账户名称重复！", "默认账户",
       false, false, std::nullopt, false,
       {
           {"TextBox1", "账户名称", K::kText, "账户名称："},
           {"TextBox2", "银行卡号", K::kText, "银行账户："},
           {"TextBox3", "开户人", K::kText, "开户人："},
           {"TextBox4", "期初余额", K::kAmount, "期初余额："},
           {"TextBox5", "开户地址", K::kText, "开户地址："},
           {"TextBox6", "账户备注", K::kText, "备注说明：", true, true},
           {"CheckBox1", "默认账户", K::kFlag, "默认账户"},
           {"CheckBox2", "禁用", K::kFlag, "禁用"},
       },
       &Refresh<SH_19>},
  };
  return *words;
}

// Label and field rows top to bottom; consecutive check boxes share a row;
// hidden fields keep their place in the design but take no room.
nlohmann::json Design(const RecordWords& w) {
  // Worked example, supplier form: five one-line rows end at y=142, and the hidden balance adds
  // nothing. The address takes 48, to 190, and both check boxes share that row at x=96 and x=201.
  // Leaving the row adds 26, to 216, and the remark ends at 264. The buttons sit at 272 and the
  // form is 334 high.
  constexpr double kLabelLeft = 12, kFieldLeft = 96, kFieldWidth = 220;
  nlohmann::json f = design::Form(w.form_name, std::string(w.title) + "添加", 340, 0);
  double y = 12;
  double flag_left = -1;
  for (const Field& field : w.fields) {
    if (field.kind == K::kFlag) {
      // A hidden check box is placed at the field column but neither opens nor advances a check
      // box row, so the warehouse's hidden POS box leaves 默认仓库 and 禁用 side by side.
      if (!field.visible) {
        design::Add(f, design::CheckBox(field.control, field.caption, kFieldLeft, y, 100, false));
        continue;
      }
      if (flag_left < 0) flag_left = kFieldLeft;
      design::Add(f, design::CheckBox(field.control, field.caption, flag_left, y, 100));
      flag_left += 105;
      continue;
    }
    // The first non-flag field after check boxes closes their row.
    if (flag_left >= 0) {
      y += 26;
      flag_left = -1;
    }
    const std::string label = std::string("Label_") + field.control;
    design::Add(f, design::Label(label, field.caption, kLabelLeft, y, 80, field.visible));
    const bool with_list = field.kind == K::kChoice;
    if (with_list) {
      design::Add(f, design::ComboBox(field.control, kFieldLeft, y, kFieldWidth - 30));
      // ComboBox1's button becomes CommandButton1 (types) and any other combo's becomes
      // CommandButton2 (regions), the names BindControls handles.
      const char* button = std::string(field.control) == "ComboBox1" ? "CommandButton1" : "CommandButton2";
      design::Add(f, design::Button(button, "…", kFieldLeft + kFieldWidth - 26, y, 26, 18));
    } else {
      const double height = field.multi_line ? 40 : 18;
      design::Add(f, design::TextBox(field.control, kFieldLeft, y, kFieldWidth, height,
                                     field.multi_line, field.visible));
    }
    if (field.hint)
      design::Add(f, design::Label(std::string("Hint_") + field.control, field.hint,
                                   kFieldLeft + kFieldWidth + 4, y, 80, field.visible));
    if (field.visible) y += field.multi_line ? 48 : 26;
  }
  if (flag_left >= 0) y += 26;
  design::Add(f, design::IdLabel());
  design::Add(f, design::Button("CommandButton3", "保存(F)", 80, y + 8));
  design::Add(f, design::Button("CommandButton4", "退出(E)", 190, y + 8));
  f["height"] = y + 70;
  return f;
}

}  // namespace

const RecordWords& WordsOf(Record r) { return AllWords().at(static_cast<size_t>(r)); }

RecordDialogBase::RecordDialogBase(session::Library& lib, Record r, std::function<void()> discard)
    : MasterDialog(lib, Design(WordsOf(r)), std::move(discard)), words_(WordsOf(r)) {}

// Amount fields are reformatted both when the dialog opens and when focus leaves them. The text
// first goes through text::Val, so they always show the AmountText form of its numeric value.
void RecordDialogBase::BindControls(forms::Form& me) {
  Handle(me, "", forms::EventKind::kInitialize, [this] {
    for (const Field& field : words_.fields)
      if (field.kind == K::kAmount) {
        forms::TextBox& box = Me().TextBox(field.control);
        box.SetText(AmountText(text::Val(box.Text())));
      }
    if (words_.types) 类型初始化();
    if (words_.regions) 地区初始化();
  });
  for (const Field& field : words_.fields) {
    if (field.kind != K::kAmount) continue;
    std::string control = field.control;
    Handle(me, control, forms::EventKind::kExit, [this, control] {
      forms::TextBox& box = Me().TextBox(control);
      box.SetText(AmountText(text::Val(box.Text())));
    });
  }
  // The type button exists only for partners; any other setting value is ignored.
  if (words_.types) {
    Setting types = *words_.types;
    Handle(me, "CommandButton1", forms::EventKind::kClick, [this, types] {
      switch (types) {
        case Setting::kSupplierType: lib().Shared<A_供应商类型设置>().Open(); break;
        case Setting::kCustomerType: lib().Shared<A_客户类型设置>().Open(); break;
        default: break;
      }
    });
  }
  // The region list receives this dialog's caption, so that when it closes it reloads the regions
  // of the dialog whose caption names customers or suppliers.
  if (words_.regions)
    Handle(me, "CommandButton2", forms::EventKind::kClick,
           [this] { lib().Shared<A_所属地区设置>().DK(Me().Caption()); });
  Handle(me, "CommandButton3", forms::EventKind::kClick, [this] { Save(); });
  Handle(me, "CommandButton4", forms::EventKind::kClick, [this] { Me().Unload(); });
}

void RecordDialogBase::类型初始化() {
  if (words_.types) FillChoices("ComboBox1", *words_.types);
}

void RecordDialogBase::地区初始化() {
  if (words_.regions) FillChoices("ComboBox2", Setting::kRegion);
}

// Reads the account's rows of the setting's table in kSettingOrder and adds an empty first entry,
// then each name. Each row whose 默认 is true sets the text, so with several defaults the last one
// read wins.
void RecordDialogBase::FillChoices(const char* combo, Setting s) {
  lib().Entry([&] {
    const SettingWords& sw = WordsOf(s);
    db::Recordset& rs = lib().Read(db::Sql("SELECT " + std::string(sw.column) + ", 默认 FROM " +
                                               sw.table + " WHERE 授权码 = ?" + kSettingOrder,
                                           {lib().AccountCode}));
    forms::ComboBox& box = Me().ComboBox(combo);
    box.Clear();
    box.AddItem("");
    for (const auto& row : rs.rows()) {
      box.AddItem(row[0].ToText());
      if (IsTrue(row[1])) box.SetText(row[0].ToText());
    }
    lib().CloseRecordset();
    lib().CloseDatabase();
  });
}

// found is set only after every control is filled, and Open runs outside Entry, so a row that
// cannot be loaded leaves the dialog unshown.
void RecordDialogBase::修改(int64_t id) {
  bool found = false;
  lib().Entry([&] {
    forms::Form& f = Me();  // opening steps run first, as when the dialog is shown
    std::optional<db::Recordset> row = LoadForEdit(words_.table, id);
    if (!row) return;
    const db::Recordset& rs = *row;
    for (const Field& field : words_.fields) {
      const db::Value& v = rs.Field(field.column);
      switch (field.kind) {
        case K::kText:
        case K::kNumber: f.TextBox(field.control).SetText(v.ToText()); break;
        case K::kChoice:
          // An empty stored choice keeps the text FillChoices took from the default row.
          if (!v.ToText().empty()) f.ComboBox(field.control).SetText(v.ToText());
          break;
        case K::kFlag: f.CheckBox(field.control).SetValue(IsTrue(v)); break;
        case K::kAmount: f.TextBox(field.control).SetText(AmountText(v.ToDouble())); break;
      }
    }
    // Kept for Save, which passes it to SaveRecord together with the id.
    loaded_name_ = rs.Field(words_.name_column).ToText();
    // The name is always TextBox1, the first field; with lock_name it cannot be changed while
    // editing.
    if (words_.lock_name) f.TextBox("TextBox1").SetEnabled(false);
    f.Label("ID").SetCaption(std::to_string(id));
    SetEditCaption();
    found = true;
  });
  if (found) Open();
}

// Flags become FlagText, amounts and numbers go through NumberOf, and text and choices are stored
// as typed.
db::Value RecordDialogBase::ValueOf(const Field& field) {
  forms::Form& f = Me();
  switch (field.kind) {
    case K::kText: return f.TextBox(field.control).Text();
    case K::kChoice: return f.ComboBox(field.control).Text();
    case K::kFlag: return FlagText(f.CheckBox(field.control).Value());
    case K::kAmount:
    case K::kNumber: return NumberOf(f.TextBox(field.control).Text());
  }
  return {};
}

void RecordDialogBase::Save() {
  forms::Form& f = Me();
  const std::string name = f.TextBox("TextBox1").Text();
  if (IsBlank(name)) {
    Warn(words_.required);
    return;
  }
  // Amounts are reformatted before reading, so the stored number matches what the box shows.
  for (const Field& field : words_.fields)
    if (field.kind == K::kAmount)
      f.TextBox(field.control).SetText(AmountText(text::Val(f.TextBox(field.control).Text())));

  RecordWrite w;
  w.table = words_.table;
  w.name_column = words_.name_column;
  w.name = name;
  w.duplicate = words_.duplicate;
  w.default_column = words_.default_column;
  for (const Field& field : words_.fields) {
    w.columns.push_back(field.column);
    w.values.push_back(ValueOf(field));
    // Only the check box bound to default_column sets is_default; employees have no default
    // column, so it stays unset for them.
    if (words_.default_column && field.column == std::string(words_.default_column))
      w.is_default = f.CheckBox(field.control).Value();
  }
  if (words_.pinyin) {
    store::StoredPinyin codes = store::StoredPinyinOf(name);
    w.columns.push_back("拼音码");
    w.values.push_back(std::move(codes.code));
    w.columns.push_back("备选拼音码");
    w.values.push_back(std::move(codes.alternatives));
  }
  const bool add = AddMode();
  // In edit mode the id comes back from the ID label (0 if it does not parse), along with the name
  // 修改 loaded.
  if (!add && EditMode()) {
    w.id = IdOf(f.Label("ID").Caption()).value_or(0);
    w.loaded_name = loaded_name_;
  }
  // Without add mode and without a nonzero id nothing is written, and the dialog closes as after a
  // save. On a duplicate, over-long or failed write the dialog stays open with its input.
  switch (add || w.id ? SaveRecord(lib(), w) : SaveResult::kSaved) {
    case SaveResult::kSaved:
    case SaveResult::kGone:  // the list no longer shows what is stored
      Me().Unload();
      words_.refresh(lib());
      return;
    case SaveResult::kDuplicate:
    case SaveResult::kTooLong:
    case SaveResult::kFailed: return;
  }
}

}  // namespace sb::masterdata
