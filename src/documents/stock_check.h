// The stock check before an out-stock document is saved: each line's
// quantity against the stock (结存) of its product in the document's
// warehouse, each line on its own. Governed by the company switch
// 出库数量大于库存数量给出提示 of 系统参数.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "documents/document.h"

namespace sb::db { class Connection; }

namespace sb::documents {

// A line whose quantity exceeds the stock, or whose product has no stock
// row in the warehouse (stock nullopt).
struct Shortage {
  std::string product;
  std::optional<double> stock;
};

// The short lines, from the last line to the first, in one statement.
std::vector<Shortage> FindShortages(db::Connection& c, const std::string& account,
                                    const std::string& warehouse, const std::vector<Line>& lines);
// One text line per shortage: "商品编号:" + product + "库存(" + stock + ")不足于出库！".
std::string ShortageText(const std::vector<Shortage>& shortages);

// With the switch on and any shortage, asks the shortages followed by
// "是否继续出库？" (Yes/No); whether the save may go on.
bool CheckStock(session::Library& lib, const std::string& warehouse, const std::vector<Line>& lines);

}  // namespace sb::documents
