// The stock and profit report sheets: 查看库存 (SH_16), 库存报警 (SH_20),
// 库存进销存报表 (SH_18), 商品利润明细 (SH_14) and 整张出库单利润表
// (SH_17). This module registers their definitions and lists with the list
// engine and the 查询 operations that open their query dialogs.
//
// Stock is read from the balance table (the views 仓库商品库存 and
// 整盘商品库存), never summed over the lines. The in/out/balance report
// sums the audited lines of its period from the monthly sums (库存月汇总):
// whole months are read from it, a month the period covers only in part
// from its lines (or from its sums less the lines outside the period,
// whichever is fewer days), so a month costs the same however long the
// history is.
#pragma once

#include <string>

#include "platform/db/dialect.h"
#include "platform/db/sql.h"
#include "sheets/sheet_classes.h"

namespace sb::queries {

// Registers the sheets and their operations; safe to call repeatedly.
void RegisterStockSheets();

// The movement of a period per warehouse and product for one account, as a
// derived table: 仓库, 商品编号, 入库数量, 入库金额, 出库数量, 出库金额,
// 入库行数, 出库行数 of the audited lines whose 单据日期 lies in the period.
db::Sql PeriodMovement(const db::Dialect& dialect, const std::string& account,
                       const sheets::Period& period);

}  // namespace sb::queries
