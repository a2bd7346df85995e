#pragma once

#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>

// One clock serves every timer, delayed block and timed wait. It is the real
// machine clock in production and a virtual one under test, where
// platform::testing::Environment moves it.
namespace platform {

inline constexpr double kDistantFuture = std::numeric_limits<double>::infinity();

struct MachTimebase {
  std::uint32_t numer = 1;
  std::uint32_t denom = 1;
};

// Monotonic seconds since boot (system uptime).
double uptime();
// Seconds since 1970; may step on its own, forwards or backwards.
double wallNow();
// Ticks of the mach clock; ticks * numer / denom gives nanoseconds.
std::uint64_t machAbsoluteTime();
MachTimebase machTimebase();

class Clock {
 public:
  // Waits on `cv` (whose mutex `lock` holds) until notified or until uptime
  // reaches `deadline`. Like any condition wait it may wake spuriously; callers
  // re-check their predicate. `order` ranks waiters due at the same instant
  // (lower first); pass the posting sequence of the work being waited for.
  static std::cv_status waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                                  std::uint64_t order = 0);

  // Wakes every waiter on `cv`. Work handed to a waiting thread must be
  // announced this way (not with cv.notify_all()) so that virtual time knows
  // the thread is no longer idle.
  static void notifyAll(std::condition_variable& cv);

  // Whether the real machine clock is in use (no virtual one installed).
  static bool isReal();

  // Next number of the process-wide posting sequence.
  static std::uint64_t nextSequence();

  // Whether work due at `time`, posted as number `order` of the sequence, may
  // run now. On the real clock that is time <= uptime(); under test, work due
  // at the very instant the clock stands at is released in posting order.
  static bool isDue(double time, std::uint64_t order);
};

namespace detail {

class ClockBackend {
 public:
  virtual ~ClockBackend() = default;
  virtual double uptime() = 0;
  virtual double wallNow() = 0;
  virtual std::uint64_t machAbsoluteTime() = 0;
  virtual MachTimebase machTimebase() = 0;
  virtual std::cv_status waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                                   std::uint64_t order) = 0;
  virtual void notifyAll(std::condition_variable& cv) = 0;
  virtual bool isDue(double time, std::uint64_t order) = 0;
  // Platform threads announce themselves so that the virtual clock can tell
  // when every thread is idle.
  virtual void threadStarted() {}
  virtual void threadEnded() {}
};

ClockBackend& clockBackend();
// nullptr restores the real clock.
void setClockBackend(ClockBackend* backend);

}  // namespace detail
}  // namespace platform
