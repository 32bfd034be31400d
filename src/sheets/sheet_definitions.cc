// The registry of the host workbook's list sheets and of the operations
// their modules add; each module registers its own sheets' rows.
#include <map>
#include <mutex>
#include <stdexcept>

#include "session/navigation.h"
#include "sheets/sheet_classes.h"

namespace sb::sheets {

namespace {

// The sheet registry: one entry per sheet number, guarded by mu.
struct Sheets {
  struct Entry {
    SheetDefinition def;
    SheetFactory make;
  };
  std::mutex mu;
  std::vector<Entry> rows;  // in registration order
};

Sheets& SheetRegistry() {
  // Allocated once and never deleted, so the registry is never destroyed at exit and other static
  // objects can still use it.
  static Sheets* r = new Sheets;
  return *r;
}

struct Registry {
  std::mutex mu;
  // Keyed by (sheet number, name), so iteration runs in number order and then in name order.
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
  // Reached only for a value outside the enum, which falls back to set C.
  return c;
}

void RegisterSheet(SheetDefinition def, SheetFactory make) {
  // Navigation targets are registered on every call, before the lock is taken, including when the
  // number replaces a row that already exists.
  for (const std::string& shape : def.opened_by)
    session::RegisterSheetTarget(
        {shape, session::NavigationAction::kSheet, def.sheet, def.navigation_checked});
  Sheets& r = SheetRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  // A number that is already present keeps its place in registration order and takes the new
  // definition and factory.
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

void RegisterOperation(int number, std::string name, Operation op) {
  Registry& r = Operations();
  std::lock_guard<std::mutex> lock(r.mu);
  // An empty operation erases the name, and erasing a name that was never registered does nothing.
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

std::vector<std::pair<int, std::string>> RegisteredOperations() {
  Registry& r = Operations();
  std::lock_guard<std::mutex> lock(r.mu);
  std::vector<std::pair<int, std::string>> out;
  // Keys come out in map order, so sheet numbers ascend and names ascend within each number.
  for (const auto& entry : r.ops) out.push_back(entry.first);
  return out;
}

}  // namespace sb::sheets
