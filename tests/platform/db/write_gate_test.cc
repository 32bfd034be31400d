#include "platform/db/write_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/test_util.h"

namespace sb::db {
namespace {

using std::chrono::milliseconds;

// Writers take their turns in the order they came, however the threads are
// woken; one whose wait runs out leaves the queue without holding up the
// writers behind it.
TEST(WriteGateTest, TurnsGoInArrivalOrderAndATimedOutWriterStepsAside) {
  WriteGate gate;
  ASSERT_TRUE(gate.Enter(milliseconds(0)));
  std::mutex mu;
  std::vector<int> order;
  std::atomic<size_t> gave_up{0};
  std::vector<std::thread> writers;
  sb::testing::AtScopeEnd join([&] {
    for (auto& t : writers) t.join();
  });
  const milliseconds patient = sb::testing::kGenerousWait;
  for (int i = 0; i < 6; ++i) {
    // Writer 2 gives up soon; the others wait as long as it takes.
    const milliseconds limit = i == 2 ? milliseconds(50) : patient;
    writers.emplace_back([&, i, limit] {
      if (!gate.Enter(limit)) {
        std::lock_guard<std::mutex> lock(mu);
        order.push_back(-i);
        ++gave_up;
        return;
      }
      {
        std::lock_guard<std::mutex> lock(mu);
        order.push_back(i);
      }
      gate.Leave();
    });
    const size_t came = static_cast<size_t>(i) + 1;
    ASSERT_TRUE(sb::testing::WaitUntil([&] { return gate.Waiting() + gave_up == came; }));
  }
  ASSERT_TRUE(sb::testing::WaitUntil([&] { return gave_up == 1; }));
  gate.Leave();
  for (auto& t : writers) t.join();
  writers.clear();
  EXPECT_EQ(order, (std::vector<int>{-2, 0, 1, 3, 4, 5}));
  EXPECT_EQ(gate.Waiting(), 0u);
  EXPECT_TRUE(gate.Enter(milliseconds(0)));
}

// Every connection of one owner to one file meets the same gate, however
// the file is named; another owner's table shares nothing with it.
TEST(WriteGateTest, OneGatePerDatabaseFileAndOwner) {
  sb::testing::TempFolder dir;
  const std::string file = (dir.path() / "a.db").string();
  WriteGates gates, others;
  auto gate = gates.For(file);
  EXPECT_EQ(gates.For((dir.path() / "." / "a.db").string()), gate);
  EXPECT_NE(gates.For((dir.path() / "b.db").string()), gate);
  EXPECT_NE(others.For(file), gate);
}

}  // namespace
}  // namespace sb::db
