#pragma once

#include <functional>
#include <memory>

#include "platform/appkit/Button.h"
#include "platform/appkit/Event.h"

namespace earlink {

// The small button over the pill where a docking drag starts. A press that
// moves more than 5 pt becomes a drag reported through the three blocks (in
// screen coordinates); a press without movement is an ordinary click.
class HotkeyIndicatorDragButton final : public platform::Button {
 public:
  // A squared distance above this starts a drag.
  static constexpr platform::CGFloat kDragStartSquaredDistance = 25;
  // Left mouse dragged and left mouse up.
  static constexpr platform::EventMask kTrackingMask = 0x44;

  // The runtime class "HotkeyIndicatorDragButton", a subclass of
  // "NSButton" with its own "mouseDown:".
  static const std::shared_ptr<platform::runtime::Class>& runtimeClass();
  static std::shared_ptr<HotkeyIndicatorDragButton> make(const platform::Rect& frame = {});

  std::function<void(platform::Point)> onDragBegan;
  std::function<void(platform::Point)> onDragMoved;
  std::function<void(platform::Point)> onDragEnded;

  // Tracks the press in a nested loop until the mouse goes up.
  void mouseDown(const std::shared_ptr<platform::Event>& event);

  class Key {
    Key() = default;
    friend class HotkeyIndicatorDragButton;
  };
  HotkeyIndicatorDragButton(Key, const platform::Rect& frame);
};

}  // namespace earlink
