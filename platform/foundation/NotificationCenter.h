#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Plist.h"

namespace platform {

class Queue;

struct Notification {
  std::string name;
  const void* object = nullptr;  // identity of the sender, compared only
  plist::Value userInfo;
};

class NotificationCenter {
 public:
  using Token = std::uint64_t;
  using Handler = std::function<void(const Notification&)>;

  static NotificationCenter& defaultCenter();
  static NotificationCenter& workspaceCenter();
  static NotificationCenter& distributedCenter();

  // An empty name matches every name and a null object every sender. With a
  // queue the handler runs there; without one it runs synchronously on the
  // posting thread.
  Token addObserver(std::string name, const void* object, std::shared_ptr<Queue> queue, Handler handler);
  // After removal the handler is not called again, also for posts already
  // queued for delivery.
  void removeObserver(Token token);
  void post(std::string name, const void* object = nullptr, plist::Value userInfo = {});
  std::size_t observerCount(const std::string& name) const;

 private:
  struct Observer {
    Token token;
    std::string name;
    const void* object;
    std::shared_ptr<Queue> queue;
    std::shared_ptr<Handler> handler;
    std::shared_ptr<std::atomic<bool>> alive;
  };

  mutable std::mutex mutex_;
  std::vector<Observer> observers_;
  Token nextToken_ = 1;
};

}  // namespace platform
