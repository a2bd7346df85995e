/*
 * A plain view that reports the pointer entering and leaving it through the onHoverChanged block.
 * updateTrackingAreas replaces the tracking area with a fresh one over the current bounds each
 * time the system asks, and the registered mouseEntered: and mouseExited: methods call the block
 * with true or false.
 */
#include "plugin/indicator/HotkeyIndicatorTrackingView.h"

#include "platform/runtime/Runtime.h"

namespace earlink {

namespace rt = platform::runtime;

namespace {

rt::MethodDefinition hoverMethod(const char* selector, bool entered) {
  return {selector, rt::implementationWithBlock([entered](HotkeyIndicatorTrackingView& self, std::shared_ptr<platform::Event>) {
            if (self.onHoverChanged) {
              // Calls a copy, so the block stays alive even if it clears or replaces
              // onHoverChanged while it runs.
              auto report = self.onHoverChanged;
              report(entered);
            }
          }),
          "v24@0:8@16"};
}

}  // namespace

const std::shared_ptr<rt::Class>& HotkeyIndicatorTrackingView::runtimeClass() {
  static const std::shared_ptr<rt::Class> cls = rt::registerClass({
      .name = "HotkeyIndicatorTrackingView",
      .superclass = platform::View::runtimeClass(),
      .methods = {hoverMethod("mouseEntered:", true), hoverMethod("mouseExited:", false)},
      .init = [] { return rt::Id(HotkeyIndicatorTrackingView::make()); },
  });
  return cls;
}

std::shared_ptr<HotkeyIndicatorTrackingView> HotkeyIndicatorTrackingView::make(const platform::Rect& frame) {
  return std::make_shared<HotkeyIndicatorTrackingView>(Key(), frame);
}

HotkeyIndicatorTrackingView::HotkeyIndicatorTrackingView(Key, const platform::Rect& frame)
    : View(runtimeClass(), frame) {}

void HotkeyIndicatorTrackingView::updateTrackingAreas() {
  // The old area is removed first so areas do not pile up across resizes.
  if (trackingArea_) removeTrackingArea(trackingArea_.get());
  trackingArea_.reset();
  // Not yet owned (still being made): nothing can own an area yet.
  if (auto self = weak_from_this().lock()) {
    trackingArea_ = platform::TrackingArea::make(
        bounds(),
        platform::kTrackingMouseEnteredAndExited | platform::kTrackingActiveAlways | platform::kTrackingInVisibleRect,
        self);
    addTrackingArea(trackingArea_);
  }
  // The superclass update runs after this view's own area is in place.
  View::updateTrackingAreas();
}

}  // namespace earlink
