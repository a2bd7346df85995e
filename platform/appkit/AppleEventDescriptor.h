#pragma once

#include <cstdint>
#include <memory>

#include "platform/runtime/Object.h"

namespace platform {

namespace runtime {
class Class;
}

using FourCharCode = std::uint32_t;

// The core event class 'aevt' and its quit-application event 'quit'.
inline constexpr FourCharCode kCoreEventClass = 0x61657674;
inline constexpr FourCharCode kAEQuitApplication = 0x71756974;
// 'ansr': the class and id of a reply.
inline constexpr FourCharCode kAEAnswer = 0x616e7372;
// The error a reply carries when nobody handled the event.
inline constexpr int kAEEventNotHandledError = -1708;

// An Apple event or its reply, as handlers receive them: a runtime object of
// class "NSAppleEventDescriptor".
class AppleEventDescriptor final : public runtime::Object {
 public:
  static std::shared_ptr<AppleEventDescriptor> make(FourCharCode eventClass, FourCharCode eventID);
  static const std::shared_ptr<runtime::Class>& runtimeClass();

  FourCharCode eventClass() const { return eventClass_; }
  FourCharCode eventID() const { return eventID_; }

  // Only make() can name the key.
  class Key {
    Key() = default;
    friend class AppleEventDescriptor;
  };
  AppleEventDescriptor(Key, FourCharCode eventClass, FourCharCode eventID);

 private:
  const FourCharCode eventClass_;
  const FourCharCode eventID_;
};

}  // namespace platform
