// The public classes of the list and report sheets, one per sheet of the
// host workbook: SH_n drives the sheet whose code name is Sheet<n>. Each is
// the list engine with its sheet's definition; a few add the members their
// sheets call (the date dialog, the statistics kind, the whole-stock
// switch, the period of the in/out/balance report). Dialogs refresh a
// sheet through the library's own instance: lib.Shared<SH_5>().查询(cond).
// The classes are made through the sheet registry (sheet_definition.h);
// masterdata registers the rows of SH_2, SH_4 to SH_7 and SH_19 (结算账户).
#pragma once

#include <optional>
#include <string>

#include "platform/db/value.h"
#include "platform/text/datetime.h"
#include "sheets/list_sheet.h"

namespace sb::sheets {

// Sheets whose workbook also offers the date dialog (SH_8 to SH_20).
class DatedListSheet : public ListSheet {
 public:
  using ListSheet::ListSheet;
  // Shows the date dialog 日期选择 set to `D`; returns an empty value.
  db::Value dateF(const text::DateTime& D);
};

// The statistics sheets: 统计类型 keeps its text in the instance.
class StatisticsSheet : public DatedListSheet {
 public:
  using DatedListSheet::DatedListSheet;
  void 统计类型(const std::string& ZP);
};

// The stock sheets: 整盘 sets the whole-stock switch from "True"/"False".
class StockSheet : public DatedListSheet {
 public:
  using DatedListSheet::DatedListSheet;
  void 整盘(const std::string& ZP);
};

#define SB_LIST_SHEET_CLASS(n, base)                                     \
  class SH_##n : public base {                                          \
   public:                                                              \
    explicit SH_##n(session::Library& lib) : base(lib, Definition(n)) {} \
  };

SB_LIST_SHEET_CLASS(2, ListSheet)        // 客户信息
SB_LIST_SHEET_CLASS(4, ListSheet)        // 供应商信息
SB_LIST_SHEET_CLASS(5, ListSheet)        // 仓库信息
SB_LIST_SHEET_CLASS(6, ListSheet)        // 员工信息
SB_LIST_SHEET_CLASS(7, ListSheet)        // 商品信息
SB_LIST_SHEET_CLASS(8, DatedListSheet)   // 入库单据
SB_LIST_SHEET_CLASS(9, DatedListSheet)   // 入库明细
SB_LIST_SHEET_CLASS(10, StatisticsSheet) // 入库单统计表
SB_LIST_SHEET_CLASS(11, DatedListSheet)  // 出库单据
SB_LIST_SHEET_CLASS(12, StatisticsSheet) // 出库单统计表
SB_LIST_SHEET_CLASS(13, DatedListSheet)  // 库存出入明细报表
SB_LIST_SHEET_CLASS(14, DatedListSheet)  // 商品利润明细
SB_LIST_SHEET_CLASS(15, DatedListSheet)  // 出库明细
SB_LIST_SHEET_CLASS(16, StockSheet)      // 查看库存
SB_LIST_SHEET_CLASS(17, DatedListSheet)  // 整张出库单利润表
SB_LIST_SHEET_CLASS(20, StockSheet)      // 库存报警

#undef SB_LIST_SHEET_CLASS

// 库存进销存报表: 查询 also takes the period condition on 单据日期; an
// empty one becomes the current calendar month and is handed back.
class SH_18 : public StockSheet {
 public:
  explicit SH_18(session::Library& lib);
  using StockSheet::查询;
  void 查询(const db::Condition& SQR, db::Condition& RQ);
};

// A period of document dates, both ends included ("YYYY-MM-DD").
struct Period {
  std::string from, to;
};
// The condition on 单据日期 for a period (SH_18's second condition).
db::Condition PeriodCondition(const db::Dialect& dialect, const Period& period);
// The period a condition made by PeriodCondition stands for; nothing for
// any other condition.
std::optional<Period> PeriodOf(const db::Condition& condition);
// The calendar month of `today`.
Period CalendarMonth(const text::DateTime& today);

}  // namespace sb::sheets
