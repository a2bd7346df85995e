#include "platform/appkit/SystemColors.h"

namespace platform::system_colors {

namespace {
// The simulation's own levels: text at decreasing strength.
Color label(const Appearance& appearance, CGFloat alpha) {
  return appearance.isDark() ? Color::white(1, alpha) : Color::black(alpha);
}
}  // namespace

Color labelColor(const Appearance& appearance) { return label(appearance, 0.85); }
Color secondaryLabelColor(const Appearance& appearance) { return label(appearance, 0.55); }
Color tertiaryLabelColor(const Appearance& appearance) { return label(appearance, 0.25); }

}  // namespace platform::system_colors
