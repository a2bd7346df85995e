/*
 * A run loop holding queued blocks, timers ordered by fire time then sequence, and input sources,
 * each tagged with a mode mask and all guarded by the loop's mutex. runUntil repeats passes in one
 * mode: due timers first, then the blocks queued so far, then signalled sources, dropping the lock
 * around each callback so callbacks can add work or stop the loop. Between passes it waits on the
 * condition variable through Clock until the earliest matching timer or the deadline. Timers and
 * sources keep a weak back-reference to their loop under their own mutex, so invalidate and signal
 * from other threads reach it.
 */
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/foundation/Thread.h"

namespace platform {

// ---------------------------------------------------------------------------
// Timer

std::shared_ptr<Timer> Timer::make(double fireTime, double interval, std::function<void()> block) {
  return std::make_shared<Timer>(Key(), fireTime, interval, std::move(block));
}

void Timer::invalidate() {
  // exchange makes invalidate idempotent: only the first call removes the timer from its loop.
  if (!valid_.exchange(false)) return;
  std::shared_ptr<RunLoop> loop;
  {
    std::lock_guard lock(loopMutex_);
    loop = loop_.lock();
  }
  // Called after loopMutex_ is released, so the timer's lock is never held while the loop's lock
  // is taken, matching the order in addTimer.
  if (loop) loop->removeTimer(this);
}

double Timer::fireTime() const {
  std::shared_ptr<RunLoop> loop;
  {
    std::lock_guard lock(const_cast<std::mutex&>(loopMutex_));
    loop = loop_.lock();
  }
  // With no live loop no pass can rewrite fire_, so it is read without the loop's lock.
  if (!loop) return fire_;
  std::lock_guard lock(loop->mutex_);
  return fire_;
}

// ---------------------------------------------------------------------------
// RunLoopSource

std::shared_ptr<RunLoopSource> RunLoopSource::make(std::function<void()> handler) {
  return std::make_shared<RunLoopSource>(Key(), std::move(handler));
}

void RunLoopSource::signal() {
  if (!isValid()) return;
  // pending_ is set before the wake-up so the woken pass sees it; several signals before one pass
  // collapse into a single handler call.
  pending_.store(true, std::memory_order_release);
  std::shared_ptr<RunLoop> loop;
  {
    std::lock_guard lock(loopMutex_);
    loop = loop_.lock();
  }
  if (loop) loop->wakeUp();
}

void RunLoopSource::invalidate() {
  if (!valid_.exchange(false)) return;
  std::shared_ptr<RunLoop> loop;
  {
    std::lock_guard lock(loopMutex_);
    loop = loop_.lock();
  }
  // shared_from_this needs the source to be owned by a shared_ptr, which make() guarantees since
  // only it can build one.
  if (loop) loop->removeSource(shared_from_this());
}

// ---------------------------------------------------------------------------
// RunLoop

namespace {
// This thread's run loop once asked for: which loop a thread has never
// changes, and telling the main thread apart costs two system calls.
thread_local std::shared_ptr<RunLoop> tlsRunLoop;
}

RunLoop::RunLoop() = default;
RunLoop::~RunLoop() = default;

std::shared_ptr<RunLoop> RunLoop::main() {
  // Never deleted, so the main loop outlives static destruction.
  static auto* loop = new std::shared_ptr<RunLoop>(std::make_shared<RunLoop>());
  return *loop;
}

std::shared_ptr<RunLoop> RunLoop::current() {
  // Only the process's main thread, when not started through Thread, gets the shared main loop;
  // every other thread gets its own new loop, cached here on first use.
  if (!tlsRunLoop) tlsRunLoop = Thread::isMainThread() && !Thread::current() ? main() : std::make_shared<RunLoop>();
  return tlsRunLoop;
}

void RunLoop::notifyLocked() { Clock::notifyAll(cv_); }

void RunLoop::wakeUp() {
  std::lock_guard lock(mutex_);
  notifyLocked();
}

void RunLoop::perform(std::function<void()> block, RunLoopMode modes) {
  std::lock_guard lock(mutex_);
  blocks_.push_back({std::move(block), modes});
  notifyLocked();
}

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer, RunLoopMode modes) {
  if (!timer || !timer->isValid()) return;
  {
    std::lock_guard timerLock(timer->loopMutex_);
    auto existing = timer->loop_.lock();
    // A timer already attached to another live loop is ignored; adding it again to the same loop
    // only widens its modes.
    if (existing && existing.get() != this) return;  // a timer lives in one loop
    timer->loop_ = weak_from_this();
  }
  std::lock_guard lock(mutex_);
  // A nonzero sequence means the timer was inserted before, so its entry is looked up by its
  // current fire time and sequence.
  if (timer->sequence_ != 0) {
    auto it = timers_.find(TimerKey{timer->fire_, timer->sequence_});
    if (it != timers_.end() && it->second.timer == timer) {
      // Modes accumulate by bitwise OR: added in Default and then in EventTracking, the entry ends
      // up in Common.
      it->second.modes = static_cast<RunLoopMode>(static_cast<unsigned>(it->second.modes) | static_cast<unsigned>(modes));
      return;
    }
  }
  // invalidate() may have run between the check above and here.
  if (!timer->isValid()) return;
  // The sequence makes each key unique even when two timers share a fire time.
  timer->sequence_ = Clock::nextSequence();
  timers_.emplace(TimerKey{timer->fire_, timer->sequence_}, TimerEntry{timer, modes});
  notifyLocked();
}

