// The five setting lists (supplier types, customer types, regions, in-stock
// and out-stock document types) and their editors. One list class and one
// editor class, told apart by the table of words of each setting; the class
// templates only give each setting its own library-wide instance.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "masterdata/conventions.h"

namespace sb::masterdata {

enum class Setting { kSupplierType, kCustomerType, kRegion, kInType, kOutType };

struct SettingWords {
  const char* list_name;     // dialog name of the list, "A_供应商类型设置"
  const char* table;         // also the list's caption, "供应商类型设置"
  const char* column;        // name column, "供应商类型"
  const char* editor_name;   // "A_供应商类型设置添加"
  const char* field_label;   // "供应商类型："
  const char* required;      // "请填写供应商类型！"
  const char* duplicate;     // "供应商类型重复！"
  // Usage test before a delete: the tables whose `usage_column` may name a
  // row; none for the document types, which are deleted freely.
  std::vector<const char*> used_in;
  const char* usage_column;
  const char* in_use;        // refusal while in use
};
const SettingWords& WordsOf(Setting s);

class SettingEditorBase;

// A setting list: the rows of the account in a list with a toolbar
// (新增, 修改, 删除, 退出); a double-click edits.
class SettingListBase : public MasterDialog {
 public:
  // Reloads the rows, ordered by 排序码.
  void 查询();
  // Region list: keeps the caption of the partner dialog that opens it (its
  // choices are reloaded when the list closes) and shows the list.
  void DK(const std::string& caller_caption);

 protected:
  SettingListBase(session::Library& lib, Setting s, std::function<void()> discard);
  virtual SettingEditorBase& Editor() = 0;
  const SettingWords& words() const { return words_; }
  Setting setting() const { return setting_; }

  void BindControls(forms::Form& me) override;
  void Closed() override;

 private:
  void Toolbar(const std::string& key);
  // The last selected row of the list, or null.
  forms::ListItem* SelectedRow();
  void Edit();
  void Delete();

  Setting setting_;
  const SettingWords& words_;
  std::string caller_;  // region list: caption of the partner dialog that opened it
};

// A setting editor: adds a row, or edits one through 修改.
class SettingEditorBase : public MasterDialog {
 public:
  // Loads row `id` of the account and shows the editor in edit mode.
  void 修改(int64_t id);

 protected:
  SettingEditorBase(session::Library& lib, Setting s, std::function<void()> discard);
  virtual SettingListBase& List() = 0;
  virtual bool ListOpen() = 0;
  void BindControls(forms::Form& me) override;

 private:
  void Save();

  const SettingWords& words_;
  std::string loaded_name_;
};

template <Setting S>
class SettingEditor;

template <Setting S>
class SettingList : public SettingListBase {
 public:
  explicit SettingList(session::Library& lib);

 protected:
  SettingEditorBase& Editor() override;
};

template <Setting S>
class SettingEditor : public SettingEditorBase {
 public:
  explicit SettingEditor(session::Library& lib);

 protected:
  SettingListBase& List() override;
  bool ListOpen() override;
};

using A_供应商类型设置 = SettingList<Setting::kSupplierType>;
using A_客户类型设置 = SettingList<Setting::kCustomerType>;
using A_所属地区设置 = SettingList<Setting::kRegion>;
using D_入库单类型设置 = SettingList<Setting::kInType>;
using D_出库单类型设置 = SettingList<Setting::kOutType>;
using A_供应商类型设置添加 = SettingEditor<Setting::kSupplierType>;
using A_客户类型设置添加 = SettingEditor<Setting::kCustomerType>;
using A_所属地区设置添加 = SettingEditor<Setting::kRegion>;
using D_入库单类型设置添加 = SettingEditor<Setting::kInType>;
using D_出库单类型设置添加 = SettingEditor<Setting::kOutType>;

}  // namespace sb::masterdata
