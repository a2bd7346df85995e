#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/foundation/Plist.h"

namespace platform {

class Queue;

struct Notification {
  std::string name;
  const void* object = nullptr;  // identity of the sender, compared only
  plist::Value userInfo;
  // The sender itself when it was posted with postObject, held while the
  // notification is delivered; null for posts that give only an identity.
  std::shared_ptr<void> sender = {};
  const std::type_info* senderType = nullptr;

  // The sender as the type it was posted as; null for any other type.
  template <class T>
  std::shared_ptr<T> senderAs() const {
    if (!sender || !senderType || *senderType != typeid(T)) return nullptr;
    return std::static_pointer_cast<T>(sender);
  }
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
  // Posts with the sender object itself: observers that filter by an object
  // match its address as a `T*`, and read it back with senderAs<T>().
  template <class T>
  void postObject(std::string name, const std::shared_ptr<T>& sender, plist::Value userInfo = {}) {
    post(Notification{std::move(name), static_cast<const void*>(sender.get()), std::move(userInfo),
                      std::const_pointer_cast<std::remove_const_t<T>>(sender), &typeid(std::remove_const_t<T>)});
  }
  void post(Notification notification);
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
