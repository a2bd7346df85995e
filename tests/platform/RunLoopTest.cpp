/*
 * Exercises `RunLoop`, `Timer`, `RunLoopSource` and serial queues under the virtual clock of
 * `testing::Environment`, where uptime starts at 1000. `LoopThread` gives a test a second thread
 * with its own loop, kept running by a port. `Trace` stamps events with uptime from any thread.
 * The tests check that timers, queue blocks and run-loop work across main, worker loops and queues
 * fire in due-time order, then posting order. They also cover repeating timers, invalidation,
 * nested event-tracking runs and stopping or ending loops.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/testing/Environment.h"

namespace platform {
namespace {

// A platform thread serving its own run loop, kept alive by a port.
class LoopThread {
 public:
  // The thread body sets `loop_` and the port, then signals `ready_`. Waiting on `ready_` here
  // means `loop()` is valid as soon as the constructor returns.
  explicit LoopThread(std::string name) {
    thread_ = Thread::make([this] {
      auto loop = RunLoop::current();
      port_ = RunLoopSource::makePort();
      loop->addSource(port_, RunLoopMode::Default);
      loop_ = loop;
      ready_.signal();
      // `runUntil` may return early, for instance after a stop. The loop is re-entered until the
      // thread is cancelled.
      while (!Thread::current()->isCancelled()) {
        loop->runUntil(kDistantFuture, RunLoopMode::Default);
      }
      port_->invalidate();
      done_.signal();
    });
    thread_->setName(std::move(name));
    thread_->start();
    ready_.wait();
  }
  ~LoopThread() { stop(); }

  // Ends the loop and waits for the thread's body, which uses this object's
  // members to its last line.
  void stop() {
    // The destructor calls `stop` again after an explicit stop, and `done_` is signalled only
    // once, so a second wait would block.
    if (stopped_) return;
    stopped_ = true;
    // Cancelling first makes the thread body leave its `while` once the stop below makes
    // `runUntil` return.
    thread_->cancel();
    // The block holds no reference to the loop: a loop that has already
    // ended keeps it queued, and would keep itself alive through it.
    loop_->perform([] { RunLoop::current()->stop(); });
    done_.wait();
  }

  std::shared_ptr<RunLoop> loop() const { return loop_; }
  std::shared_ptr<Thread> thread() const { return thread_; }

 private:
  std::shared_ptr<Thread> thread_;
  std::shared_ptr<RunLoop> loop_;
  std::shared_ptr<RunLoopSource> port_;
  Semaphore ready_;
  Semaphore done_;
  bool stopped_ = false;
};

// Events come from several threads, so every access goes through the mutex. Each entry keeps its
// uptime when it was added.
struct Trace {
  std::mutex mutex;
  std::vector<std::pair<std::string, double>> events;
  void add(std::string what) {
    std::lock_guard lock(mutex);
    events.emplace_back(std::move(what), uptime());
  }
  std::vector<std::string> names() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (auto& e : events) out.push_back(e.first);
    return out;
  }
};

// Due times are spread over the main run loop, a worker loop, a serial queue and the main queue,
// yet they come out in one time order. With the clock starting at 1000, `thread@1` lands at 1001,
// `queue@4` at 1004, and the fast-forward ends at 1010.
TEST(RunLoopTest, TimersOnMainAThreadLoopAndASerialQueueFireInVirtualTimeOrder) {
  testing::Environment env;
  Trace trace;
  LoopThread worker("test.loop");
  auto queue = Queue::makeSerial("test.serial");

  RunLoop::main()->addTimer(Timer::make(uptime() + 3, 0, [&] { trace.add("main@3"); }), RunLoopMode::Common);
  worker.loop()->addTimer(Timer::make(uptime() + 1, 0, [&] { trace.add("thread@1"); }), RunLoopMode::Default);
  queue->asyncAfter(2, [&] { trace.add("queue@2"); });
  Queue::main()->asyncAfter(0.5, [&] { trace.add("mainQueue@0.5"); });
  worker.loop()->addTimer(Timer::make(uptime() + 2.5, 0, [&] { trace.add("thread@2.5"); }), RunLoopMode::Default);
  queue->asyncAfter(4, [&] { trace.add("queue@4"); });

  env.fastForwardBy(10);
  EXPECT_EQ(trace.names(), (std::vector<std::string>{"mainQueue@0.5", "thread@1", "queue@2", "thread@2.5", "main@3",
                                                      "queue@4"}));
  std::lock_guard lock(trace.mutex);
  EXPECT_DOUBLE_EQ(trace.events[1].second, 1001.0);
  EXPECT_DOUBLE_EQ(trace.events[5].second, 1004.0);
  EXPECT_DOUBLE_EQ(uptime(), 1010.0);
}

// All four items fall due at 1001. They run in the order they were posted, even across different
// loops and a queue.
TEST(RunLoopTest, WorkDueAtTheSameInstantRunsInPostingOrder) {
  testing::Environment env;
  Trace trace;
  LoopThread a("test.a");
  auto q = Queue::makeSerial("test.b");
  a.loop()->addTimer(Timer::make(uptime() + 1, 0, [&] { trace.add("first"); }), RunLoopMode::Default);
  q->asyncAfter(1, [&] { trace.add("second"); });
  RunLoop::main()->addTimer(Timer::make(uptime() + 1, 0, [&] { trace.add("third"); }), RunLoopMode::Default);
  a.loop()->addTimer(Timer::make(uptime() + 1, 0, [&] { trace.add("fourth"); }), RunLoopMode::Default);
  env.fastForwardBy(1);
  EXPECT_EQ(trace.names(), (std::vector<std::string>{"first", "second", "third", "fourth"}));
}

// Over 5 seconds the 0.5 s timer fires at 0.5, 1.0 … 5.0, which is 10 times. The 1 s main timer
// fires 5 times. After invalidation, a further 5 seconds adds nothing.
TEST(RunLoopTest, RepeatingTimerDoesNotHangAFastForward) {
  testing::Environment env;
  LoopThread worker("test.repeat");
  std::atomic<int> fires{0};
  auto timer = Timer::make(uptime() + 0.5, 0.5, [&] { ++fires; });
  worker.loop()->addTimer(timer, RunLoopMode::Common);
  int mainFires = 0;
  auto mainTimer = Timer::make(uptime() + 1, 1, [&] { ++mainFires; });
  RunLoop::main()->addTimer(mainTimer, RunLoopMode::Common);
  env.fastForwardBy(5);
  EXPECT_EQ(fires.load(), 10);
  EXPECT_EQ(mainFires, 5);
  timer->invalidate();
  mainTimer->invalidate();
  env.fastForwardBy(5);
  EXPECT_EQ(fires.load(), 10);
  EXPECT_EQ(mainFires, 5);
}

// Invalidating from the test thread before any time passes marks the timer invalid at once, and it
// never fires on the worker loop.
TEST(RunLoopTest, InvalidateFromAnotherThreadStopsATimer) {
  testing::Environment env;
  LoopThread worker("test.invalidate");
  std::atomic<int> fires{0};
  auto timer = Timer::make(uptime() + 1, 0, [&] { ++fires; });
  worker.loop()->addTimer(timer, RunLoopMode::Default);
  timer->invalidate();
  EXPECT_FALSE(timer->isValid());
  env.fastForwardBy(2);
  EXPECT_EQ(fires.load(), 0);
}

// The nested run uses event-tracking mode, so only work registered in that mode or in Common runs
// during it. The Common timer fires inside the drag. The Default timer waits until the outer
// Default run resumes.
TEST(RunLoopTest, NestedEventTrackingRunStillRunsCommonModeWork) {
  testing::Environment env;
  auto loop = RunLoop::main();
  std::vector<std::string> ran;
  loop->perform([&] { ran.push_back("common"); }, RunLoopMode::Common);
  loop->perform([&] { ran.push_back("default-only"); }, RunLoopMode::Default);
  loop->addTimer(Timer::make(uptime() + 0.1, 0, [&] { ran.push_back("common-timer"); }), RunLoopMode::Common);
  loop->addTimer(Timer::make(uptime() + 0.1, 0, [&] { ran.push_back("default-timer"); }), RunLoopMode::Default);

  // The drag's event source keeps the tracking mode from finishing at once.
  auto events = RunLoopSource::makePort();
  // Without a source in this mode the nested `runUntil` would finish at once instead of running to
  // its deadline.
  loop->addSource(events, RunLoopMode::EventTracking);
  loop->perform(
      [&] {
        // A drag loop: runs in event tracking until its deadline.
        ran.push_back("drag-start");
        loop->runUntil(uptime() + 0.5, RunLoopMode::EventTracking);
        ran.push_back("drag-end");
      },
      RunLoopMode::Default);
  env.runUntilIdle();
  // The default-only timer falls due during the drag but waits for it to end.
  EXPECT_EQ(ran, (std::vector<std::string>{"common", "default-only", "drag-start", "common-timer", "drag-end",
                                           "default-timer"}));
  // The drag ran to its deadline, 0.5 s after the start at 1000.
  EXPECT_DOUBLE_EQ(uptime(), 1000.5);
  events->invalidate();
}

// Fifty blocks are posted from the test thread. Each must run on the worker's thread, in the order
// it was posted.
TEST(RunLoopTest, PerformRunsInFifoOrderOnTheLoopThread) {
  testing::Environment env;
  LoopThread worker("test.fifo");
  std::vector<int> order;
  std::mutex mutex;
  std::atomic<bool> onThread{true};
  for (int i = 0; i < 50; ++i) {
    worker.loop()->perform([&, i] {
      if (Thread::current() != worker.thread()) onThread = false;
      std::lock_guard lock(mutex);
      order.push_back(i);
    });
  }
  env.runUntilIdle();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(onThread);
}

// The port keeps the idle loop running. The thread finishes only after it is cancelled and its
// loop is stopped, which makes `runUntil` return and the `while` check fail.
TEST(RunLoopTest, StopFromAnotherThreadEndsAnIdleLoopKeptAliveByAPort) {
  testing::Environment env;
  LoopThread worker("test.stop");
  env.runUntilIdle();
  EXPECT_TRUE(worker.thread()->isExecuting());
  worker.thread()->cancel();
  worker.loop()->stop();
  env.runUntilIdle();
  EXPECT_TRUE(worker.thread()->isFinished());
}

// A loop with no sources or timers in the mode returns `Finished` rather than waiting for its
// far-future deadline.
TEST(RunLoopTest, LoopWithoutSourcesFinishesAtOnce) {
  testing::Environment env;
  std::atomic<int> result{-1};
  auto thread = Thread::make([&] {
    result = static_cast<int>(RunLoop::current()->runUntil(kDistantFuture, RunLoopMode::Default));
  });
  thread->start();
  env.runUntilIdle();
  EXPECT_EQ(result.load(), static_cast<int>(RunLoop::RunResult::Finished));
}

// The timer is already due when it is added, but its loop's thread has ended, so nothing ever runs
// it.
TEST(RunLoopTest, TimerAddedToALoopThatHasEndedNeverFires) {
  testing::Environment env;
  auto worker = std::make_unique<LoopThread>("test.ended");
  auto loop = worker->loop();
  worker->stop();
  env.runUntilIdle();
  std::atomic<bool> fired{false};
  loop->addTimer(Timer::make(uptime(), 0, [&] { fired = true; }), RunLoopMode::Default);
  env.fastForwardBy(1);
  EXPECT_FALSE(fired);
}

// A signal makes the handler run once on the worker's thread. After `invalidate`, a further signal
// has no effect.
TEST(RunLoopTest, SignalledSourceRunsItsHandlerOnTheLoop) {
  testing::Environment env;
  LoopThread worker("test.source");
  std::atomic<int> handled{0};
  std::shared_ptr<Thread> ranOn;
  auto source = RunLoopSource::make([&] {
    ranOn = Thread::current();
    ++handled;
  });
  worker.loop()->addSource(source, RunLoopMode::Common);
  source->signal();
  env.runUntilIdle();
  EXPECT_EQ(handled.load(), 1);
  EXPECT_EQ(ranOn, worker.thread());
  source->invalidate();
  source->signal();
  env.runUntilIdle();
  EXPECT_EQ(handled.load(), 1);
}

// The port keeps the main loop from finishing early. With nothing to do, `runUntil` on the main
// thread moves virtual time 2 s, to 1002, and reports `TimedOut`.
TEST(RunLoopTest, RunUntilOnMainReturnsAtItsDeadlineWhenNothingHappens) {
  testing::Environment env;
  auto loop = RunLoop::main();
  auto port = RunLoopSource::makePort();
  loop->addSource(port, RunLoopMode::Default);
  auto result = loop->runUntil(uptime() + 2, RunLoopMode::Default);
  EXPECT_EQ(result, RunLoop::RunResult::TimedOut);
  EXPECT_DOUBLE_EQ(uptime(), 1002.0);
  port->invalidate();
}

}  // namespace
}  // namespace platform
