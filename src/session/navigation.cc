#include "session/navigation.h"

#include <map>
#include <mutex>

namespace sb::session {

namespace {

using A = NavigationAction;

std::vector<NavigationTarget> BuildTable() {
  auto sheet = [](const char* shape, const char* name) {
    return NavigationTarget{shape, A::kSheet, name, true};
  };
  auto dialog = [](const char* shape, const char* name) {
    return NavigationTarget{shape, A::kDialog, name, true};
  };
  return {
      sheet("商品信息", "商品信息"),
      sheet("供应商信息", "供应商信息"),
      sheet("客户信息", "客户信息"),
      sheet("仓库信息", "仓库信息"),
      sheet("员工信息", "员工信息"),
      sheet("结算账户", "结算账户"),
      sheet("入库单据", "入库单据"),
      sheet("出库单据", "出库单据"),
      sheet("入库明细", "入库明细"),
      sheet("入库明", "入库明细"),
      sheet("出库明细", "出库明细"),
      sheet("出库明", "出库明细"),
      sheet("入库单统计报表", "入库单统计表"),
      sheet("出库单统计报表", "出库单统计表"),
      sheet("查看库存", "查看库存"),
      sheet("库存出入明细报表", "库存出入明细报表"),
      sheet("库存出入明细", "库存出入明细报表"),
      sheet("商品利润明细报表", "商品利润明细"),
      sheet("整张出库单利润表", "整张出库单利润表"),
      sheet("库存进销存报表", "库存进销存报表"),
      {"库存报警", A::kSheet, "库存报警", false},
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
};

Registry& Dialogs() {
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

const std::vector<NavigationTarget>& NavigationTable() {
  static const std::vector<NavigationTarget>* table =
      new std::vector<NavigationTarget>(BuildTable());
  return *table;
}

const NavigationTarget* FindNavigationTarget(std::string_view shape) {
  for (const NavigationTarget& t : NavigationTable())
    if (t.shape == shape) return &t;
  return nullptr;
}

void RegisterDialog(const std::string& dialog, DialogOpener opener) {
  Registry& r = Dialogs();
  std::lock_guard<std::mutex> lock(r.mu);
  r.openers[dialog] = std::move(opener);
}

DialogOpener FindDialog(const std::string& dialog) {
  Registry& r = Dialogs();
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = r.openers.find(dialog);
  return it == r.openers.end() ? DialogOpener() : it->second;
}

}  // namespace sb::session
