/*
 * Fills the layer's bounds with a three-stop diagonal gradient of the indicator's splash colours.
 * It draws at the main screen's backing scale, and `makeModelCopy` lets the layer machinery
 * duplicate it as this same subclass.
 */
#include "plugin/indicator/HotkeyIndicatorColorSplashLayer.h"

#include "platform/appkit/Screen.h"
#include "platform/quartz/Gradient.h"
#include "platform/quartz/GraphicsContext.h"
#include "plugin/indicator/HotkeyIndicatorStyle.h"

namespace earlink {

std::shared_ptr<HotkeyIndicatorColorSplashLayer> HotkeyIndicatorColorSplashLayer::make() {
  return std::make_shared<HotkeyIndicatorColorSplashLayer>();
}

HotkeyIndicatorColorSplashLayer::HotkeyIndicatorColorSplashLayer() {
  // The gradient's end points come from the bounds, so a resize must repaint.
  setNeedsDisplayOnBoundsChange(true);
  auto screen = platform::Screen::mainScreen();
  // With no main screen the scale falls back to 2, so the splash still renders sharply on a Retina
  // display.
  setContentsScale(screen ? screen->backingScaleFactor() : 2);
}

void HotkeyIndicatorColorSplashLayer::drawInContext(platform::GraphicsContext& context) {
  auto gradient = platform::Gradient::make(platform::ColorSpace::SRGB, indicator_style::splashColors(), {0, 0.5, 1});
  if (!gradient) return;
  const platform::Rect b = bounds();
  context.drawLinearGradient(gradient, platform::Point{b.minX(), b.maxY()}, platform::Point{b.maxX(), b.minY()}, 0);
}

std::shared_ptr<platform::Layer> HotkeyIndicatorColorSplashLayer::makeModelCopy() const {
  auto copy = std::make_shared<HotkeyIndicatorColorSplashLayer>();
  // The subclass has no state of its own, so copying the base layer's model values is all a copy
  // needs.
  copyModelInto(*copy);
  return copy;
}

}  // namespace earlink
