/*
 * Implements the queues, work items, semaphore and timer source declared in the header. The main
 * queue hands blocks to the main run loop, either as performs or as common-mode timers. Serial and
 * global queues are pool queues: worker threads drain a shared ready list and a delayed map
 * ordered by due time, then posting sequence. Every block runs inside a CurrentQueueScope, so
 * Queue::current() names its queue. Waits and wakes go through Clock so virtual time can see idle
 * threads; the semaphore sleeps on a futex only on the real clock, and timer sources re-post
 * themselves through their queue's asyncAfter.
 */
#include "platform/foundation/Dispatch.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <deque>
#include <map>
#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"

namespace platform {
namespace {

// The queue whose block this thread is running, or nullptr outside any queue block.
thread_local Queue* tlsCurrentQueue = nullptr;

// Sets the thread's current queue for its lifetime and restores the previous one, so a block run
// inside another queue's block (as runHereIfIdle does) leaves the outer queue current afterwards.
class CurrentQueueScope {
 public:
  explicit CurrentQueueScope(Queue* queue) : saved_(tlsCurrentQueue) { tlsCurrentQueue = queue; }
  ~CurrentQueueScope() { tlsCurrentQueue = saved_; }

 private:
  Queue* saved_;
};

class MainQueue final : public Queue {
 public:
  MainQueue() : Queue("com.apple.main-thread", QualityOfService::UserInteractive) {}

  void async(std::function<void()> block) override {
    // `this` is captured raw; Queue::main() holds the only main queue in a shared_ptr that is
    // never freed.
    RunLoop::main()->perform([this, block = std::move(block)] {
      CurrentQueueScope scope(this);
      block();
    });
  }

  void asyncAfter(double delay, std::function<void()> block) override {
    // Due at uptime plus the delay clamped at zero, so a delay of -2 fires as soon as the run loop
    // checks its timers.
    auto timer = Timer::make(uptime() + std::max(delay, 0.0), 0, [this, block = std::move(block)] {
      CurrentQueueScope scope(this);
      block();
    });
    RunLoop::main()->addTimer(timer, RunLoopMode::Common);
  }
};

// Serial (width 1) and concurrent queues: worker threads share one list of
// ready blocks and one of delayed blocks. Workers are made on demand and stay
// until the queue is released and has nothing left.
class PoolQueue final : public Queue {
 public:
  PoolQueue(std::string label, QualityOfService qos, int width)
      : Queue(std::move(label), qos), state_(std::make_shared<State>()) {
    state_->width = width;
  }

  // Only marks the state released and wakes the workers; they own the state through their own
  // shared_ptr and leave once no ready, delayed or borrowed work remains.
  ~PoolQueue() override {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    Clock::notifyAll(state_->cv);
  }

  void async(std::function<void()> block) override {
    std::lock_guard lock(state_->mutex);
    state_->ready.push_back(std::move(block));
    wakeOrSpawnLocked();
  }

  bool runHereIfIdle(const std::function<void()>& block) override {
    // The queue may be released while the block runs; its state may not.
    std::shared_ptr<State> state = state_;
    {
      std::lock_guard lock(state->mutex);
      // Refuses unless the queue is serial, no other caller has borrowed it, nothing is queued and
      // every worker is parked in its wait, so the caller's block cannot overlap a worker's block.
      if (state->width != 1 || state->borrowed || !state->ready.empty() || state->workers != state->idleWorkers) {
        return false;
      }
      // While borrowed, workers leave ready blocks queued (workerMain checks this flag), which
      // keeps the queue serial.
      state->borrowed = true;
    }
    {
      CurrentQueueScope scope(this);
      block();
    }
    std::lock_guard lock(state->mutex);
    state->borrowed = false;
    // Wakes workers for blocks posted meanwhile, or so that workers of a released queue can see
    // they may exit.
    if (!state->ready.empty() || state->released) Clock::notifyAll(state->cv);
    return true;
  }

