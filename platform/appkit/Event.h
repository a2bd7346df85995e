#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/quartz/Geometry.h"

namespace platform {

class Window;

enum class EventType : unsigned {
  LeftMouseDown = 1,
  LeftMouseUp = 2,
  RightMouseDown = 3,
  RightMouseUp = 4,
  MouseMoved = 5,
  LeftMouseDragged = 6,
  RightMouseDragged = 7,
  KeyDown = 10,
  KeyUp = 11,
  FlagsChanged = 12,
  OtherMouseDragged = 27,
};

using EventMask = std::uint64_t;
constexpr EventMask eventMaskFromType(EventType type) { return EventMask{1} << static_cast<unsigned>(type); }

// An application event as monitors see it.
class Event {
 public:
  EventType type = EventType::LeftMouseDown;
  double locationX = 0;  // in the window's coordinates
  double locationY = 0;
  std::uint64_t modifierFlags = 0;
  int windowNumber = 0;
  int clickCount = 0;
  double timestamp = 0;
  // The window the event is for, if any.
  std::shared_ptr<Window> window;

  Point locationInWindow() const { return Point{locationX, locationY}; }
  // A mouse event of `type` for `window` (or none) at `location` in its coordinates.
  static std::shared_ptr<Event> mouseEvent(EventType type, std::shared_ptr<Window> window, Point location);

  // A local monitor sees the application's own events before they are
  // dispatched; it returns the event to dispatch (maybe another one) or
  // nullptr to swallow it. Runs on the main thread.
  using LocalMonitorHandler = std::function<std::shared_ptr<Event>(std::shared_ptr<Event>)>;
  using MonitorToken = std::uint64_t;
  static MonitorToken addLocalMonitorForEventsMatchingMask(EventMask mask, LocalMonitorHandler handler);
  // A global monitor sees copies of events sent to other applications; it
  // cannot change them. Runs on the main thread.
  using GlobalMonitorHandler = std::function<void(std::shared_ptr<Event>)>;
  static MonitorToken addGlobalMonitorForEventsMatchingMask(EventMask mask, GlobalMonitorHandler handler);
  // Removes a local or a global monitor.
  static void removeMonitor(MonitorToken token);

  // The pointer's location in screen coordinates.
  static Point mouseLocation();
};

}  // namespace platform
