#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Thread.h"

namespace platform {

// A block that can be cancelled before it runs.
class WorkItem {
 public:
  static std::shared_ptr<WorkItem> make(std::function<void()> block);

  // Runs the block unless the item was cancelled.
  void perform();
  void cancel() { cancelled_.store(true, std::memory_order_release); }
  bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }

  // Only make() can name the key.
  class Key {
    Key() = default;
    friend class WorkItem;
  };
  WorkItem(Key, std::function<void()> block) : block_(std::move(block)) {}

 private:
  std::function<void()> block_;
  std::atomic<bool> cancelled_{false};
};

class Queue : public std::enable_shared_from_this<Queue> {
 public:
  virtual ~Queue() = default;

  // The main queue: blocks run on the main run loop in the common modes.
  static std::shared_ptr<Queue> main();
  // Concurrent queues, one per quality of service.
  static std::shared_ptr<Queue> global(QualityOfService qos = QualityOfService::Default);
  // A serial queue; its thread is made on first use.
  static std::shared_ptr<Queue> makeSerial(std::string label, QualityOfService qos = QualityOfService::Default);
  // The queue running the caller's block, or nullptr.
  static Queue* current();

  const std::string& label() const { return label_; }
  QualityOfService qualityOfService() const { return qos_; }
  bool isCurrent() const { return current() == this; }

  virtual void async(std::function<void()> block) = 0;
  void async(const std::shared_ptr<WorkItem>& item);
  // Runs the block after `delay` seconds of uptime (negative counts as 0).
  virtual void asyncAfter(double delay, std::function<void()> block) = 0;
  void asyncAfter(double delay, const std::shared_ptr<WorkItem>& item);
  // Runs the block on the queue and waits for it; never call it for the queue
  // the caller runs on.
  void sync(std::function<void()> block);
  // Runs the block on the calling thread as this queue (Queue::current() is
  // this queue meanwhile) when the queue is serial and idle: nothing queued,
  // nothing running. Blocks posted meanwhile wait for it. False, with the
  // block not run, otherwise. It saves a thread hop for a caller that would
  // post and wait; only for threads on the real clock, which virtual time
  // cannot see.
  virtual bool runHereIfIdle(const std::function<void()>& block);

 protected:
  Queue(std::string label, QualityOfService qos) : label_(std::move(label)), qos_(qos) {}

 private:
  std::string label_;
  QualityOfService qos_;
};

// On the real clock a waiter sleeps on a futex word and a signal hands over
// with one wake; under virtual time waits go through the clock, which must
// see every sleeper.
class Semaphore {
 public:
  explicit Semaphore(long value = 0) : value_(value) {}
  void signal();
  // Waits until signalled or until uptime reaches `deadline`; false on timeout.
  bool wait(double deadline = kDistantFuture);

 private:
  bool tryTake();
  bool waitOnClock(double deadline);
  bool waitOnFutex(double deadline);

  std::mutex mutex_;
  std::condition_variable cv_;
  std::atomic<long> value_;
  // Bumped by a signal that finds futex waiters; they sleep on it.
  std::atomic<std::uint32_t> wakeWord_{0};
  std::atomic<int> futexWaiters_{0};
  std::atomic<int> clockWaiters_{0};
  // Signals between their first and last touch of this object.
  std::atomic<int> signalsInFlight_{0};
};

// A timer that runs its handler on a queue, once or repeatedly.
class TimerSource : public std::enable_shared_from_this<TimerSource> {
 public:
  static std::shared_ptr<TimerSource> make(std::shared_ptr<Queue> queue);

  // First fire after `delay` seconds, then every `interval` (<= 0: once).
  void schedule(double delay, double interval = 0);
  void setEventHandler(std::function<void()> handler);
  void resume();
  void cancel();
  bool isCancelled() const;

  // Only make() can name the key.
  class Key {
    Key() = default;
    friend class TimerSource;
  };
  TimerSource(Key, std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}

 private:
  void arm(std::unique_lock<std::mutex>& lock, double delay);

  std::shared_ptr<Queue> queue_;
  mutable std::mutex mutex_;
  std::function<void()> handler_;
  double delay_ = 0;
  double interval_ = 0;
  bool resumed_ = false;
  bool cancelled_ = false;
  std::uint64_t generation_ = 0;
};

}  // namespace platform
