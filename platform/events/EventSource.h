#pragma once

#include <cstdint>

#include "platform/events/Event.h"

namespace platform::cg {

enum class EventSourceStateID { CombinedSessionState, HIDSystemState };

// The live keyboard state, kept apart from the events (an event can be lost
// while the key state still changes).
class EventSource {
 public:
  static bool keyState(EventSourceStateID state, std::uint16_t keyCode);
  static EventFlags flagsState(EventSourceStateID state);

  EventSource() = delete;
};

// Whether some application turned on secure event input (a password field):
// event taps then see no keyboard events.
bool isSecureEventInputEnabled();

}  // namespace platform::cg
