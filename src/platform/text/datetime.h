// Calendar date and time of day in local time, without time zone, the way
// documents, counters and activity times record them; and the clock that
// says what time it is now (a fake one for tests).
//
// Text forms:
//   FormatDateTime  "YYYY-MM-DD HH:MM:SS"  creation, audit, activity times
//   FormatDate      "YYYY-MM-DD"           conditions, counter rows
//   FormatYymmdd    "YYMMDD"               inside document numbers
//   FormatStamp     "yyyymmddhhmmss"       export file names
#pragma once

#include <compare>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace sb::text {

struct DateTime {
  int year = 2000;
  int month = 1;   // 1-12
  int day = 1;     // 1-31
  int hour = 0;    // 0-23
  int minute = 0;  // 0-59
  int second = 0;  // 0-59

  auto operator<=>(const DateTime&) const = default;
};

// A real calendar date (years 1-9999) and time of day.
bool IsValid(const DateTime& t);
int DaysInMonth(int year, int month);

std::string FormatDateTime(const DateTime& t);
std::string FormatDate(const DateTime& t);
std::string FormatYymmdd(const DateTime& t);
std::string FormatStamp(const DateTime& t);

// Exactly "YYYY-MM-DD" / "YYYY-MM-DD HH:MM:SS" naming a valid date and
// time; nothing otherwise.
std::optional<DateTime> ParseDate(std::string_view s);
std::optional<DateTime> ParseDateTime(std::string_view s);

// Calendar arithmetic. AddMonths keeps the day, cut back to the month's
// last day when the month is shorter (Jan 31 + 1 month = Feb 28 or 29).
DateTime AddDays(const DateTime& t, int64_t days);
DateTime AddMonths(const DateTime& t, int months);
DateTime AddSeconds(const DateTime& t, int64_t seconds);
// The date part alone (time 00:00:00).
DateTime DateOnly(const DateTime& t);
// Whole days from the date of `from` to the date of `to` (negative when
// `to` is earlier); times of day are ignored.
int64_t DaysBetween(const DateTime& from, const DateTime& to);

// Where the current local time comes from.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime Now() const = 0;
};

// The machine's local time.
class SystemClock final : public Clock {
 public:
  DateTime Now() const override;
};

// A clock that stands still until moved; for tests.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(DateTime start = {2024, 1, 15, 9, 30, 0}) : now_(start) {}

  DateTime Now() const override;
  void Set(const DateTime& t);
  void AdvanceSeconds(int64_t seconds);
  void AdvanceDays(int64_t days);

 private:
  mutable std::mutex mu_;
  DateTime now_;
};

}  // namespace sb::text
