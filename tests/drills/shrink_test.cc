// The shrinker of failing step lists, on planted failures (predicates on the
// list itself, no database): it must find the few steps that make the
// failure, keep their order, and respect its run budget.
#include "tests/drills/shrink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace sb::testing {
namespace {

using Steps = std::vector<int>;

Steps Range(int n) {
  Steps s(n);
  std::iota(s.begin(), s.end(), 0);
  return s;
}

bool Has(const Steps& s, int v) { return std::find(s.begin(), s.end(), v) != s.end(); }

TEST(Shrink, FindsTheStepsThatMakeThePlantedFailure) {
  struct Case {
    const char* what;
    std::function<bool(const Steps&)> fails;
    Steps expected;
  } cases[] = {
      {"one step", [](const Steps& s) { return Has(s, 613); }, {613}},
      {"two steps far apart", [](const Steps& s) { return Has(s, 3) && Has(s, 997); }, {3, 997}},
      {"a step only after another",
       [](const Steps& s) {
         auto a = std::find(s.begin(), s.end(), 40), b = std::find(s.begin(), s.end(), 41);
         return a != s.end() && b != s.end() && a < b;
       },
       {40, 41}},
      {"any four multiples of 100",
       [](const Steps& s) {
         return std::count_if(s.begin(), s.end(), [](int v) { return v % 100 == 0; }) >= 4;
       },
       {}},  // checked by size below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Shrunk<int> r = ShrinkFailing<int>(Range(1000), c.fails, 100000);
    EXPECT_TRUE(r.minimal);
    EXPECT_TRUE(c.fails(r.steps));
    EXPECT_TRUE(std::is_sorted(r.steps.begin(), r.steps.end()));  // order kept
    if (!c.expected.empty()) EXPECT_EQ(r.steps, c.expected);
    else EXPECT_EQ(r.steps.size(), 4u);
    // Every step left is needed.
    for (size_t i = 0; i < r.steps.size(); ++i) {
      Steps without = r.steps;
      without.erase(without.begin() + static_cast<long>(i));
      EXPECT_FALSE(c.fails(without)) << "step " << r.steps[i] << " is not needed";
    }
  }
}

TEST(Shrink, StopsAtItsBudgetWithAListThatStillFails) {
  auto fails = [](const Steps& s) { return Has(s, 5) && Has(s, 500) && Has(s, 900); };
  const Shrunk<int> r = ShrinkFailing<int>(Range(1000), fails, 6);
  EXPECT_FALSE(r.minimal);
  EXPECT_LE(r.runs, 6);
  EXPECT_TRUE(fails(r.steps));
}

}  // namespace
}  // namespace sb::testing
