#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/Clock.h"

namespace platform {

class RunLoop;

// Modes a source, timer or block is added in; a run names one mode. Common
// stands for every common mode (default and event tracking).
enum class RunLoopMode : unsigned {
  Default = 1u << 0,
  EventTracking = 1u << 1,
  Common = Default | EventTracking,
};

// A timer on a run loop: an absolute fire time on the uptime clock and an
// optional repeat interval.
class Timer : public std::enable_shared_from_this<Timer> {
 public:
  // interval <= 0 makes a one-shot timer.
  static std::shared_ptr<Timer> make(double fireTime, double interval, std::function<void()> block);

  // From any thread; a timer that is running its block finishes that call.
  void invalidate();
  bool isValid() const { return valid_.load(std::memory_order_acquire); }
  double interval() const { return interval_; }
  double fireTime() const;

  // Only make() can name the key.
  class Key {
    Key() = default;
    friend class Timer;
  };
  Timer(Key, double fireTime, double interval, std::function<void()> block)
      : fire_(fireTime), interval_(interval), block_(std::move(block)) {}

 private:
  friend class RunLoop;

  // Guarded by the owning run loop's mutex once added.
  double fire_;
  std::uint64_t sequence_ = 0;
  const double interval_;
  const std::function<void()> block_;
  std::atomic<bool> valid_{true};
  std::mutex loopMutex_;
  std::weak_ptr<RunLoop> loop_;
};

// An input source. Signalled from any thread, it runs its handler on the run
// loop it was added to. Without a handler it is a port that only keeps the
// loop from finishing.
class RunLoopSource : public std::enable_shared_from_this<RunLoopSource> {
 public:
  static std::shared_ptr<RunLoopSource> make(std::function<void()> handler = nullptr);
  static std::shared_ptr<RunLoopSource> makePort() { return make(nullptr); }

  void signal();
  // Removes the source from its loop; it never runs again.
  void invalidate();
  bool isValid() const { return valid_.load(std::memory_order_acquire); }

  // Only make() can name the key.
  class Key {
    Key() = default;
    friend class RunLoopSource;
  };
  RunLoopSource(Key, std::function<void()> handler) : handler_(std::move(handler)) {}

 private:
  friend class RunLoop;

  const std::function<void()> handler_;
  std::atomic<bool> valid_{true};
  std::atomic<bool> pending_{false};
  std::mutex loopMutex_;
  std::weak_ptr<RunLoop> loop_;
};

class RunLoop : public std::enable_shared_from_this<RunLoop> {
 public:
  enum class RunResult { Finished, Stopped, TimedOut, HandledSource };

  static std::shared_ptr<RunLoop> current();
  static std::shared_ptr<RunLoop> main();

  // Queues a block (first in, first out) and wakes the loop. From any thread.
  void perform(std::function<void()> block, RunLoopMode modes = RunLoopMode::Common);
  void addTimer(const std::shared_ptr<Timer>& timer, RunLoopMode modes);
  void addSource(const std::shared_ptr<RunLoopSource>& source, RunLoopMode modes);
  void removeSource(const std::shared_ptr<RunLoopSource>& source);

  // Runs in the default mode until stopped or until nothing is left to wait for.
  void run();
  // Runs in `mode` until `deadline`, stop(), or nothing left in that mode.
  // With returnAfterSourceHandled it returns after the first pass that ran something.
  RunResult runUntil(double deadline, RunLoopMode mode = RunLoopMode::Default, bool returnAfterSourceHandled = false);
  // Ends the innermost run of this loop; from any thread.
  void stop();
  void wakeUp();
  bool isRunning() const;

  // Used by the test environment to drive the main loop without blocking.
  // Runs what is ready now in `mode`; returns whether anything ran.
  bool runReadyWork(RunLoopMode mode = RunLoopMode::Default);
  bool hasReadyWork(RunLoopMode mode = RunLoopMode::Default);
  // The earliest timer in `mode`: {fire time, sequence}.
  bool nextTimer(RunLoopMode mode, double& fireTime, std::uint64_t& sequence);
  // Drops every block, timer and source.
  void discardAll();

  RunLoop();
  ~RunLoop();

 private:
  friend class Timer;
  friend class RunLoopSource;

  struct PendingBlock {
    std::function<void()> block;
    RunLoopMode modes;
  };
  struct TimerEntry {
    std::shared_ptr<Timer> timer;
    RunLoopMode modes;
  };
  using TimerKey = std::pair<double, std::uint64_t>;
  struct Invocation {
    RunLoopMode mode;
    bool stopped = false;
  };

  void removeTimer(Timer* timer);
  bool isEmptyLocked(RunLoopMode mode) const;
  bool readyLocked(RunLoopMode mode) const;
  // One pass over due timers, queued blocks and signalled sources.
  bool runPassLocked(std::unique_lock<std::mutex>& lock, RunLoopMode mode);
  void notifyLocked();

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<PendingBlock> blocks_;
  std::vector<std::function<void()>> spareBatch_;
  std::map<TimerKey, TimerEntry> timers_;
  std::vector<std::pair<std::shared_ptr<RunLoopSource>, RunLoopMode>> sources_;
  std::vector<Invocation*> invocations_;
};

inline bool includesMode(RunLoopMode set, RunLoopMode mode) {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(mode)) != 0;
}

}  // namespace platform
