#pragma once

#include <memory>

#include "platform/foundation/Plist.h"

namespace platform::xpc {

class Connection;

// The reply block of an incoming call. Copies share one state: whichever copy
// is called first sends the reply, from any thread; every later call does
// nothing. Dropped without a call, nothing is sent.
class Reply {
 public:
  Reply() = default;

  explicit operator bool() const { return state_ != nullptr; }
  // `arguments` is the array of the reply block's arguments; it must match
  // the interface, or nothing is sent.
  void operator()(plist::Value arguments = plist::Value::array()) const;
  // Whether a copy has already been called.
  bool wasSent() const;

 private:
  friend class Connection;
  struct State;
  explicit Reply(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace platform::xpc
