/*
 * Keeps the one process-wide list of status items and places their windows right to left along the
 * top edge of the first screen. Adding or removing an item lays out all of them again.
 */
#include "platform/appkit/StatusBar.h"

#include <algorithm>

#include "platform/appkit/Screen.h"
#include "platform/appkit/sim/ScreenWorld.h"

namespace platform {

namespace {
// Between two items, and between the rightmost one and the screen's edge.
constexpr CGFloat kStatusItemSpacing = 8;
}  // namespace

StatusBar& StatusBar::system() {
  // Allocated once and never freed, so the bar is never destroyed at exit.
  static StatusBar* bar = new StatusBar;
  return *bar;
}

CGFloat StatusBar::thickness() const { return sim::ScreenWorld::shared().statusBarThickness(); }

std::shared_ptr<StatusItem> StatusBar::statusItemWithLength(CGFloat length) {
  auto item = std::make_shared<StatusItem>(StatusItem::Key(), length, givesButtons_);
  // New items go last, and layout places later items further left.
  items_.push_back(item);
  layout();
  return item;
}

void StatusBar::removeStatusItem(const std::shared_ptr<StatusItem>& item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return;
  items_.erase(it);
  // The caller may still hold the item; after detach it reports that it is no longer in the status
  // bar.
  item->detach();
  layout();
}

void StatusBar::reset() {
  // Moving and then clearing leaves items_ empty before any item is detached.
  auto items = std::move(items_);
  items_.clear();
  for (const auto& item : items) item->detach();
  givesButtons_ = true;
}

void StatusBar::layout() {
  auto screens = Screen::screens();
  // With no screens, an empty default Rect is used as the first screen's frame.
  const Rect first = screens.empty() ? Rect{} : screens.front()->frame();
  const CGFloat thickness = this->thickness();
  CGFloat right = first.maxX() - kStatusItemSpacing;
  for (const auto& item : items_) {
    item->place(right, first.maxY(), thickness);
    // E.g. screen maxX 1440 and widths 24 then 30: the first right edge is 1432, the second 1432 -
    // 24 - 8 = 1400.
    right -= item->width() + kStatusItemSpacing;
  }
}

}  // namespace platform
