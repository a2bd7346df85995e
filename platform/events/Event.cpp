/*
 * Creates and posts keyboard events through the shared simulated keyboard, and stores the two
 * integer fields. Creation can be refused, because each successful call uses up one unit of the
 * keyboard's event budget. Posting hands the event to the keyboard, which routes its own copy, so
 * the caller keeps ownership of the original.
 */
#include "platform/events/Event.h"

#include "platform/events/sim/SimKeyboard.h"
#include "platform/foundation/Clock.h"

namespace platform::cg {

// The source is ignored and flags stay 0. A refused budget returns nullptr before any event is
// allocated.
std::shared_ptr<Event> Event::createKeyboardEvent(const EventSource*, std::uint16_t keyCode, bool keyDown) {
  if (!sim::SimKeyboard::shared().allowsKeyboardEventCreation()) return nullptr;
  auto event = std::make_shared<Event>();
  event->setType(keyDown ? EventType::KeyDown : EventType::KeyUp);
  event->setIntegerValueField(EventField::KeyboardEventKeycode, keyCode);
  // The stamp comes from the current clock backend, so it is virtual time when a virtual clock is
  // installed.
  event->setTimestamp(machAbsoluteTime());
  return event;
}

void Event::post(EventTapLocation location, const Event& event) {
  sim::SimKeyboard::shared().postFromApplication(location, event);
}

std::int64_t Event::integerValueField(EventField field) const {
  switch (field) {
    case EventField::KeyboardEventAutorepeat:
      return autorepeat_;
    case EventField::KeyboardEventKeycode:
      return keyCode_;
  }
  // Reached only for a value outside the two listed fields.
  return 0;
}

void Event::setIntegerValueField(EventField field, std::int64_t value) {
  switch (field) {
    case EventField::KeyboardEventAutorepeat:
      autorepeat_ = value;
      break;
    case EventField::KeyboardEventKeycode:
      keyCode_ = value;
      break;
  }
}

}  // namespace platform::cg
