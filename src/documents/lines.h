// The lines of the document open in the entry dialog, as its grid holds
// them: one list item per line, its text the product number and the
// sub-items the other columns. The picker, the quantity dialog and the
// barcode entry read and write lines only through these names.
#pragma once

#include <string>

#include "documents/document.h"
#include "platform/forms/list_view.h"

namespace sb::documents {

// Sub-items of a grid line.
enum LineColumn {
  kName = 1,      // 商品名称
  kSpec = 2,      // 规格型号
  kColour = 3,    // 颜色
  kUnit = 4,      // 单位
  kQuantity = 5,  // 数量
  kPrice = 6,     // 单价
  kDiscount = 7,  // 折扣
  kNetPrice = 8,  // 折后价
  kAmount = 9,    // 金额
};

// Shown when a line beyond kMaxLines (document.h) is to be added.
inline constexpr const char* kNoRoomForLine = "一张单据最多1000行商品，请另开一张单据！";
// Whether the grid has room for one more line.
bool RoomForLine(const forms::ListView& grid);

// Sets up a list of the document dialogs, emptied: report view, no label
// editing, grid lines, full-row selection, font size 11.
void SetUpList(forms::ListView& list);

// The lowest line of `grid` (searched from the last line upwards) whose
// product number is `product`, or null.
forms::ListItem* LineOf(forms::ListView& grid, const std::string& product);

}  // namespace sb::documents
