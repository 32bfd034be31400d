#include "sheets/sheet_classes.h"

#include <stdexcept>

#include "platform/text/number.h"
#include "platform/text/utf.h"
#include "session/library.h"
#include "sheets/paging.h"

namespace sb::sheets {

namespace {

// A text converted to a flag the way the query dialogs' "True"/"False"
// convert; a number is true when it is not 0.
bool Flag(const std::string& text) {
  if (text::IsTrueFlag(text)) return true;
  if (text::AsciiLower(text) == "false") return false;
  if (std::optional<double> v = NumberText(text); v && !text.empty()) return *v != 0;
  throw std::invalid_argument("not a flag: \"" + text + "\"");
}

}  // namespace

db::Value DatedListSheet::dateF(const text::DateTime& D) {
  ShowDateDialog(text::FormatDate(D));
  return {};
}

void StatisticsSheet::统计类型(const std::string& ZP) {
  Entry([&] { StatisticsKind = ZP; });
}

void StockSheet::整盘(const std::string& ZP) {
  Entry([&] { WholeStock = Flag(ZP); });
}

SH_18::SH_18(session::Library& lib) : StockSheet(lib, Definition(18)) {}

void SH_18::查询(const db::Condition& SQR, db::Condition& RQ) {
  if (RQ.empty()) RQ = CurrentMonthPeriod(db::DialectFor(lib().engine()));
  RunQuery(SQR, RQ);
}

db::Condition CurrentMonthPeriod(const db::Dialect& dialect) {
  return db::Condition(" and " + dialect.InCurrentMonth("单据日期"));
}

}  // namespace sb::sheets
