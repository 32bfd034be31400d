/*
 * Holds the navigation data: fixed lists of groups and shapes, plus one process-wide registry,
 * guarded by a mutex, of sheet targets and dialog openers that other modules fill. NavigationTable
 * copies the registered sheet rows under the lock and appends the fixed dialog and exit rows.
 * FindNavigationTarget returns the first row whose shape matches.
 */
#include "session/navigation.h"

#include <map>
#include <mutex>

namespace sb::session {

namespace {

using A = NavigationAction;

// The targets that are not list sheets.
std::vector<NavigationTarget> FixedTargets() {
  auto dialog = [](const char* shape, const char* name) {
    // Every dialog row is checked; only the exit row skips the permission check.
    return NavigationTarget{shape, A::kDialog, name, true};
  };
  return {
      dialog("入库单据类型", "D_入库单类型设置"),
      dialog("出库单据类型", "D_出库单类型设置"),
      dialog("系统初始化", "Z_初始化"),
      {"退出系统", A::kExit, "", false},
      dialog("修改密码", "Z_修改密码"),
      dialog("操作员设置", "Z_操作员权限"),
      dialog("系统设置", "Z_系统设置"),
  };
}

struct Registry {
  std::mutex mu;
  std::map<std::string, DialogOpener, std::less<>> openers;
  std::vector<NavigationTarget> sheets;  // in registration order
};

Registry& Targets() {
  // The registry is allocated once and never destroyed, so it stays usable from other static
  // objects, including during shutdown.
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

const std::vector<std::string>& NavigationGroups() {
  static const std::vector<std::string>* groups =
      new std::vector<std::string>{"出入库管理", "基础资料", "系统设置"};
  return *groups;
}

const std::vector<std::string>& NavigationShapes() {
  static const std::vector<std::string>* shapes = new std::vector<std::string>{
      "商品信息",         "员工信息",         "供应商信息",       "客户信息",
      "仓库信息",         "结算账户",         "入库单据类型",     "出库单据类型",
      "入库单据",         "出库单据",         "查看库存",         "入库明细",
      "出库明细",         "库存出入明细报表", "库存报警",         "入库明",
      "入库单统计报表",   "出库明",           "出库单统计报表",   "商品利润明细报表",
      "整张出库单利润表", "每日商品出库统计", "每月商品出库统计", "年终商品出库统计",
      "按往来单位统计出库报表", "按经手人统计出库报表", "库存出入汇总报表",
      "往来单位出入库明细表", "系统设置", "操作员设置", "修改密码", "系统初始化", "退出系统"};
  return *shapes;
}

std::vector<NavigationTarget> NavigationTable() {
  std::vector<NavigationTarget> table;
  {
    Registry& r = Targets();
    std::lock_guard<std::mutex> lock(r.mu);
    table = r.sheets;
  }
  // Fixed rows come after the registered sheets. A sheet registered under a fixed row's shape,
  // such as "系统设置", is therefore found first and shadows the dialog.
  for (NavigationTarget& t : FixedTargets()) table.push_back(std::move(t));
  return table;
}

std::optional<NavigationTarget> FindNavigationTarget(std::string_view shape) {
  for (NavigationTarget& t : NavigationTable())
    if (t.shape == shape) return std::move(t);
  return std::nullopt;
}

void RegisterSheetTarget(NavigationTarget target) {
  Registry& r = Targets();
  std::lock_guard<std::mutex> lock(r.mu);
  // A shape that is already registered is replaced in place and keeps its position.
  for (NavigationTarget& t : r.sheets)
    if (t.shape == target.shape) {
      t = std::move(target);
      return;
    }
  r.sheets.push_back(std::move(target));
}

void RegisterDialog(const std::string& dialog, DialogOpener opener) {
  Registry& r = Targets();
  std::lock_guard<std::mutex> lock(r.mu);
  r.openers[dialog] = std::move(opener);
}

DialogOpener FindDialog(const std::string& dialog) {
  Registry& r = Targets();
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = r.openers.find(dialog);
  // Returns a copy, so the caller can run the opener after the lock is released.
  return it == r.openers.end() ? DialogOpener() : it->second;
}

std::vector<std::string> RegisteredDialogs() {
  Registry& r = Targets();
  std::lock_guard<std::mutex> lock(r.mu);
  std::vector<std::string> names;
  // The map's ordering gives the names in sorted order.
  for (const auto& entry : r.openers) names.push_back(entry.first);
  return names;
}

}  // namespace sb::session
