#pragma once

#include <cstdint>
#include <optional>

#include "platform/quartz/Geometry.h"

namespace earlink {

// The screen edge the system Dock is attached to; the order of the cases
// breaks ties.
enum class HotkeyIndicatorDockEdge { bottom, left, right };

struct HotkeyIndicatorDockPlacement {
  std::uint32_t displayID = 0;
  HotkeyIndicatorDockEdge edge = HotkeyIndicatorDockEdge::bottom;
  // How far the Dock reaches in from its edge, in points; finite and never
  // negative.
  platform::CGFloat clearance = 0;

  bool operator==(const HotkeyIndicatorDockPlacement&) const = default;
};

// Where the Dock is: on screen with a known placement, read but not on any
// screen, or not readable at all.
class HotkeyIndicatorDockState {
 public:
  enum class Kind { visible, hidden, unknown };

  static HotkeyIndicatorDockState visible(HotkeyIndicatorDockPlacement placement) {
    return HotkeyIndicatorDockState(Kind::visible, placement);
  }
  static HotkeyIndicatorDockState hidden() { return HotkeyIndicatorDockState(Kind::hidden, std::nullopt); }
  static HotkeyIndicatorDockState unknown() { return HotkeyIndicatorDockState(Kind::unknown, std::nullopt); }

  Kind kind() const { return kind_; }
  // Set exactly for `visible`.
  const std::optional<HotkeyIndicatorDockPlacement>& placement() const { return placement_; }

  bool operator==(const HotkeyIndicatorDockState&) const = default;

 private:
  HotkeyIndicatorDockState(Kind kind, std::optional<HotkeyIndicatorDockPlacement> placement)
      : kind_(kind), placement_(placement) {}

  Kind kind_;
  std::optional<HotkeyIndicatorDockPlacement> placement_;
};

}  // namespace earlink
