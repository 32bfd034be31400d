/*
 * Registers six list sheets from kSheets. Each entry yields a sheet definition and the operations
 * 新增, 修改 and 删除, plus 查询 when it has a find dialog, all run through the entry's function pointers.
 * 删除 counts detail lines naming the record before DeleteIfUnused removes it.
 * RegisterMasterDataSheets does all this once, then adds the product operations and two
 * document-type dialogs. SelectedId maps the selected sheet row to the record ID that 修改 and 删除
 * use.
 */
#include "masterdata/master_sheets.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "masterdata/conventions.h"
#include "masterdata/categories.h"
#include "masterdata/find_dialogs.h"
#include "masterdata/product_dialog.h"
#include "masterdata/product_sheet.h"
#include "masterdata/record_dialogs.h"
#include "masterdata/setting_lists.h"
#include "platform/text/number.h"
#include "platform/workbook/worksheet.h"
#include "session/library.h"
#include "session/navigation.h"
#include "sheets/sheet_classes.h"

namespace sb::masterdata {

namespace {

// Per sheet: its table (also its sheet and export name), its list, the
// dialogs, and what its delete guard looks at.
struct SheetWords {
  int number;
  const char* table;
  const char* columns;         // select list after 序号
  bool reset_page;             // 当前页 set to 1 when the list has one page
  const char* print_area;
  const char* guard_field;     // field of the record named by document lines; null: none
  const char* detail_column;   // column of the lines that names it
  bool out_lines_too;          // also 销售明细 (suppliers: in-stock lines only)
  const char* in_use;
  void (*add)(session::Library&);               // 新增: the dialog, empty
  void (*edit)(session::Library&, int64_t id);  // 修改: the dialog, on a row
  MasterDialog* (*finder)(session::Library&);  // null: the sheet has no find dialog
  sheets::SheetFactory make;
  void (*define)(sheets::SheetDefinition&) = nullptr;  // the sheet's own parts
};

template <class T>
void AddOf(session::Library& lib) { lib.Shared<T>().Open(); }
template <class T>
void EditOf(session::Library& lib, int64_t id) { lib.Shared<T>().修改(id); }
template <class T>
MasterDialog* FinderOf(session::Library& lib) { return &lib.Shared<T>(); }
template <class T>
std::unique_ptr<sheets::ListSheet> Make(session::Library& lib) { return std::make_unique<T>(lib); }

// The elements of this array outlive every registered callback, which capture them by reference.
const SheetWords kSheets[] = {
    {2, "客户信息",
     " 客户名称, 联系人, 联系电话, 客户类型, 所属地区, 联系地址,  (case when "
     "默认客户='True' THEN '√' ELSE null End) as 默认客户,  (case when "
     "禁用='True' THEN '√' ELSE null End) as 禁用, 备注",
     true, "A2:L", "客户名称", "往来单位", true, "该往来单位已产生出入库业务！禁止删除！",
     &AddOf<A_客户信息>, &EditOf<A_客户信息>, &FinderOf<A_客户查找>, &Make<sheets::SH_2>},
    {4, "供应商信息",
     " 供应商名称, 联系人, 联系电话, 供应商类型, 所属地区,  联系地址,  (case when "
     "默认供应商='True' THEN '√' ELSE null End) as 默认供应商,  (case when "
     "禁用='True' THEN '√' ELSE null End) as 禁用, 备注",
     true, "A2:L", "供应商名称", "往来单位", false, "该往来单位已产生出入库业务！禁止删除！",
     &AddOf<A_供应商信息>, &EditOf<A_供应商信息>, &FinderOf<A_供应商查找>, &Make<sheets::SH_4>},
    {5, "仓库信息",
     "     仓库名称, 负责人, 联系电话, 仓库地址, (case when 默认仓库='True' THEN '√' ELSE null "
     "End) as 默认仓库,  (case when 禁用='True' THEN '√' ELSE null End) as 禁用, 备注 ",
     false, "A2:J", "仓库名称", "仓库", true, "该仓库已产生出入库业务！禁止删除！",
     &AddOf<A1_仓库信息>, &EditOf<A1_仓库信息>, &FinderOf<A1_仓库查找>, &Make<sheets::SH_5>},
    {6, "员工信息",
     "       员工姓名, 职务,   联系电话, 联系地址, (case when 禁用='True' THEN "
     "'√' ELSE null End) as 禁用, 备注 ",
     true, "A2:J", "员工姓名", "经办人", true, "该员工已产生出入库业务！禁止删除！",
     &AddOf<A1_员工信息>, &EditOf<A1_员工信息>, &FinderOf<A1_员工查找>, &Make<sheets::SH_6>},
    {7, "商品信息", "", true, "A2:Q", "商品编号", "商品编号", true, "该商品已产生出入库业务！禁止删除！",
     &AddOf<A2_商品信息>, &EditOf<A2_商品信息>, &FinderOf<A2_商品类别>, &Make<sheets::SH_7>,
     &DefineProductSheet},
    // No document names a settlement account: nothing guards a delete.
    {19, "结算账户",
     " 账户名称, 银行卡号, 开户人, 期初余额, 开户地址, (case when 默认账户='True' THEN '√' "
     "ELSE null End) as 默认账户, (case when 禁用='True' THEN '√' ELSE null End) as 禁用, "
     "账户备注",
     true, "A2:J", nullptr, nullptr, false, "", &AddOf<C_结算账户>, &EditOf<C_结算账户>, nullptr, &Make<SH_19>},
};

// The account's records by ID.
sheets::SheetDefinition DefinitionOf(const SheetWords& w) {
  sheets::SheetDefinition d;
  d.number = w.number;
  d.sheet = w.table;
  d.opened_by = {w.table};
  d.shapes = sheets::ShapeSet::kA;
  d.reset_page = w.reset_page;
  d.figure = sheets::PageFigure::kRecordCount;
  d.refresh_time = false;
  d.check_permission = true;
  d.export_name = w.table;
  d.print_area = w.print_area;
  // A sheet with its own define hook, here only 商品信息, skips the generic list query built below.
  if (w.define) {
    w.define(d);
    return d;
  }
  // The generic list selects ID and then the entry's columns from the table, ordered by ID.
  d.list = [table = std::string(w.table), columns = std::string(w.columns)](
               sheets::ListSheet&, const db::Condition&) {
    sheets::ListQuery q;
    q.from = db::Sql(table);
    q.lead = {"ID"};
    q.columns = columns;
    q.order = {{"ID"}};
    return q;
  };
  return d;
}

void Delete(const SheetWords& w, sheets::ListSheet& sheet) {
  session::Library& lib = sheet.lib();
  std::optional<int64_t> id = SelectedId(sheet);
  if (!id || !ConfirmDelete(lib)) return;
  std::function<db::Sql(const db::Recordset&)> usage;
  // Counts this account's detail lines whose detail_column equals the record's guard value: 采购明细
  // alone for suppliers, and 采购明细 UNION ALL 销售明细 for the others. Without a guard field, usage
  // stays empty.
  if (w.guard_field) usage = [&](const db::Recordset& row) {
    const std::string guard = row.Field(w.guard_field).ToText();
    db::Sql sql("SELECT count(*) AS 总数 FROM (");
    const char* lines[] = {"采购明细", "销售明细"};
    for (int i = 0; i < (w.out_lines_too ? 2 : 1); ++i) {
      if (i > 0) sql.Add(" UNION ALL ");
      sql.Add(std::string("SELECT ") + w.detail_column + " FROM " + lines[i] +
                  " WHERE 授权码 = ? AND " + w.detail_column + " = ?",
              {lib.AccountCode, guard});
    }
    sql.Add(") A");
    return sql;
  };
  const bool deleted = DeleteIfUnused(lib, w.table, *id, usage, w.in_use);
  // After a successful delete the list is queried again with an empty condition.
  lib.CloseDatabase();
  if (deleted) sheet.查询(db::Condition());
}

void Register() {
  for (const SheetWords& w : kSheets) {
    sheets::RegisterSheet(DefinitionOf(w), w.make);
    sheets::RegisterOperation(w.number, "新增",
                              [&w](sheets::ListSheet& s) { w.add(s.lib()); });
    sheets::RegisterOperation(w.number, "修改", [&w](sheets::ListSheet& s) {
      // 修改 does nothing when no record row is selected.
      if (std::optional<int64_t> id = SelectedId(s)) w.edit(s.lib(), *id);
    });
    sheets::RegisterOperation(w.number, "删除", [&w](sheets::ListSheet& s) { Delete(w, s); });
    if (w.finder)
      sheets::RegisterOperation(w.number, "查询",
                                [&w](sheets::ListSheet& s) { w.finder(s.lib())->Open(); });
  }
}

}  // namespace

SH_19::SH_19(session::Library& lib) : ListSheet(lib, sheets::Definition(19)) {}

void RegisterMasterDataSheets() {
  static std::once_flag once;
  std::call_once(once, [] {
    Register();
    RegisterProductOperations();
    // The two document-type lists open from the main window.
    session::RegisterDialog("D_入库单类型设置",
                            [](session::Library& lib) { lib.Shared<D_入库单类型设置>().Open(); });
    session::RegisterDialog("D_出库单类型设置",
                            [](session::Library& lib) { lib.Shared<D_出库单类型设置>().Open(); });
  });
}

std::optional<int64_t> SelectedId(sheets::ListSheet& sheet) {
  workbook::Worksheet& ws = sheet.Sheet();
  const int row = ws.Selection().Row();
  // Rows 1 and 2, and rows whose first cell is empty, give no ID; otherwise the first cell's text
  // is read as a number and truncated.
  if (row <= 2 || ws.IsEmpty(row, 1)) return std::nullopt;
  return static_cast<int64_t>(text::Val(ws.CellText(row, 1)));
}

}  // namespace sb::masterdata