  void asyncAfter(double delay, std::function<void()> block) override {
    std::lock_guard lock(state_->mutex);
    double due = uptime() + std::max(delay, 0.0);
    // The key pairs the due time with the posting sequence, so blocks due at the same instant run
    // in posting order: (5.0, 12) precedes (5.0, 13).
    state_->delayed.emplace(std::make_pair(due, Clock::nextSequence()), std::move(block));
    wakeOrSpawnLocked();
  }

 private:
  // Shared by the queue and its workers, so it outlives the queue until the last worker exits;
  // every field is guarded by its mutex.
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> ready;
    std::map<std::pair<double, std::uint64_t>, std::function<void()>> delayed;
    // Most worker threads the queue may have: 1 for serial queues, 4 for global ones.
    int width = 1;
    int workers = 0;
    // Workers parked in Clock::waitUntil; a post wakes one of them rather than spawning a thread.
    int idleWorkers = 0;
    bool released = false;
    // A caller's thread runs a block as this queue (runHereIfIdle).
    bool borrowed = false;
  };

  // Called with the mutex held. A worker is spawned only when none is idle and the width allows
  // one more; it is counted before it starts, so posts that follow at once cannot exceed the
  // width. Waking goes through Clock so virtual time sees the worker as busy.
  void wakeOrSpawnLocked() {
    State& s = *state_;
    if (s.idleWorkers == 0 && s.workers < s.width) {
      ++s.workers;
      auto thread = Thread::make([state = state_, queue = this] { workerMain(state, queue); });
      thread->setName(label());
      thread->setQualityOfService(qualityOfService());
      thread->start();
    }
    Clock::notifyAll(s.cv);
  }

  // `queue` is only used as the identity for Queue::current(); the block that
  // runs cannot outlive the queue's own reference held by whoever posted it.
  static void workerMain(std::shared_ptr<State> state, Queue* queue) {
    std::unique_lock lock(state->mutex);
    for (;;) {
      // Moves every delayed block that the clock releases into the ready list; the map is ordered
      // by key, so the loop stops at the first one not yet due.
      while (!state->delayed.empty() &&
             Clock::isDue(state->delayed.begin()->first.first, state->delayed.begin()->first.second)) {
        state->ready.push_back(std::move(state->delayed.begin()->second));
        state->delayed.erase(state->delayed.begin());
      }
      // While the queue is borrowed, ready blocks wait, so a worker never runs beside the caller's
      // block.
      if (!state->ready.empty() && !state->borrowed) {
        auto block = std::move(state->ready.front());
        state->ready.pop_front();
        // The lock is dropped while the block runs, so the block and other threads can post to
        // this queue.
        lock.unlock();
        {
          CurrentQueueScope scope(queue);
          block();
          // Destroys the block's captures before the lock is retaken, so a destructor that posts
          // to this queue does not block on the mutex this thread already holds.
          block = nullptr;
        }
        lock.lock();
        continue;
      }
      // A released queue still runs its delayed blocks first; the worker exits only when nothing
      // is ready, delayed or borrowed.
      if (state->released && state->delayed.empty() && state->ready.empty() && !state->borrowed) break;
      // With nothing delayed the worker waits only for a notify; otherwise until the earliest
      // delayed block is due, passing its sequence so virtual time ranks this wake among others
      // due at the same instant.
      double wake = kDistantFuture;
      std::uint64_t order = 0;
      if (!state->delayed.empty()) {
        wake = state->delayed.begin()->first.first;
        order = state->delayed.begin()->first.second;
      }
      // Counted as idle for wakeOrSpawnLocked and runHereIfIdle while waiting.
      ++state->idleWorkers;
      Clock::waitUntil(lock, state->cv, wake, order);
      --state->idleWorkers;
    }
    --state->workers;
  }

  std::shared_ptr<State> state_;
};

}  // namespace

// ---------------------------------------------------------------------------

