/*
 * Checks the DateTime helpers: fixed-width text forms, strict parsing of date and date-time text,
 * calendar arithmetic across month, year and leap-day edges, and the Clock interface through a
 * settable fake and the system clock. Trailing fields left out of a DateTime initialiser count as
 * zero, as the expected values show.
 */
#include "platform/text/datetime.h"

#include <gtest/gtest.h>

namespace sb::text {
namespace {

TEST(DateTimeTest, TextForms) {
  DateTime t{2024, 3, 5, 7, 8, 9};
  EXPECT_EQ(FormatDateTime(t), "2024-03-05 07:08:09");
  EXPECT_EQ(FormatDate(t), "2024-03-05");
  EXPECT_EQ(FormatYymmdd(t), "240305");
  EXPECT_EQ(FormatStamp(t), "20240305070809");
  EXPECT_EQ(FormatYymmdd({2000, 12, 31}), "001231");
}

// A plain date parses only with ParseDate, and a date with a time parses only with ParseDateTime.
// Widths are fixed, nothing may trail, the separators must be '-', ' ' and ':', year 0 is refused,
// full-width digits are refused, and 29 February is accepted only in a leap year.
TEST(DateTimeTest, Parsing) {
  struct Case {
    const char* text;
    bool date_ok;
    bool datetime_ok;
  } cases[] = {
      {"2024-02-29", true, false},          {"2023-02-29", false, false},
      {"2024-13-01", false, false},         {"2024-1-5", false, false},
      {"2024-01-05 ", false, false},        {"", false, false},
      {"2024-01-05 23:59:59", false, true}, {"2024-01-05 24:00:00", false, false},
      {"2024-01-05 12:60:00", false, false}, {"2024-01-05T12:00:00", false, false},
      {"2024/01/05", false, false},         {"0000-01-01", false, false},
      {"２０２４-01-05", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseDate(c.text).has_value(), c.date_ok) << c.text;
    EXPECT_EQ(ParseDateTime(c.text).has_value(), c.datetime_ok) << c.text;
  }
  EXPECT_EQ(ParseDateTime("2024-01-05 09:03:07"), (DateTime{2024, 1, 5, 9, 3, 7}));
  EXPECT_EQ(ParseDate("1999-12-31"), (DateTime{1999, 12, 31, 0, 0, 0}));
}

TEST(DateTimeTest, Arithmetic) {
  EXPECT_EQ(AddDays({2024, 2, 28, 10}, 1), (DateTime{2024, 2, 29, 10}));
  EXPECT_EQ(AddDays({2023, 12, 31}, 1), (DateTime{2024, 1, 1}));
  EXPECT_EQ(AddDays({2024, 3, 1}, -1), (DateTime{2024, 2, 29}));
  EXPECT_EQ(AddDays({2024, 1, 1}, 366), (DateTime{2025, 1, 1}));
  // The day is clamped to the end of the target month. January 31 plus one month is February 29 in
  // 2024 but February 28 in 2023, and 2024-03-31 minus 13 months is 2023-02-28.
  EXPECT_EQ(AddMonths({2024, 1, 31}, 1), (DateTime{2024, 2, 29}));
  EXPECT_EQ(AddMonths({2023, 1, 31}, 1), (DateTime{2023, 2, 28}));
  EXPECT_EQ(AddMonths({2024, 1, 15}, -1), (DateTime{2023, 12, 15}));
  EXPECT_EQ(AddMonths({2024, 3, 31}, -13), (DateTime{2023, 2, 28}));
  EXPECT_EQ(AddMonths({2024, 5, 10}, 24), (DateTime{2026, 5, 10}));
  EXPECT_EQ(AddSeconds({2024, 12, 31, 23, 59, 59}, 1), (DateTime{2025, 1, 1, 0, 0, 0}));
  EXPECT_EQ(AddSeconds({2024, 1, 1, 0, 0, 0}, -1), (DateTime{2023, 12, 31, 23, 59, 59}));
  EXPECT_EQ(AddSeconds({2024, 1, 1, 12}, 86400 * 2 + 61), (DateTime{2024, 1, 3, 12, 1, 1}));
  // Only the dates count, not the times. 23:00 on January 1 to 01:00 on March 1 is under 60 full
  // days, yet gives 31 + 29 = 60, and the count is negative when the order is reversed.
  EXPECT_EQ(DaysBetween({2024, 1, 1, 23}, {2024, 3, 1, 1}), 60);
  EXPECT_EQ(DaysBetween({2024, 3, 1}, {2024, 1, 1}), -60);
  EXPECT_EQ(DateOnly({2024, 1, 2, 3, 4, 5}), (DateTime{2024, 1, 2}));
  EXPECT_LT((DateTime{2024, 1, 2, 3, 4, 5}), (DateTime{2024, 1, 2, 3, 4, 6}));
}

TEST(ClockTest, FakeClockIsSetAndAdvanced) {
  FakeClock clock({2024, 1, 31, 23, 59, 0});
  // Reads through the base Clock reference, so the fake's override is what callers see.
  const Clock& c = clock;
  EXPECT_EQ(c.Now(), (DateTime{2024, 1, 31, 23, 59, 0}));
  clock.AdvanceSeconds(60);
  EXPECT_EQ(c.Now(), (DateTime{2024, 2, 1, 0, 0, 0}));
  // From 2024-02-01, 29 days reach March 1 only because 2024 is a leap year.
  clock.AdvanceDays(29);
  EXPECT_EQ(c.Now(), (DateTime{2024, 3, 1, 0, 0, 0}));
  clock.Set({2030, 6, 1, 8});
  EXPECT_EQ(FormatDateTime(c.Now()), "2030-06-01 08:00:00");
}

TEST(ClockTest, SystemClockGivesAValidTime) {
  SystemClock clock;
  DateTime now = clock.Now();
  EXPECT_TRUE(IsValid(now)) << FormatDateTime(now);
  // A floor on the year to catch a clock that reads zero or epoch time.
  EXPECT_GE(now.year, 2024);
}

}  // namespace
}  // namespace sb::text
