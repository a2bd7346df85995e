#pragma once

#include <functional>
#include <memory>

#include "platform/appkit/Button.h"

namespace platform {

// The button of a menu-bar status item: a runtime object of class
// "NSStatusBarButton", a subclass of "NSButton". Its window is the status
// item's own window in the menu bar.
class StatusBarButton final : public Button {
 public:
  static const std::shared_ptr<runtime::Class>& runtimeClass();

  void setImage(std::shared_ptr<Image> image) override;

  class Key {
    Key() = default;
    friend class StatusItem;
  };
  StatusBarButton(Key, const Rect& frame, std::function<void()> onImageChange);

 private:
  std::function<void()> onImageChange_;
};

}  // namespace platform
