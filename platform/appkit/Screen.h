#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/Plist.h"
#include "platform/quartz/Geometry.h"

namespace platform {

// The device-description key of a screen's display number.
inline constexpr const char* kScreenNumberKey = "NSScreenNumber";
// Posted on the default centre when screens are added, removed, moved or
// resized.
inline constexpr const char* kApplicationDidChangeScreenParametersNotification =
    "NSApplicationDidChangeScreenParametersNotification";

// One display as the application sees it. Frames are in screen coordinates
// (origin at the bottom left of the first screen). A screen object keeps its
// identity while the display stays attached; the window server changes its
// values in place.
class Screen {
 public:
  // The attached screens in the system's order; the first carries the menu
  // bar and defines the origin of screen coordinates.
  static std::vector<std::shared_ptr<Screen>> screens();
  // The screen of the key window; none when no screen is attached.
  static std::shared_ptr<Screen> mainScreen();

  Rect frame() const;
  // The frame without the menu bar and the Dock.
  Rect visibleFrame() const;
  CGFloat backingScaleFactor() const;
  // A dictionary. Its "NSScreenNumber" entry is normally the display number;
  // it may be missing or hold something else.
  plist::Value deviceDescription() const;

  // Simulation: made and changed by the simulated window server only.
  struct Values {
    Rect frame;
    Rect visibleFrame;
    CGFloat backingScaleFactor = 2;
    // What "NSScreenNumber" holds; null leaves the entry out.
    plist::Value screenNumber;
  };
  Values values() const;
  void setValues(Values values);

  // Only the simulated window server can name the key.
  class Key {
    Key() = default;
    friend class Screen;
  };
  Screen(Key, Values values) : values_(std::move(values)) {}
  static std::shared_ptr<Screen> make(Values values);

 private:
  mutable std::mutex mutex_;
  Values values_;
};

}  // namespace platform
