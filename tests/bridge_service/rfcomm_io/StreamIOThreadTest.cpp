/*
 * Tests that StreamIOThread creates a named thread with user-interactive quality and priority 1.0,
 * that it is idle until start, and that work passed through perform, performSync and the timer
 * calls runs only on that thread while it runs. Each test first builds a testing Environment. Its
 * virtual clock moves only on runUntilIdle or fastForwardBy, so timer times can be checked
 * exactly. Work handed over before start or after the thread ends is dropped rather than queued.
 */
#include "bridge_service/rfcomm_io/StreamIOThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/testing/Environment.h"

namespace earlink::bridge {
namespace {

using platform::testing::Environment;

constexpr char kName[] = "co.orvane.hearable.spp-bridge-io";

TEST(StreamIOThreadTest, MadeWithItsNameQualityAndPriorityButNotStarted) {
  Environment env;
  StreamIOThread io(kName);
  EXPECT_EQ(io.thread()->name(), kName);
  EXPECT_EQ(io.thread()->qualityOfService(), platform::QualityOfService::UserInteractive);
  EXPECT_EQ(io.thread()->threadPriority(), 1.0);
  EXPECT_FALSE(io.isRunning());
  EXPECT_EQ(io.runLoop(), nullptr);
}

TEST(StreamIOThreadTest, PerformBeforeStartIsDroppedAndAfterStartRunsOnTheThread) {
  Environment env;
  StreamIOThread io(kName);
  std::atomic<int> early{0};
  // With no run loop yet, none of these three calls queues its block. The check on early after
  // start shows they were not kept for later, and scheduleOnce gives no timer.
  io.perform([&] { early++; });
  io.performSync([&] { early++; });
  EXPECT_EQ(io.scheduleOnce(0, [&] { early++; }), nullptr);

  io.start();
  ASSERT_TRUE(io.isRunning());
  ASSERT_NE(io.runLoop(), nullptr);
  std::atomic<bool> onThread{false};
  // Both checks run on the I/O thread: StreamIOThread's own isCurrent and the platform's thread
  // identity.
  io.perform([&] { onThread = io.isCurrent() && platform::Thread::current() == io.thread(); });
  env.runUntilIdle();
  EXPECT_TRUE(onThread);
  EXPECT_EQ(early.load(), 0);
}

TEST(StreamIOThreadTest, PerformSyncWaitsForTheBlockAndRunsInlineOnTheThreadItself) {
  Environment env;
  StreamIOThread io(kName);
  io.start();
  std::vector<int> order;  // written on the I/O thread only, read after the wait
  io.performSync([&] {
    order.push_back(1);
    // A nested performSync from the I/O thread must run inline. Queueing it and waiting would
    // block a thread that is busy in the outer block, and the order 1, 2, 3 shows it ran in place.
    io.performSync([&] { order.push_back(2); });
    order.push_back(3);
  });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(io.isCurrent());
}

TEST(StreamIOThreadTest, StopEndsAnIdleThreadAndLaterWorkIsDropped) {
  Environment env;
  StreamIOThread io(kName);
  io.start();
  auto loop = io.runLoop();
  io.stop();
  env.runUntilIdle();
  EXPECT_FALSE(io.isRunning());
  // The run loop pointer outlives the thread, so code that compares loops still sees the same one.
  EXPECT_EQ(io.runLoop(), loop);  // kept after the end

  std::atomic<int> ran{0};
  io.perform([&] { ran++; });
  io.performSync([&] { ran++; });
  auto timer = io.scheduleOnce(0.1, [&] { ran++; });
  // After the end a timer object still comes back, unlike before start, but fastForwardBy(1)
  // passes 0.1 without it firing.
  EXPECT_NE(timer, nullptr);
  env.fastForwardBy(1);
  EXPECT_EQ(ran.load(), 0);
}

TEST(StreamIOThreadTest, StartIsOnceOnlyAndNeverRestartsAStoppedThread) {
  Environment env;
  StreamIOThread io(kName);
  io.start();
  // A second start while running changes nothing.
  io.start();
  EXPECT_TRUE(io.isRunning());
  io.stop();
  env.runUntilIdle();
  // A second start of an ended thread must return instead of waiting for a
  // run loop that never comes back.
  io.start();
  EXPECT_FALSE(io.isRunning());
}

TEST(StreamIOThreadTest, PerformSyncReturnsWhenTheThreadEndsBeforeRunningTheBlock) {
  Environment env;
  StreamIOThread io(kName);
  io.start();
  platform::Semaphore release;
  // The I/O thread asks to end, then stays busy while another thread hands
  // it a synchronous block that it will never run.
  io.perform([&] {
    // The thread cancels itself and stops its run loop, then blocks on release. It stays alive but
    // will process no more work, so performSync must notice the end rather than wait on a block
    // that will never run.
    io.thread()->cancel();
    platform::RunLoop::current()->stop();
    release.wait();
  });
  env.runUntilIdle();

  std::atomic<bool> blockRan{false};
  std::atomic<bool> callerReturned{false};
  auto caller = platform::Queue::makeSerial("test.sync-caller");
  caller->async([&] {
    io.performSync([&] { blockRan = true; });
    callerReturned = true;
  });
  env.runUntilIdle();
  // The caller is still blocked while the I/O thread sits in release.wait.
  EXPECT_FALSE(callerReturned);

  release.signal();
  env.runUntilIdle();
  EXPECT_TRUE(callerReturned);
  EXPECT_FALSE(blockRan);
  EXPECT_FALSE(io.isRunning());
}

TEST(StreamIOThreadTest, NegativeDelayFiresAtTheNextTurnAndPeriodicTimersRepeatUntilInvalidated) {
  Environment env;
  StreamIOThread io(kName);
  io.start();
  const double start = platform::uptime();
  std::atomic<double> onceAt{0};
  // A delay of -1 fires at the current uptime with no time passing, so onceAt equals start.
  io.scheduleOnce(-1, [&] { onceAt = platform::uptime(); });
  env.runUntilIdle();
  EXPECT_EQ(onceAt.load(), start);

  std::atomic<int> ticks{0};
  auto periodic = io.schedulePeriodic(0.01, [&] { ticks++; });
  env.fastForwardBy(0.1);
  // A 0.01 s period over 0.1 s gives ticks at start+0.01 through start+0.10, which is 10.
  EXPECT_EQ(ticks.load(), 10);
  StreamIOThread::invalidateTimer(periodic);
  // Passing null is accepted and does nothing.
  StreamIOThread::invalidateTimer(nullptr);
  env.fastForwardBy(0.1);
  EXPECT_EQ(ticks.load(), 10);
}

TEST(StreamIOThreadTest, OneShotTimerFiresOnceAtItsDelay) {
  Environment env;
  StreamIOThread io(kName);
  io.start();
  const double start = platform::uptime();
  std::atomic<int> fired{0};
  std::atomic<double> firedAt{0};
  io.scheduleOnce(5, [&] {
    fired++;
    firedAt = platform::uptime();
  });
  env.fastForwardBy(4.9);
  EXPECT_EQ(fired.load(), 0);
  // The clock overshoots to start+14.9, yet firedAt is exactly start+5, 1005.0 from 1000.0.
  env.fastForwardBy(10);
  EXPECT_EQ(fired.load(), 1);
  EXPECT_DOUBLE_EQ(firedAt.load(), start + 5);
}

}  // namespace
}  // namespace earlink::bridge
