#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/quartz/Geometry.h"

namespace platform {

// Font weights on the platform's scale.
namespace FontWeight {
inline constexpr CGFloat Regular = 0;
inline constexpr CGFloat Medium = 0.23;
inline constexpr CGFloat Semibold = 0.3;
inline constexpr CGFloat Bold = 0.4;
}  // namespace FontWeight

// A font: a name, a point size and a weight, with a deterministic metric so
// that text sizes are the same on every machine. The metric: a character's
// advance is a fixed fraction of the point size by its class (space 0.28,
// narrow letters and punctuation 0.3, capitals 0.65, "m" and "w" 0.85,
// digits 0.55, other letters 0.5, anything outside ASCII 0.8), made 10 %
// wider per unit of weight; the ascender is 0.95 and the descender -0.25 of
// the point size, so a line is 1.2 point sizes high.
struct Font {
  std::string name;
  CGFloat pointSize = 0;
  CGFloat weight = FontWeight::Regular;

  static Font systemFont(CGFloat size, CGFloat weight = FontWeight::Regular);
  // The font of menu items; a size of 0 (or less) asks for the default
  // menu size.
  static Font menuFont(CGFloat size);
  static constexpr CGFloat kDefaultMenuFontSize = 14;
  // An installed font by name, or nothing when it is not installed.
  static std::optional<Font> named(const std::string& name, CGFloat size);
  // Simulation: fonts the system has besides the system font.
  static void installForTesting(const std::string& name, CGFloat weight);
  static void resetInstalledForTesting();

  CGFloat ascender() const { return pointSize * 0.95; }
  // Below the baseline, so negative.
  CGFloat descender() const { return pointSize * -0.25; }
  CGFloat lineHeight() const { return ascender() - descender(); }
  // The width of UTF-8 text on one line, `kern` added after each character.
  CGFloat widthOf(std::string_view text, CGFloat kern = 0) const;

  bool operator==(const Font&) const = default;
};

// The code points of UTF-8 text; a malformed byte stands for itself.
std::u32string decodeUtf8(std::string_view text);
std::string encodeUtf8(const std::u32string& text);

}  // namespace platform
