#pragma once

#include <cstdint>
#include <optional>

#include "platform/foundation/Plist.h"
#include "platform/quartz/Geometry.h"

// The window server's own view of windows and displays: the on-screen window
// list, window levels and display bounds. Everything here is in global
// coordinates (origin at the top left of the first display) and may be
// called from any thread.
namespace platform::cg {

using WindowID = std::uint32_t;
using DirectDisplayID = std::uint32_t;

inline constexpr WindowID kNullWindowID = 0;

enum WindowListOption : std::uint32_t {
  kWindowListOptionAll = 0,
  kWindowListOptionOnScreenOnly = 1u << 0,
  kWindowListOptionOnScreenAboveWindow = 1u << 1,
  kWindowListOptionOnScreenBelowWindow = 1u << 2,
  kWindowListOptionIncludingWindow = 1u << 3,
  kWindowListExcludeDesktopElements = 1u << 4,
};

// Keys of one window's dictionary in the window list.
inline constexpr const char* kWindowNumberKey = "kCGWindowNumber";
inline constexpr const char* kWindowOwnerNameKey = "kCGWindowOwnerName";
inline constexpr const char* kWindowOwnerPIDKey = "kCGWindowOwnerPID";
inline constexpr const char* kWindowLayerKey = "kCGWindowLayer";
// A rectangle dictionary (see rectMakeWithDictionaryRepresentation).
inline constexpr const char* kWindowBoundsKey = "kCGWindowBounds";

// Window level keys the system asks about.
enum WindowLevelKey : std::int32_t {
  kBaseWindowLevelKey = 0,
  kNormalWindowLevelKey = 4,
  kFloatingWindowLevelKey = 5,
  kDockWindowLevelKey = 7,
  kMainMenuWindowLevelKey = 8,
  kStatusWindowLevelKey = 9,
  kPopUpMenuWindowLevelKey = 11,
  kScreenSaverWindowLevelKey = 13,
};

// The windows matching `options` (relative to `relativeToWindow` for the
// above/below options), front to back, as an array of dictionaries; none when
// the window server does not answer. The answer is what the window server
// gives: callers check its shape.
std::optional<plist::Value> windowListCopyWindowInfo(std::uint32_t options, WindowID relativeToWindow);

std::int32_t windowLevelForKey(std::int32_t key);

// A rectangle dictionary has the numbers "X", "Y", "Width" and "Height".
// None when the value is not such a dictionary.
std::optional<Rect> rectMakeWithDictionaryRepresentation(const plist::Value& dictionary);
plist::Value rectCreateDictionaryRepresentation(const Rect& rect);

// A display's bounds in global coordinates; the zero rectangle for a display
// that is not attached.
Rect displayBounds(DirectDisplayID display);

}  // namespace platform::cg
