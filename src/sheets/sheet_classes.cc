/*
 * Adds the members that some list sheets call beyond the common engine: the date dialog, the
 * statistics kind, the whole-stock switch and SH_18's period condition. The period condition is
 * built for each SQL dialect and can be recognised again to recover its period.
 */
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
  // The !text.empty() test is needed because NumberText reads "" as 0, so an empty text throws
  // instead of giving false; "0" gives false and "2" gives true.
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
  // RQ is a reference, so the default month condition is handed back to the caller as well as
  // being used for the query.
  if (RQ.empty())
    RQ = PeriodCondition(db::DialectFor(lib().engine()), CalendarMonth(lib().clock().Now()));
  RunQuery(SQR, RQ);
}

db::Condition PeriodCondition(const db::Dialect& d, const Period& p) {
  const std::string date = d.DateOf("单据日期");
  // Both ends are bound as parameters, from first and then to, matching the order of the two
  // placeholders.
  return db::Condition(" and " + date + " >= " + d.DateParam() + " and " + date + " <= " + d.DateParam(),
                       {p.from, p.to});
}

std::optional<Period> PeriodOf(const db::Condition& c) {
  if (c.params().size() != 2) return std::nullopt;
  const std::string from = c.params()[0].ToText(), to = c.params()[1].ToText();
  if (!text::ParseDate(from) || !text::ParseDate(to)) return std::nullopt;
  // The condition is recognised by rebuilding it for each dialect and comparing the SQL text, so
  // only one that PeriodCondition made for one of these engines matches.
  for (db::Engine e : {db::Engine::kSqlite, db::Engine::kPostgres})
    if (PeriodCondition(db::DialectFor(e), {from, to}).sql() == c.sql()) return Period{from, to};
  return std::nullopt;
}

Period CalendarMonth(const text::DateTime& today) {
  // The time of day is dropped; in a month of 30 days the period runs from day 1 to day 30.
  text::DateTime first = text::DateOnly(today);
  first.day = 1;
  text::DateTime last = first;
  last.day = text::DaysInMonth(first.year, first.month);
  return {text::FormatDate(first), text::FormatDate(last)};
}

}  // namespace sb::sheets
