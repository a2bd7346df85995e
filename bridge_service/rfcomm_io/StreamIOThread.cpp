/*
 * Runs a dedicated thread with its own run loop, so other threads can post blocks to it, wait for
 * blocks to finish, and arm timers on it. start launches the thread and blocks until the body has
 * published its loop in the Holder, so later calls find a loop. The Holder is shared with the
 * thread body, so the loop pointer and the list of synchronous waiters outlive the StreamIOThread
 * object. When the body exits, it releases every waiter and discards queued work. stop cancels the
 * thread and posts a block that stops the loop, so the cancel flag is checked again.
 */
#include "bridge_service/rfcomm_io/StreamIOThread.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"

namespace earlink::bridge {

// Shared between the owner and the thread's body, which may outlive it.
class StreamIOThread::Holder {
 public:
  // One caller of performSync waiting for its block.
  struct SyncWait {
    platform::Semaphore done;
  };

  platform::Semaphore ready;

  std::shared_ptr<platform::RunLoop> runLoop() const {
    std::lock_guard guard(mutex_);
    return runLoop_;
  }
  void setRunLoop(std::shared_ptr<platform::RunLoop> loop) {
    std::lock_guard guard(mutex_);
    runLoop_ = std::move(loop);
  }

  // False once the thread has ended: nobody would ever run the block.
  bool addWait(const std::shared_ptr<SyncWait>& wait) {
    // This check shares one lock with markEnded, so a waiter is either refused here or released
    // later.
    std::lock_guard guard(mutex_);
    if (ended_) return false;
    waits_.push_back(wait);
    return true;
  }
  void removeWait(const std::shared_ptr<SyncWait>& wait) {
    std::lock_guard guard(mutex_);
    waits_.erase(std::remove(waits_.begin(), waits_.end(), wait), waits_.end());
  }
  // Releases every caller still waiting for a block the thread will not run.
  void markEnded() {
    // Waiters are swapped out under the lock and signalled outside it.
    std::vector<std::shared_ptr<SyncWait>> waits;
    {
      std::lock_guard guard(mutex_);
      ended_ = true;
      waits.swap(waits_);
    }
    for (auto& wait : waits) wait->done.signal();
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<platform::RunLoop> runLoop_;
  std::vector<std::shared_ptr<SyncWait>> waits_;
  bool ended_ = false;
};

StreamIOThread::StreamIOThread(std::string name, platform::QualityOfService qos, double threadPriority)
    : holder_(std::make_shared<Holder>()) {
  // The body captures the Holder rather than this, so it stays valid after the object is
  // destroyed.
  thread_ = platform::Thread::make([holder = holder_, threadPriority] {
    platform::Thread::setCurrentThreadPriority(threadPriority);
    auto loop = platform::RunLoop::current();
    holder->setRunLoop(loop);
    // Without a source the loop would return at once whenever it is idle.
    auto port = platform::RunLoopSource::makePort();
    loop->addSource(port, platform::RunLoopMode::Default);
    holder->ready.signal();
    // runUntil returns when the loop is stopped, and the loop runs again until the thread is
    // cancelled, so a stop by itself does not end the thread.
    while (!platform::Thread::current()->isCancelled()) {
      loop->runUntil(platform::kDistantFuture, platform::RunLoopMode::Default);
    }
    port->invalidate();
    holder->markEnded();
    // What is still queued would never run; let go of what it holds.
    loop->discardAll();
  });
  thread_->setName(std::move(name));
  thread_->setQualityOfService(qos);
  thread_->setThreadPriority(threadPriority);
}

StreamIOThread::~StreamIOThread() { stop(); }

void StreamIOThread::start() {
  // call_once makes repeated starts no-ops and holds every concurrent caller until the loop is
  // ready.
  std::call_once(startOnce_, [this] {
    thread_->start();
    holder_->ready.wait();
  });
}

void StreamIOThread::stop() {
  // Does nothing before start or after the thread has ended.
  if (!thread_->isExecuting()) return;
  thread_->cancel();
  // The posted stop wakes runUntil so the loop sees the cancel flag. cancel must come first, or
  // the loop would simply run again.
  perform([] { platform::RunLoop::current()->stop(); });
}

void StreamIOThread::perform(std::function<void()> block) {
  // Blocks posted before the loop is published, or after the thread ends, are dropped without
  // notice.
  if (!thread_->isExecuting()) return;
  auto loop = holder_->runLoop();
  if (!loop) return;
  loop->perform(std::move(block), platform::RunLoopMode::Default);
}

void StreamIOThread::performSync(std::function<void()> block) {
  // Running the block inline on the loop's own thread avoids a wait that could never be satisfied.
  if (isCurrent()) {
    block();
    return;
  }
  if (!thread_->isExecuting()) return;
  auto loop = holder_->runLoop();
  if (!loop) return;
  auto wait = std::make_shared<Holder::SyncWait>();
  // If the thread has already ended, the block is not run and the caller returns at once. If it
  // ends after this point, markEnded releases the wait without running the block.
  if (!holder_->addWait(wait)) return;
  loop->perform(
      [block = std::move(block), wait] {
        block();
        wait->done.signal();
      },
      platform::RunLoopMode::Default);
  wait->done.wait();
  holder_->removeWait(wait);
}

// Returns null until the thread has published its loop. A negative delay is clamped to zero.
std::shared_ptr<platform::Timer> StreamIOThread::scheduleOnce(double delay, std::function<void()> block) {
  auto loop = holder_->runLoop();
  if (!loop) return nullptr;
  auto timer = platform::Timer::make(platform::uptime() + std::max(delay, 0.0), 0, std::move(block));
  loop->addTimer(timer, platform::RunLoopMode::Default);
  return timer;
}

// Unlike scheduleOnce, the interval is not clamped, and the first firing comes one interval from
// now.
std::shared_ptr<platform::Timer> StreamIOThread::schedulePeriodic(double interval, std::function<void()> block) {
  auto loop = holder_->runLoop();
  if (!loop) return nullptr;
  auto timer = platform::Timer::make(platform::uptime() + interval, interval, std::move(block));
  loop->addTimer(timer, platform::RunLoopMode::Default);
  return timer;
}

void StreamIOThread::invalidateTimer(const std::shared_ptr<platform::Timer>& timer) {
  if (timer) timer->invalidate();
}

std::shared_ptr<platform::RunLoop> StreamIOThread::runLoop() const { return holder_->runLoop(); }

bool StreamIOThread::isRunning() const { return thread_->isExecuting(); }

// Compares against the thread object, so it is true only inside code running on this thread.
bool StreamIOThread::isCurrent() const { return platform::Thread::current() == thread_; }

}  // namespace earlink::bridge
