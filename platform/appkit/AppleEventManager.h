#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/appkit/AppleEventDescriptor.h"
#include "platform/runtime/Object.h"

namespace platform {

namespace sim {
class WindowWorld;
}

// The application's Apple event manager: one handler per event class and id,
// called by selector (see DelegateSignatures.h) on the main thread with the
// event and its reply. The manager does not keep its handlers alive (it holds
// them weakly); a handler that is gone handles nothing. A handler may suspend
// the event it is handling: the sender then gets no reply until the
// suspension is resumed. Main thread only.
class AppleEventManager {
 public:
  static AppleEventManager& shared();

  // Replaces any earlier handler of the same class and id.
  void setEventHandler(const runtime::Id& handler, std::string selector, FourCharCode eventClass,
                       FourCharCode eventID);
  void removeEventHandler(FourCharCode eventClass, FourCharCode eventID);
  struct Registration {
    runtime::Id handler;  // null once the handler is gone
    std::string selector;
  };
  // The registration for the class and id, if any.
  std::optional<Registration> eventHandler(FourCharCode eventClass, FourCharCode eventID) const;

  // The event being handled (or made current again) and its reply; null
  // outside a handler, and after the handler suspended it.
  std::shared_ptr<AppleEventDescriptor> currentAppleEvent() const;
  std::shared_ptr<AppleEventDescriptor> currentReplyAppleEvent() const;

  using SuspensionID = std::uint64_t;
  // Suspends the current event: none when there is none (or the simulation
  // gives no identifiers); the event is then answered when its handler
  // returns, as usual.
  std::optional<SuspensionID> suspendCurrentAppleEvent();
  // Makes a suspended event and its reply current again.
  void setCurrentAppleEventAndReplyBySuspensionID(SuspensionID suspension);
  // Sends the reply of a suspended event; an identifier already resumed or
  // never given does nothing.
  void resumeWithSuspensionID(SuspensionID suspension);

  // Simulation: one event sent to this application and what became of it.
  struct Delivery {
    std::shared_ptr<AppleEventDescriptor> event;
    std::shared_ptr<AppleEventDescriptor> reply;
    bool handled = false;  // a live handler was called
    bool suspended = false;
    bool replied = false;
    double replyTime = 0;
    std::optional<int> replyError;  // the not-handled error
  };

  // Only shared() can name the key.
  class Key {
    Key() = default;
    friend class AppleEventManager;
  };
  explicit AppleEventManager(Key) {}

 private:
  friend class sim::WindowWorld;

  std::shared_ptr<Delivery> dispatch(FourCharCode eventClass, FourCharCode eventID);
  void reply(Delivery& delivery);
  void reset();

  struct Handler {
    std::weak_ptr<runtime::Object> handler;
    std::string selector;
  };
  std::map<std::pair<FourCharCode, FourCharCode>, Handler> handlers_;
  // The current events, innermost last.
  std::vector<std::shared_ptr<Delivery>> current_;
  std::map<SuspensionID, std::shared_ptr<Delivery>> suspended_;
  SuspensionID nextSuspension_ = 1;
  bool givesSuspensionIDs_ = true;
  int resumeCalls_ = 0;
};

}  // namespace platform
