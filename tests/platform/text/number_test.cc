/*
 * Checks locale-independent number text. Val takes the leading number of a string. GeneralNumber
 * and NumberText print at most fifteen significant digits, switching to E notation at the edges.
 * Format and Fixed round half away from zero, and a process locale with a decimal comma leaves
 * every one of them unchanged.
 */
#include "platform/text/number.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace sb::text {
namespace {

// Val skips leading whitespace and stops at the first byte that cannot continue a number. "1e+"
// gives 1 because an exponent needs digits, "1,000" stops at the comma, and values out of range
// such as "1e999" give 0 rather than infinity.
TEST(ValTest, TakesTheNumberAtTheStart) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"12abc", 12},  {"abc", 0},       {" 3.5", 3.5},   {"-2", -2},     {"", 0},
      {"1e3", 1000},  {".", 0},         {"+7", 7},       {".5", 0.5},    {"5.", 5},
      {"1e", 1},      {"1e+", 1},       {"2E-2x", 0.02}, {"-", 0},       {"\t\n 8", 8},
      {"1,000", 1},   {"0012", 12},     {"-.25", -0.25}, {"1e999", 0},   {"1e-999", 0},
      {"12 34", 12},  {"１２", 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(Val(c.text), c.value) << '"' << c.text << '"';
}

// The E form starts at an exponent of 15, so a 15-digit integer prints plainly but 1e15 prints
// "1E+15". Small values switch below 0.0001, with at least two exponent digits. Negative zero,
// infinity and NaN all print "0".
TEST(GeneralNumberTest, FifteenSignificantDigits) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.1 + 0.2, "0.3"},
      {100, "100"},
      {-0.0, "0"},
      {0, "0"},
      {-2.5, "-2.5"},
      {123456789012345678.0, "1.23456789012346E+17"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E+15"},
      {0.00001, "1E-05"},
      {0.0001, "0.0001"},
      {1.5e20, "1.5E+20"},
      {1.0 / 3, "0.333333333333333"},
      {std::numeric_limits<double>::infinity(), "0"},
      {std::nan(""), "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GeneralNumber(c.value), c.text) << c.value;
    EXPECT_EQ(NumberText(c.value), c.text) << c.value;
  }
}

TEST(FixedTest, RoundsHalfAwayFromZeroOnTheDecimalValue) {
  struct Case {
    double value;
    const char* format;
    const char* text;
  } cases[] = {
      {1.005, "0.00", "1.01"},    {0.125, "0.00", "0.13"},   {-1.005, "0.00", "-1.01"},
      {2.675, "0.00", "2.68"},    {-0.004, "0.00", "0.00"},  {0, "0.00", "0.00"},
      {-0.0, "0.00", "0.00"},     {9.995, "0.00", "10.00"},  {-9.995, "0.00", "-10.00"},
      {0.5, "0", "1"},            {-0.5, "0", "-1"},         {0.4999, "0", "0"},
      {1234567.891, "0.00", "1234567.89"},                   {1e20, "0.00", "100000000000000000000.00"},
      {0.001, "0.000", "0.001"},  {12.3, "0.0000", "12.3000"}, {0.1 + 0.2, "0.00", "0.30"},
      {std::numeric_limits<double>::infinity(), "0.00", "0.00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Format(c.value, c.format), c.text) << c.value << " as " << c.format;
  EXPECT_EQ(Fixed(1.005, 2), "1.01");
  // A negative digit count rounds to a whole number.
  EXPECT_EQ(Fixed(3.7, -1), "4");
}

// A process locale with a decimal comma must not change how numbers are
// read or written.
TEST(NumberLocaleTest, IgnoresTheProcessLocale) {
  // Installed locale names vary, so several are tried. Results are captured while the locale is
  // set, and "C" is restored before any expectation, so a failure cannot leave the locale changed
  // for later tests.
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"};
  const char* set = nullptr;
  for (const char* n : names)
    if ((set = std::setlocale(LC_ALL, n)) != nullptr) break;
  if (set == nullptr) GTEST_SKIP() << "no locale with a decimal comma installed";
  double v = Val("3.5");
  std::string g = GeneralNumber(2.25), f = Fixed(1.005, 2);
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(v, 3.5);
  EXPECT_EQ(g, "2.25");
  EXPECT_EQ(f, "1.01");
}

}  // namespace
}  // namespace sb::text
