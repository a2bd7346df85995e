/*
 * Each status item owns a borderless window at the status window level, shown at once, with an
 * optional borderless button as its content. Its width comes from the length: a non-negative
 * length is used as is, a square item is as wide as the bar is thick, and other lengths follow the
 * button's image. The status bar calls place to set the window's frame and detach to take it off
 * screen.
 */
#include "platform/appkit/StatusItem.h"

#include <cmath>

#include "platform/appkit/Menu.h"
#include "platform/appkit/StatusBar.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/WindowServer.h"
#include "platform/appkit/sim/ScreenWorld.h"

namespace platform {

namespace {
// Room the menu bar leaves on either side of a status item's image.
constexpr CGFloat kStatusItemPadding = 4;
}  // namespace

StatusItem::StatusItem(Key, CGFloat length, bool withButton) : length_(length) {
  const CGFloat thickness = sim::ScreenWorld::shared().statusBarThickness();
  // Zero width until the bar's first layout places it.
  window_ = Window::makeOutsideWindowList(Rect::make(0, 0, 0, thickness), kWindowStyleMaskBorderless);
  window_->setLevel(sim::ScreenWorld::shared().windowLevel(cg::kStatusWindowLevelKey));
  if (withButton) {
    button_ = std::make_shared<StatusBarButton>(StatusBarButton::Key(), Rect::make(0, 0, 0, thickness),
                                                [] { StatusBar::system().layout(); });
    button_->setBordered(false);
    window_->setContentView(button_);
  }
  window_->orderFrontRegardless();
}

// Destroying an item still in the bar also hides its window.
StatusItem::~StatusItem() { detach(); }

void StatusItem::setLength(CGFloat length) {
  length_ = length;
  StatusBar::system().layout();
}

CGFloat StatusItem::width() const {
  if (length_ >= 0) return length_;
  const CGFloat thickness = sim::ScreenWorld::shared().statusBarThickness();
  // Any other negative length, the variable length included, goes by the image width.
  if (length_ == kSquareStatusItemLength) return thickness;
  CGFloat imageWidth = 0;
  // E.g. an image 17.3 wide rounds up to 18, plus 4 on each side gives 26; with no button or image
  // the width is 8.
  if (button_ && button_->image()) imageWidth = std::ceil(button_->image()->size().width);
  return imageWidth + 2 * kStatusItemPadding;
}

void StatusItem::place(CGFloat right, CGFloat top, CGFloat thickness) {
  const CGFloat w = width();
  // The window's right edge sits at right and its top at the bar's top.
  window_->setFrame(Rect::make(right - w, top - thickness, w, thickness));
}

void StatusItem::detach() {
  // Acts only once; later calls, including from the destructor, do nothing.
  if (!inStatusBar_) return;
  inStatusBar_ = false;
  window_->orderOut(nullptr);
  window_->setContentView(nullptr);
}

}  // namespace platform
