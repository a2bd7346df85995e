#pragma once

#include <memory>
#include <vector>

#include "platform/appkit/Image.h"
#include "platform/appkit/VisualEffectView.h"
#include "platform/quartz/Color.h"
#include "platform/quartz/ShapeLayer.h"
#include "platform/quartz/TimingFunction.h"

// The colours, gradient tables, curve and mask image the indicator's views
// draw with.
namespace earlink::indicator_style {

using platform::CGFloat;
using platform::Color;

// White border stops of the glass: 0 for the quiet pill (resting, notice),
// 1 for the active pill, 2 for the card, the locked controls and the tooltip.
// Any other intensity gives the quiet set.
std::vector<Color> glassBorderColors(int intensity);
inline const std::vector<CGFloat> kGlassBorderLocations = {0, 0.32, 0.72, 1};

inline constexpr Color kShade010 = Color::black(0.10);
inline constexpr Color kShade014 = Color::black(0.14);
inline constexpr Color kShade016 = Color::black(0.16);
inline constexpr Color kShade018 = Color::black(0.18);
inline constexpr Color kLightText = Color::white(1, 0.78);

inline constexpr Color kAccentOrange = Color::calibratedRGB(240 / 255.0, 73 / 255.0, 35 / 255.0, 1);
inline constexpr Color kAccentNavy = Color::calibratedRGB(0, 51 / 255.0, 102 / 255.0, 1);
inline constexpr Color kAccentCyan = Color::calibratedRGB(125 / 255.0, 249 / 255.0, 255 / 255.0, 1);

// Orange, navy, cyan, each at 70 %.
std::vector<Color> splashColors();

// The curve of state transitions and the pill's chrome.
inline constexpr platform::TimingFunction kStateTransitionCurve =
    platform::TimingFunction::controlPoints(0.05, 0.6, 0.4, 0.95);

// A new square image of side max(2r + 1, 1) that draws, on demand, a black
// rounded rectangle of radius r filling it, with cap insets r on every side
// and tiling, so it stretches to any size keeping its corners. The mask
// image of the glass views. A radius that is negative or not a number is
// taken as 0.
std::shared_ptr<platform::Image> roundedMaskImage(CGFloat radius);

// The dark glass every indicator surface is made of: a HUD material kept
// active in the dark appearance, layer-backed and clipped by `mask`, a black
// shape layer that does not animate its geometry. `content`, when given, goes
// in before the layer is made.
void setUpGlass(platform::VisualEffectView& view, platform::VisualEffectBlendingMode blending,
                const std::shared_ptr<platform::ShapeLayer>& mask,
                const std::shared_ptr<platform::View>& content = nullptr);

}  // namespace earlink::indicator_style
