#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>

#include "platform/foundation/Clock.h"

namespace platform::detail {

// The clock under test. Time moves only when the test environment moves it;
// every platform thread's timed wait is registered here, so the environment
// can tell when the world is idle and what the next deadline is.
class VirtualClock final : public ClockBackend {
 public:
  VirtualClock();

  double uptime() override;
  double wallNow() override;
  std::uint64_t machAbsoluteTime() override;
  MachTimebase machTimebase() override { return {125, 3}; }
  std::cv_status waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                           std::uint64_t order) override;
  void notifyAll(std::condition_variable& cv) override;
  bool isDue(double time, std::uint64_t order) override;
  void threadStarted() override;
  void threadEnded() override;

  // Puts the clocks back to their starting values (uptime 1000 s).
  void reset();
  void advanceWallClock(double seconds);

  struct Deadline {
    double time;
    std::uint64_t order;
    auto operator<=>(const Deadline&) const = default;
  };

  // Blocks until every platform thread is waiting with nothing to do and no
  // new work was posted meanwhile.
  void waitForIdleThreads();
  // The earliest deadline of a waiting platform thread.
  std::optional<Deadline> nextThreadDeadline();
  // Moves time to `deadline.time` (never backwards) and wakes the one waiter
  // that owns this deadline.
  void advanceTo(Deadline deadline);
  // Moves time to `deadline.time` and releases work up to that sequence
  // number without waking a waiter (the main run loop's own timers).
  void releaseUpTo(Deadline deadline);
  // Moves time without waking anybody (nobody is due before it) and releases
  // everything due at the new instant.
  void setNow(double now);
  // Number of posts and notifications so far; changes whenever work moves.
  std::uint64_t activity() const { return activity_.load(std::memory_order_acquire); }
  void noteActivity() { activity_.fetch_add(1, std::memory_order_acq_rel); }

 private:
  // Platform: a platform thread (counts for idleness); Main: the main
  // thread driving time itself; Other: any other thread.
  enum class Kind { Platform, Main, Other };
  struct Waiter {
    std::condition_variable* cv;
    double deadline;
    std::uint64_t order;
    Kind kind;
    bool signalled = false;
  };

  bool allThreadsIdleLocked();
  bool isDueLocked(double time, std::uint64_t order) const;
  static constexpr std::uint64_t kOpen = ~std::uint64_t{0};
  // A wait on the main thread: nobody else moves time while the main thread
  // is blocked, so it drives the clock itself until it is woken or due.
  std::cv_status mainThreadWait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                                std::uint64_t order);

  std::mutex mutex_;
  double now_ = 1000.0;
  // Work due exactly at now_ is released up to this sequence number.
  std::uint64_t horizonOrder_ = kOpen;
  double wallOffset_ = 0;
  std::list<Waiter> waiters_;
  int liveThreads_ = 0;
  std::atomic<std::uint64_t> activity_{0};
};

// The process-wide virtual clock, installed on first use.
VirtualClock& installVirtualClock();

// Called first thing on every platform thread.
void markCurrentThreadAsPlatformThread();

}  // namespace platform::detail
