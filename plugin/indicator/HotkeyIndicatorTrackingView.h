#pragma once

#include <functional>
#include <memory>

#include "platform/appkit/TrackingArea.h"
#include "platform/appkit/View.h"

namespace earlink {

// A plain view that reports the pointer entering and leaving it, for the
// panel's hover-sensitive areas. Main thread only.
class HotkeyIndicatorTrackingView final : public platform::View {
 public:
  // The runtime class "HotkeyIndicatorTrackingView", a subclass of "NSView"
  // answering "mouseEntered:" and "mouseExited:".
  static const std::shared_ptr<platform::runtime::Class>& runtimeClass();
  static std::shared_ptr<HotkeyIndicatorTrackingView> make(const platform::Rect& frame = {});

  // Called with true on entering, false on leaving.
  std::function<void(bool)> onHoverChanged;
  const std::shared_ptr<platform::TrackingArea>& trackingAreaReference() const { return trackingArea_; }

  // Replaces its one area (entered and exited, always active, in the visible
  // rect) rather than adding another.
  void updateTrackingAreas() override;

  class Key {
    Key() = default;
    friend class HotkeyIndicatorTrackingView;
  };
  HotkeyIndicatorTrackingView(Key, const platform::Rect& frame);

 private:
  std::shared_ptr<platform::TrackingArea> trackingArea_;
};

}  // namespace earlink
