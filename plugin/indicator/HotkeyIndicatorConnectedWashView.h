#pragma once

#include <memory>

#include "platform/appkit/ImageView.h"

namespace earlink {

// The wash image laid over the menu-bar status button. It never takes a
// click, so clicks reach the button beneath.
class HotkeyIndicatorConnectedWashView final : public platform::ImageView {
 public:
  // The runtime class "HotkeyIndicatorConnectedWashView", a subclass of
  // "NSImageView".
  static const std::shared_ptr<platform::runtime::Class>& runtimeClass();
  static std::shared_ptr<HotkeyIndicatorConnectedWashView> make(const platform::Rect& frame = {});

  std::shared_ptr<platform::View> hitTest(platform::Point point) override;

  class Key {
    Key() = default;
    friend class HotkeyIndicatorConnectedWashView;
  };
  HotkeyIndicatorConnectedWashView(Key, const platform::Rect& frame);
};

}  // namespace earlink
