/*
 * Blends two animation values a fraction f of the way apart. interpolate dispatches on the type
 * the variant holds. Numbers, points, sizes, rectangles and all sixteen transform entries blend
 * linearly, and colours and equal-length colour lists blend component-wise when their spaces
 * allow. Any pair that cannot blend keeps the start value until f reaches 1 and then gives the end
 * value.
 */
#include "platform/quartz/AnimationValue.h"

namespace platform {

namespace {

// This is a linear blend, a at 0 and b at 1; mix(10, 20, 0.25) is 12.5.
CGFloat mix(CGFloat a, CGFloat b, CGFloat f) { return a + (b - a) * f; }

Color mixColor(const Color& a, const Color& b, CGFloat f) {
  return Color{b.space, mix(a.red, b.red, f), mix(a.green, b.green, f), mix(a.blue, b.blue, f),
               mix(a.alpha, b.alpha, f)};
}

// Colours in different spaces do not blend; a clear colour stands in for an
// absent one, so a fade from or to nothing only moves the alpha.
bool blendable(const Color& a, const Color& b) {
  return a.space == b.space || a == Color::clear() || b == Color::clear();
}

Color mixAny(const Color& a, const Color& b, CGFloat f) {
  // Fading from clear borrows the other colour's components at alpha 0, so only alpha moves: clear
  // to sRGB(1,0,0,1) at 0.5 gives sRGB(1,0,0,0.5). A gray colour blends directly, since clear is
  // itself gray.
  if (a == Color::clear() && b.space != ColorSpace::Gray) return mixColor(b.withAlpha(0), b, f);
  if (b == Color::clear() && a.space != ColorSpace::Gray) return mixColor(a, a.withAlpha(0), f);
  return mixColor(a, b, f);
}

}  // namespace

AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, CGFloat f) {
  // Values of different types cannot blend, so the start value holds until f reaches 1.
  if (from.index() != to.index()) return f >= 1 ? to : from;
  return std::visit(
      [&](const auto& a) -> AnimationValue {
        using T = std::decay_t<decltype(a)>;
        const T& b = std::get<T>(to);
        if constexpr (std::is_same_v<T, CGFloat>) {
          return mix(a, b, f);
        } else if constexpr (std::is_same_v<T, Point>) {
          return Point{mix(a.x, b.x, f), mix(a.y, b.y, f)};
        } else if constexpr (std::is_same_v<T, Size>) {
          return Size{mix(a.width, b.width, f), mix(a.height, b.height, f)};
        } else if constexpr (std::is_same_v<T, Rect>) {
          return Rect::make(mix(a.origin.x, b.origin.x, f), mix(a.origin.y, b.origin.y, f),
                            mix(a.size.width, b.size.width, f), mix(a.size.height, b.size.height, f));
        } else if constexpr (std::is_same_v<T, Transform3D>) {
          return Transform3D{mix(a.m11, b.m11, f), mix(a.m12, b.m12, f), mix(a.m13, b.m13, f), mix(a.m14, b.m14, f),
                             mix(a.m21, b.m21, f), mix(a.m22, b.m22, f), mix(a.m23, b.m23, f), mix(a.m24, b.m24, f),
                             mix(a.m31, b.m31, f), mix(a.m32, b.m32, f), mix(a.m33, b.m33, f), mix(a.m34, b.m34, f),
                             mix(a.m41, b.m41, f), mix(a.m42, b.m42, f), mix(a.m43, b.m43, f), mix(a.m44, b.m44, f)};
        } else if constexpr (std::is_same_v<T, Color>) {
          // Two colours in different spaces, neither of them clear, switch at the end.
          if (!blendable(a, b)) return f >= 1 ? b : a;
          return mixAny(a, b, f);
        } else if constexpr (std::is_same_v<T, std::vector<Color>>) {
          if (a.size() != b.size()) return f >= 1 ? b : a;
          std::vector<Color> out;
          for (std::size_t i = 0; i < a.size(); ++i) {
            // A single unblendable pair makes the whole list switch, not just that entry.
            if (!blendable(a[i], b[i])) return f >= 1 ? b : a;
            out.push_back(mixAny(a[i], b[i], f));
          }
          return out;
        } else if constexpr (std::is_same_v<T, std::vector<CGFloat>>) {
          if (a.size() != b.size()) return f >= 1 ? b : a;
          std::vector<CGFloat> out;
          for (std::size_t i = 0; i < a.size(); ++i) out.push_back(mix(a[i], b[i], f));
          return out;
        } else {
          // Only Path reaches this branch; it switches to the end value at f >= 1.
          return f >= 1 ? b : a;
        }
      },
      from);
}

}  // namespace platform
