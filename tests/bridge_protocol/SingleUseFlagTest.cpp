#include "bridge_protocol/SingleUseFlag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace earlink::bridge {
namespace {

TEST(SingleUseFlagTest, FirstClaimWinsAndEveryLaterClaimLoses) {
  SingleUseFlag flag;
  EXPECT_TRUE(flag.claim());
  EXPECT_FALSE(flag.claim());
  EXPECT_FALSE(flag.claim());
}

TEST(SingleUseFlagTest, ManyThreadsRacingOnOneFlagHaveExactlyOneWinner) {
  constexpr int kThreads = 16;
  constexpr int kRounds = 50;
  for (int round = 0; round < kRounds; ++round) {
    SingleUseFlag flag;
    std::atomic<int> waiting{kThreads};
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&] {
        // Line everybody up so the claims really overlap.
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
        if (flag.claim()) winners.fetch_add(1);
      });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(winners.load(), 1) << "round " << round;
    EXPECT_FALSE(flag.claim());
  }
}

}  // namespace
}  // namespace earlink::bridge
