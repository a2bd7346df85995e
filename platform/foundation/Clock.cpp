/*
 * Supplies platform time from a replaceable backend held in an atomic slot; an empty slot means
 * the real monotonic and realtime clocks. The virtual clock keeps time still while threads run.
 * When the main thread blocks in a wait and every platform thread is idle, it moves time to the
 * earliest pending deadline and wakes that single waiter, one step at a time. Waiters register
 * with a deadline and an order key that ranks ties at one instant. notifyAll marks them signalled,
 * and an activity counter lets the idle check notice any change made while it looked. The idle
 * test compares waiting platform threads with the count kept by threadStarted and threadEnded.
 */
#include "platform/foundation/Clock.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "platform/foundation/Thread.h"
#include "platform/foundation/VirtualClock.h"

namespace platform {
namespace detail {
namespace {

double monotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

class RealClock final : public ClockBackend {
 public:
  double uptime() override { return monotonicSeconds(); }
  double wallNow() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  }
  std::uint64_t machAbsoluteTime() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Nanoseconds of the monotonic clock: 2 s and 5 ns give 2000000005, which matches the 1/1
    // timebase below.
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(ts.tv_nsec);
  }
  MachTimebase machTimebase() override { return {1, 1}; }
  std::cv_status waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                           std::uint64_t) override {
    // An infinite deadline waits for a notification alone.
    if (std::isinf(deadline)) {
      cv.wait(lock);
      return std::cv_status::no_timeout;
    }
    // steady_clock is CLOCK_MONOTONIC here, the same clock as uptime().
    auto when = std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(deadline)));
    cv.wait_until(lock, when);
    // A wake-up can be a notification or a spurious wake, so the clock, not the wait's result,
    // decides whether the deadline passed.
    return uptime() >= deadline ? std::cv_status::timeout : std::cv_status::no_timeout;
  }
  void notifyAll(std::condition_variable& cv) override { cv.notify_all(); }
  // The order key is ignored; real time has no ties to rank.
  bool isDue(double time, std::uint64_t) override { return time <= uptime(); }
};

RealClock& realClock() {
  // Never deleted, so it stays usable during static teardown.
  static RealClock* clock = new RealClock;
  return *clock;
}

std::atomic<ClockBackend*>& backendSlot() {
  // Null selects the real clock; Clock::isReal tests exactly this.
  static std::atomic<ClockBackend*> slot{nullptr};
  return slot;
}

// Virtual uptime after reset; wallNow measures elapsed virtual time from here.
constexpr double kVirtualUptimeStart = 1000.0;
// 2027-01-15T08:00:00Z: a plain date well inside the range every reader accepts.
constexpr double kVirtualWallStart = 1800000000.0;

// Set by markCurrentThreadAsPlatformThread; such threads count toward the idle test as Platform
// waiters.
thread_local bool tlsIsPlatformThread = false;

}  // namespace

ClockBackend& clockBackend() {
  ClockBackend* backend = backendSlot().load(std::memory_order_acquire);
  return backend ? *backend : realClock();
}

void setClockBackend(ClockBackend* backend) { backendSlot().store(backend, std::memory_order_release); }

void markCurrentThreadAsPlatformThread() { tlsIsPlatformThread = true; }

// ---------------------------------------------------------------------------
// VirtualClock

VirtualClock::VirtualClock() = default;

double VirtualClock::uptime() {
  std::lock_guard guard(mutex_);
  return now_;
}

double VirtualClock::wallNow() {
  std::lock_guard guard(mutex_);
  // With now_ 1002.5 and an offset of 10, this is the wall start plus 12.5 s.
  return kVirtualWallStart + (now_ - kVirtualUptimeStart) + wallOffset_;
}

std::uint64_t VirtualClock::machAbsoluteTime() {
  double nanos = uptime() * 1e9;
  MachTimebase tb = machTimebase();
  // With a 1/1 timebase, an uptime of 1000.5 s gives 1000500000000 ticks.
  return static_cast<std::uint64_t>(std::llround(nanos * tb.denom / tb.numer));
}

bool VirtualClock::isDueLocked(double time, std::uint64_t order) const {
  // Ties at the current instant are due only up to the released order. With now_ 1000 and horizon
  // 5, (1000, 3) is due but (1000, 7) is not.
  return time < now_ || (time == now_ && order <= horizonOrder_);
}