void RunLoop::removeTimer(Timer* timer) {
  std::lock_guard lock(mutex_);
  auto it = timers_.find(TimerKey{timer->fire_, timer->sequence_});
  if (it != timers_.end() && it->second.timer.get() == timer) timers_.erase(it);
  notifyLocked();
}

void RunLoop::addSource(const std::shared_ptr<RunLoopSource>& source, RunLoopMode modes) {
  if (!source || !source->isValid()) return;
  {
    std::lock_guard sourceLock(source->loopMutex_);
    source->loop_ = weak_from_this();
  }
  std::lock_guard lock(mutex_);
  for (auto& entry : sources_) {
    if (entry.first == source) {
      entry.second = static_cast<RunLoopMode>(static_cast<unsigned>(entry.second) | static_cast<unsigned>(modes));
      return;
    }
  }
  sources_.emplace_back(source, modes);
  notifyLocked();
}

void RunLoop::removeSource(const std::shared_ptr<RunLoopSource>& source) {
  std::lock_guard lock(mutex_);
  sources_.erase(std::remove_if(sources_.begin(), sources_.end(), [&](auto& e) { return e.first == source; }),
                 sources_.end());
  notifyLocked();
}

bool RunLoop::isEmptyLocked(RunLoopMode mode) const {
  for (const auto& [source, modes] : sources_) {
    // Any source counts, signalled or not, so a port alone keeps runUntil from returning Finished.
    if (includesMode(modes, mode)) return false;
  }
  for (const auto& [key, entry] : timers_) {
    if (includesMode(entry.modes, mode)) return false;
  }
  for (const auto& pending : blocks_) {
    if (includesMode(pending.modes, mode)) return false;
  }
  return true;
}

bool RunLoop::readyLocked(RunLoopMode mode) const {
  for (const auto& pending : blocks_) {
    if (includesMode(pending.modes, mode)) return true;
  }
  for (const auto& [source, modes] : sources_) {
    if (includesMode(modes, mode) && source->pending_.load(std::memory_order_acquire)) return true;
  }
  for (const auto& [key, entry] : timers_) {
    // The map is ordered by fire time, so the scan stops at the first timer that is not yet due.
    if (!Clock::isDue(key.first, key.second)) break;
    if (includesMode(entry.modes, mode)) return true;
  }
  return false;
}

