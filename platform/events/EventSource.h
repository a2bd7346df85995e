#pragma once

#include <cstdint>
#include <memory>

#include "platform/events/Event.h"

namespace platform::cg {

enum class EventSourceStateID { CombinedSessionState, HIDSystemState };

// Where synthesised events say they come from, and the live keyboard state,
// kept apart from the events (an event can be lost while the key state still
// changes).
class EventSource {
 public:
  // nullptr when the system refuses a source.
  static std::shared_ptr<EventSource> create(EventSourceStateID state);

  static bool keyState(EventSourceStateID state, std::uint16_t keyCode);
  static EventFlags flagsState(EventSourceStateID state);

  EventSourceStateID stateID() const { return state_; }

  // Only create() can name the key.
  class Key {
    Key() = default;
    friend class EventSource;
  };
  EventSource(Key, EventSourceStateID state) : state_(state) {}

 private:
  const EventSourceStateID state_;
};

// Whether some application turned on secure event input (a password field):
// event taps then see no keyboard events.
bool isSecureEventInputEnabled();

}  // namespace platform::cg
