#pragma once

#include <string_view>

#include "platform/quartz/Geometry.h"

namespace platform {

// An animation's pacing: a cubic Bézier curve from (0, 0) to (1, 1) through
// two control points, mapping the fraction of time elapsed to the fraction
// of the change made.
struct TimingFunction {
  Point c1{0, 0};
  Point c2{1, 1};

  static constexpr TimingFunction controlPoints(CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2) {
    return {Point{x1, y1}, Point{x2, y2}};
  }
  static constexpr TimingFunction linear() { return controlPoints(0, 0, 1, 1); }
  static constexpr TimingFunction easeIn() { return controlPoints(0.42, 0, 1, 1); }
  static constexpr TimingFunction easeOut() { return controlPoints(0, 0, 0.58, 1); }
  static constexpr TimingFunction easeInEaseOut() { return controlPoints(0.42, 0, 0.58, 1); }
  // What implicit animations use.
  static constexpr TimingFunction defaultCurve() { return controlPoints(0.25, 0.1, 0.25, 1); }
  // By the names "linear", "easeIn", "easeOut", "easeInEaseOut", "default";
  // an unknown name gives the linear curve.
  static TimingFunction named(std::string_view name);

  // The curve's y at the x given (clamped to 0...1).
  CGFloat evaluate(CGFloat x) const;

  bool operator==(const TimingFunction&) const = default;
};

}  // namespace platform
