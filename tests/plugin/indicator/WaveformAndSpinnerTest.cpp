/*
 * Tests the hotkey indicator's waveform and spinner views in a simulated environment whose
 * animation clock moves only through fastForwardBy. Setters for animation requested, session
 * available and Reduce Motion take effect on the layers only after refreshAnimation.
 * setExternalLevels applies at once. Bar heights are read through the presentation layer, so they
 * include animations in flight. The spinner goes through the same request, pause and reset cycle,
 * using a rotation in place of bar scales.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "platform/quartz/Layer.h"
#include "platform/runtime/Runtime.h"
#include "platform/testing/Environment.h"
#include "plugin/indicator/HotkeyIndicatorSpinnerView.h"
#include "plugin/indicator/HotkeyIndicatorWaveformView.h"

namespace earlink {
namespace {

using platform::Animation;
using platform::CGFloat;
using platform::Rect;
using platform::Transform3D;

class WaveformTest : public ::testing::Test {
 protected:
  // A recording waveform laid out as the pill does, 18 pt high.
  std::shared_ptr<HotkeyIndicatorWaveformView> makeWaveform(bool animated, CGFloat width = 73) {
    // The layout pass gives the bars their positions and bounds; the geometry checks read them
    // straight after make.
    auto view = HotkeyIndicatorWaveformView::make(animated);
    view->setFrame(Rect::make(0, 6, width, 18));
    view->layoutSubtreeIfNeeded();
    return view;
  }
  // Bar heights as shown now.
  static std::vector<CGFloat> shownHeights(const HotkeyIndicatorWaveformView& view) {
    std::vector<CGFloat> heights;
    for (const auto& bar : view.barLayers()) {
      // Each bar is 16 pt tall, and its shown height is that times the presented y scale. The rest
      // scale of 0.125 shows 2 pt and a scale of 1 shows 16 pt.
      heights.push_back(bar->bounds().height() * bar->presentation<CGFloat>("transform.scale.y"));
    }
    return heights;
  }
  platform::testing::Environment env;
};

TEST_F(WaveformTest, BarsSitTwoPointsApartCentredAlongTheRow) {
  auto view = makeWaveform(true);
  ASSERT_EQ(view->barLayers().size(), 10u);
  // Ten 2 pt bars with 2 pt gaps span 10*2 + 9*2 = 38 pt. In a 73 pt row they start at 17.5, so
  // bar i is centred at 17.5 + 4i + 1 (bar 0 at 18.5). The y of 9 is half the 18 pt height.
  const CGFloat start = (73 - 38) * 0.5;
  for (int i = 0; i < 10; ++i) {
    const auto& bar = view->barLayers()[i];
    EXPECT_EQ(bar->position(), (platform::Point{start + 4 * i + 1, 9})) << i;
    EXPECT_EQ(bar->bounds(), Rect::make(0, 0, 2, 16));
    EXPECT_EQ(bar->opacity(), 1);
    EXPECT_EQ(bar->cornerRadius(), 1);
    EXPECT_EQ(bar->backgroundColor(), platform::Color::white(1, 1));
  }
  EXPECT_TRUE(view->barContainer()->transform().isIdentity());
  EXPECT_FALSE(view->layer()->masksToBounds());
  // Starting: ten 2 pt dots, nothing moving.
  for (CGFloat h : shownHeights(*view)) EXPECT_DOUBLE_EQ(h, 2);
  EXPECT_TRUE(view->barLayers()[0]->animationKeys().empty());

  // Docked at a side the row turns a quarter and runs along the long axis.
  view->setIsVertical(true);
  // The frame is now 18 wide and 91 tall. The container keeps a 91 by 18 bounds, sits at the frame
  // centre and is rotated by pi/2. Bar x positions therefore use the 91 pt length: (91 - 38) / 2 +
  // 1 = 27.5.
  view->setFrame(Rect::make(0, 0, 18, 91));
  view->layoutSubtreeIfNeeded();
  EXPECT_EQ(view->barContainer()->bounds(), Rect::make(0, 0, 91, 18));
  EXPECT_EQ(view->barContainer()->position(), (platform::Point{9, 45.5}));
  EXPECT_NEAR(view->barContainer()->transform().rotationAngleZ(), std::numbers::pi / 2, 1e-12);
  EXPECT_EQ(view->barLayers()[0]->position().x, (91 - 38) * 0.5 + 1);
}

TEST_F(WaveformTest, ReduceMotionProfileAndTheDimErrorWaveform) {
  auto still = makeWaveform(true);
  still->setReduceMotion(true);
  still->refreshAnimation();
  // With Reduce Motion and no running animation, the bars hold this fixed symmetric profile,
  // peaking at 14 pt in the middle two.
  const std::vector<CGFloat> profile = {3, 5, 8, 11, 14, 14, 11, 8, 5, 3};
  const auto heights = shownHeights(*still);
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(heights[i], profile[i], 1e-12) << i;

  // A view made with animated false is the dim error waveform. An animation request is ignored
  // there, and the bars stay at 2 pt and 0.4 opacity.
  auto error = makeWaveform(false);
  error->setAnimationRequested(true);
  error->refreshAnimation();
  EXPECT_FALSE(error->animationsInstalled());
  for (const auto& bar : error->barLayers()) {
    EXPECT_EQ(bar->bounds().height(), 2);
    EXPECT_EQ(bar->opacity(), 0.4);
    EXPECT_TRUE(bar->animationKeys().empty());
  }
}

TEST_F(WaveformTest, WaveIsOneLoopingKeyframePerBarWithAStaggeredBegin) {
  auto view = makeWaveform(true);
  // The clock is read before installing and does not move in between, so each beginTime offset
  // below is exact.
  const double installedAt = platform::Layer::mediaTime();
  view->setAnimationRequested(true);
  view->refreshAnimation();
  ASSERT_TRUE(view->animationsInstalled());
  for (int i = 0; i < 10; ++i) {
    const auto& bar = view->barLayers()[i];
    auto wave = bar->animationForKey("indicator.wave");
    ASSERT_TRUE(wave) << i;
    EXPECT_EQ(wave->kind, Animation::Kind::Keyframe);
    EXPECT_EQ(wave->keyPath, "transform.scale.y");
    ASSERT_EQ(wave->values.size(), 3u);
    // 0.125 is 2/16, so each cycle goes from 2 pt up to 16 pt at half time and back down within 1
    // s.
    EXPECT_EQ(platform::valueAs<CGFloat>(wave->values[0]), 0.125);
    EXPECT_EQ(platform::valueAs<CGFloat>(wave->values[1]), 1.0);
    EXPECT_EQ(platform::valueAs<CGFloat>(wave->values[2]), 0.125);
    EXPECT_EQ(wave->keyTimes, (std::vector<double>{0, 0.5, 1}));
    EXPECT_EQ(wave->duration, 1.0);
    EXPECT_TRUE(std::isinf(wave->repeatCount));
    EXPECT_FALSE(wave->removedOnCompletion);
    EXPECT_EQ(wave->timingFunctions.size(), 2u);
    EXPECT_EQ(wave->timingFunctions[0], platform::TimingFunction::easeInEaseOut());
    const double offset = wave->beginTime - installedAt;
    // Bars 0 to 4 begin 0, 0.1, ... 0.4 s after install. Bars 5 to 9 begin 0.5 ... 0.1 s before
    // it, so they are already mid-cycle. Bar 5, at -0.5, is at its peak.
    EXPECT_NEAR(offset, i < 5 ? 0.1 * i : 0.1 * (i - 10), 1e-9) << i;
    // The model transform holds the rest scale, so a bar whose beginTime is still ahead shows 2
    // pt.
    EXPECT_EQ(bar->transform(), Transform3D::scale(1, 0.125, 1));
  }
  // Bar 0 starts at rest; bar 5 began half a cycle ago and is at its peak.
  auto heights = shownHeights(*view);
  EXPECT_NEAR(heights[0], 2, 1e-9);
  EXPECT_NEAR(heights[5], 16, 1e-9);
  // After another 0.5 s, bar 0 reaches its peak and bar 5 finishes its cycle back at 2 pt.
  env.fastForwardBy(0.5);
  heights = shownHeights(*view);
  EXPECT_NEAR(heights[0], 16, 1e-9);
  EXPECT_NEAR(heights[5], 2, 1e-9);
  // Still looping much later.
  env.fastForwardBy(30);
  EXPECT_EQ(view->barLayers()[0]->animationKeys(), (std::vector<std::string>{"indicator.wave"}));

  // Reduce Motion lowers the peak to 40 % of the way.
  auto calm = makeWaveform(true);
  calm->setReduceMotion(true);
  calm->setAnimationRequested(true);
  calm->refreshAnimation();
  auto wave = calm->barLayers()[0]->animationForKey("indicator.wave");
  // The Reduce Motion peak is 0.125 + 0.875 * 0.4 = 0.475, which is 7.6 pt.
  EXPECT_NEAR(*platform::valueAs<CGFloat>(wave->values[1]), 0.125 + 0.875 * 0.4, 1e-12);
}

TEST_F(WaveformTest, PauseFreezesThePhaseAndResumeContinuesIt) {
  auto view = makeWaveform(true);
  view->setAnimationRequested(true);
  view->refreshAnimation();
  env.fastForwardBy(0.25);
  const auto before = shownHeights(*view);
  // Pausing sets the layer speed to 0. The 7.3 s that pass must not move any bar, and resuming
  // must pick up the same phase with no jump.
  view->setSessionAvailable(false);
  view->refreshAnimation();
  EXPECT_TRUE(view->animationsPaused());
  EXPECT_EQ(view->layer()->speed(), 0);
  env.fastForwardBy(7.3);
  const auto frozen = shownHeights(*view);
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(frozen[i], before[i], 1e-9) << i;
  view->setSessionAvailable(true);
  view->refreshAnimation();
  EXPECT_FALSE(view->animationsPaused());
  const auto resumed = shownHeights(*view);
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(resumed[i], before[i], 1e-9) << i;
  env.fastForwardBy(0.25);
  const auto later = shownHeights(*view);
  // Bar 0 goes from a quarter to half of its cycle, about 9 pt to 16 pt, so the change is well
  // over 1 pt.
  EXPECT_GT(std::fabs(later[0] - before[0]), 1);  // moving again
  // Ending the request resets the clock and the bars.
  view->setAnimationRequested(false);
  view->refreshAnimation();
  EXPECT_FALSE(view->animationsInstalled());
  EXPECT_EQ(view->layer()->speed(), 1);
  EXPECT_EQ(view->layer()->beginTime(), 0);
  for (CGFloat h : shownHeights(*view)) EXPECT_NEAR(h, 2, 1e-12);
}

TEST_F(WaveformTest, LevelsAnimateOverAFifthOfASecondWhileRecording) {
  auto view = makeWaveform(true);
  view->setAnimationRequested(true);
  view->refreshAnimation();
  // Levels map linearly onto scale: 0.5 becomes 0.125 + 0.875 * 0.5 = 0.5625, which is 9 pt.
  // Setting levels removes the looping wave.
  view->setExternalLevels({0, 0.5, 1, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_FALSE(view->animationsInstalled());  // levels replace the wave
  auto level = view->barLayers()[2]->animationForKey("indicator.level");
  ASSERT_TRUE(level);
  EXPECT_EQ(level->keyPath, "transform");
  EXPECT_EQ(level->duration, 0.2);
  EXPECT_EQ(level->timingFunction, platform::TimingFunction::linear());
  env.fastForwardBy(0.1);
  // A linear 0.2 s move from 2 to 16 pt is at 9 pt after 0.1 s.
  EXPECT_NEAR(shownHeights(*view)[2], 9, 1e-9);  // half way from 2 to 16
  env.fastForwardBy(0.125);
  const auto heights = shownHeights(*view);
  EXPECT_NEAR(heights[0], 2, 1e-9);
  EXPECT_NEAR(heights[1], 9, 1e-9);
  EXPECT_NEAR(heights[2], 16, 1e-9);
  // After 0.225 s the 0.2 s level animation has ended and is gone. The model now holds the target
  // height.
  EXPECT_TRUE(view->barLayers()[2]->animationKeys().empty());

  // The next update blends from what is on screen.
  view->setExternalLevels({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  env.fastForwardBy(0.05);
  view->setExternalLevels({0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
  auto blend = view->barLayers()[2]->animationForKey("indicator.level");
  // At 0.05 s into the linear 0.2 s fall from scale 1 to 0.125, the shown scale is 1 - 0.875 *
  // 0.25 = 0.78125. The new animation starts from that shown value, not from the model's 0.125.
  EXPECT_NEAR(platform::valueAs<Transform3D>(*blend->fromValue)->scaleY(), 1 - 0.875 * 0.25, 1e-9);
}

TEST_F(WaveformTest, StartingSetsLevelsAtOnceAndAnInactiveSessionRests) {
  auto view = makeWaveform(true);
  // Without an animation request, levels are set directly with no animation: 0.5 shows 9 pt
  // immediately.
  view->setExternalLevels({0, 0.5, 1, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(view->barLayers()[1]->animationKeys().empty());
  EXPECT_NEAR(shownHeights(*view)[1], 9, 1e-12);
  // An inactive session draws the bars at rest, 2 pt, even while levels are set.
  view->setSessionAvailable(false);
  view->refreshAnimation();
  EXPECT_NEAR(shownHeights(*view)[1], 2, 1e-12);
  view->clearExternalLevels();
  EXPECT_FALSE(view->externalLevels());
}

struct BadLevels {
  std::string name;
  std::vector<double> levels;
};

// Reuses the fixture's makeWaveform, with each bad list supplied as the parameter.
class RejectedLevelsTest : public WaveformTest, public ::testing::WithParamInterface<BadLevels> {};

TEST_P(RejectedLevelsTest, AWrongListChangesNothing) {
  auto view = makeWaveform(true);
  // A valid list is set first so a rejected list can be seen to leave it in place.
  const std::vector<double> kept = {0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25};
  view->setExternalLevels(kept);
  view->setExternalLevels(GetParam().levels);
  EXPECT_EQ(view->externalLevels(), kept);
}

// Rejected lists have the wrong length (9 or 11), a value outside 0 to 1, a NaN or an infinity.
// Each case's name becomes the test name.
INSTANTIATE_TEST_SUITE_P(
    Lists, RejectedLevelsTest,
    ::testing::Values(BadLevels{"NineValues", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
                      BadLevels{"ElevenValues", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
                      BadLevels{"AboveOne", {0, 0, 0, 0, 0, 0, 0, 0, 0, 1.01}},
                      BadLevels{"Negative", {0, -0.01, 0, 0, 0, 0, 0, 0, 0, 0}},
                      BadLevels{"NotANumber", {0, 0, std::nan(""), 0, 0, 0, 0, 0, 0, 0}},
                      BadLevels{"Infinite", {std::numeric_limits<double>::infinity(), 0, 0, 0, 0, 0, 0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<BadLevels>& info) { return info.param.name; });

// -0.0 compares equal to 0, so it passes the range check and shows as a 2 pt bar.
TEST_F(WaveformTest, NegativeZeroIsAValidLevel) {
  auto view = makeWaveform(true);
  view->setExternalLevels({-0.0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  ASSERT_TRUE(view->externalLevels());
  EXPECT_NEAR(shownHeights(*view)[0], 2, 1e-12);
}

TEST_F(WaveformTest, MadeOnlyWithItsKind) {
  auto cls = HotkeyIndicatorWaveformView::runtimeClass();
  EXPECT_EQ(cls->name(), "HotkeyIndicatorWaveformView");
  EXPECT_TRUE(platform::runtime::isSubclassOf(*cls, *platform::View::runtimeClass()));
  // Creating the class through the runtime's plain init aborts with this message.
  EXPECT_DEATH(platform::runtime::createInstance(*cls), "HotkeyIndicatorWaveformView: init is unavailable");
}

TEST_F(WaveformTest, SpinnerTurnsClockwiseEvery085SecondsAndResets) {
  // The 18 pt frame matches the waveform's bar height.
  auto spinner = HotkeyIndicatorSpinnerView::make(Rect::make(27.5, 8, 18, 18));
  EXPECT_EQ(spinner->trackLayer()->superlayer(), spinner->layer());
  // The track is sublayer 0, so it is drawn beneath the spinning arc.
  EXPECT_EQ(spinner->layer()->sublayers().at(0), spinner->trackLayer());
  EXPECT_EQ(spinner->spinnerLayer()->strokeEnd(), 0.72);
  EXPECT_EQ(spinner->spinnerLayer()->lineWidth(), 2.25);
  EXPECT_EQ(spinner->trackLayer()->lineWidth(), 1.5);
  EXPECT_EQ(spinner->spinnerLayer()->shadowOpacity(), 0.38);
  spinner->layoutSubtreeIfNeeded();
  // The arc path is a circle inset 2 pt inside the 18 pt bounds, giving a 14 pt diameter.
  EXPECT_EQ(spinner->spinnerLayer()->path(), platform::Path::ellipse(Rect::make(2, 2, 14, 14)));
  EXPECT_EQ(spinner->trackLayer()->frame(), Rect::make(0, 0, 18, 18));

  spinner->setAnimationRequested(true);
  spinner->refreshAnimation();
  auto spin = spinner->spinnerLayer()->animationForKey("indicator.spinner");
  ASSERT_TRUE(spin);
  EXPECT_EQ(spin->keyPath, "transform.rotation.z");
  EXPECT_EQ(platform::valueAs<CGFloat>(*spin->fromValue), 0);
  // One full turn of -2 pi every 0.85 s. As the quarter-turn check below shows, the negative
  // direction is clockwise.
  EXPECT_EQ(platform::valueAs<CGFloat>(*spin->toValue), -6.283185307179586);
  EXPECT_EQ(spin->duration, 0.85);
  EXPECT_TRUE(std::isinf(spin->repeatCount));
  EXPECT_EQ(spin->timingFunction, platform::TimingFunction::linear());
  // A quarter of the period gives -pi/2.
  env.fastForwardBy(0.85 / 4);
  // A quarter turn clockwise.
  EXPECT_NEAR(spinner->spinnerLayer()->presentation<Transform3D>("transform").rotationAngleZ(), -std::numbers::pi / 2,
              1e-9);
  // The pause must hold the angle through 0.3 s of clock time.
  spinner->setSessionAvailable(false);
  spinner->refreshAnimation();
  env.fastForwardBy(0.3);
  EXPECT_NEAR(spinner->spinnerLayer()->presentation<Transform3D>("transform").rotationAngleZ(), -std::numbers::pi / 2,
              1e-9);
  // Ending the request removes the spin, restores the identity transform and sets the layer speed
  // back to 1.
  spinner->setAnimationRequested(false);
  spinner->refreshAnimation();
  EXPECT_FALSE(spinner->animationsInstalled());
  EXPECT_TRUE(spinner->spinnerLayer()->animationKeys().empty());
  EXPECT_TRUE(spinner->spinnerLayer()->transform().isIdentity());
  EXPECT_EQ(spinner->layer()->speed(), 1);
}

}  // namespace
}  // namespace earlink
