// The operations of the customer, supplier, warehouse and employee list
// sheets (SH_2, SH_4, SH_5, SH_6) that open this module's dialogs: 新增,
// 修改 on the selected row, 删除 with its question and usage guard, and
// 查询 through the sheet's find dialog. The engine dispatches them by name.
#pragma once

#include <cstdint>
#include <optional>

namespace sb::sheets { class ListSheet; }

namespace sb::masterdata {

// Registers the operations with the list engine; safe to call repeatedly.
void RegisterMasterDataSheets();

// The ID in column A of the first selected row, when that row is a data
// row (row 3 or below) with column A filled.
std::optional<int64_t> SelectedId(sheets::ListSheet& sheet);

}  // namespace sb::masterdata
