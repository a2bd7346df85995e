/*
 * Tests the shared indicator style helpers and the visibility recovery throttle. recordAttempt
 * allows three re-shows within any one-second window and parks after that; glassBorderColors maps
 * a level to a four-stop border gradient; roundedMaskImage turns a radius into a tiled, cap-inset
 * black rounded-rect image.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/quartz/GraphicsContext.h"
#include "platform/testing/Environment.h"
#include "plugin/indicator/HotkeyIndicatorStyle.h"
#include "plugin/indicator/HotkeyIndicatorVisibilityRecovery.h"

namespace earlink {
namespace {

using platform::Color;
namespace style = indicator_style;

TEST(VisibilityRecoveryTest, ThreeReShowsWithinASecondThenParked) {
  platform::testing::Environment env;
  HotkeyIndicatorVisibilityRecovery recovery;
  // Binary-exact steps: 0.25 s apart, so "exactly one second" is exact.
  EXPECT_TRUE(recovery.recordAttempt());
  env.fastForwardBy(0.25);
  EXPECT_TRUE(recovery.recordAttempt());
  env.fastForwardBy(0.25);
  EXPECT_TRUE(recovery.recordAttempt());
  env.fastForwardBy(0.25);
  // A fourth attempt inside the second is refused and sets isParked.
  EXPECT_FALSE(recovery.recordAttempt());
  EXPECT_TRUE(recovery.isParked);
  EXPECT_EQ(recovery.attempts.size(), 3u);
  // Exactly 1.0 s after the first attempt it is forgotten.
  env.fastForwardBy(0.25);
  // At exactly 1.0 s the first attempt has aged out, freeing one slot, so the window holds three
  // again.
  EXPECT_TRUE(recovery.recordAttempt());
  EXPECT_EQ(recovery.attempts.size(), 3u);
  // A second or more after every earlier attempt: one attempt left.
  env.fastForwardBy(1.5);
  // Every earlier attempt is now over a second old and dropped, leaving only this one.
  EXPECT_TRUE(recovery.recordAttempt());
  EXPECT_EQ(recovery.attempts.size(), 1u);
  // recordAttempt leaves generation and pendingCanResumeRecovery untouched.
  EXPECT_EQ(recovery.generation, 0);
  EXPECT_FALSE(recovery.pendingCanResumeRecovery);
}

TEST(SharedStyleTest, BorderTablesAndSplash) {
  EXPECT_EQ(style::glassBorderColors(0), (std::vector<Color>{Color::white(1, 0.38), Color::white(1, 0.11),
                                                             Color::white(1, 0.06), Color::white(1, 0.20)}));
  EXPECT_EQ(style::glassBorderColors(1).back(), Color::white(1, 0.24));
  EXPECT_EQ(style::glassBorderColors(2).front(), Color::white(1, 0.48));
  // A level outside the table falls back to level 0.
  EXPECT_EQ(style::glassBorderColors(7), style::glassBorderColors(0));
  EXPECT_EQ(style::kGlassBorderLocations, (std::vector<platform::CGFloat>{0, 0.32, 0.72, 1}));
  const auto splash = style::splashColors();
  ASSERT_EQ(splash.size(), 3u);
  EXPECT_EQ(splash[0], Color::calibratedRGB(240 / 255.0, 73 / 255.0, 35 / 255.0, 0.7));
  EXPECT_EQ(splash[2].alpha, 0.7);
}

struct MaskCase {
  platform::CGFloat radius;
  platform::CGFloat side;
  platform::CGFloat inset;
};
void PrintTo(const MaskCase& c, std::ostream* os) { *os << "radius " << c.radius; }

class RoundedMaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(RoundedMaskTest, SideAndInsetsFollowTheRadius) {
  const MaskCase c = GetParam();
  // The side is 2 × radius + 1 with cap insets equal to the radius, so only the middle one-point
  // row and column tile when stretched; a negative or NaN radius counts as 0 and gives a 1-point
  // image.
  auto image = style::roundedMaskImage(c.radius);
  EXPECT_EQ(image->size(), (platform::Size{c.side, c.side}));
  EXPECT_EQ(image->capInsets(), (platform::EdgeInsets{c.inset, c.inset, c.inset, c.inset}));
  EXPECT_EQ(image->resizingMode(), platform::ImageResizingMode::Tile);
  EXPECT_FALSE(image->isFlipped());
  const auto drawn = image->renderRecording()->operations();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].path,
            platform::Path::roundedRect(platform::Rect::make(0, 0, c.side, c.side), c.inset, c.inset));
  EXPECT_EQ(drawn[0].color, Color::black());
}

INSTANTIATE_TEST_SUITE_P(Radii, RoundedMaskTest,
                         ::testing::Values(MaskCase{0, 1, 0}, MaskCase{14, 29, 14}, MaskCase{17, 35, 17},
                                           MaskCase{-3, 1, 0}, MaskCase{std::nan(""), 1, 0}),
                         [](const ::testing::TestParamInfo<MaskCase>& info) {
                           // Names each case from its radius, because a NaN or negative number
                           // cannot be written into a test name.
                           const double r = info.param.radius;
                           if (std::isnan(r)) return std::string("NotANumber");
                           return r < 0 ? std::string("Negative") : "Radius" + std::to_string(int(r));
                         });

}  // namespace
}  // namespace earlink
