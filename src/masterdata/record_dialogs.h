// The add/edit dialogs of suppliers, customers, warehouses, employees and
// settlement accounts. One dialog class driven by the words of each record
// kind: its fields (control, column, kind of value), messages, default flag,
// whether the name is locked once saved, and the list it refreshes. The
// class template only gives each kind its own library-wide instance.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "masterdata/conventions.h"
#include "masterdata/setting_lists.h"

namespace sb::masterdata {

enum class Record { kSupplier, kCustomer, kWarehouse, kEmployee, kAccount };

enum class FieldKind {
  kText,    // text box or combo text, stored as typed
  kChoice,  // combo box filled from a setting list; loaded only when stored non-empty
  kFlag,    // check box, 'True' / 'False'
  kAmount,  // shown "0.00", stored as its numeric value
  kNumber,  // shown as stored, stored as its numeric value
};

struct Field {
  const char* control;
  const char* column;
  FieldKind kind;
  const char* caption;       // label, or the check box's caption
  bool visible = true;
  bool multi_line = false;
  const char* hint = nullptr;  // a hint label beside the field
};

struct RecordWords {
  const char* form_name;       // "A1_仓库信息"
  const char* title;           // captions: title + "添加" / "修改"
  const char* table;
  const char* name_column;     // the name field is the first field
  const char* required;
  const char* duplicate;
  const char* default_column;  // one default per account; null when none
  bool pinyin;                 // store 拼音码 and 备选拼音码 of the name
  bool lock_name;              // the name cannot change once saved
  std::optional<Setting> types;  // ComboBox1's choices (partners)
  bool regions;                  // ComboBox2's choices (partners)
  std::vector<Field> fields;     // in column order
  // Refreshes the list that shows the records after a save.
  void (*refresh)(session::Library& lib);
};
const RecordWords& WordsOf(Record r);

class RecordDialogBase : public MasterDialog {
 public:
  // Loads row `id` of the account and shows the dialog in edit mode; a row
  // that is gone is reported and the dialog is not shown.
  void 修改(int64_t id);
  // Partners: rebuild the type and region choices (an empty entry, then the
  // rows by 排序码; the default row becomes the text).
  void 类型初始化();
  void 地区初始化();

 protected:
  RecordDialogBase(session::Library& lib, Record r, std::function<void()> discard);
  void BindControls(forms::Form& me) override;
  const RecordWords& words() const { return words_; }

 private:
  void FillChoices(const char* combo, Setting s);
  void Save();
  db::Value ValueOf(const Field& field);

  const RecordWords& words_;
  std::string loaded_name_;
};

template <Record R>
class RecordDialog : public RecordDialogBase {
 public:
  explicit RecordDialog(session::Library& lib)
      : RecordDialogBase(lib, R, [&lib] { lib.Unload<RecordDialog<R>>(); }) {}
};

using A_供应商信息 = RecordDialog<Record::kSupplier>;
using A_客户信息 = RecordDialog<Record::kCustomer>;
using A1_仓库信息 = RecordDialog<Record::kWarehouse>;
using A1_员工信息 = RecordDialog<Record::kEmployee>;
using C_结算账户 = RecordDialog<Record::kAccount>;

}  // namespace sb::masterdata
