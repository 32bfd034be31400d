// The list sheets of the host workbook, one definition each.
#include <map>
#include <mutex>
#include <stdexcept>

#include "sheets/sheet_definition.h"

namespace sb::sheets {

namespace {

// 仓库信息: the account's warehouses by ID.
ListQuery WarehouseList(ListSheet&, const db::Condition&) {
  ListQuery q;
  q.from = db::Sql("仓库信息");
  q.lead = {"ID"};
  q.columns =
      "     仓库名称, 负责人, 联系电话, 仓库地址, (case when 默认仓库='True' THEN '√' ELSE null "
      "End) as 默认仓库,  (case when 禁用='True' THEN '√' ELSE null End) as 禁用, 备注 ";
  q.order = {{"ID"}};
  return q;
}

// 客户信息, 供应商信息, 员工信息: the account's records by ID, like the
// warehouses.
ListQuery RecordList(const char* table, const char* columns) {
  ListQuery q;
  q.from = db::Sql(table);
  q.lead = {"ID"};
  q.columns = columns;
  q.order = {{"ID"}};
  return q;
}
ListQuery CustomerList(ListSheet&, const db::Condition&) {
  return RecordList("客户信息",
                    " 客户名称, 联系人, 联系电话, 客户类型, 所属地区, 联系地址,  (case when "
                    "默认客户='True' THEN '√' ELSE null End) as 默认客户,  (case when "
                    "禁用='True' THEN '√' ELSE null End) as 禁用, 备注");
}
ListQuery SupplierList(ListSheet&, const db::Condition&) {
  return RecordList("供应商信息",
                    " 供应商名称, 联系人, 联系电话, 供应商类型, 所属地区,  联系地址,  (case when "
                    "默认供应商='True' THEN '√' ELSE null End) as 默认供应商,  (case when "
                    "禁用='True' THEN '√' ELSE null End) as 禁用, 备注");
}
ListQuery EmployeeList(ListSheet&, const db::Condition&) {
  return RecordList("员工信息",
                    "       员工姓名, 职务,   联系电话, 联系地址, (case when 禁用='True' THEN "
                    "'√' ELSE null End) as 禁用, 备注 ");
}

struct Row {
  int number;
  const char* sheet;
  ShapeSet shapes;
  bool reset_page;
  PageFigure figure;
  bool refresh_time;
  bool check_permission;
  const char* export_name;
  const char* print_area;
};

constexpr PageFigure kCount = PageFigure::kRecordCount;
constexpr PageFigure kLast = PageFigure::kLastRow;
constexpr ShapeSet A = ShapeSet::kA, B = ShapeSet::kB, C = ShapeSet::kC;

// number, sheet, shapes, 当前页 to 1, rows figure, refresh time, permission, export, print
constexpr Row kSheets[] = {
    {2, "客户信息", A, true, kCount, false, true, "客户信息", "A2:L"},
    {4, "供应商信息", A, true, kCount, false, true, "供应商信息", "A2:L"},
    {5, "仓库信息", A, false, kCount, false, true, "仓库信息", "A2:J"},
    {6, "员工信息", A, true, kCount, false, true, "员工信息", "A2:J"},
    {7, "商品信息", A, true, kLast, true, true, "商品信息", "A2:Q"},
    {8, "入库单据", B, false, kLast, true, true, "入库单据", ""},
    {11, "出库单据", B, false, kLast, true, true, "出库单据", ""},
    {9, "入库明细", C, true, kLast, true, false, "入库明细报表", ""},
    {15, "出库明细", C, true, kLast, true, false, "出库明细表", ""},
    {13, "库存出入明细报表", C, true, kLast, true, false, "库存出入明细报表", ""},
    {10, "入库单统计表", C, true, kLast, true, false, "入库单统计表", ""},
    {12, "出库单统计表", C, true, kLast, true, false, "出库单统计表", ""},
    {16, "查看库存", C, true, kLast, true, false, "库存余额表", ""},
    {20, "库存报警", C, true, kLast, true, false, "库存报警明细", ""},
    {18, "库存进销存报表", C, true, kLast, true, false, "库存进销存报表", ""},
    {14, "商品利润明细", C, true, kLast, true, false, "商品利润明细表", ""},
    {17, "整张出库单利润表", C, true, kLast, true, false, "整张出库单利润表", ""},
};

std::vector<SheetDefinition> BuildDefinitions() {
  std::vector<SheetDefinition> out;
  for (const Row& r : kSheets) {
    SheetDefinition d;
    d.number = r.number;
    d.sheet = r.sheet;
    d.shapes = r.shapes;
    d.category_shape = r.number == 7;
    d.option_buttons = r.number == 10 || r.number == 12;
    d.reset_page = r.reset_page;
    d.figure = r.figure;
    d.refresh_time = r.refresh_time;
    d.check_permission = r.check_permission;
    d.export_name = r.export_name;
    d.print_area = r.print_area;
    if (r.number == 5) d.list = WarehouseList;
    if (r.number == 2) d.list = CustomerList;
    if (r.number == 4) d.list = SupplierList;
    if (r.number == 6) d.list = EmployeeList;
    out.push_back(std::move(d));
  }
  return out;
}

const std::vector<SheetDefinition>& Definitions() {
  static const std::vector<SheetDefinition>* defs =
      new std::vector<SheetDefinition>(BuildDefinitions());
  return *defs;
}

struct Registry {
  std::mutex mu;
  std::map<std::pair<int, std::string>, Operation, std::less<>> ops;
};

Registry& Operations() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

const std::vector<std::string>& ShapeNames(ShapeSet set) {
  static const std::vector<std::string> a = {"新增", "修改", "删除", "刷新", "导入", "导出",
                                             "关闭", "查询", "首页", "上一页", "下一页", "尾页"};
  static const std::vector<std::string> b = {"刷新", "新增", "查看", "删除", "打印",
                                             "审核", "反审", "导出", "关闭", "查询",
                                             "首页", "上一页", "下一页", "尾页"};
  static const std::vector<std::string> c = {"导出", "刷新", "关闭", "查询",
                                             "首页", "上一页", "下一页", "尾页"};
  switch (set) {
    case ShapeSet::kA: return a;
    case ShapeSet::kB: return b;
    case ShapeSet::kC: return c;
  }
  return c;
}

const SheetDefinition& Definition(int number) {
  for (const SheetDefinition& d : Definitions())
    if (d.number == number) return d;
  throw std::out_of_range("no list sheet SH_" + std::to_string(number));
}

const std::vector<const SheetDefinition*>& AllDefinitions() {
  static const std::vector<const SheetDefinition*>* all = [] {
    auto* v = new std::vector<const SheetDefinition*>;
    for (const SheetDefinition& d : Definitions()) v->push_back(&d);
    return v;
  }();
  return *all;
}

void RegisterOperation(int number, std::string name, Operation op) {
  Registry& r = Operations();
  std::lock_guard<std::mutex> lock(r.mu);
  if (op) {
    r.ops[{number, std::move(name)}] = std::move(op);
  } else {
    r.ops.erase({number, std::move(name)});
  }
}

Operation FindOperation(int number, std::string_view name) {
  Registry& r = Operations();
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = r.ops.find(std::make_pair(number, std::string(name)));
  return it == r.ops.end() ? Operation() : it->second;
}

}  // namespace sb::sheets
