/*
 * Answers every query from the shared simulated keyboard. The state ID argument is ignored, so the
 * combined-session and HID tables both read the same simulated HID state.
 */
#include "platform/events/EventSource.h"

#include "platform/events/sim/SimKeyboard.h"

namespace platform::cg {

std::shared_ptr<EventSource> EventSource::create(EventSourceStateID state) {
  if (!sim::SimKeyboard::shared().allowsEventSourceCreation()) return nullptr;
  // The source only records its state ID; the refusal switch is the sole way creation fails.
  return std::make_shared<EventSource>(Key(), state);
}

bool EventSource::keyState(EventSourceStateID, std::uint16_t keyCode) {
  return sim::SimKeyboard::shared().keyState(keyCode);
}

EventFlags EventSource::flagsState(EventSourceStateID) { return sim::SimKeyboard::shared().flagsState(); }

bool isSecureEventInputEnabled() { return sim::SimKeyboard::shared().secureEventInput(); }

}  // namespace platform::cg
