// The query dialogs of the stock and profit sheets: E_库存查询 (查看库存
// and 库存报警, by caption), E_进销存查询 (库存进销存报表), E_商品利润查询
// (商品利润明细) and E_整单利润查询 (整张出库单利润表). Each collects its
// fields into a condition suffix (values bound, "contains" taken
// literally) and runs its sheet's query from page 1; the two stock dialogs
// first pass the whole-stock switch (整盘). The dialog stays open for
// further queries. The category tree starts on 所有类别, so nothing but a
// picked category narrows the list.
#pragma once

#include "dialogs/kit.h"

namespace sb::queries {

inline constexpr const char* kStockQueryCaption = "库存查询";
inline constexpr const char* kAlarmQueryCaption = "库存报警查询";

enum class QueryKind { kStock, kReport, kLineProfit, kDocumentProfit };

class StockQueryBase : public dialogs::SharedDialog {
 public:
  // The condition suffix of the product, warehouse, partner, employee and
  // category fields as they are filled now (the profit dialogs' begins
  // with the date range); for the report dialog without the date range.
  db::Condition Condition();
  // The date range DTPicker1 to DTPicker2 as a condition on 单据日期.
  db::Condition DateRange();
  // Runs the query of the sheet the dialog serves.
  void Query();

 protected:
  StockQueryBase(session::Library& lib, QueryKind kind, std::function<void()> discard);
  void BindControls(forms::Form& me) override;

 private:
  void Fill();
  const QueryKind kind_;
};

template <QueryKind K>
class StockQueryDialog : public StockQueryBase {
 public:
  explicit StockQueryDialog(session::Library& lib)
      : StockQueryBase(lib, K, [&lib] { lib.Unload<StockQueryDialog<K>>(); }) {}
};

using E_库存查询 = StockQueryDialog<QueryKind::kStock>;
using E_进销存查询 = StockQueryDialog<QueryKind::kReport>;
using E_商品利润查询 = StockQueryDialog<QueryKind::kLineProfit>;
using E_整单利润查询 = StockQueryDialog<QueryKind::kDocumentProfit>;

// Open the dialogs modally (E_库存查询 with the caption that picks its sheet).
void OpenStockQuery(session::Library& lib, const char* caption);
void OpenReportQuery(session::Library& lib);
void OpenLineProfitQuery(session::Library& lib);
void OpenDocumentProfitQuery(session::Library& lib);

}  // namespace sb::queries
