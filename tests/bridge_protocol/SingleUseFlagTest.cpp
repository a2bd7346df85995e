#include "bridge_protocol/SingleUseFlag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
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
  // The threads start together and claim the same flags in the same order, so
  // every flag sees overlapping claims: one start-up serves many races, and
  // no more threads spin than a small machine runs at once.
  constexpr int kThreads = 4;
  constexpr int kFlags = 2000;
  auto flags = std::make_unique<SingleUseFlag[]>(kFlags);
  auto winners = std::make_unique<std::atomic<int>[]>(kFlags);
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      for (int f = 0; f < kFlags; ++f) {
        if (flags[f].claim()) winners[f].fetch_add(1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int f = 0; f < kFlags; ++f) {
    ASSERT_EQ(winners[f].load(), 1) << "flag " << f;
    EXPECT_FALSE(flags[f].claim());
  }
}

}  // namespace
}  // namespace earlink::bridge