std::shared_ptr<WorkItem> WorkItem::make(std::function<void()> block) {
  return std::make_shared<WorkItem>(Key(), std::move(block));
}

void WorkItem::perform() {
  // A cancel that lands after this check does not stop the block.
  if (isCancelled()) return;
  block_();
}

std::shared_ptr<Queue> Queue::main() {
  // Heap-allocated and never freed, so the main queue stays valid while static objects are
  // destroyed at exit.
  static auto* queue = new std::shared_ptr<Queue>(std::make_shared<MainQueue>());
  return *queue;
}

std::shared_ptr<Queue> Queue::global(QualityOfService qos) {
  // Also never freed; each quality of service gets one pool queue of width 4, made under the lock
  // on its first request.
  static std::mutex* mutex = new std::mutex;
  static auto* queues = new std::map<QualityOfService, std::shared_ptr<Queue>>;
  std::lock_guard lock(*mutex);
  auto& slot = (*queues)[qos];
  if (!slot) slot = std::make_shared<PoolQueue>("com.apple.root.global", qos, 4);
  return slot;
}

std::shared_ptr<Queue> Queue::makeSerial(std::string label, QualityOfService qos) {
  return std::make_shared<PoolQueue>(std::move(label), qos, 1);
}

Queue* Queue::current() { return tlsCurrentQueue; }

void Queue::async(const std::shared_ptr<WorkItem>& item) {
  // The block holds the item, which lives until the block runs; cancelling it before then makes
  // perform() skip the block.
  async([item] { item->perform(); });
}

void Queue::asyncAfter(double delay, const std::shared_ptr<WorkItem>& item) {
  asyncAfter(delay, [item] { item->perform(); });
}

bool Queue::runHereIfIdle(const std::function<void()>&) { return false; }

void Queue::sync(std::function<void()> block) {
  // On a serial queue a sync from its own block would post behind itself and wait forever.
  assert(!isCurrent());
  // The block captures `block` and `done` by reference; this frame outlives both because it waits
  // on `done` before returning.
  Semaphore done;
  async([&] {
    block();
    done.signal();
  });
  done.wait();
}

// ---------------------------------------------------------------------------

bool Semaphore::tryTake() {
  // Takes one unit by compare-and-swap, retrying while the value stays positive; a value of zero
  // fails at once.
  long value = value_.load();
  while (value > 0) {
    if (value_.compare_exchange_weak(value, value - 1)) return true;
  }
  return false;
}

void Semaphore::signal() {
  // Counted first, so wait() cannot return and let the semaphore be destroyed while this call
  // still touches it.
  signalsInFlight_.fetch_add(1);
  // Under virtual time, or with a clock waiter counted, the increment and notify happen under the
  // mutex, so a waiter between its tryTake and its wait cannot miss them.
  if (!Clock::isReal() || clockWaiters_.load() > 0) {
    std::lock_guard lock(mutex_);
    ++value_;
    Clock::notifyAll(cv_);
  } else {
    ++value_;
  }
  // A waiter counts itself before it looks at the value: either it sees this
  // signal's increment, or this signal sees it and moves the word it sleeps on.
  if (futexWaiters_.load() > 0) {
    // Changing the word makes a waiter that read the old value return from FUTEX_WAIT at once; one
    // thread is woken, matching the one unit added.
    wakeWord_.fetch_add(1);
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&wakeWord_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  }
  // The last touch of this object: a waiter may destroy it once this is seen.
  signalsInFlight_.fetch_sub(1, std::memory_order_release);
}

bool Semaphore::wait(double deadline) {
  // Tries the fast path first; only when no unit is free does it sleep, on the futex for the real
  // clock or through Clock otherwise.
  const bool taken = tryTake() || (Clock::isReal() ? waitOnFutex(deadline) : waitOnClock(deadline));
  // A semaphore usually lives on its waiter's stack and dies as this returns,
  // while the signal that woke it may still be notifying or waking through
  // it: let that signal leave first.
  while (signalsInFlight_.load(std::memory_order_acquire) > 0) std::this_thread::yield();
  return taken;
}

