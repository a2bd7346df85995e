#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/testing/Environment.h"

namespace platform {
namespace {

TEST(DispatchTest, SerialQueueRunsInOrderOnOneNamedThreadMadeOnFirstUse) {
  testing::Environment env;
  auto queue = Queue::makeSerial("com.tarnwell.mac-bridge.paste-target-snapshot", QualityOfService::UserInitiated);
  std::vector<int> order;
  std::vector<std::string> names;
  std::atomic<bool> onQueue{true};
  for (int i = 0; i < 20; ++i) {
    queue->async([&, i] {
      if (!queue->isCurrent()) onQueue = false;
      order.push_back(i);
      names.push_back(Thread::current()->name());
    });
  }
  env.runUntilIdle();
  ASSERT_EQ(order.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(names.front(), "com.tarnwell.mac-bridge.paste-target-snapshot");
  EXPECT_TRUE(onQueue);
  EXPECT_FALSE(queue->isCurrent());
}

TEST(DispatchTest, CancelledWorkItemDoesNotRun) {
  testing::Environment env;
  int ran = 0;
  auto keep = WorkItem::make([&] { ++ran; });
  auto drop = WorkItem::make([&] { ran += 10; });
  Queue::main()->asyncAfter(1.0, keep);
  Queue::main()->asyncAfter(1.0, drop);
  drop->cancel();
  env.fastForwardBy(0.5);
  EXPECT_EQ(ran, 0);
  env.fastForwardBy(0.5);
  EXPECT_EQ(ran, 1);
}

TEST(DispatchTest, NegativeDelayRunsAtOnce) {
  testing::Environment env;
  bool ran = false;
  Queue::main()->asyncAfter(-1, [&] { ran = true; });
  env.runUntilIdle();
  EXPECT_TRUE(ran);
}

TEST(DispatchTest, ResultsHandedBackToTheMainQueueRunOnTheMainThread) {
  testing::Environment env;
  auto queue = Queue::makeSerial("test.collect", QualityOfService::UserInitiated);
  bool onMain = false;
  int result = 0;
  queue->async([&] {
    int computed = 42;
    Queue::main()->async([&, computed] {
      onMain = Thread::isMainThread() && Queue::main()->isCurrent();
      result = computed;
    });
  });
  env.runUntilIdle();
  EXPECT_TRUE(onMain);
  EXPECT_EQ(result, 42);
}

TEST(DispatchTest, SyncWaitsForTheBlock) {
  testing::Environment env;
  auto queue = Queue::makeSerial("test.sync");
  int value = 0;
  queue->sync([&] { value = 7; });
  EXPECT_EQ(value, 7);
}

// The waiter's semaphore dies as sync returns; a signal still finishing
// inside it then writes into the next call's stack frame.
TEST(DispatchTest, RepeatedSyncsOutliveTheirSignals) {
  testing::Environment env;
  auto queue = Queue::makeSerial("test.sync-repeat");
  int value = 0;
  for (int i = 0; i < 2000; ++i) queue->sync([&] { ++value; });
  EXPECT_EQ(value, 2000);
}

TEST(DispatchTest, GlobalQueueRunsEverything) {
  testing::Environment env;
  std::atomic<int> count{0};
  for (int i = 0; i < 100; ++i) Queue::global()->async([&] { ++count; });
  env.runUntilIdle();
  EXPECT_EQ(count.load(), 100);
}

TEST(DispatchTest, RepeatingTimerSourceFiresUntilCancelled) {
  testing::Environment env;
  auto queue = Queue::makeSerial("test.timer-source");
  auto source = TimerSource::make(queue);
  std::atomic<int> fires{0};
  source->schedule(1.0, 0.5);
  source->setEventHandler([&] { ++fires; });
  source->resume();
  env.fastForwardBy(2.0);  // 1.0, 1.5, 2.0
  EXPECT_EQ(fires.load(), 3);
  source->cancel();
  env.fastForwardBy(2.0);
  EXPECT_EQ(fires.load(), 3);
}

TEST(DispatchTest, SemaphoreCountsSignals) {
  testing::Environment env;
  Semaphore sem(0);
  sem.signal();
  sem.signal();
  EXPECT_TRUE(sem.wait(uptime()));
  EXPECT_TRUE(sem.wait(uptime()));
  EXPECT_FALSE(sem.wait(uptime() + 0.5));
  EXPECT_DOUBLE_EQ(uptime(), 1000.5);
}

// A waiter may destroy its semaphore as soon as wait() returns, while the
// signal that released it is still on its way out: Queue::sync waits on one
// on its stack. The semaphore is on the heap here so that a late touch is a
// use after free, which the sanitizers see; the thread sanitizer sees the
// unordered touch even when the two threads never overlap.
class SemaphoreLifetimeTest : public ::testing::TestWithParam<bool> {};

TEST_P(SemaphoreLifetimeTest, TheWaiterMayDestroyItAsSoonAsItsWaitReturns) {
  std::optional<testing::Environment> env;
  if (GetParam()) env.emplace();
  auto queue = Queue::makeSerial("test.semaphore-signaller");
  for (int i = 0; i < 2000; ++i) {
    auto semaphore = std::make_unique<Semaphore>();
    queue->async([s = semaphore.get()] { s->signal(); });
    ASSERT_TRUE(semaphore->wait(uptime() + 30)) << i;
    semaphore.reset();
  }
  queue->sync([] {});
}

INSTANTIATE_TEST_SUITE_P(Clocks, SemaphoreLifetimeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "VirtualClock" : "RealClock");
                         });

}  // namespace
}  // namespace platform