bool VirtualClock::isDue(double time, std::uint64_t order) {
  std::lock_guard guard(mutex_);
  return isDueLocked(time, order);
}

void VirtualClock::reset() {
  std::lock_guard guard(mutex_);
  now_ = kVirtualUptimeStart;
  horizonOrder_ = kOpen;
  wallOffset_ = 0;
  // Bumping activity makes a concurrent idle check start over.
  activity_.fetch_add(1);
}

void VirtualClock::advanceWallClock(double seconds) {
  std::lock_guard guard(mutex_);
  wallOffset_ += seconds;
}

void VirtualClock::threadStarted() {
  std::lock_guard guard(mutex_);
  ++liveThreads_;
  activity_.fetch_add(1);
}

void VirtualClock::threadEnded() {
  std::lock_guard guard(mutex_);
  --liveThreads_;
  activity_.fetch_add(1);
}

std::cv_status VirtualClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                                       double deadline, std::uint64_t order) {
  // Only an unmarked main thread drives time. A main thread marked as a platform thread waits like
  // any other.
  if (!tlsIsPlatformThread && Thread::isMainThread()) return mainThreadWait(lock, cv, deadline, order);
  std::list<Waiter>::iterator self;
  {
    std::lock_guard guard(mutex_);
    if (isDueLocked(deadline, order)) return std::cv_status::timeout;
    self = waiters_.insert(waiters_.end(), Waiter{&cv, deadline, order, tlsIsPlatformThread ? Kind::Platform : Kind::Other});
  }
  // There is no timeout here: the thread sleeps until a real notifyAll or advanceTo wakes its cv.
  cv.wait(lock);
  std::lock_guard guard(mutex_);
  waiters_.erase(self);
  // A wake without time reaching the deadline reports no_timeout.
  return isDueLocked(deadline, order) ? std::cv_status::timeout : std::cv_status::no_timeout;
}

std::cv_status VirtualClock::mainThreadWait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                                            double deadline, std::uint64_t order) {
  std::list<Waiter>::iterator self;
  {
    std::lock_guard guard(mutex_);
    if (isDueLocked(deadline, order)) return std::cv_status::timeout;
    self = waiters_.insert(waiters_.end(), Waiter{&cv, deadline, order, Kind::Main});
  }
  // Whoever wakes us needs the lock; the record catches any notification
  // made while it is released.
  lock.unlock();
  std::cv_status status = std::cv_status::no_timeout;
  for (;;) {
    waitForIdleThreads();
    std::optional<Deadline> next = nextThreadDeadline();
    {
      std::lock_guard guard(mutex_);
      // A notification wins over reaching the deadline in the same pass.
      if (self->signalled) break;
      if (isDueLocked(deadline, order)) {
        status = std::cv_status::timeout;
        break;
      }
    }
    Deadline own{deadline, order};
    // Another thread's earlier deadline is served first. If the main thread waits until (1005, 2)
    // and a worker until (1001, 7), time moves to 1001 and the worker is woken. Once nothing is
    // earlier, setNow(1005) lets the next pass find its own deadline due.
    if (next && *next < own) {
      advanceTo(*next);
      continue;
    }
    // No thread holds a finite deadline earlier than this one and the main thread was not
    // signalled, so time could never advance: the process stops.
    if (std::isinf(deadline)) {
      std::fputs("platform: the main thread waits forever and nothing else can wake it\n", stderr);
      std::abort();
    }
    setNow(deadline);
  }
  {
    // Nobody orders the ties at this instant any more: release them all.
    std::lock_guard guard(mutex_);
    waiters_.erase(self);
    horizonOrder_ = kOpen;
  }
  lock.lock();
  return status;
}

void VirtualClock::notifyAll(std::condition_variable& cv) {
  {
    std::lock_guard guard(mutex_);
    for (Waiter& w : waiters_) {
      // Every waiter on this cv is marked, including the main thread's record, which has no real
      // wait to interrupt.
      if (w.cv == &cv) w.signalled = true;
    }
    activity_.fetch_add(1, std::memory_order_acq_rel);
  }
  cv.notify_all();
}

