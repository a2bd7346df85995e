/*
 * Supplies the shared drawing pieces of the indicator's glass: border colour stops by intensity,
 * the splash colours, a stretchable rounded mask image and the common setup of a visual effect
 * view as dark, masked glass.
 */
#include "plugin/indicator/HotkeyIndicatorStyle.h"

#include <algorithm>
#include <array>

#include "platform/quartz/GraphicsContext.h"
#include "platform/quartz/Path.h"

namespace earlink::indicator_style {

std::vector<Color> glassBorderColors(int intensity) {
  static constexpr std::array<std::array<CGFloat, 4>, 3> kAlphas = {{
      {0.38, 0.11, 0.06, 0.20},
      {0.44, 0.14, 0.08, 0.24},
      {0.48, 0.16, 0.09, 0.28},
  }};
  // An intensity outside 0 to 2 falls back to row 0, so -1 or 3 give the quiet set instead of
  // reading past the table.
  const auto& alphas = kAlphas[intensity >= 0 && intensity <= 2 ? intensity : 0];
  std::vector<Color> colors;
  // Each alpha becomes a white stop, giving four colours to pair with the four border locations.
  for (CGFloat alpha : alphas) colors.push_back(Color::white(1, alpha));
  return colors;
}

std::vector<Color> splashColors() {
  return {kAccentOrange.withAlpha(0.7), kAccentNavy.withAlpha(0.7), kAccentCyan.withAlpha(0.7)};
}

std::shared_ptr<platform::Image> roundedMaskImage(CGFloat radius) {
  // A negative radius, or one that is not a number, fails the test and becomes 0; radius 6 gives a
  // 13-point square whose single middle row and column are what stretches.
  const CGFloat r = radius >= 0 ? radius : 0;
  const CGFloat side = std::max<CGFloat>(2 * r + 1, 1);
  auto image = platform::Image::make(platform::Size{side, side}, false, [r](const platform::Rect& rect) {
    platform::GraphicsContext* context = platform::GraphicsContext::current();
    if (!context) return false;
    context->setFillColor(Color::black());
    context->fillPath(platform::Path::roundedRect(rect, r, r));
    return true;
  });
  image->setCapInsets(platform::EdgeInsets{r, r, r, r});
  image->setResizingMode(platform::ImageResizingMode::Tile);
  return image;
}

void setUpGlass(platform::VisualEffectView& view, platform::VisualEffectBlendingMode blending,
                const std::shared_ptr<platform::ShapeLayer>& mask, const std::shared_ptr<platform::View>& content) {
  view.setMaterial(platform::VisualEffectMaterial::HUDWindow);
  view.setBlendingMode(blending);
  view.setState(platform::VisualEffectState::Active);
  view.setAppearance(platform::Appearance::named(platform::kAppearanceNameDarkAqua));
  if (content) view.addSubview(content);
  view.setWantsLayer(true);
  mask->setFillColor(Color::black());
  // Without implicit animations for bounds, position and path, the mask follows each layout change
  // at once.
  mask->disableActions({"bounds", "position", "path"});
  view.layer()->setMask(mask);
}

}  // namespace earlink::indicator_style
