/*
 * Keeps a mutex-guarded list of observers, each with a name filter, a sender-identity filter, an
 * optional delivery queue, a shared handler and a shared alive flag. post copies the matching
 * observers under the lock and delivers outside it, so a handler may add or remove observers
 * without deadlocking on the center. removeObserver clears the alive flag before erasing the
 * entry, and every delivery checks that flag just before calling, so removal also stops deliveries
 * already queued or being looped over by a concurrent post.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>

#include "platform/foundation/Dispatch.h"

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
  // Allocated and never deleted, so no destructor runs at exit and the center stays usable from
  // code that runs late in shutdown.
  static auto* center = new NotificationCenter;
  return *center;
}

NotificationCenter& NotificationCenter::workspaceCenter() {
  static auto* center = new NotificationCenter;
  return *center;
}

NotificationCenter& NotificationCenter::distributedCenter() {
  static auto* center = new NotificationCenter;
  return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, const void* object,
                                                          std::shared_ptr<Queue> queue, Handler handler) {
  std::lock_guard lock(mutex_);
  // Tokens start at 1 and only increase, so a token is never handed out twice by the same center.
  Token token = nextToken_++;
  observers_.push_back(Observer{token, std::move(name), object, std::move(queue),
                                std::make_shared<Handler>(std::move(handler)),
                                std::make_shared<std::atomic<bool>>(true)});
  return token;
}

void NotificationCenter::removeObserver(Token token) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(observers_.begin(), observers_.end(), [&](const Observer& o) { return o.token == token; });
  if (it == observers_.end()) return;
  it->alive->store(false, std::memory_order_release);
  observers_.erase(it);
}

void NotificationCenter::post(std::string name, const void* object, plist::Value userInfo) {
  post(Notification{std::move(name), object, std::move(userInfo)});
}

void NotificationCenter::post(Notification posted) {
  std::vector<Observer> matching;
  {
    std::lock_guard lock(mutex_);
    for (const Observer& o : observers_) {
      // An empty observer name or a null observer object acts as a wildcard; an observer with name
      // "" and object null receives every post.
      if ((o.name.empty() || o.name == posted.name) && (!o.object || o.object == posted.object)) {
        matching.push_back(o);
      }
    }
  }
  // One shared copy is captured by every queued delivery, so the notification lives until the last
  // queued handler has run.
  auto notification = std::make_shared<const Notification>(std::move(posted));
  for (Observer& o : matching) {
    if (o.queue) {
      o.queue->async([handler = o.handler, alive = o.alive, notification] {
        // The flag is read on the queue at delivery time, not when posting, so a removal between
        // post and delivery drops the call.
        if (alive->load(std::memory_order_acquire)) (*handler)(*notification);
      });
    } else if (o.alive->load(std::memory_order_acquire)) {
      (*o.handler)(*notification);
    }
  }
}

std::size_t NotificationCenter::observerCount(const std::string& name) const {
  std::lock_guard lock(mutex_);
  // Counts exact name matches only: an empty-name wildcard observer is counted only when name
  // itself is empty.
  return static_cast<std::size_t>(
      std::count_if(observers_.begin(), observers_.end(), [&](const Observer& o) { return o.name == name; }));
}

}  // namespace platform
