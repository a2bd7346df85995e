/*
 * Draws the connected wash in one or two passes. Each pass paints a navy fill and orange and cyan
 * radial glows into a transparency layer. It then masks that layer with DestinationIn: a radial
 * falloff and two cosine edge fades, each sampled by `alphaRamp` into a 41-stop alpha-only
 * gradient. The status icon is drawn last, recoloured with the appearance's colour.
 */
#include "plugin/indicator/HotkeyIndicatorConnectedWash.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/appkit/Appearance.h"
#include "platform/quartz/Gradient.h"
#include "platform/quartz/GraphicsContext.h"
#include "plugin/indicator/HotkeyIndicatorStyle.h"

namespace earlink {

using platform::CGFloat;
using platform::Color;
using platform::GraphicsContext;
using platform::Point;
using platform::Rect;

namespace {

// Per-appearance settings: icon tint, mask radius and how many passes are stacked.
struct WashStyle {
  Color color;
  CGFloat radius;
  int passes;
  CGFloat (*falloff)(CGFloat);
};

// 41 stops place one every 0.025 along the gradient; between stops the gradient interpolates
// linearly.
constexpr int kWashStops = 41;

// Only the alpha matters, because these ramps are drawn as DestinationIn masks; the colour is
// black throughout.
std::shared_ptr<const platform::Gradient> alphaRamp(CGFloat (*alpha)(CGFloat, CGFloat), CGFloat parameter) {
  std::vector<Color> colors;
  std::vector<CGFloat> locations;
  for (int i = 0; i < kWashStops; ++i) {
    const CGFloat t = CGFloat(i) / (kWashStops - 1);
    locations.push_back(t);
    colors.push_back(Color::black(alpha(t, parameter)));
  }
  return platform::Gradient::make(platform::ColorSpace::SRGB, std::move(colors), std::move(locations));
}

// Adapts the one-argument falloffs to `alphaRamp`'s two-argument form; the parameter acts as a
// flag, and any value above 0 picks the light curve.
CGFloat falloffStop(CGFloat t, CGFloat light) { return light > 0 ? lightWashFalloff(t) : darkWashFalloff(t); }

void washPass(GraphicsContext& context, const Rect& r, bool light, CGFloat radius) {
  context.saveGState();
  // The transparency layer confines the DestinationIn masks to this pass's wash, leaving what the
  // context already held untouched.
  context.beginTransparencyLayer();

  context.setFillColor(indicator_style::kAccentNavy.withAlpha(0.4));
  context.fillRect(r);
  const Color orange = indicator_style::kAccentOrange;
  const Color cyan = indicator_style::kAccentCyan;
  for (const auto& [color, side] : std::array<std::pair<Color, CGFloat>, 2>{{{orange, -1}, {cyan, 1}}}) {
    auto glow = platform::Gradient::make(platform::ColorSpace::SRGB, {color.withAlpha(0.95), color.withAlpha(0)}, {0, 1});
    // For a 100 by 20 rectangle, orange centres at midX − 31 and cyan at midX + 31, both at midY −
    // 2, each fading out over a radius of 53.
    const Point centre{r.midX() + side * 0.31 * r.width(), r.midY() - 0.1 * r.height()};
    context.drawRadialGradient(glow, centre, 0, centre, 0.53 * r.width(), 0);
  }

  // From here on, drawing only keeps what it covers.
  context.setBlendMode(platform::BlendMode::DestinationIn);
  const Point centre{r.midX(), r.midY()};
  // The mask ends at half the style radius. Past its end the last stop is drawn, and both falloffs
  // give 0 at 1, so everything beyond is cleared.
  context.drawRadialGradient(alphaRamp(falloffStop, light ? 1 : 0), centre, 0, centre, radius * 0.5,
                             platform::kGradientDrawsAfterEndLocation);
  // The vertical fade spans 30 % at each end; the horizontal fade spans 20 %.
  context.drawLinearGradient(alphaRamp(washEdgeFade, 0.3), Point{r.midX(), r.minY()}, Point{r.midX(), r.maxY()}, 0);
  context.drawLinearGradient(alphaRamp(washEdgeFade, 0.2), Point{r.minX(), r.midY()}, Point{r.maxX(), r.midY()}, 0);

  context.endTransparencyLayer();
  context.restoreGState();
}

}  // namespace

CGFloat lightWashFalloff(CGFloat x) {
  // Scaled so that f(1) is exactly 0: 0.05446... is the bell's value at 1.
  const CGFloat bell = 1 / (x * x / 0.0576 + 1);
  // The divisor is one minus the bell's value at 1. At x = 0 this gives 1.2, clamped to 1, so the
  // centre stays fully opaque a little way out.
  return std::clamp<CGFloat>(1.2 * (bell - 0.05446293494704992) / 0.9455370650529501, 0, 1);
}

CGFloat darkWashFalloff(CGFloat x) {
  static constexpr std::array<std::pair<CGFloat, CGFloat>, 6> kPoints = {
      {{0, 1}, {0.15, 0.85}, {0.31, 0.5}, {0.5, 0.22}, {0.72, 0.07}, {1, 0}}};
  if (x <= 0) return 1;
  if (x > 1) return 0;
  for (std::size_t i = 1; i < kPoints.size(); ++i) {
    const auto [x0, y0] = kPoints[i - 1];
    const auto [x1, y1] = kPoints[i];
    // Linear interpolation between neighbouring points. Example: x = 0.4 lies between (0.31, 0.5)
    // and (0.5, 0.22), giving 0.5 − 0.28 · 0.09 / 0.19 ≈ 0.367.
    if (x <= x1) return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
  }
  return 0;
}

CGFloat washEdgeFade(CGFloat t, CGFloat ramp) {
  const CGFloat u = std::min(t, 1 - t);
  if (u >= ramp) return 1;
  // u is the distance to the nearer edge. Example: t = 0.1 with ramp 0.2 gives (1 − cos(π/2)) / 2
  // = 0.5.
  return (1 - std::cos(std::numbers::pi * u / ramp)) / 2;
}

void drawConnectedWash(const std::shared_ptr<platform::Image>& icon, const Rect& rect) {
  GraphicsContext* context = GraphicsContext::current();
  if (!context) return;
  const auto match = platform::Appearance::currentDrawing().bestMatchFromAppearancesWithNames(
      {platform::kAppearanceNameDarkAqua, platform::kAppearanceNameAqua});
  // Anything other than dark aqua, including no match at all, is treated as light.
  const bool dark = match == std::string(platform::kAppearanceNameDarkAqua);
  const WashStyle style = dark ? WashStyle{Color::white(1, 1), 32, 1, darkWashFalloff}
                               : WashStyle{Color::black(0.85), 40, 2, lightWashFalloff};
  for (int pass = 0; pass < style.passes; ++pass) washPass(*context, rect, !dark, style.radius);

  // Without an icon the rectangle has zero size at the centre, so the tint fill covers nothing.
  const platform::Size size = icon ? icon->size() : platform::Size{};
  const Rect iconRect = Rect::make(rect.midX() - size.width / 2, rect.midY() - size.height / 2, size.width, size.height);
  // The layer makes SourceAtop see only the icon's pixels, not the wash beneath them.
  context->beginTransparencyLayer();
  if (icon) icon->drawInRect(iconRect);
  // The icon's opaque pixels take the style colour.
  context->saveGState();
  context->setFillColor(style.color);
  context->setBlendMode(platform::BlendMode::SourceAtop);
  context->fillRect(iconRect);
  context->restoreGState();
  context->endTransparencyLayer();
}

}  // namespace earlink
