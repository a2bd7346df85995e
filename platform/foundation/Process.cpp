/*
 * Wraps getpid, exit, kill and activity start behind one process-wide observer slot guarded by a
 * mutex. Each call takes a copy of the current observer under the lock and, when one is installed,
 * hands the call to it instead of the system.
 */
#include "platform/foundation/Process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

#include "platform/foundation/Log.h"

namespace platform::process {
namespace {

std::mutex& observerMutex() {
  // The mutex and the slot are never deleted, so they stay valid if exit is called while static
  // destructors run.
  static std::mutex* m = new std::mutex;
  return *m;
}

std::shared_ptr<Observer>& observerSlot() {
  static auto* slot = new std::shared_ptr<Observer>;
  return *slot;
}

std::shared_ptr<Observer> currentObserver() {
  std::lock_guard lock(observerMutex());
  // Returns a copy so the observer stays alive for the whole call even if setObserver replaces it
  // meanwhile.
  return observerSlot();
}

}  // namespace

int getpid() { return static_cast<int>(::getpid()); }

void exit(int status) {
  if (auto observer = currentObserver()) {
    observer->didExit(status);
    return;
  }
  log::flush();
  // _Exit skips atexit handlers and static destructors, which is why the logs are flushed first.
  std::_Exit(status);
}

int kill(int pid, int signal) {
  if (auto observer = currentObserver()) return observer->didKill(pid, signal);
  if (::kill(static_cast<pid_t>(pid), signal) == 0) return 0;
  // errno is read right after the failing call, before anything else can overwrite it.
  return errno;
}

std::shared_ptr<Activity> beginActivity(std::uint64_t options, std::string reason) {
  auto activity = std::make_shared<Activity>(options, std::move(reason));
  // The observer only sees the activity; the caller still owns it and decides how long it lasts.
  if (auto observer = currentObserver()) observer->didBeginActivity(*activity);
  return activity;
}

void setObserver(std::shared_ptr<Observer> observer) {
  std::lock_guard lock(observerMutex());
  observerSlot() = std::move(observer);
}

}  // namespace platform::process
