#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"

namespace earlink::bridge {

// A dedicated thread with its own run loop that stays alive while idle. The
// Bluetooth stack calls back on the run loop of the thread that started an
// operation, so the bridge runs every Bluetooth call, callback and timer
// here, off the main thread.
class StreamIOThread final {
 public:
  explicit StreamIOThread(std::string name,
                          platform::QualityOfService qos = platform::QualityOfService::UserInteractive,
                          double threadPriority = 1.0);
  // Stops the thread; work still queued before the stop runs first.
  ~StreamIOThread();
  StreamIOThread(const StreamIOThread&) = delete;
  StreamIOThread& operator=(const StreamIOThread&) = delete;

  // Starts the thread and returns once its run loop exists, so work handed
  // over right after is never lost. Only the first call does anything: a
  // stopped thread is never started again.
  void start();
  // Ends the thread at its run loop's next turn.
  void stop();

  // Runs the block on the thread without waiting; dropped while the thread
  // is not running.
  void perform(std::function<void()> block);
  // Runs the block on the thread and waits for it; on the thread itself it
  // runs at once. Dropped while the thread is not running; a caller whose
  // block the ending thread will never run is released.
  void performSync(std::function<void()> block);

  // Timers on the thread's run loop; nullptr before the run loop exists.
  // A negative delay counts as 0. From any thread.
  std::shared_ptr<platform::Timer> scheduleOnce(double delay, std::function<void()> block);
  std::shared_ptr<platform::Timer> schedulePeriodic(double interval, std::function<void()> block);
  static void invalidateTimer(const std::shared_ptr<platform::Timer>& timer);

  // Kept after the thread ends: timers added then never fire.
  std::shared_ptr<platform::RunLoop> runLoop() const;
  bool isRunning() const;
  // Whether the caller runs on this thread.
  bool isCurrent() const;
  const std::shared_ptr<platform::Thread>& thread() const { return thread_; }

 private:
  class Holder;

  std::shared_ptr<Holder> holder_;
  std::shared_ptr<platform::Thread> thread_;
  std::once_flag startOnce_;
};

}  // namespace earlink::bridge
