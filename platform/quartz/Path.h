#pragma once

#include <vector>

#include "platform/quartz/Geometry.h"

namespace platform {

// One figure of a path, kept as the call that made it so that tests compare
// shapes rather than flattened points.
struct PathElement {
  enum class Kind { MoveTo, LineTo, Close, Rect, RoundedRect, Ellipse, Arc };
  Kind kind = Kind::MoveTo;
  Point point = {};      // MoveTo, LineTo; the centre of an Arc
  Rect rect = {};        // Rect, RoundedRect, Ellipse
  CGFloat cornerWidth = 0;   // RoundedRect
  CGFloat cornerHeight = 0;  // RoundedRect
  CGFloat radius = 0;        // Arc
  CGFloat startAngle = 0;    // Arc, radians
  CGFloat endAngle = 0;      // Arc, radians
  bool clockwise = false;    // Arc, in the unflipped coordinate system
  bool operator==(const PathElement&) const = default;
};

// A vector path: a value with value equality.
class Path {
 public:
  Path() = default;

  static Path rect(const Rect& r) { return Path().addRect(r); }
  static Path roundedRect(const Rect& r, CGFloat cornerWidth, CGFloat cornerHeight) {
    return Path().addRoundedRect(r, cornerWidth, cornerHeight);
  }
  static Path ellipse(const Rect& r) { return Path().addEllipse(r); }

  Path& moveTo(Point p) { return add({.kind = PathElement::Kind::MoveTo, .point = p}); }
  Path& lineTo(Point p) { return add({.kind = PathElement::Kind::LineTo, .point = p}); }
  Path& close() { return add({.kind = PathElement::Kind::Close}); }
  Path& addRect(const Rect& r) { return add({.kind = PathElement::Kind::Rect, .rect = r}); }
  Path& addRoundedRect(const Rect& r, CGFloat cornerWidth, CGFloat cornerHeight) {
    return add({.kind = PathElement::Kind::RoundedRect, .rect = r, .cornerWidth = cornerWidth,
                .cornerHeight = cornerHeight});
  }
  Path& addEllipse(const Rect& r) { return add({.kind = PathElement::Kind::Ellipse, .rect = r}); }
  Path& addArc(Point center, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise) {
    return add({.kind = PathElement::Kind::Arc, .point = center, .radius = radius, .startAngle = startAngle,
                .endAngle = endAngle, .clockwise = clockwise});
  }

  const std::vector<PathElement>& elements() const { return elements_; }
  bool isEmpty() const { return elements_.empty(); }
  bool operator==(const Path&) const = default;

 private:
  Path& add(PathElement e) {
    elements_.push_back(e);
    return *this;
  }
  std::vector<PathElement> elements_;
};

}  // namespace platform
