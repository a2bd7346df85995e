#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace earlink {

// The screen edge the floating indicator sits at.
enum class FloatingIndicatorEdge : std::int64_t {
  bottom = 0,
  left = 1,
  right = 2,
};

// Menus list the edges in this order, tagged with the raw value.
inline constexpr std::array<FloatingIndicatorEdge, 3> kFloatingIndicatorEdgeAllCases = {
    FloatingIndicatorEdge::bottom, FloatingIndicatorEdge::left, FloatingIndicatorEdge::right};

// Nothing for a raw value outside 0...2.
inline std::optional<FloatingIndicatorEdge> floatingIndicatorEdgeFromRawValue(std::int64_t raw) {
  if (raw < 0 || raw > 2) return std::nullopt;
  return static_cast<FloatingIndicatorEdge>(raw);
}

// The edge's menu title.
inline std::string_view title(FloatingIndicatorEdge edge) {
  switch (edge) {
    case FloatingIndicatorEdge::bottom:
      return "Bottom";
    case FloatingIndicatorEdge::left:
      return "Left";
    case FloatingIndicatorEdge::right:
      return "Right";
  }
  return "Bottom";
}

}  // namespace earlink
