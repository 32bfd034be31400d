// The master-data list sheets: customers, suppliers, warehouses, employees,
// products and settlement accounts (SH_2, SH_4 to SH_7, SH_19). This module
// registers each sheet's definition and list with the list engine, and the
// operations that open its dialogs: 新增, 修改 on the selected row, 删除
// with its question and usage guard, and 查询 through the sheet's find
// dialog. The engine dispatches them by name.
#pragma once

#include <cstdint>
#include <optional>

#include "sheets/list_sheet.h"

namespace sb::masterdata {

// 结算账户: the settlement accounts.
class SH_19 : public sheets::ListSheet {
 public:
  explicit SH_19(session::Library& lib);
};

// Registers the sheets, their operations and the main-window dialogs of
// this module; safe to call repeatedly.
void RegisterMasterDataSheets();

// The ID in column A of the first selected row, when that row is a data
// row (row 3 or below) with column A filled.
std::optional<int64_t> SelectedId(sheets::ListSheet& sheet);

}  // namespace sb::masterdata
