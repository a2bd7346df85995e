#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/AppKitNotifications.h"
#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/Runtime.h"
#include "platform/testing/Environment.h"

namespace platform::testing {

// A class name no earlier test used: runtime classes live as long as the
// process, and a replaced method stays replaced.
inline std::string uniqueClassName(const std::string& stem) {
  static std::atomic<int> next{0};
  return stem + std::to_string(++next);
}

// Records "<name> <class of the object>" for each notification of the given
// names on the default centre, synchronously, and checks that the object
// travelled with the notification.
class NotificationLog {
 public:
  explicit NotificationLog(std::vector<std::string> names) {
    auto& center = NotificationCenter::defaultCenter();
    for (auto& name : names) {
      tokens_.push_back(center.addObserver(name, nullptr, nullptr, [this](const Notification& n) {
        runtime::Id object = notificationObject(n);
        entries_.push_back(n.name + " " + (object ? runtime::className(*object) : std::string("nil")));
        objects_.push_back(object);
      }));
    }
  }
  ~NotificationLog() {
    for (auto token : tokens_) NotificationCenter::defaultCenter().removeObserver(token);
  }
  std::vector<std::string> take() {
    objects_.clear();
    return std::exchange(entries_, {});
  }
  const std::vector<runtime::Id>& objects() const { return objects_; }

 private:
  std::vector<NotificationCenter::Token> tokens_;
  std::vector<std::string> entries_;
  std::vector<runtime::Id> objects_;
};

}  // namespace platform::testing
