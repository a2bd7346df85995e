#pragma once

#include "platform/appkit/Appearance.h"
#include "platform/quartz/Color.h"

// The widget layer's semantic text colours. They follow the drawing
// appearance: dark text on light appearances, light text on dark ones.
namespace platform::system_colors {

Color labelColor(const Appearance& appearance = Appearance::currentDrawing());
Color secondaryLabelColor(const Appearance& appearance = Appearance::currentDrawing());
Color tertiaryLabelColor(const Appearance& appearance = Appearance::currentDrawing());

}  // namespace platform::system_colors
