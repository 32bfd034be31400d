// The stock balance table 库存余额: one row per account, warehouse and
// product with the quantities and amounts of every saved in-stock and
// out-stock line, audited or not. Triggers on 采购明细 and 销售明细 keep it
// in the same transaction as the lines (insert, delete, and update of
// 授权码, 仓库, 商品编号, 数量 or 金额), so no writer can forget it. A row
// goes away when the last line naming it does.
#pragma once

#include <string>
#include <vector>

#include "platform/db/dialect.h"

namespace sb::store {

// Statements creating the triggers (and, on PostgreSQL, their functions).
std::vector<std::string> StockBalanceTriggers(const db::Dialect& dialect);

}  // namespace sb::store