bool RunLoop::runPassLocked(std::unique_lock<std::mutex>& lock, RunLoopMode mode) {
  bool ran = false;

  // Timers due now, earliest first; each is looked up again after every call
  // since a callback may invalidate or add timers.
  // Read once, and only when a repeating timer needs it: a pass with no
  // timer due reads no clock.
  std::optional<double> passStart;
  for (;;) {
    auto it = timers_.begin();
    // Due timers of other modes are stepped over, so a due timer of this mode behind them still
    // fires.
    while (it != timers_.end() && Clock::isDue(it->first.first, it->first.second) &&
           !includesMode(it->second.modes, mode)) {
      ++it;
    }
    if (it == timers_.end() || !Clock::isDue(it->first.first, it->first.second)) break;
    // The entry is copied and erased before the block runs so a callback that invalidates or
    // re-adds the timer meets a consistent map.
    TimerEntry entry = it->second;
    timers_.erase(it);
    std::shared_ptr<Timer> timer = entry.timer;
    if (!timer->isValid()) continue;
    if (timer->interval_ > 0) {
      // Missed fires are skipped: the next one is the first that lies ahead.
      if (!passStart) passStart = uptime();
      const double now = *passStart;
      double next = timer->fire_ + timer->interval_;
      // Example: fire 10, interval 2, now 15 gives next 12, ceil((15-12)/2 + 1e-9) = 2, next = 16;
      // with now 16 the nudge gives ceil(2 + 1e-9) = 3 and next = 18, so a fire exactly at now is
      // pushed one interval on.
      if (next <= now) next += std::ceil((now - next) / timer->interval_ + 1e-9) * timer->interval_;
      // Catches rounding that still leaves next at or before now.
      if (next <= now) next = now + timer->interval_;
      timer->fire_ = next;
      timer->sequence_ = Clock::nextSequence();
      timers_.emplace(TimerKey{timer->fire_, timer->sequence_}, entry);
    } else {
      // A one-shot timer turns invalid before its block runs, so isValid already reads false
      // inside the block.
      timer->valid_.store(false, std::memory_order_release);
    }
    // The lock is dropped for the callback so the block can perform, add timers or stop this loop
    // without deadlocking.
    lock.unlock();
    timer->block_();
    ran = true;
    lock.lock();
  }

  // Blocks queued so far in this mode, in order; later ones wait for the next
  // pass. The batch's storage is reused from pass to pass; a pass nested in
  // one of its blocks makes its own.
  std::vector<std::function<void()>> batch;
  // Takes the spare vector's storage so a pass does not allocate the batch again.
  batch.swap(spareBatch_);
  for (auto it = blocks_.begin(); it != blocks_.end();) {
    if (includesMode(it->modes, mode)) {
      batch.push_back(std::move(it->block));
      // Taking from the front uses pop_front; erase is needed only for blocks that sit behind one
      // of another mode.
      if (it == blocks_.begin()) {
        blocks_.pop_front();
        it = blocks_.begin();
      } else {
        it = blocks_.erase(it);
      }
    } else {
      ++it;
    }
  }
  if (!batch.empty()) {
    lock.unlock();
    // Blocks queued by these calls go to blocks_ and run in a later pass, not in this batch.
    for (auto& block : batch) block();
    batch.clear();
    ran = true;
    lock.lock();
  }
  // Keeps the vector with the larger capacity as the spare; a nested pass may already have stored
  // its own there.
  if (batch.capacity() > spareBatch_.capacity()) batch.swap(spareBatch_);

  std::vector<std::shared_ptr<RunLoopSource>> signalled;
  for (auto& [source, modes] : sources_) {
    // exchange clears pending_, so one signal runs the handler once; a signal arriving during the
    // handler sets it again for the next pass.
    if (includesMode(modes, mode) && source->pending_.exchange(false)) signalled.push_back(source);
  }
  if (!signalled.empty()) {
    lock.unlock();
    for (auto& source : signalled) {
      // Sources invalidated by an earlier handler in this batch are skipped, and ports have no
      // handler to call.
      if (source->isValid() && source->handler_) source->handler_();
    }
    signalled.clear();
    ran = true;
    lock.lock();
  }
  return ran;
}

