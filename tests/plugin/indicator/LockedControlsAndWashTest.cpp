/*
 * Checks the indicator's locked stop and cancel controls, the colour-splash layer and the
 * connected wash by building them against the simulated platform and inspecting the layers, masks
 * and recorded draw operations they produce. Global test switches such as the named-image
 * registry, the system appearance and forced gradient failure are reset by the fixture so one
 * test's settings do not leak into the next. The wash tests share one helper that draws into a 30
 * by 22 recording context and a filter that keeps operations in draw order, so indices into the
 * filtered lists follow the order of drawing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/appkit/Appearance.h"
#include "platform/appkit/View.h"
#include "platform/appkit/sim/ScreenWorld.h"
#include "platform/quartz/Gradient.h"
#include "platform/quartz/GraphicsContext.h"
#include "platform/quartz/Transaction.h"
#include "platform/runtime/Runtime.h"
#include "platform/testing/Environment.h"
#include "plugin/indicator/HotkeyIndicatorColorSplashLayer.h"
#include "plugin/indicator/HotkeyIndicatorConnectedWash.h"
#include "plugin/indicator/HotkeyIndicatorConnectedWashView.h"
#include "plugin/indicator/HotkeyIndicatorLockedControlView.h"
#include "plugin/indicator/HotkeyIndicatorStyle.h"

namespace earlink {
namespace {

using platform::CGFloat;
using platform::Color;
using platform::DrawOperation;
using platform::Rect;

class LockedControlsAndWashTest : public ::testing::Test {
 protected:
  // Named images are registered per test, so the registry is emptied both before and after each
  // one.
  LockedControlsAndWashTest() { platform::Image::resetRegistryForTesting(); }
  // Restores the Aqua system appearance and normal gradient creation, since the splash test forces
  // gradient creation to fail.
  ~LockedControlsAndWashTest() override {
    platform::Image::resetRegistryForTesting();
    platform::Appearance::setSystemForTesting(platform::Appearance::named(platform::kAppearanceNameAqua));
    platform::Gradient::setCreationFailsForTesting(false);
  }
  platform::testing::Environment env;
};

TEST_F(LockedControlsAndWashTest, ControlFacesByKind) {
  // Only "Stop" is registered, so the cancel control's icon lookup fails on purpose.
  platform::Image::registerNamed("Stop", platform::Size{14, 14});
  auto cancel = HotkeyIndicatorLockedControlView::make(false);
  auto stop = HotkeyIndicatorLockedControlView::make(true);
  EXPECT_EQ(cancel->blendingMode(), platform::VisualEffectBlendingMode::WithinWindow);
  EXPECT_EQ(cancel->material(), platform::VisualEffectMaterial::HUDWindow);
  EXPECT_EQ(cancel->state(), platform::VisualEffectState::Active);
  EXPECT_EQ(cancel->appearance()->name, platform::kAppearanceNameDarkAqua);
  EXPECT_EQ(cancel->tintLayer()->backgroundColor(), Color::white(1, 0.08));
  // The stop control wears the calibrated accents, not their sRGB look-alikes.
  EXPECT_EQ(stop->tintLayer()->backgroundColor(), Color::calibratedRGB(0, 51 / 255.0, 102 / 255.0, 0.95));
  EXPECT_EQ(cancel->borderGradient()->colors(), indicator_style::glassBorderColors(2));
  EXPECT_EQ(stop->borderGradient()->colors().at(2), Color::calibratedRGB(125 / 255.0, 249 / 255.0, 1, 0.22));
  EXPECT_EQ(stop->borderGradient()->mask(), stop->borderMask());
  EXPECT_EQ(stop->layer()->mask(), stop->glassMask());
  // "CancelX" is missing: the icon stays empty; "Stop" shows as a template.
  EXPECT_EQ(cancel->iconView()->image(), nullptr);
  ASSERT_TRUE(stop->iconView()->image());
  EXPECT_TRUE(stop->iconView()->image()->isTemplate());
  EXPECT_EQ(stop->iconView()->contentTintColor(), Color::white(1, 0.96));
  // Before any layout no mask radius has been chosen, so it reads -1.
  EXPECT_EQ(cancel->maskRadius(), -1);
}

TEST_F(LockedControlsAndWashTest, A28PointControlLaysOutWithoutAnimating) {
  auto control = HotkeyIndicatorLockedControlView::make(false);
  auto holder = platform::View::make(Rect::make(0, 0, 125, 34));
  holder->setWantsLayer(true);
  holder->addSubview(control);
  // Wrapping the layout in a one-second animating transaction proves the control's own layer
  // changes opt out of implicit animation: every layer checked below must end with no animation
  // keys.
  platform::Transaction::begin();  // an animating transaction around the layout
  platform::Transaction::setAnimationDuration(1);
  control->setFrame(Rect::make(3, 3, 28, 28));
  control->layoutSubtreeIfNeeded();
  platform::Transaction::commit();
  // The 14-point icon is centred in the 28-point control: (28 - 14) / 2 = 7 on each axis.
  EXPECT_EQ(control->iconView()->frame(), Rect::make(7, 7, 14, 14));
  EXPECT_EQ(control->tintLayer()->cornerRadius(), 14);
  EXPECT_EQ(control->glassMask()->path(), platform::Path::roundedRect(Rect::make(0, 0, 28, 28), 14, 14));
  // The ellipse is inset by half the 0.8 stroke width, 0.4, so the stroke stays inside the
  // 28-point bounds: 28 - 0.8 = 27.2.
  EXPECT_EQ(control->borderMask()->path(), platform::Path::ellipse(Rect::make(0.4, 0.4, 27.2, 27.2)));
  EXPECT_EQ(control->borderMask()->lineWidth(), 0.8);
  EXPECT_EQ(control->borderMask()->strokeColor(), Color::white(1, 1));
  EXPECT_EQ(control->maskRadius(), 14);
  ASSERT_TRUE(control->maskImage());
  // The mask image is 29 by 29, one more than twice the radius of 14.
  EXPECT_EQ(control->maskImage()->size(), (platform::Size{29, 29}));
  for (const platform::Layer* layer : {control->tintLayer().get(), static_cast<platform::Layer*>(control->borderGradient().get()),
                                      static_cast<platform::Layer*>(control->glassMask().get()),
                                      static_cast<platform::Layer*>(control->borderMask().get())}) {
    EXPECT_TRUE(layer->animationKeys().empty());
  }
  // The same radius again keeps the mask image.
  auto image = control->maskImage();
  // A second layout at the same 14-point radius must reuse the cached mask image rather than build
  // a new one.
  control->setNeedsLayout(true);
  control->layoutSubtreeIfNeeded();
  EXPECT_EQ(control->maskImage(), image);
}

TEST_F(LockedControlsAndWashTest, SplashRedrawsOnlyOnABoundsChangeOrWhenAsked) {
  auto splash = HotkeyIndicatorColorSplashLayer::make();
  // The splash redraws itself when its bounds change, which is what the first display below relies
  // on.
  EXPECT_TRUE(splash->needsDisplayOnBoundsChange());
  EXPECT_EQ(splash->contentsScale(), 2);
  {
    platform::ActionsDisabledScope quiet;
    splash->setFrame(Rect::make(0, 0, 125, 34));
  }
  splash->displayIfNeeded();
  ASSERT_EQ(splash->displayCount(), 1);
  const auto gradients = splash->lastDrawing()->operationsOfKind(DrawOperation::Kind::LinearGradient);
  ASSERT_EQ(gradients.size(), 1u);
  // The gradient runs corner to corner across the 125 by 34 bounds, from top-left to bottom-right.
  EXPECT_EQ(gradients[0].start, (platform::Point{0, 34}));
  EXPECT_EQ(gradients[0].end, (platform::Point{125, 0}));
  EXPECT_EQ(gradients[0].options, 0u);  // not past either end
  EXPECT_EQ(gradients[0].gradient->colors(), indicator_style::splashColors());
  EXPECT_EQ(gradients[0].gradient->locations(), (std::vector<CGFloat>{0, 0.5, 1}));
  EXPECT_EQ(gradients[0].gradient->space(), platform::ColorSpace::SRGB);
  {
    platform::ActionsDisabledScope quiet;
    splash->setPosition(platform::Point{10, 10});
    splash->setOpacity(0.85);
  }
  // Moving the layer and changing its opacity leave its bounds alone, so the display count stays
  // at one.
  splash->displayIfNeeded();
  EXPECT_EQ(splash->displayCount(), 1);
  // With gradient creation forced to fail, an explicit redraw still runs but records no operations
  // at all.
  platform::Gradient::setCreationFailsForTesting(true);
  splash->setNeedsDisplay();
  splash->displayIfNeeded();
  EXPECT_TRUE(splash->lastDrawing()->operations().empty());
  // The presentation copy keeps the splash subclass type.
  EXPECT_TRUE(std::dynamic_pointer_cast<HotkeyIndicatorColorSplashLayer>(splash->presentationLayer()));
}

TEST_F(LockedControlsAndWashTest, SplashTakesTheMainScreensScaleOrTwo) {
  auto& screens = platform::sim::ScreenWorld::shared();
  screens.reset();
  auto values = platform::sim::ScreenWorld::screenValues(1, Rect::make(0, 0, 1920, 1080), 24);
  // A scale of 1 on the only screen shows the layer follows the main screen rather than always
  // using 2.
  values.backingScaleFactor = 1;
  screens.setScreens({values});
  EXPECT_EQ(HotkeyIndicatorColorSplashLayer::make()->contentsScale(), 1);
  // With no main screen the layer falls back to a scale of 2.
  screens.setMainScreen(nullptr);
  EXPECT_EQ(HotkeyIndicatorColorSplashLayer::make()->contentsScale(), 2);
  // The shared screen world is emptied again so the single 1920 by 1080 screen does not carry into
  // other tests.
  screens.reset();
}

TEST_F(LockedControlsAndWashTest, FalloffsReachZeroAtTheRadius) {
  EXPECT_EQ(lightWashFalloff(0), 1);
  EXPECT_NEAR(lightWashFalloff(1), 0, 1e-15);
  EXPECT_GT(lightWashFalloff(0.3), lightWashFalloff(0.5));
  EXPECT_EQ(lightWashFalloff(2), 0);
  EXPECT_EQ(darkWashFalloff(-1), 1);
  // At 0.15 the dark falloff is exactly 1 - 0.15.
  EXPECT_NEAR(darkWashFalloff(0.15), 0.85, 1e-15);
  // At 0.4 it lies 0.09 into a linear span of 0.19 that runs from 0.5 down to 0.22.
  EXPECT_NEAR(darkWashFalloff(0.4), 0.5 + (0.22 - 0.5) * (0.09 / 0.19), 1e-12);
  EXPECT_EQ(darkWashFalloff(1), 0);
  EXPECT_EQ(darkWashFalloff(1.5), 0);
  // Edge fades: the centre untouched, a cosine ramp over the outer part.
  EXPECT_EQ(washEdgeFade(0.5, 0.3), 1);
  EXPECT_EQ(washEdgeFade(0.3, 0.3), 1);
  // The outermost point fades to zero; at 0.1 with a ramp width of 0.2 the cosine ramp is halfway,
  // (1 - cos(pi/2)) / 2 = 0.5.
  EXPECT_EQ(washEdgeFade(0, 0.2), 0);
  EXPECT_NEAR(washEdgeFade(0.1, 0.2), 0.5, 1e-12);
  // 0.95 is 0.05 from the far edge, so the ramp is mirrored and measured from that side.
  EXPECT_NEAR(washEdgeFade(0.95, 0.2), (1 - std::cos(M_PI * 0.05 / 0.2)) / 2, 1e-12);
}

struct WashRecording {
  std::vector<DrawOperation> ops;
};

// Draws the wash into a recording context under the given appearance and checks that every saved
// state and transparency layer was balanced before returning the operations.
WashRecording drawWash(const std::shared_ptr<platform::Image>& icon, const char* appearance) {
  platform::GraphicsContext context(Rect::make(0, 0, 30, 22));
  {
    platform::GraphicsContext::CurrentScope current(&context);
    platform::Appearance::DrawingScope drawing(platform::Appearance::named(appearance));
    drawConnectedWash(icon, Rect::make(0, 0, 30, 22));
  }
  EXPECT_EQ(context.saveDepth(), 0);
  EXPECT_EQ(context.transparencyLayerDepth(), 0);
  return {context.operations()};
}

// Keeps the operations of one kind in their original order.
std::vector<DrawOperation> ofKind(const WashRecording& r, DrawOperation::Kind kind) {
  std::vector<DrawOperation> out;
  for (const auto& op : r.ops) {
    if (op.kind == kind) out.push_back(op);
  }
  return out;
}

TEST_F(LockedControlsAndWashTest, DarkWashIsOnePassOfRadius32WithAWhiteIcon) {
  auto icon = platform::Image::withSize(platform::Size{18, 14}, "StatusIcon");
  const auto wash = drawWash(icon, platform::kAppearanceNameDarkAqua);
  const auto radial = ofKind(wash, DrawOperation::Kind::RadialGradient);
  ASSERT_EQ(radial.size(), 3u);  // orange, cyan, fade
  // The orange glow's centre sits left of and below the 30 by 22 rect's centre: 15 - 9.3 = 5.7 and
  // 11 - 2.2 = 8.8, with an end radius of 15.9.
  EXPECT_EQ(radial[0].start, (platform::Point{15 - 0.31 * 30, 11 - 0.1 * 22}));
  EXPECT_EQ(radial[0].endRadius, 0.53 * 30);
  EXPECT_EQ(radial[0].blendMode, platform::BlendMode::Normal);
  const auto& fade = radial[2];
  EXPECT_EQ(fade.blendMode, platform::BlendMode::DestinationIn);
  // The fade ends at 16, half of 32, and uses DestinationIn to cut the glows down to its alpha.
  EXPECT_EQ(fade.endRadius, 16);
  EXPECT_EQ(fade.options, platform::kGradientDrawsAfterEndLocation);  // the rest stays clear
  // 41 evenly spaced stops step by 0.025, so stop 20 is at 0.5 and stop 6 is at 0.15, where its
  // alpha must match the dark falloff.
  ASSERT_EQ(fade.gradient->locations().size(), 41u);
  EXPECT_EQ(fade.gradient->locations()[20], 0.5);
  EXPECT_NEAR(fade.gradient->colors()[6].alpha, darkWashFalloff(0.15), 1e-12);
  const auto linear = ofKind(wash, DrawOperation::Kind::LinearGradient);
  ASSERT_EQ(linear.size(), 2u);
  // The first linear fade runs vertically down the centre column, x = 15, from top to bottom.
  EXPECT_EQ(linear[0].start, (platform::Point{15, 0}));
  EXPECT_EQ(linear[0].end, (platform::Point{15, 22}));
  // Stop 4 of 41 sits at 0.1, so its alpha is the edge fade there with a ramp width of 0.3.
  EXPECT_NEAR(linear[0].gradient->colors()[4].alpha, washEdgeFade(0.1, 0.3), 1e-12);
  // Stop 20 is at the centre, outside the ramp, so it stays fully opaque.
  EXPECT_EQ(linear[1].gradient->colors()[20].alpha, 1);
  // The icon, centred, then painted over in the style colour where opaque.
  const auto images = ofKind(wash, DrawOperation::Kind::Image);
  ASSERT_EQ(images.size(), 1u);
  // The 18 by 14 icon is centred in 30 by 22: (30 - 18) / 2 = 6 and (22 - 14) / 2 = 4.
  EXPECT_EQ(images[0].rect, Rect::make(6, 4, 18, 14));
  const auto fills = ofKind(wash, DrawOperation::Kind::FillRect);
  ASSERT_EQ(fills.size(), 2u);
  // The dark-blue base is the calibrated navy accent, as the glows are.
  EXPECT_EQ(fills[0].color, Color::calibratedRGB(0, 51 / 255.0, 102 / 255.0, 0.4));
  EXPECT_EQ(fills[1].color, Color::white(1, 1));
  EXPECT_EQ(fills[1].blendMode, platform::BlendMode::SourceAtop);
  // The tint fill covers exactly the icon's rect.
  EXPECT_EQ(fills[1].rect, Rect::make(6, 4, 18, 14));
}

TEST_F(LockedControlsAndWashTest, LightWashIsTwoPassesOfRadius40WithA85PercentBlackIcon) {
  auto icon = platform::Image::withSize(platform::Size{18, 14});
  const auto wash = drawWash(icon, platform::kAppearanceNameAqua);
  const auto radial = ofKind(wash, DrawOperation::Kind::RadialGradient);
  // Six radial gradients are the three-gradient pass drawn twice.
  ASSERT_EQ(radial.size(), 6u);
  EXPECT_EQ(radial[2].endRadius, 20);
  EXPECT_EQ(radial[5].endRadius, 20);
  // The last of the 41 stops is at the radius, where the light falloff reaches zero.
  EXPECT_NEAR(radial[2].gradient->colors()[40].alpha, 0, 1e-15);
  const auto fills = ofKind(wash, DrawOperation::Kind::FillRect);
  // The final fill is the icon tint, black at 85 percent.
  EXPECT_EQ(fills.back().color, Color::black(0.85));
  // A vibrant light appearance matches aqua; with no context nothing draws.
  EXPECT_EQ(ofKind(drawWash(icon, platform::kAppearanceNameVibrantLight), DrawOperation::Kind::RadialGradient).size(),
            6u);
  // Called with no current graphics context; the test only requires it to return.
  drawConnectedWash(icon, Rect::make(0, 0, 30, 22));
}

TEST_F(LockedControlsAndWashTest, WashViewLetsClicksThrough) {
  auto button = platform::View::make(Rect::make(0, 0, 30, 22));
  auto wash = HotkeyIndicatorConnectedWashView::make(Rect::make(0, 0, 30, 22));
  button->addSubview(wash);
  // A click at the wash's centre resolves to the button, so the wash takes no hits.
  EXPECT_EQ(button->hitTest(platform::Point{15, 11}), button);
  EXPECT_EQ(platform::runtime::className(*wash), "HotkeyIndicatorConnectedWashView");
}

}  // namespace
}  // namespace earlink
