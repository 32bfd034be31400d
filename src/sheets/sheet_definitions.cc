// The list sheets of the host workbook: the registry, and the rows of the
// report and document sheets this module owns until their modules exist
// (the stock and profit sheets are registered by queries/stock_sheets.h).
#include <map>
#include <mutex>
#include <stdexcept>

#include "session/navigation.h"
#include "sheets/sheet_classes.h"

namespace sb::sheets {

namespace {

struct Row {
  int number;
  const char* sheet;
  std::vector<const char*> opened_by;  // main-window shapes that select it
  ShapeSet shapes;
  bool category_shape;
  bool option_buttons;
  bool reset_page;
  PageFigure figure;
  bool refresh_time;
  bool check_permission;
  const char* export_name;
  const char* print_area;
};

constexpr PageFigure kLast = PageFigure::kLastRow;
constexpr ShapeSet B = ShapeSet::kB, C = ShapeSet::kC;

template <class T>
SheetFactory Make() {
  return [](session::Library& lib) -> std::unique_ptr<ListSheet> { return std::make_unique<T>(lib); };
}

// number, sheet, main-window shapes, shapes, 类别设置, option buttons,
// 当前页 to 1, rows figure, refresh time, permission, export, print
const Row kSheets[] = {
    {8, "入库单据", {"入库单据"}, B, false, false, false, kLast, true, true, "入库单据", ""},
    {11, "出库单据", {"出库单据"}, B, false, false, false, kLast, true, true, "出库单据", ""},
    {9, "入库明细", {"入库明细", "入库明"}, C, false, false, true, kLast, true, false, "入库明细报表", ""},
    {15, "出库明细", {"出库明细", "出库明"}, C, false, false, true, kLast, true, false, "出库明细表", ""},
    {13, "库存出入明细报表", {"库存出入明细报表", "库存出入明细"}, C, false, false, true, kLast, true,
     false, "库存出入明细报表", ""},
    {10, "入库单统计表", {"入库单统计报表"}, C, false, true, true, kLast, true, false, "入库单统计表", ""},
    {12, "出库单统计表", {"出库单统计报表"}, C, false, true, true, kLast, true, false, "出库单统计表", ""},
};

SheetFactory FactoryOf(int number) {
  switch (number) {
    case 8: return Make<SH_8>();
    case 9: return Make<SH_9>();
    case 10: return Make<SH_10>();
    case 11: return Make<SH_11>();
    case 12: return Make<SH_12>();
    case 13: return Make<SH_13>();
    case 15: return Make<SH_15>();
    default: return nullptr;
  }
}

SheetDefinition DefinitionOf(const Row& r) {
  SheetDefinition d;
  d.number = r.number;
  d.sheet = r.sheet;
  for (const char* shape : r.opened_by) d.opened_by.push_back(shape);
  d.navigation_checked = r.number != 20;  // 库存报警 opens without the check
  d.shapes = r.shapes;
  d.category_shape = r.category_shape;
  d.option_buttons = r.option_buttons;
  d.reset_page = r.reset_page;
  d.figure = r.figure;
  d.refresh_time = r.refresh_time;
  d.check_permission = r.check_permission;
  d.export_name = r.export_name;
  d.print_area = r.print_area;
  return d;
}

struct Sheets {
  struct Entry {
    SheetDefinition def;
    SheetFactory make;
  };
  std::mutex mu;
  std::vector<Entry> rows;  // in registration order
};

Sheets& SheetRegistry() {
  static Sheets* r = new Sheets;
  return *r;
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

void RegisterSheet(SheetDefinition def, SheetFactory make) {
  for (const std::string& shape : def.opened_by)
    session::RegisterSheetTarget(
        {shape, session::NavigationAction::kSheet, def.sheet, def.navigation_checked});
  Sheets& r = SheetRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  for (Sheets::Entry& e : r.rows)
    if (e.def.number == def.number) {
      e = {std::move(def), std::move(make)};
      return;
    }
  r.rows.push_back({std::move(def), std::move(make)});
}

SheetDefinition Definition(int number) {
  Sheets& r = SheetRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  for (const Sheets::Entry& e : r.rows)
    if (e.def.number == number) return e.def;
  throw std::out_of_range("no list sheet SH_" + std::to_string(number));
}

std::vector<SheetDefinition> AllDefinitions() {
  Sheets& r = SheetRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  std::vector<SheetDefinition> out;
  for (const Sheets::Entry& e : r.rows) out.push_back(e.def);
  return out;
}

std::unique_ptr<ListSheet> MakeSheet(int number, session::Library& lib) {
  SheetFactory make;
  {
    Sheets& r = SheetRegistry();
    std::lock_guard<std::mutex> lock(r.mu);
    for (const Sheets::Entry& e : r.rows)
      if (e.def.number == number) make = e.make;
  }
  return make ? make(lib) : nullptr;
}

void RegisterReportSheets() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const Row& r : kSheets) RegisterSheet(DefinitionOf(r), FactoryOf(r.number));
  });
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
