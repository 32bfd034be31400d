/*
 * Unit tests of the paging helpers with no database: the page count and its reset flag from a
 * single-precision quotient, number texts and number parsing, and the subtotal row built from a
 * page's values.
 */
#include "sheets/paging.h"

#include <gtest/gtest.h>

namespace sb::sheets {
namespace {

// may_reset is true only when the quotient's text shows no decimal point; otherwise a page is
// added, as 101 / 50 = 2.02 gives 3 pages.
TEST(PagingTest, PageCountFromTheSinglePrecisionQuotient) {
  struct Case {
    int64_t total;
    double size;
    float pages;
    bool may_reset;
  } cases[] = {
      {0, 50, 1, true},       // q = 0, raised to 1
      {30, 50, 1, true},      // q = 0.6
      {50, 50, 1, true},      // q = 1
      {100, 50, 2, true},     // q = 2, no point
      {101, 50, 3, false},    // q = 2.02
      {1000000, 50, 20000, true},
      {1000001, 50, 20001, false},
      // q = 1234567.4 shows as "1234567" in seven digits: no point, no
      // extra page.
      {61728370, 50, 1234567, true},
  };
  for (const Case& c : cases) {
    PageCountResult r = CountPages(c.total, c.size);
    EXPECT_EQ(r.page_count, c.pages) << c.total;
    EXPECT_EQ(r.may_reset, c.may_reset) << c.total;
  }
}

TEST(PagingTest, TextsOfNumbers) {
  EXPECT_EQ(SingleText(2.02f), "2.02");
  EXPECT_EQ(SingleText(3.0f), "3");
  // Values past seven digits are written in exponent form.
  EXPECT_EQ(SingleText(12345678.0f), "1.234568E+07");
  EXPECT_EQ(PageCountText(std::nullopt), "");
  // NumberText trims spaces and reads "" as 0; a trailing letter, plain letters or a lone "." give
  // no value.
  EXPECT_EQ(NumberText(" 3 "), 3.0);
  EXPECT_EQ(NumberText(""), 0.0);
  EXPECT_EQ(NumberText("-1.5"), -1.5);
  EXPECT_FALSE(NumberText("3abc"));
  EXPECT_FALSE(NumberText("abc"));
  EXPECT_FALSE(NumberText("."));
}

TEST(PagingTest, SubtotalSumsThePageAndIsEmptyWithoutValues) {
  Summary s{1, "小计:", "总计:", {{2, "sum(a)"}, {3, "sum(b)"}}};
  // Field 2 sums 2 + 3 = 5; field 3 sums 1.5 and skips the null.
  std::vector<std::vector<db::Value>> rows = {{1, nullptr, 2, 1.5}, {2, nullptr, 3, nullptr}};
  std::vector<db::Value> r = SubtotalRow(s, 4, rows);
  EXPECT_TRUE(r[0].IsNull());
  EXPECT_EQ(r[1], db::Value("小计:"));
  EXPECT_EQ(r[2], db::Value(5));
  EXPECT_EQ(r[3], db::Value(1.5));
  // With no rows, every sum is null rather than 0.
  EXPECT_TRUE(SubtotalRow(s, 4, {})[2].IsNull());
}

}  // namespace
}  // namespace sb::sheets
