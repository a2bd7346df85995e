#include "platform/quartz/TimingFunction.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// One coordinate of the cubic through 0, p1, p2, 1 at parameter s.
CGFloat bezier(CGFloat s, CGFloat p1, CGFloat p2) {
  const CGFloat u = 1 - s;
  return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
}

CGFloat bezierSlope(CGFloat s, CGFloat p1, CGFloat p2) {
  const CGFloat u = 1 - s;
  return 3 * u * u * p1 + 6 * u * s * (p2 - p1) + 3 * s * s * (1 - p2);
}

}  // namespace

TimingFunction TimingFunction::named(std::string_view name) {
  if (name == "easeIn") return easeIn();
  if (name == "easeOut") return easeOut();
  if (name == "easeInEaseOut") return easeInEaseOut();
  if (name == "default") return defaultCurve();
  return linear();
}

CGFloat TimingFunction::evaluate(CGFloat x) const {
  if (!(x > 0)) return 0;
  if (x >= 1) return 1;
  if (c1.x == c1.y && c2.x == c2.y) return x;
  // Find the parameter whose x is the one asked for: Newton steps, then
  // bisection when the slope is too flat to trust. x(s) is monotonic for
  // control points with x in 0...1.
  CGFloat s = x;
  for (int i = 0; i < 8; ++i) {
    const CGFloat error = bezier(s, c1.x, c2.x) - x;
    if (std::fabs(error) < 1e-12) return bezier(s, c1.y, c2.y);
    const CGFloat slope = bezierSlope(s, c1.x, c2.x);
    if (std::fabs(slope) < 1e-9) break;
    s -= error / slope;
  }
  CGFloat lo = 0;
  CGFloat hi = 1;
  s = std::clamp(s, lo, hi);
  for (int i = 0; i < 60; ++i) {
    const CGFloat value = bezier(s, c1.x, c2.x);
    if (std::fabs(value - x) < 1e-12) break;
    if (value < x) {
      lo = s;
    } else {
      hi = s;
    }
    s = (lo + hi) / 2;
  }
  return bezier(s, c1.y, c2.y);
}

}  // namespace platform
