/*
 * Reads and replaces a screen's values under one mutex, so each getter sees a whole set of values
 * written by one setValues call. The screen list and the main screen come from the simulated
 * screen world.
 */
#include "platform/appkit/Screen.h"

#include "platform/appkit/sim/ScreenWorld.h"

namespace platform {

std::vector<std::shared_ptr<Screen>> Screen::screens() { return sim::ScreenWorld::shared().screens(); }

std::shared_ptr<Screen> Screen::mainScreen() { return sim::ScreenWorld::shared().mainScreen(); }

std::shared_ptr<Screen> Screen::make(Values values) { return std::make_shared<Screen>(Key(), std::move(values)); }

Rect Screen::frame() const {
  std::lock_guard lock(mutex_);
  return values_.frame;
}

Rect Screen::visibleFrame() const {
  std::lock_guard lock(mutex_);
  return values_.visibleFrame;
}

CGFloat Screen::backingScaleFactor() const {
  std::lock_guard lock(mutex_);
  return values_.backingScaleFactor;
}

plist::Value Screen::deviceDescription() const {
  std::lock_guard lock(mutex_);
  // Built fresh on each call from the locked values, so a later setValues does not change a
  // dictionary already returned.
  plist::Value description = plist::Value::object();
  // A null screen number leaves the key out rather than storing null.
  if (!values_.screenNumber.is_null()) description[kScreenNumberKey] = values_.screenNumber;
  const Rect frame = values_.frame;
  // The entry copies the frame's size, e.g. a 1440 by 900 frame gives width 1440 and height 900.
  description["NSDeviceSize"] = {{"width", frame.size.width}, {"height", frame.size.height}};
  return description;
}

Screen::Values Screen::values() const {
  std::lock_guard lock(mutex_);
  return values_;
}

void Screen::setValues(Values values) {
  std::lock_guard lock(mutex_);
  values_ = std::move(values);
}

}  // namespace platform