bool VirtualClock::allThreadsIdleLocked() {
  int idle = 0;
  for (const Waiter& w : waiters_) {
    // The main thread is the one checking, so its own record is excluded.
    if (w.kind == Kind::Main) continue;
    if (w.signalled) return false;
    if (w.kind == Kind::Platform) ++idle;
  }
  // Kind::Other waiters neither count as idle nor stop idleness, unless they were signalled. With
  // two live platform threads, both waiting unsignalled, the result is true.
  return idle == liveThreads_;
}

void VirtualClock::waitForIdleThreads() {
  for (int spins = 0;; ++spins) {
    std::uint64_t before = activity();
    bool idle;
    {
      std::lock_guard guard(mutex_);
      idle = allThreadsIdleLocked();
      if (!idle) {
        // A wake-up can slip in between a waiter's registration and its
        // wait; repeat it until the waiter has taken it.
        for (Waiter& w : waiters_) {
          if (w.signalled && w.kind != Kind::Main) w.cv->notify_all();
        }
      }
    }
    // Idle is accepted only if no activity happened during the check; otherwise a thread may have
    // been woken in between.
    if (idle && activity() == before) return;
    // Yield for the first 64 rounds, then sleep 20 µs per round to avoid burning a core.
    if (spins < 64) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  }
}

std::optional<VirtualClock::Deadline> VirtualClock::nextThreadDeadline() {
  std::lock_guard guard(mutex_);
  std::optional<Deadline> best;
  for (const Waiter& w : waiters_) {
    // Signalled waiters are already running, and infinite deadlines can only end by notification,
    // so neither can set the next step.
    if (w.kind == Kind::Main || w.signalled || std::isinf(w.deadline)) continue;
    Deadline d{w.deadline, w.order};
    if (!best || d < *best) best = d;
  }
  return best;
}

void VirtualClock::releaseUpTo(Deadline deadline) {
  std::lock_guard guard(mutex_);
  // Time never moves backwards; the horizon admits ties up to this order. Unlike advanceTo, no
  // waiter is woken.
  if (deadline.time > now_) now_ = deadline.time;
  horizonOrder_ = deadline.order;
  activity_.fetch_add(1, std::memory_order_acq_rel);
}

void VirtualClock::advanceTo(Deadline deadline) {
  std::lock_guard guard(mutex_);
  if (deadline.time > now_) now_ = deadline.time;
  horizonOrder_ = deadline.order;
  activity_.fetch_add(1, std::memory_order_acq_rel);
  for (Waiter& w : waiters_) {
    if (w.kind != Kind::Main && !w.signalled && w.deadline == deadline.time && w.order == deadline.order) {
      w.signalled = true;
      w.cv->notify_all();
      // Only the first matching waiter is woken per step, so equal deadlines with equal order keys
      // are released one per pass of the main thread's loop.
      return;
    }
  }
}

void VirtualClock::setNow(double now) {
  std::lock_guard guard(mutex_);
  if (now > now_) now_ = now;
  // Reopening the horizon makes every tie at the new instant due.
  horizonOrder_ = kOpen;
  activity_.fetch_add(1, std::memory_order_acq_rel);
}

VirtualClock& installVirtualClock() {
  // Only the first call creates and installs the clock; later calls return it without reinstalling
  // it.
  static VirtualClock* clock = [] {
    auto* c = new VirtualClock;
    setClockBackend(c);
    return c;
  }();
  return *clock;
}

}  // namespace detail

double uptime() { return detail::clockBackend().uptime(); }
double wallNow() { return detail::clockBackend().wallNow(); }
std::uint64_t machAbsoluteTime() { return detail::clockBackend().machAbsoluteTime(); }
MachTimebase machTimebase() { return detail::clockBackend().machTimebase(); }

std::cv_status Clock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                                std::uint64_t order) {
  return detail::clockBackend().waitUntil(lock, cv, deadline, order);
}

void Clock::notifyAll(std::condition_variable& cv) { detail::clockBackend().notifyAll(cv); }

// True only while no backend has been installed.
bool Clock::isReal() { return detail::backendSlot().load(std::memory_order_acquire) == nullptr; }

bool Clock::isDue(double time, std::uint64_t order) { return detail::clockBackend().isDue(time, order); }

std::uint64_t Clock::nextSequence() {
  static std::atomic<std::uint64_t> sequence{0};
  // Starts at 1 and grows by one per call, so 0 is never handed out.
  return sequence.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace platform
