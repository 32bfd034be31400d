// The progress the browser reads changes at most ten times a second however
// often the work reports, and never rests on a stale report.
#include <gtest/gtest.h>

#include "host/progress.h"

namespace sb::host {
namespace {

using namespace std::chrono_literals;

class ProgressTest : public ::testing::Test {
 protected:
  ThrottledProgress::Time now_{};
  ThrottledProgress progress_{100ms, [this] { return now_; }};
};

// A row reported every millisecond for two seconds and read by a browser
// polling every millisecond: at most one change per 100 ms reaches it, each
// the latest report at that moment; the last report shows once its
// interval has passed even though nothing more is reported.
TEST_F(ProgressTest, ChangesReachTheBrowserAtMostTenTimesASecond) {
  const int rows = 2000;
  nlohmann::json seen = nullptr;
  std::vector<ThrottledProgress::Time> changes;
  for (int row = 1; row <= rows; ++row) {
    now_ += 1ms;
    progress_.Report("正在写入…", static_cast<double>(row) / (2 * rows));
    nlohmann::json j = progress_.Json();
    if (j != seen) {
      changes.push_back(now_);
      EXPECT_EQ(j["fraction"], static_cast<double>(row) / (2 * rows));  // the latest, not an old one
      seen = j;
    }
  }
  ASSERT_GE(changes.size(), 19u);
  EXPECT_LE(changes.size(), 21u);
  for (size_t i = 1; i < changes.size(); ++i) EXPECT_GE(changes[i] - changes[i - 1], 100ms);

  ASSERT_LT(now_ - changes.back(), 100ms);
  progress_.Report("正在写入…", 1.0);  // held back: the last change was too recent
  EXPECT_NE(progress_.Json()["fraction"], 1.0);
  now_ = changes.back() + 100ms;
  EXPECT_EQ(progress_.Json(), (nlohmann::json{{"text", "正在写入…"}, {"fraction", 1.0}}));
}

// A new step of the work (a text of its own, an unknown fraction) and the
// end: the end shows at once, a report after it within the interval waits.
TEST_F(ProgressTest, StepsAndTheEnd) {
  EXPECT_EQ(progress_.Json(), nullptr);
  progress_.Report("正在读取文件…", -1);
  EXPECT_EQ(progress_.Json(), (nlohmann::json{{"text", "正在读取文件…"}}));
  now_ += 10ms;
  progress_.Report("正在检查…", 0.5);
  EXPECT_EQ(progress_.Json(), (nlohmann::json{{"text", "正在读取文件…"}}));
  now_ += 90ms;
  EXPECT_EQ(progress_.Json(), (nlohmann::json{{"text", "正在检查…"}, {"fraction", 0.5}}));
  progress_.End();
  EXPECT_EQ(progress_.Json(), nullptr);
  progress_.Report("正在导入…", 0);
  EXPECT_EQ(progress_.Json(), nullptr);
  now_ += 100ms;
  EXPECT_EQ(progress_.Json(), (nlohmann::json{{"text", "正在导入…"}, {"fraction", 0}}));
}

}  // namespace
}  // namespace sb::host
