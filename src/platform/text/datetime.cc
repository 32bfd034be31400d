/*
 * Does calendar arithmetic by mapping a date to a count of days from 1970-01-01 and back, so
 * adding days, seconds or months comes down to integer math with floor division. Formatting uses
 * fixed-width digit fields, and both parsers finish with IsValid. SystemClock reads local time;
 * FakeClock guards its stored time with a mutex.
 */
#include "platform/text/datetime.h"

#include <cstdio>
#include <ctime>

namespace sb::text {

namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, which puts February and any leap day at the end of a year;
  // January and February therefore belong to the year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // March maps to index 0 and February to 11, and the formula then gives the day of the year; for
  // example, March 1 gives 0.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 Gregorian years. Tracing 1970-01-01: y becomes 1969, era
  // 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, DateTime& t) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February were counted in the previous March-based year, so they add one back.
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2));
}

// C++ division truncates toward zero, while this rounds down; for example, FloorDiv(-1, 86400) is
// -1, where -1 / 86400 is 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Reads exactly `n` digits at `pos`.
bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

bool IsValid(const DateTime& t) {
  return t.year >= 1 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
         t.day <= DaysInMonth(t.year, t.month) && t.hour >= 0 && t.hour <= 23 &&
         t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

std::string FormatDateTime(const DateTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

std::string FormatDate(const DateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
  return buf;
}

std::string FormatYymmdd(const DateTime& t) {
  char buf[32];
  // Adding 100 before the second modulo keeps negative years within 00..99; 2024 gives "24".
  std::snprintf(buf, sizeof buf, "%02d%02d%02d", ((t.year % 100) + 100) % 100, t.month, t.day);
  return buf;
}

std::string FormatStamp(const DateTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

std::optional<DateTime> ParseDate(std::string_view s) {
  DateTime t;
  // The size check runs first, so s[4] and s[7] are in range, and IsValid then rejects dates such
  // as 2023-02-29.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !Digits(s, 0, 4, t.year) ||
      !Digits(s, 5, 2, t.month) || !Digits(s, 8, 2, t.day) || !IsValid(t))
    return std::nullopt;
  return t;
}

std::optional<DateTime> ParseDateTime(std::string_view s) {
  if (s.size() != 19 || s[10] != ' ' || s[13] != ':' || s[16] != ':') return std::nullopt;
  auto date = ParseDate(s.substr(0, 10));
  if (!date) return std::nullopt;
  DateTime t = *date;
  if (!Digits(s, 11, 2, t.hour) || !Digits(s, 14, 2, t.minute) || !Digits(s, 17, 2, t.second) ||
      !IsValid(t))
    return std::nullopt;
  return t;
}

DateTime AddDays(const DateTime& t, int64_t days) {
  DateTime r = t;
  CivilFromDays(DaysFromCivil(t.year, t.month, t.day) + days, r);
  return r;
}

DateTime AddMonths(const DateTime& t, int months) {
  DateTime r = t;
  // Example: 2024-01-31 plus one month gives m = 24289, which is year 2024 and month 2, and the
  // day is then cut from 31 to 29.
  int64_t m = static_cast<int64_t>(t.year) * 12 + (t.month - 1) + months;
  r.year = static_cast<int>(FloorDiv(m, 12));
  r.month = static_cast<int>(m - static_cast<int64_t>(r.year) * 12) + 1;
  int last = DaysInMonth(r.year, r.month);
  if (r.day > last) r.day = last;
  return r;
}

DateTime AddSeconds(const DateTime& t, int64_t seconds) {
  int64_t total = DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 +
                  t.second + seconds;
  int64_t days = FloorDiv(total, 86400);
  // rest always falls in 0..86399 because days rounds down. One second before 1970-01-01 00:00:00
  // gives days -1 and rest 86399, that is 1969-12-31 23:59:59.
  int64_t rest = total - days * 86400;
  DateTime r;
  CivilFromDays(days, r);
  r.hour = static_cast<int>(rest / 3600);
  r.minute = static_cast<int>(rest / 60 % 60);
  r.second = static_cast<int>(rest % 60);
  return r;
}

DateTime DateOnly(const DateTime& t) { return {t.year, t.month, t.day, 0, 0, 0}; }

int64_t DaysBetween(const DateTime& from, const DateTime& to) {
  return DaysFromCivil(to.year, to.month, to.day) - DaysFromCivil(from.year, from.month, from.day);
}

DateTime SystemClock::Now() const {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
          tm.tm_sec > 59 ? 59 : tm.tm_sec};
}

DateTime FakeClock::Now() const {
  std::lock_guard<std::mutex> lock(mu_);
  return now_;
}

void FakeClock::Set(const DateTime& t) {
  std::lock_guard<std::mutex> lock(mu_);
  now_ = t;
}

void FakeClock::AdvanceSeconds(int64_t seconds) {
  std::lock_guard<std::mutex> lock(mu_);
  now_ = AddSeconds(now_, seconds);
}

void FakeClock::AdvanceDays(int64_t days) {
  std::lock_guard<std::mutex> lock(mu_);
  now_ = AddDays(now_, days);
}

}  // namespace sb::text
