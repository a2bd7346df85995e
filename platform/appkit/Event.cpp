/*
 * Builds mouse events and forwards monitor registration and the pointer location to the shared
 * simulated AppKit and screen worlds, so Event itself holds no monitor state.
 */
#include "platform/appkit/Event.h"

#include "platform/appkit/Window.h"
#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/appkit/sim/ScreenWorld.h"
#include "platform/foundation/Clock.h"

namespace platform {

Event::MonitorToken Event::addLocalMonitorForEventsMatchingMask(EventMask mask, LocalMonitorHandler handler) {
  return sim::AppKitWorld::shared().addLocalMonitor(mask, std::move(handler));
}

std::shared_ptr<Event> Event::mouseEvent(EventType type, std::shared_ptr<Window> window, Point location) {
  auto event = std::make_shared<Event>();
  event->type = type;
  event->locationX = location.x;
  event->locationY = location.y;
  // Without a window the number is 0.
  event->windowNumber = window ? window->windowNumber() : 0;
  // Drags get a click count of 0 and every other type gets 1; no count above 1 is made here.
  event->clickCount = type == EventType::LeftMouseDragged ? 0 : 1;
  // Stamped at creation, not when dispatched.
  event->timestamp = uptime();
  event->window = std::move(window);
  return event;
}

Event::MonitorToken Event::addGlobalMonitorForEventsMatchingMask(EventMask mask, GlobalMonitorHandler handler) {
  return sim::AppKitWorld::shared().addGlobalMonitor(mask, std::move(handler));
}

// Local and global monitors share one token space, so one call removes either kind.
void Event::removeMonitor(MonitorToken token) { sim::AppKitWorld::shared().removeMonitor(token); }

Point Event::mouseLocation() { return sim::ScreenWorld::shared().mouseLocation(); }

}  // namespace platform
