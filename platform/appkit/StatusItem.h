#pragma once

#include <memory>

#include "platform/appkit/StatusBarButton.h"
#include "platform/quartz/Geometry.h"

namespace platform {

class Menu;
class StatusBar;
class Window;

inline constexpr CGFloat kVariableStatusItemLength = -1;
inline constexpr CGFloat kSquareStatusItemLength = -2;

// One item in the menu bar: a button in a window of its own at the top of
// the first screen, and the menu a click opens. Made and removed by the
// status bar. Main thread only.
class StatusItem {
 public:
  ~StatusItem();

  CGFloat length() const { return length_; }
  void setLength(CGFloat length);
  // None when the platform gives the item no button.
  const std::shared_ptr<StatusBarButton>& button() const { return button_; }
  const std::shared_ptr<Menu>& menu() const { return menu_; }
  void setMenu(std::shared_ptr<Menu> menu) { menu_ = std::move(menu); }
  // Whether the item is still in the menu bar.
  bool isInStatusBar() const { return inStatusBar_; }

  class Key {
    Key() = default;
    friend class StatusBar;
  };
  StatusItem(Key, CGFloat length, bool withButton);

 private:
  friend class StatusBar;
  // Sizes the button for the length (a variable length follows the image)
  // and places the window at `right` (its right edge) in the menu bar.
  CGFloat width() const;
  void place(CGFloat right, CGFloat top, CGFloat thickness);
  void detach();

  CGFloat length_;
  std::shared_ptr<StatusBarButton> button_;
  std::shared_ptr<Window> window_;
  std::shared_ptr<Menu> menu_;
  bool inStatusBar_ = true;
};

}  // namespace platform
