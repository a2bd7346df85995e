#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace platform {
namespace detail {
class ClockBackend;
}  // namespace detail

enum class QualityOfService : int {
  UserInteractive = 0x21,
  UserInitiated = 0x19,
  Default = 0x15,
  Utility = 0x11,
  Background = 0x09,
};

// A platform thread. Every thread of the system is made through this class so
// that virtual time can account for it.
class Thread : public std::enable_shared_from_this<Thread> {
 public:
  static std::shared_ptr<Thread> make(std::function<void()> body);

  // The thread object of the caller, or nullptr on a thread not made here.
  static std::shared_ptr<Thread> current();
  static bool isMainThread();
  static void setCurrentThreadPriority(double priority);

  // The name is kept whole; the kernel sees at most its first 15 bytes.
  void setName(std::string name);
  std::string name() const;
  void setQualityOfService(QualityOfService qos);
  QualityOfService qualityOfService() const;
  void setThreadPriority(double priority);
  double threadPriority() const;

  // Tests hold new threads at their start to reach states that are otherwise
  // a race (work posted before a thread's run loop exists). While held, a
  // thread that starts waits before running its body.
  static void setHoldingNewThreads(bool hold);

  // Starts the body once; later calls do nothing.
  void start();
  void cancel() { cancelled_.store(true, std::memory_order_release); }
  bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }
  bool isExecuting() const { return executing_.load(std::memory_order_acquire); }
  bool isFinished() const { return finished_.load(std::memory_order_acquire); }

  // Only make() can name the key.
  class Key {
    Key() = default;
    friend class Thread;
  };
  Thread(Key, std::function<void()> body);

 private:
  void main();

  std::function<void()> body_;
  mutable std::mutex mutex_;
  std::string name_;
  QualityOfService qos_ = QualityOfService::Default;
  double priority_ = 0.5;
  std::atomic<bool> started_{false};
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> executing_{false};
  std::atomic<bool> finished_{false};
  // The clock that counted this thread's start hears of its end, even when a
  // test has switched clocks in between.
  detail::ClockBackend* countedBy_ = nullptr;
};

}  // namespace platform
