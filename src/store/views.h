// The server views the list sheets, dialogs and printouts read. Every view
// carries 授权码, and every join inside one matches 授权码 on both sides, so
// rows of two accounts never meet. The stock views read the balance table
// 库存余额 and never sum the document lines.
#pragma once

#include <string>
#include <vector>

#include "platform/db/dialect.h"

namespace sb::store {

struct ViewDef {
  std::string name;
  std::string select;  // the SELECT after "CREATE VIEW name AS "
};

// The average in-price of a row `b` of 库存余额, as 仓库商品库存 shows it
// in 平均单价.
inline constexpr const char* kBalanceAverage =
    "CASE WHEN b.入库数量 <> 0 THEN b.入库金额 / b.入库数量 ELSE 0 END";

// Per product over all warehouses (version 4 changed its average).
inline constexpr const char* kWholeStockView = "整盘商品库存";

// The views that show a product's pinyin codes, 拼音码 and (since version
// 6, as their last column) 备选拼音码, so that a search by name finds what
// the product list's search finds.
inline constexpr const char* kProductCodeViews[] = {"采购明细查询", "销售明细查询", "仓库商品库存",
                                                    kWholeStockView, "整盘商品库存明细", "库存报警"};

// Views of the newest schema version, in creation order (a view comes after the views
// it reads).
std::vector<ViewDef> Views(const db::Dialect& dialect);

// Minutes after the last heartbeat during which an operator marked online
// still counts as online in 用户登录状态.
inline constexpr int kOnlineMinutes = 10;

}  // namespace sb::store
