#pragma once

#include <cstdint>

namespace earlink {

// One keyboard event as the reducer sees it; the timestamp is in seconds of
// system uptime.
struct GlobalHotkeyKeyEvent {
  enum class Kind { keyDown, keyUp, flagsChanged };

  Kind kind = Kind::keyDown;
  std::int64_t keyCode = 0;
  std::uint64_t modifierFlags = 0;
  bool isAutorepeat = false;
  double timestamp = 0;

  bool operator==(const GlobalHotkeyKeyEvent&) const = default;
};

}  // namespace earlink
