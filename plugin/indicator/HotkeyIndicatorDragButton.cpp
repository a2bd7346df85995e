#include "plugin/indicator/HotkeyIndicatorDragButton.h"

#include <optional>

#include "platform/appkit/Window.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/runtime/Runtime.h"

namespace earlink {

namespace rt = platform::runtime;
using platform::CGFloat;
using platform::Event;
using platform::EventType;
using platform::Point;

namespace {

// Where an event happened on screen; an event without a window carries
// screen coordinates already.
Point screenLocationOf(const Event& event) {
  return event.window ? event.window->convertPointToScreen(event.locationInWindow()) : event.locationInWindow();
}

void callDragBlock(const std::function<void(Point)>& block, Point point) {
  // A copy: the block may be replaced while it runs.
  if (auto copy = block) copy(point);
}

}  // namespace

const std::shared_ptr<rt::Class>& HotkeyIndicatorDragButton::runtimeClass() {
  static const std::shared_ptr<rt::Class> cls = rt::registerClass({
      .name = "HotkeyIndicatorDragButton",
      .superclass = platform::Button::runtimeClass(),
      .methods = {{"mouseDown:",
                   rt::implementationWithBlock([](HotkeyIndicatorDragButton& self, std::shared_ptr<Event> event) {
                     self.mouseDown(event);
                   }),
                   "v24@0:8@16"}},
      .init = [] { return rt::Id(HotkeyIndicatorDragButton::make()); },
  });
  return cls;
}

std::shared_ptr<HotkeyIndicatorDragButton> HotkeyIndicatorDragButton::make(const platform::Rect& frame) {
  return std::make_shared<HotkeyIndicatorDragButton>(Key(), frame);
}

HotkeyIndicatorDragButton::HotkeyIndicatorDragButton(Key, const platform::Rect& frame)
    : Button(runtimeClass(), frame) {}

void HotkeyIndicatorDragButton::mouseDown(const std::shared_ptr<Event>& event) {
  auto window = std::dynamic_pointer_cast<platform::Window>(this->window());
  if (!window || !onDragBegan || !event) {
    // An ordinary button press.
    if (auto method = rt::getInstanceMethod(*platform::Button::runtimeClass(), "mouseDown:")) {
      rt::callImplementation<void>(rt::methodGetImplementation(*method), *this, event);
    }
    return;
  }
  // The loop may outlast the view tree that holds this button.
  auto keepAlive = shared_from_this();
  const Point start = window->convertPointToScreen(event->locationInWindow());
  bool dragging = false;
  std::optional<Point> last;
  for (;;) {
    std::shared_ptr<Event> next =
        window->nextEventMatchingMask(kTrackingMask, platform::kDistantFuture, platform::RunLoopMode::EventTracking, true);
    if (!next) {
      // The events ran out without a release: end where the pointer was
      // last, so the drag does not stay active for ever.
      if (dragging && last) callDragBlock(onDragEnded, *last);
      return;
    }
    const Point point = screenLocationOf(*next);
    if (next->type == EventType::LeftMouseUp) {
      if (dragging) {
        callDragBlock(onDragEnded, point);
      } else if (bounds().containsPoint(convertPointFromView(next->locationInWindow(), nullptr))) {
        performClick();
      }
      return;
    }
    if (next->type != EventType::LeftMouseDragged) continue;
    last = point;
    if (dragging) {
      callDragBlock(onDragMoved, point);
      continue;
    }
    const CGFloat dx = point.x - start.x;
    const CGFloat dy = point.y - start.y;
    if (dx * dx + dy * dy > kDragStartSquaredDistance) {
      dragging = true;
      callDragBlock(onDragBegan, point);
      callDragBlock(onDragMoved, point);
    }
  }
}

}  // namespace earlink
