#include "platform/appkit/Event.h"

#include "platform/appkit/sim/AppKitWorld.h"

namespace platform {

Event::MonitorToken Event::addLocalMonitorForEventsMatchingMask(EventMask mask, LocalMonitorHandler handler) {
  return sim::AppKitWorld::shared().addLocalMonitor(mask, std::move(handler));
}

void Event::removeMonitor(MonitorToken token) { sim::AppKitWorld::shared().removeLocalMonitor(token); }

}  // namespace platform