bool Semaphore::waitOnClock(double deadline) {
  std::unique_lock lock(mutex_);
  // Counted under the mutex, so a signal on the real clock also takes the locked path and notifies
  // this waiter.
  ++clockWaiters_;
  bool taken = true;
  while (!tryTake()) {
    // A timeout still gets one last tryTake, so a signal arriving at the deadline is not lost;
    // spurious wakes loop back.
    if (Clock::waitUntil(lock, cv_, deadline) == std::cv_status::timeout && !tryTake()) {
      taken = false;
      break;
    }
  }
  --clockWaiters_;
  return taken;
}

bool Semaphore::waitOnFutex(double deadline) {
  for (;;) {
    // Counts itself and reads the word before checking the value, the order the comment in
    // signal() relies on.
    ++futexWaiters_;
    const std::uint32_t seen = wakeWord_.load();
    if (tryTake()) {
      --futexWaiters_;
      return true;
    }
    timespec until{};
    const bool timed = !std::isinf(deadline);
    if (timed) {
      // Splits the deadline into whole seconds and nanoseconds: 12.25 becomes 12 s and 250000000
      // ns.
      until.tv_sec = static_cast<time_t>(deadline);
      until.tv_nsec = static_cast<long>((deadline - static_cast<double>(until.tv_sec)) * 1e9);
    }
    // Absolute, on CLOCK_MONOTONIC: the clock uptime() reads.
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&wakeWord_), FUTEX_WAIT_BITSET_PRIVATE, seen,
              timed ? &until : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
    --futexWaiters_;
    if (tryTake()) return true;
    // Any other return (a wake lost to another waiter, a changed word, a spurious wake) loops;
    // only a passed deadline without a unit gives false.
    if (timed && uptime() >= deadline) return false;
  }
}

// ---------------------------------------------------------------------------

std::shared_ptr<TimerSource> TimerSource::make(std::shared_ptr<Queue> queue) {
  return std::make_shared<TimerSource>(Key(), std::move(queue));
}

void TimerSource::schedule(double delay, double interval) {
  std::unique_lock lock(mutex_);
  delay_ = delay;
  interval_ = interval;
  // Rescheduling a running timer arms it again with a new generation, so the fire posted earlier
  // is ignored.
  if (resumed_ && !cancelled_) arm(lock, delay_);
}

void TimerSource::setEventHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void TimerSource::resume() {
  std::unique_lock lock(mutex_);
  // A second resume, or a resume after cancel, does nothing.
  if (resumed_ || cancelled_) return;
  resumed_ = true;
  arm(lock, delay_);
}

void TimerSource::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  // Bumping the generation and dropping the handler makes fires already posted return without
  // calling anything.
  ++generation_;
  handler_ = nullptr;
}

bool TimerSource::isCancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

// Called with mutex_ held. Each arm takes a new generation, and a posted fire acts only if its
// generation is still current, so only the latest arm fires.
void TimerSource::arm(std::unique_lock<std::mutex>&, double delay) {
  std::uint64_t generation = ++generation_;
  // A pending fire does not keep the timer alive; if the timer is gone, the fire does nothing.
  std::weak_ptr<TimerSource> weak = weak_from_this();
  queue_->asyncAfter(delay, [weak, generation] {
    auto self = weak.lock();
    if (!self) return;
    std::function<void()> handler;
    {
      std::unique_lock lock(self->mutex_);
      if (self->cancelled_ || self->generation_ != generation) return;
      handler = self->handler_;
      // A repeating timer re-arms before calling the handler, so the next fire is timed from this
      // fire, not from the handler's end.
      if (self->interval_ > 0) self->arm(lock, self->interval_);
    }
    // Called outside the lock, so the handler may schedule or cancel this timer.
    if (handler) handler();
  });
}

}  // namespace platform
