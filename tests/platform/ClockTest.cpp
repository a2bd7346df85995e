/*
 * Tests for the testing Environment's virtual clock and for the platform Thread. Uptime starts at
 * 1000 s and moves only through fastForwardBy, runUntilIdle reaching timers, or a wait on the main
 * thread. The wall clock can also be stepped on its own. Semaphore waits take absolute uptime
 * deadlines and return false on timeout. Threads keep their name, quality and priority, and can be
 * held before their body runs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/testing/Environment.h"

namespace platform {
namespace {

TEST(VirtualClockTest, StartsAtThousandSecondsAndMovesOnlyWhenTold) {
  testing::Environment env;
  EXPECT_DOUBLE_EQ(uptime(), 1000.0);
  double wall = wallNow();
  env.runUntilIdle();
  EXPECT_DOUBLE_EQ(uptime(), 1000.0);
  env.fastForwardBy(2.5);
  EXPECT_DOUBLE_EQ(uptime(), 1002.5);
  // The wall clock follows fastForwardBy by the same 2.5 s.
  EXPECT_DOUBLE_EQ(wallNow(), wall + 2.5);
}

TEST(VirtualClockTest, WallClockStepsOnItsOwn) {
  testing::Environment env;
  double wall = wallNow();
  // Stepping the wall clock backwards is allowed and leaves uptime at 1000.0.
  env.advanceWallClock(-3600);
  EXPECT_DOUBLE_EQ(wallNow(), wall - 3600);
  EXPECT_DOUBLE_EQ(uptime(), 1000.0);
  env.advanceWallClock(7200);
  EXPECT_DOUBLE_EQ(wallNow(), wall + 3600);
}

TEST(VirtualClockTest, MachTimeUsesANonTrivialTimebase) {
  testing::Environment env;
  MachTimebase tb = machTimebase();
  // Unequal numer and denom mean code that ignores the timebase would get wrong seconds.
  EXPECT_NE(tb.numer, tb.denom);
  // Ticks times numer over denom give nanoseconds, and dividing by 1e9 gives seconds, which match
  // uptime within a microsecond.
  double nanos = static_cast<double>(machAbsoluteTime()) * tb.numer / tb.denom;
  EXPECT_NEAR(nanos / 1e9, uptime(), 1e-6);
}

TEST(VirtualClockTest, BlockedWaitOnAWorkerWakesExactlyAtItsDeadline) {
  testing::Environment env;
  std::atomic<double> wokeAt{0};
  std::atomic<bool> timedOut{false};
  auto thread = Thread::make([&] {
    Semaphore never;
    // The deadline is 1000 + 5 = 1005.
    timedOut = !never.wait(uptime() + 5.0);
    wokeAt = uptime();
  });
  thread->start();
  env.fastForwardBy(4.999);
  EXPECT_EQ(wokeAt.load(), 0);
  env.fastForwardBy(10);
  EXPECT_TRUE(timedOut);
  // Forwarding to 1014.999 still wakes the worker at exactly its 1005.0 deadline.
  EXPECT_DOUBLE_EQ(wokeAt.load(), 1005.0);
  EXPECT_TRUE(thread->isFinished());
}

TEST(VirtualClockTest, SignalledWorkerWakesWithoutTimeMoving) {
  testing::Environment env;
  Semaphore sem;
  std::atomic<bool> got{false};
  auto thread = Thread::make([&] { got = sem.wait(uptime() + 30); });
  thread->start();
  env.runUntilIdle();
  sem.signal();
  env.runUntilIdle();
  EXPECT_TRUE(got);
  // A signal alone wakes the worker, and the virtual clock stays at 1000.0.
  EXPECT_DOUBLE_EQ(uptime(), 1000.0);
}

TEST(VirtualClockTest, MainThreadWaitDrivesTimeItself) {
  testing::Environment env;
  std::vector<double> fired;
  auto loop = RunLoop::current();
  auto queue = Queue::makeSerial("test.worker");
  queue->asyncAfter(1.0, [&] { fired.push_back(uptime()); });
  Semaphore sem;
  // With no signaller, the main thread's wait moves the clock to its deadline of 1002 itself. On
  // the way it runs the queue's 1.0 s block at 1001.
  EXPECT_FALSE(sem.wait(uptime() + 2.0));
  EXPECT_DOUBLE_EQ(uptime(), 1002.0);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_DOUBLE_EQ(fired[0], 1001.0);
}

TEST(VirtualClockTest, MainThreadWaitEndsWhenAWorkerSignals) {
  testing::Environment env;
  Semaphore sem;
  auto queue = Queue::makeSerial("test.signaller");
  queue->asyncAfter(0.25, [&] { sem.signal(); });
  // The wait returns true at the signal time of 1000.25, well before the 1010 deadline.
  EXPECT_TRUE(sem.wait(uptime() + 10));
  EXPECT_DOUBLE_EQ(uptime(), 1000.25);
}

TEST(ThreadTest, KeepsItsWholeNameAndRecordsQualityAndPriority) {
  testing::Environment env;
  std::string seen;
  auto thread = Thread::make([&] { seen = Thread::current()->name(); });
  thread->setName("co.orvane.hearable.spp-bridge-io");
  thread->setQualityOfService(QualityOfService::UserInteractive);
  thread->setThreadPriority(1.0);
  EXPECT_FALSE(thread->isExecuting());
  thread->start();
  // A second start runs the body only once.
  thread->start();  // once only
  env.runUntilIdle();
  EXPECT_EQ(seen, "co.orvane.hearable.spp-bridge-io");
  EXPECT_EQ(thread->qualityOfService(), QualityOfService::UserInteractive);
  EXPECT_DOUBLE_EQ(thread->threadPriority(), 1.0);
  EXPECT_TRUE(thread->isFinished());
  EXPECT_FALSE(thread->isExecuting());
}

TEST(ThreadTest, MainThreadIsTheTestThread) {
  EXPECT_TRUE(Thread::isMainThread());
  // The test's own thread counts as main, yet Thread::current() returns null there.
  EXPECT_EQ(Thread::current(), nullptr);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(ThreadTest, HeldThreadWaitsBeforeItsBodyUntilReleased) {
  testing::Environment env;
  std::atomic<bool> ran{false};
  // While hold exists, started threads report executing but wait before their body, even across 5
  // virtual seconds.
  testing::HoldNewThreads hold;
  auto thread = Thread::make([&] { ran = true; });
  thread->start();
  env.fastForwardBy(5);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(thread->isExecuting());
  hold.release();
  env.runUntilIdle();
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace platform