RunLoop::RunResult RunLoop::runUntil(double deadline, RunLoopMode mode, bool returnAfterSourceHandled) {
  // Common is a set of modes, not one to run in, so it runs as Default.
  if (mode == RunLoopMode::Common) mode = RunLoopMode::Default;
  std::unique_lock lock(mutex_);
  Invocation invocation{mode};
  // invocations_ records nested runs so stop() marks only the innermost one.
  invocations_.push_back(&invocation);
  RunResult result;
  for (;;) {
    if (invocation.stopped) {
      result = RunResult::Stopped;
      break;
    }
    if (isEmptyLocked(mode)) {
      result = RunResult::Finished;
      break;
    }
    bool ran = runPassLocked(lock, mode);
    if (invocation.stopped) {
      result = RunResult::Stopped;
      break;
    }
    if (ran && returnAfterSourceHandled) {
      result = RunResult::HandledSource;
      break;
    }
    if (ran) continue;
    // The deadline is tested only after a pass that ran nothing, so TimedOut is returned only when
    // the last pass was idle.
    if (uptime() >= deadline) {
      result = RunResult::TimedOut;
      break;
    }
    double wake = deadline;
    std::uint64_t order = 0;
    // The map is ordered, so only the first timer of this mode matters; its fire time replaces the
    // deadline as the wake time when earlier.
    for (const auto& [key, entry] : timers_) {
      if (!includesMode(entry.modes, mode)) continue;
      if (key.first < wake) {
        wake = key.first;
        order = key.second;
      }
      break;
    }
    // Rechecked under the lock just before sleeping so work that became ready during the pass is
    // not slept past.
    if (readyLocked(mode)) continue;
    Clock::waitUntil(lock, cv_, wake, order);
  }
  // Removes this invocation by address, which also works when a nested run ended first.
  invocations_.erase(std::find(invocations_.begin(), invocations_.end(), &invocation));
  return result;
}

void RunLoop::run() {
  for (;;) {
    RunResult result = runUntil(kDistantFuture, RunLoopMode::Default);
    // Any other result restarts the run in the default mode.
    if (result == RunResult::Stopped || result == RunResult::Finished) return;
  }
}

void RunLoop::stop() {
  std::lock_guard lock(mutex_);
  // Only the innermost invocation is marked; outer runs keep going after it returns.
  if (!invocations_.empty()) invocations_.back()->stopped = true;
  notifyLocked();
}

bool RunLoop::isRunning() const {
  std::lock_guard lock(mutex_);
  return !invocations_.empty();
}

// Runs at most one pass and never waits, for driving the loop step by step.
bool RunLoop::runReadyWork(RunLoopMode mode) {
  std::unique_lock lock(mutex_);
  return runPassLocked(lock, mode);
}

bool RunLoop::hasReadyWork(RunLoopMode mode) {
  std::lock_guard lock(mutex_);
  return readyLocked(mode);
}

// Reports the first timer whose modes include mode, which is the earliest because the map is
// ordered.
bool RunLoop::nextTimer(RunLoopMode mode, double& fireTime, std::uint64_t& sequence) {
  std::lock_guard lock(mutex_);
  for (const auto& [key, entry] : timers_) {
    if (!includesMode(entry.modes, mode)) continue;
    fireTime = key.first;
    sequence = key.second;
    return true;
  }
  return false;
}

void RunLoop::discardAll() {
  std::deque<PendingBlock> blocks;
  std::map<TimerKey, TimerEntry> timers;
  std::vector<std::pair<std::shared_ptr<RunLoopSource>, RunLoopMode>> sources;
  {
    std::lock_guard lock(mutex_);
    blocks.swap(blocks_);
    timers.swap(timers_);
    sources.swap(sources_);
  }
  // Destroyed outside the lock: captured objects may post on destruction.
}

}  // namespace platform
