#pragma once

#include "platform/quartz/Geometry.h"

namespace platform {

// The colour spaces the system draws in; components are kept as given, so a
// colour compares equal only to one made the same way.
enum class ColorSpace {
  SRGB,
  CalibratedRGB,  // the device-independent generic RGB space
  Gray,           // white level in `red`, copied into green and blue
};

// A colour as the drawing and layer APIs take it: a value, never null.
// An absent colour (a layer without a background) is std::optional<Color>.
struct Color {
  ColorSpace space = ColorSpace::SRGB;
  CGFloat red = 0;
  CGFloat green = 0;
  CGFloat blue = 0;
  CGFloat alpha = 0;

  static constexpr Color sRGB(CGFloat r, CGFloat g, CGFloat b, CGFloat a) { return {ColorSpace::SRGB, r, g, b, a}; }
  static constexpr Color calibratedRGB(CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    return {ColorSpace::CalibratedRGB, r, g, b, a};
  }
  static constexpr Color white(CGFloat level, CGFloat a) { return {ColorSpace::Gray, level, level, level, a}; }
  static constexpr Color black(CGFloat a = 1) { return white(0, a); }
  static constexpr Color clear() { return white(0, 0); }

  constexpr Color withAlpha(CGFloat a) const { return {space, red, green, blue, a}; }
  bool operator==(const Color&) const = default;
};

}  // namespace platform
