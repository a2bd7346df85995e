#pragma once

#include <cstddef>
#include <memory>

#include "platform/appkit/Event.h"

// The application's queue of events not yet dispatched, as a nested
// event-tracking loop reads it (`nextEventMatchingMask`). A test fills it
// before the gesture starts; the loop answers at once from it, and answers
// none when nothing matching is left. Main thread only.
namespace platform::sim {

class EventQueue {
 public:
  static void post(std::shared_ptr<Event> event);
  // A mouse event of `type` for `window` at `location` in its coordinates.
  static void postMouse(EventType type, const std::shared_ptr<Window>& window, Point location);
  static void clear();
  static std::size_t count();
  // The first queued event whose type is in `mask`, taken off the queue when
  // `dequeue` is set; null when there is none. Events of other types stay.
  static std::shared_ptr<Event> next(EventMask mask, bool dequeue);
};

}  // namespace platform::sim
