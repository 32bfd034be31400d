#include "session/permissions.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <string_view>

#include "platform/db/connection.h"
#include "platform/forms/ui.h"
#include "platform/text/number.h"
#include "session/library.h"
#include "session/navigation.h"

namespace sb::session {

namespace {

struct TopEntry {
  const char* key;
  const char* caption;
  std::vector<const char*> children;  // child captions; keys are key + 1, 2, ...
};

const char* const kMasterOps[] = {"新增", "修改", "删除", "导入", "导出"};
const char* const kDocumentOps[] = {"新增", "查看", "删除", "打印", "审核", "反审", "导入", "导出"};

std::vector<const char*> MasterOps() { return {std::begin(kMasterOps), std::end(kMasterOps)}; }
std::vector<const char*> DocumentOps() {
  return {std::begin(kDocumentOps), std::end(kDocumentOps)};
}

// The tree as the operators dialog shows it. A9 repeats A6's captions, so
// both grant the same paths.
std::vector<TopEntry> TopEntries() {
  auto products = MasterOps();
  products.push_back("类别设置");
  return {
      {"A1", "系统设置", {}},
      {"A2", "操作员设置", {}},
      {"A3", "修改密码", {}},
      {"A4", "系统初始化", {}},
      {"A5", "商品信息", products},
      {"A6", "员工信息", MasterOps()},
      {"A7", "供应商信息", MasterOps()},
      {"A8", "客户信息", MasterOps()},
      {"A9", "员工信息", MasterOps()},
      {"A17", "仓库信息", MasterOps()},
      {"A10", "入库单据类型", {}},
      {"A11", "出库单据类型", {}},
      {"A12", "入库单据", DocumentOps()},
      {"A13", "出库单据", DocumentOps()},
      {"A14", "查看库存", {}},
      {"A15", "入库明细", {}},
      {"A16", "出库明细", {}},
      {"A18", "入库单统计报表", {}},
      {"A19", "出库单统计报表", {}},
      {"A20", "商品利润明细报表", {}},
      {"A21", "整张出库单利润表", {}},
      {"A22", "库存出入明细报表", {}},
      {"A23", "库存进销存报表", {}},
  };
}

std::vector<PermissionEntry> BuildCatalogue() {
  std::vector<PermissionEntry> out;
  for (const TopEntry& top : TopEntries()) {
    out.push_back({top.key, top.caption, top.caption, 0, ""});
    int n = 0;
    for (const char* child : top.children) {
      out.push_back({std::string(top.key) + std::to_string(++n), child,
                     std::string(top.caption) + "\\" + child, 1, top.key});
    }
  }
  return out;
}

// The operator's id as the column holds it (a whole number; an empty or
// malformed id matches no operator).
int64_t OperatorId(const std::string& user_id) {
  double v = text::Val(user_id);
  return std::isfinite(v) ? static_cast<int64_t>(v) : 0;
}

std::string Contains(std::string_view name) {
  std::string p = "%";
  p += name;
  p += "%";
  return p;
}

// Granted rows of the logged-in operator whose path contains every name.
// Leaves the shared result set closed.
long CountGrants(Library& lib, std::initializer_list<std::string_view> names) {
  db::Sql sql("select ID from 权限设置 where 用户ID = ? and 授权码 = ?",
              {OperatorId(lib.UserId), lib.AccountCode});
  for (std::string_view name : names) sql.Add(" and 类别路径 like ?", {Contains(name)});
  sql.Add(" and 权限 = ?", {"True"});
  lib.EnsureConnection();
  long rows = lib.Read(sql).RecordCount();
  lib.CloseRecordset();
  return rows;
}

bool Refuse(Library& lib) {
  lib.ui().MsgBox(kNoPermissionMessage, forms::vbExclamation);
  lib.CloseRecordset();
  return false;
}

bool IsAdmin(const Library& lib) { return lib.UserName == "admin"; }

// Grants count only for someone logged in: after a logout the session
// still knows the previous operator's id, but nobody may act on it.
bool Granted(const Library& lib, long rows) { return rows > 0 && !lib.UserName.empty(); }

// Sheet operation and entry toolbar checks: the sheet's name and the
// operation must both appear in one granted path. Database errors reach
// the caller.
bool CheckOperation(Library& lib, const std::string& sheet_name, const std::string& op,
                    std::initializer_list<std::string_view> exempt) {
  long rows = CountGrants(lib, {sheet_name, op});
  if (IsAdmin(lib)) return true;
  for (std::string_view e : exempt)
    if (op == e) return true;
  return Granted(lib, rows) || Refuse(lib);
}

}  // namespace

const std::vector<PermissionEntry>& PermissionCatalogue() {
  static const std::vector<PermissionEntry>* catalogue =
      new std::vector<PermissionEntry>(BuildCatalogue());
  return *catalogue;
}

bool CheckNavigation(Library& lib, const std::string& target) {
  long rows = 0;
  try {
    rows = CountGrants(lib, {target});
  } catch (const OperationStopped&) {
    // The timeout rule (nobody logged in) stops the call; a database that
    // cannot be reached ends in the refusal, as any unreadable grant does.
    if (lib.UserName.empty()) throw;
    return Refuse(lib);
  } catch (const std::exception&) {
    // The grants cannot be read: nothing opens, whoever is logged in.
    return Refuse(lib);
  }
  if (IsAdmin(lib)) return true;
  return Granted(lib, rows) || Refuse(lib);
}

bool MaySeeSheet(Library& lib, const std::string& sheet) {
  if (sheet == kLoginSheet) return true;
  if (lib.UserName.empty() || lib.AccountCode.empty()) return false;
  if (IsAdmin(lib) || sheet == kMainWindowSheet) return true;
  bool opened_by_shape = false;
  for (const NavigationTarget& t : NavigationTable()) {
    if (t.action != NavigationAction::kSheet || t.target != sheet) continue;
    if (!t.checked) return true;
    opened_by_shape = true;
    if (Granted(lib, CountGrants(lib, {t.shape}))) return true;
  }
  return !opened_by_shape;
}

bool CheckSheetOperation(Library& lib, const std::string& sheet_name, const std::string& index) {
  return CheckOperation(lib, sheet_name, index, {"刷新", "查询", "关闭"});
}

bool CheckEntryToolbar(Library& lib, const std::string& sheet_name, const std::string& key) {
  return CheckOperation(lib, sheet_name, key, {"关闭", "保存"});
}

}  // namespace sb::session
