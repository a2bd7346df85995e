/*
 * A process-wide deque, allocated once and never freed, holds the pending events without any
 * locking. post ignores null; next scans from the front and answers the first event whose type bit
 * is in the mask. For example, with [mouse moved, left mouse up] and a mask of left mouse up only,
 * it returns the mouse-up and the mouse-moved event stays first.
 */
#include "platform/appkit/sim/EventQueue.h"

#include <deque>

namespace platform::sim {

namespace {

std::deque<std::shared_ptr<Event>>& pendingEvents() {
  static auto* events = new std::deque<std::shared_ptr<Event>>;
  return *events;
}

}  // namespace

void EventQueue::post(std::shared_ptr<Event> event) {
  if (event) pendingEvents().push_back(std::move(event));
}

void EventQueue::postMouse(EventType type, const std::shared_ptr<Window>& window, Point location) {
  post(Event::mouseEvent(type, window, location));
}

void EventQueue::clear() { pendingEvents().clear(); }

std::size_t EventQueue::count() { return pendingEvents().size(); }

std::shared_ptr<Event> EventQueue::next(EventMask mask, bool dequeue) {
  auto& events = pendingEvents();
  for (auto it = events.begin(); it != events.end(); ++it) {
    if (!(mask & eventMaskFromType((*it)->type))) continue;
    std::shared_ptr<Event> event = *it;
    if (dequeue) events.erase(it);
    return event;
  }
  return nullptr;
}

}  // namespace platform::sim
