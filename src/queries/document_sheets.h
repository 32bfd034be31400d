// The document, line and statistics sheets: 入库单据 and 出库单据 (SH_8,
// SH_11: one row per document, newest first), 入库明细, 出库明细 and
// 库存出入明细报表 (SH_9, SH_15, SH_13: one row per document line) and the
// two statistics sheets 入库单统计表 and 出库单统计表 (SH_10, SH_12: lines
// totalled by partner, handler or product as the sheet's option buttons
// choose). Each page ends with a subtotal of the page and a total of the
// whole query. This module registers their rows with the list engine, the
// query dialogs behind 查询, and the document operations of the document
// sheets (审核, 反审, 删除, 打印, 新增, 查看), which also answer on the two
// line lists by the names 审核, 反审, 删除, 新增 and 修改.
#pragma once

#include <optional>
#include <string>

#include "sheets/list_sheet.h"

namespace sb::queries {

// Registers the sheets and their operations; safe to call repeatedly.
void RegisterDocumentSheets();

// The document number (column B) of the first selected row, when that row
// is a document or line row: below the header and with 序号 in column A
// (the subtotal and total rows leave column A empty).
std::optional<std::string> SelectedDocument(sheets::ListSheet& sheet);

// What the statistics sheets total by, as their option buttons say.
enum class StatisticsBy { kPartner, kHandler, kProduct };
// The kind the sheet's option buttons choose: OptionButton1 (partner),
// OptionButton2 (handler) or OptionButton3 (product); none on counts as
// the first, which set-up turns on.
StatisticsBy StatisticsKindOf(sheets::ListSheet& sheet);

}  // namespace sb::queries
