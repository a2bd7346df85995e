#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform {

// Screen geometry in points. Screen coordinates have their origin at the
// bottom left of the main screen, y growing upwards; the window server's
// global coordinates (window lists, display bounds) have theirs at the top
// left, y growing downwards. `globalTopLeftFromScreen` and
// `screenFromGlobalTopLeft` are the only conversions between the two.
using CGFloat = double;

struct Point {
  CGFloat x = 0;
  CGFloat y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  CGFloat width = 0;
  CGFloat height = 0;
  bool operator==(const Size&) const = default;
};

struct EdgeInsets {
  CGFloat top = 0;
  CGFloat left = 0;
  CGFloat bottom = 0;
  CGFloat right = 0;
  bool operator==(const EdgeInsets&) const = default;
};

struct Rect {
  Point origin;
  Size size;

  static constexpr Rect make(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
    return Rect{Point{x, y}, Size{width, height}};
  }
  // The null rectangle: what an empty intersection gives.
  static Rect null() {
    constexpr CGFloat inf = std::numeric_limits<CGFloat>::infinity();
    return Rect{Point{inf, inf}, Size{0, 0}};
  }

  bool operator==(const Rect&) const = default;

  // Edges of the rectangle as given, made positive: a negative width or
  // height extends to the left or downwards.
  CGFloat minX() const { return std::min(origin.x, origin.x + size.width); }
  CGFloat maxX() const { return std::max(origin.x, origin.x + size.width); }
  CGFloat minY() const { return std::min(origin.y, origin.y + size.height); }
  CGFloat maxY() const { return std::max(origin.y, origin.y + size.height); }
  CGFloat midX() const { return (minX() + maxX()) / 2; }
  CGFloat midY() const { return (minY() + maxY()) / 2; }
  CGFloat width() const { return std::fabs(size.width); }
  CGFloat height() const { return std::fabs(size.height); }

  bool isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }
  bool isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

  Rect standardized() const {
    if (isNull()) return *this;
    return make(minX(), minY(), width(), height());
  }

  // Half-open: the minimum edges belong to the rectangle, the maximum edges
  // do not, so two rectangles that share an edge never both contain a point.
  bool containsPoint(Point p) const {
    if (isEmpty()) return false;
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
  }
  bool containsRect(const Rect& other) const {
    if (isEmpty() || other.isNull()) return false;
    return other.minX() >= minX() && other.maxX() <= maxX() && other.minY() >= minY() && other.maxY() <= maxY();
  }

  Rect intersection(const Rect& other) const {
    if (isNull() || other.isNull()) return null();
    const CGFloat x0 = std::max(minX(), other.minX());
    const CGFloat y0 = std::max(minY(), other.minY());
    const CGFloat x1 = std::min(maxX(), other.maxX());
    const CGFloat y1 = std::min(maxY(), other.maxY());
    if (x1 < x0 || y1 < y0) return null();
    return make(x0, y0, x1 - x0, y1 - y0);
  }
  bool intersects(const Rect& other) const { return !intersection(other).isEmpty(); }

  Rect unionWith(const Rect& other) const {
    if (isNull()) return other.standardized();
    if (other.isNull()) return standardized();
    const CGFloat x0 = std::min(minX(), other.minX());
    const CGFloat y0 = std::min(minY(), other.minY());
    const CGFloat x1 = std::max(maxX(), other.maxX());
    const CGFloat y1 = std::max(maxY(), other.maxY());
    return make(x0, y0, x1 - x0, y1 - y0);
  }

  // Moves every edge inwards by dx and dy (outwards for negative values); a
  // rectangle inset past its middle becomes null.
  Rect insetBy(CGFloat dx, CGFloat dy) const {
    if (isNull()) return *this;
    Rect r = standardized();
    r.origin.x += dx;
    r.origin.y += dy;
    r.size.width -= 2 * dx;
    r.size.height -= 2 * dy;
    if (r.size.width < 0 || r.size.height < 0) return null();
    return r;
  }
  Rect offsetBy(CGFloat dx, CGFloat dy) const {
    if (isNull()) return *this;
    return make(origin.x + dx, origin.y + dy, size.width, size.height);
  }
};

// Converts a rectangle between bottom-left screen coordinates and top-left
// global coordinates. `mainScreenHeight` is the height of the main screen's
// frame (the screen whose frame has its origin at 0,0). The conversion is its
// own inverse.
inline Rect globalTopLeftFromScreen(const Rect& screenRect, CGFloat mainScreenHeight) {
  const Rect r = screenRect.standardized();
  return Rect::make(r.origin.x, mainScreenHeight - r.maxY(), r.width(), r.height());
}
inline Rect screenFromGlobalTopLeft(const Rect& globalRect, CGFloat mainScreenHeight) {
  return globalTopLeftFromScreen(globalRect, mainScreenHeight);
}
inline Point globalTopLeftFromScreen(Point screenPoint, CGFloat mainScreenHeight) {
  return Point{screenPoint.x, mainScreenHeight - screenPoint.y};
}
inline Point screenFromGlobalTopLeft(Point globalPoint, CGFloat mainScreenHeight) {
  return globalTopLeftFromScreen(globalPoint, mainScreenHeight);
}

}  // namespace platform
