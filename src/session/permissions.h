// The operation permission check and the permission catalogue. A granted
// row of 权限设置 passes when its path contains the target's name(s) as a
// substring, so one granted path such as "基础资料\仓库信息\新增" opens the
// group, the sheet and the operation along it.
// The built-in operator "admin" passes every check.
#pragma once

#include <string>
#include <vector>

namespace sb::session {

class Library;

// One entry of the fixed catalogue that the operators dialog shows as a
// tree of check boxes.
struct PermissionEntry {
  std::string key;       // e.g. "A51"
  std::string caption;   // e.g. "新增"
  std::string path;      // caption, or parent caption + "\" + caption
  int level;             // 0 top entry, 1 child
  std::string parent_key;  // "" for a top entry
};

// The catalogue in tree order: each top entry followed by its children.
const std::vector<PermissionEntry>& PermissionCatalogue();

// Navigation check of the main window (target = pressed shape's name).
// Shows the refusal message and returns false when refused.
bool CheckNavigation(Library& lib, const std::string& target);

// Operation check of a list sheet's CZ: the sheet's name and the operation.
// Exempt: "admin", and the operations "刷新", "查询", "关闭".
bool CheckSheetOperation(Library& lib, const std::string& sheet_name, const std::string& index);

// Toolbar check of the document entry dialog (sheet behind the dialog and
// the pressed button's key). Exempt: "admin", and the keys "关闭", "保存".
bool CheckEntryToolbar(Library& lib, const std::string& sheet_name, const std::string& key);

// Whether the logged-in operator may see the sheet `sheet` and its data:
// a sheet that a main-window shape opens needs that shape's grant (or a
// shape without a check); any other sheet needs only someone logged in.
// Silent. "admin" sees every sheet, nobody logged in sees none but the
// login sheet. Database errors reach the caller.
bool MaySeeSheet(Library& lib, const std::string& sheet);

// The refusal message.
inline constexpr const char* kNoPermissionMessage = "没有该功能的操作权限,请在系统设置中分配！";

}  // namespace sb::session
