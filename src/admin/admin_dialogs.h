// The administration dialogs of the main window: operators and their
// permissions (Z_操作员权限 with its editor Z_操作员添加), the operator's own
// password (Z_修改密码), the company's details and switches (Z_系统设置)
// and clearing an account's data (Z_初始化).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "dialogs/kit.h"

namespace sb::admin {

// The built-in operator: its name stays, it is never disabled or deleted,
// and it needs no permissions (every check passes for it).
inline constexpr const char* kBuiltInOperator = "admin";

// Registers the dialogs' openers with the main window; safe to call
// repeatedly.
void RegisterAdminDialogs();

// The operator list with the permission tree of the selected operator.
class Z_操作员权限 : public dialogs::SharedDialog {
 public:
  explicit Z_操作员权限(session::Library& lib);
  // Reloads the operator list.
  void 查询();

 protected:
  void BindControls(forms::Form& me) override;

 private:
  void Toolbar(const std::string& key);
  // The lowest selected row of the list, or null.
  forms::ListItem* SelectedRow();
  // Shows the ticks of the selected operator (all of them for admin).
  void LoadTicks();
  void TickAll(bool on);
  void Edit();
  void Delete();
  void SavePermissions();
};

// One operator's name, password, description and disabled flag; add mode
// when opened fresh, edit mode after 修改.
class Z_操作员添加 : public dialogs::SharedDialog {
 public:
  explicit Z_操作员添加(session::Library& lib);
  // Loads operator `id` of the account and shows the form in edit mode.
  // The stored password is never shown: both password boxes start empty,
  // and left empty they keep it.
  void 修改(int64_t id);

 protected:
  void BindControls(forms::Form& me) override;

 private:
  void Save();
  std::string loaded_name_;
};

// The logged-in operator replaces their own password.
class Z_修改密码 : public dialogs::SharedDialog {
 public:
  explicit Z_修改密码(session::Library& lib);

 protected:
  void BindControls(forms::Form& me) override;

 private:
  void Save();
};

// The account's 公司信息 and 系统参数 rows.
class Z_系统设置 : public dialogs::SharedDialog {
 public:
  explicit Z_系统设置(session::Library& lib);

 protected:
  void BindControls(forms::Form& me) override;

 private:
  void Load();
  void Save();
};

// Runs after the user confirmed an initialization and before anything is
// cleared: a backup of the whole database into the data folder's backups.
// Returns its path, or nothing (after telling the user) when it failed and
// the clearing must not go on.
std::optional<std::filesystem::path> BackupBeforeInitialization(session::Library& lib);

// Clears the account's documents, or everything but the admin login.
class Z_初始化 : public dialogs::SharedDialog {
 public:
  explicit Z_初始化(session::Library& lib);

 protected:
  void BindControls(forms::Form& me) override;

 private:
  void Run();
};

}  // namespace sb::admin
