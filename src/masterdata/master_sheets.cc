#include "masterdata/master_sheets.h"

#include <mutex>
#include <string>

#include "masterdata/conventions.h"
#include "masterdata/find_dialogs.h"
#include "masterdata/record_dialogs.h"
#include "masterdata/setting_lists.h"
#include "platform/text/number.h"
#include "platform/workbook/worksheet.h"
#include "session/library.h"
#include "session/navigation.h"
#include "sheets/list_sheet.h"
#include "sheets/sheet_definition.h"

namespace sb::masterdata {

namespace {

// Per sheet: its table, the dialogs, and what its delete guard looks at.
struct SheetWords {
  int number;
  const char* table;
  const char* guard_field;     // field of the record named by document lines
  const char* detail_column;   // column of the lines that names it
  bool out_lines_too;          // also 销售明细 (suppliers: in-stock lines only)
  const char* in_use;
  RecordDialogBase& (*dialog)(session::Library&);
  MasterDialog& (*finder)(session::Library&);
};

template <class T>
RecordDialogBase& DialogOf(session::Library& lib) { return lib.Shared<T>(); }
template <class T>
MasterDialog& FinderOf(session::Library& lib) { return lib.Shared<T>(); }

const SheetWords kSheets[] = {
    {2, "客户信息", "客户名称", "往来单位", true, "该往来单位已产生出入库业务！禁止删除！",
     &DialogOf<A_客户信息>, &FinderOf<A_客户查找>},
    {4, "供应商信息", "供应商名称", "往来单位", false, "该往来单位已产生出入库业务！禁止删除！",
     &DialogOf<A_供应商信息>, &FinderOf<A_供应商查找>},
    {5, "仓库信息", "仓库名称", "仓库", true, "该仓库已产生出入库业务！禁止删除！",
     &DialogOf<A1_仓库信息>, &FinderOf<A1_仓库查找>},
    {6, "员工信息", "员工姓名", "经办人", true, "该员工已产生出入库业务！禁止删除！",
     &DialogOf<A1_员工信息>, &FinderOf<A1_员工查找>},
};

void Delete(const SheetWords& w, sheets::ListSheet& sheet) {
  session::Library& lib = sheet.lib();
  std::optional<int64_t> id = SelectedId(sheet);
  if (!id || !ConfirmDelete(lib)) return;
  auto usage = [&](const db::Recordset& row) {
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
  lib.CloseDatabase();
  if (deleted) sheet.查询(db::Condition());
}

void Register() {
  for (const SheetWords& w : kSheets) {
    sheets::RegisterOperation(w.number, "新增",
                              [&w](sheets::ListSheet& s) { w.dialog(s.lib()).Open(); });
    sheets::RegisterOperation(w.number, "修改", [&w](sheets::ListSheet& s) {
      if (std::optional<int64_t> id = SelectedId(s)) w.dialog(s.lib()).修改(*id);
    });
    sheets::RegisterOperation(w.number, "删除", [&w](sheets::ListSheet& s) { Delete(w, s); });
    sheets::RegisterOperation(w.number, "查询",
                              [&w](sheets::ListSheet& s) { w.finder(s.lib()).Open(); });
  }
}

}  // namespace

void RegisterMasterDataSheets() {
  static std::once_flag once;
  std::call_once(once, [] {
    Register();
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
  if (row <= 2 || ws.IsEmpty(row, 1)) return std::nullopt;
  return static_cast<int64_t>(text::Val(ws.CellText(row, 1)));
}

}  // namespace sb::masterdata
