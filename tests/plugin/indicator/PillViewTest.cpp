/*
 * Tests drive the pill view as the indicator panel uses it. make builds a fixed tree of gradient
 * layers and state subviews once; applyChrome sets overlay tint and border colours for a state;
 * apply shows the subviews for the state and starts or stops their animations; layout places the
 * controls and rebuilds the glass mask when the radius changes. The fixture registers every image
 * the pill loads by name and hosts each pill in a layer-backed root view. Hover, splash opacity,
 * contents scale and audio levels are separate inputs checked against the current state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/AnimationContext.h"
#include "platform/quartz/Transaction.h"
#include "platform/testing/Environment.h"
#include "plugin/indicator/HotkeyIndicatorPillView.h"
#include "plugin/indicator/HotkeyIndicatorStyle.h"

namespace earlink {
namespace {

using platform::CGFloat;
using platform::Color;
using platform::Rect;
using State = GlobalRecordingIndicatorState;

class PillViewTest : public ::testing::Test {
 protected:
  PillViewTest() {
    platform::Image::resetRegistryForTesting();
    // Each image the pill asks for is registered with a placeholder size so every lookup succeeds.
    for (const char* name : {"MenuBarDeviceMic", "MenuBarQuillpodsThin", "Microphone", "CancelX", "Stop"}) {
      platform::Image::registerNamed(name, platform::Size{20, 20});
    }
  }
  ~PillViewTest() override { platform::Image::resetRegistryForTesting(); }

  // A pill as the panel makes and shows it: in a layer-backed content view,
  // chrome and state applied, laid out.
  std::shared_ptr<HotkeyIndicatorPillView> makePill(State state, CGFloat w, CGFloat h, bool controls = false) {
    // The order is controls flag, chrome, state, then layout, which places frames for the state
    // just applied.
    auto pill = HotkeyIndicatorPillView::make(Rect::make(0, 0, w, h));
    root->addSubview(pill);
    pill->setRecordingControlsVisible(controls);
    pill->applyChrome(state, false);
    pill->apply(state, false, true);
    pill->layoutSubtreeIfNeeded();
    return pill;
  }

  platform::testing::Environment env;
  // 440 × 510 leaves room for every pill size used here.
  std::shared_ptr<platform::View> root = [] {
    auto view = platform::View::make(Rect::make(0, 0, 440, 510));
    view->setWantsLayer(true);
    return view;
  }();
};

TEST_F(PillViewTest, BuildsItsTreeOnceInOrder) {
  // Built straight from make, with no state or chrome applied.
  auto pill = HotkeyIndicatorPillView::make(Rect::make(0, 0, 73, 30));
  EXPECT_EQ(pill->blendingMode(), platform::VisualEffectBlendingMode::BehindWindow);
  EXPECT_EQ(pill->appearance()->name, platform::kAppearanceNameDarkAqua);
  EXPECT_EQ(pill->layer()->mask(), pill->glassMask());
  const auto& sublayers = pill->stateContentView()->layer()->sublayers();
  ASSERT_GE(sublayers.size(), 4u);
  EXPECT_EQ(sublayers[0], pill->recordingGradient());
  EXPECT_EQ(sublayers[1], pill->connectedRestingGradient());
  EXPECT_EQ(sublayers[2], pill->darkOverlay());
  EXPECT_EQ(sublayers[3], pill->borderGradient());
  const std::vector<std::shared_ptr<platform::View>> expected = {
      pill->recordingWaveform(), pill->processingSpinner(), pill->errorWaveform(), pill->restingLogoIcon(),
      pill->microphoneIcon(),    pill->cancelControl(),     pill->stopControl()};
  // The subviews stay in the order make adds them, and every one starts hidden until apply picks
  // one.
  EXPECT_EQ(pill->stateContentView()->subviews(), expected);
  for (const auto& child : expected) EXPECT_TRUE(child->isHidden());
  EXPECT_TRUE(pill->recordingWaveform()->animated());
  EXPECT_FALSE(pill->errorWaveform()->animated());
  EXPECT_EQ(pill->stateViews().size(), 3u);
  EXPECT_EQ(pill->darkOverlay()->backgroundColor(), indicator_style::kShade010);
  EXPECT_EQ(pill->borderGradient()->colors(), indicator_style::glassBorderColors(0));
  // 1 is the starting line width; chrome changes it, e.g. to 0.8 for the 30-point pill below.
  EXPECT_EQ(pill->borderMask()->lineWidth(), 1);  // until the first chrome
  EXPECT_EQ(pill->restingLogoIcon()->image()->name(), "MenuBarDeviceMic");
  EXPECT_TRUE(pill->restingLogoIcon()->image()->isTemplate());
  EXPECT_EQ(pill->restingLogoIcon()->contentTintColor(), Color::white(1, 0.92));
  EXPECT_EQ(pill->microphoneIcon()->image()->name(), "Microphone");
  // −1 is the starting cached radius, so the first layout always builds a mask.
  EXPECT_EQ(pill->maskRadius(), -1);
  EXPECT_EQ(pill->recordingGradient()->opacity(), 0);
}

TEST_F(PillViewTest, RecordingPillWithControls) {
  auto pill = makePill(State::recording, 125, 34, true);
  // The 3-point inset plus the 28-point cancel control plus a 3-point gap puts the waveform at x
  // 34; stop fills 94–122 from the right, leaving 91 − 34 = 57, and (34 − 18) / 2 = 8 centres it
  // vertically.
  EXPECT_EQ(pill->recordingWaveform()->frame(), Rect::make(34, 8, 57, 18));  // x from 34 to 91
  EXPECT_FALSE(pill->recordingWaveform()->isHidden());
  EXPECT_TRUE(pill->recordingWaveform()->animationsInstalled());
  EXPECT_EQ(pill->cancelControl()->frame(), Rect::make(3, 3, 28, 28));
  EXPECT_EQ(pill->stopControl()->frame(), Rect::make(94, 3, 28, 28));
  EXPECT_FALSE(pill->cancelControl()->isHidden());
  EXPECT_FALSE(pill->stopControl()->isHidden());
  // Half the 34-point height.
  EXPECT_EQ(pill->cornerRadius(), 17);
  EXPECT_EQ(pill->glassMask()->path(), platform::Path::roundedRect(Rect::make(0, 0, 125, 34), 17, 17));
  // Inset 0.4 (half a 0.8 line) on each side: 125 − 0.8 = 124.2 wide, radius 17 − 0.4 = 16.6.
  EXPECT_EQ(pill->borderMask()->path(), platform::Path::roundedRect(Rect::make(0.4, 0.4, 124.2, 33.2), 16.6, 16.6));
  // 2 × 17 + 1 = 35.
  EXPECT_EQ(pill->maskImage()->size(), (platform::Size{35, 35}));
  // The 18-point spinner is centred: (125 − 18) / 2 = 53.5.
  EXPECT_EQ(pill->processingSpinner()->frame(), Rect::make(53.5, 8, 18, 18));

  // Processing hides the recording controls even with the controls flag still on, and moves the
  // animations from the waveform to the spinner.
  pill->apply(State::processing, false, true);
  EXPECT_TRUE(pill->cancelControl()->isHidden());
  EXPECT_TRUE(pill->stopControl()->isHidden());
  EXPECT_TRUE(pill->recordingWaveform()->isHidden());
  EXPECT_FALSE(pill->processingSpinner()->isHidden());
  EXPECT_TRUE(pill->processingSpinner()->animationsInstalled());
  EXPECT_FALSE(pill->recordingWaveform()->animationsInstalled());
}

TEST_F(PillViewTest, VerticalPillPutsCancelOnTopAndStopAtTheBottom) {
  auto pill = HotkeyIndicatorPillView::make(Rect::make(0, 0, 34, 125));
  root->addSubview(pill);
  pill->setIsVertical(true);
  pill->setRecordingControlsVisible(true);
  pill->apply(State::starting, false, true);
  pill->layoutSubtreeIfNeeded();
  // Vertical layout mirrors the horizontal one on the other axis; with y growing upward, cancel at
  // y 94 is on top and stop at y 3 at the bottom.
  EXPECT_EQ(pill->cancelControl()->frame(), Rect::make(3, 94, 28, 28));
  EXPECT_EQ(pill->stopControl()->frame(), Rect::make(3, 3, 28, 28));
  EXPECT_EQ(pill->recordingWaveform()->frame(), Rect::make(8, 34, 18, 57));
  // The error waveform spans the whole length of the pill, with no room kept for controls.
  EXPECT_EQ(pill->errorWaveform()->frame(), Rect::make(8, 0, 18, 125));
  EXPECT_FALSE(pill->cancelControl()->isHidden());
  // Starting: the waveform shows but does not move yet.
  EXPECT_FALSE(pill->recordingWaveform()->animationsInstalled());
}

TEST_F(PillViewTest, ChromeAnimatesOnlyWhenAsked) {
  auto pill = makePill(State::resting, 73, 30);
  EXPECT_TRUE(pill->darkOverlay()->animationKeys().empty());
  // Chrome for a 30-point-tall pill uses a 0.8 border line.
  EXPECT_EQ(pill->borderMask()->lineWidth(), 0.8);

  // With animated true, the overlay colour and border colours animate over 0.1 s on the shared
  // state curve.
  pill->applyChrome(State::recording, true);
  auto tint = pill->darkOverlay()->animationForKey("backgroundColor");
  ASSERT_TRUE(tint);
  EXPECT_EQ(tint->duration, 0.1);
  EXPECT_EQ(tint->timingFunction, indicator_style::kStateTransitionCurve);
  auto border = pill->borderGradient()->animationForKey("colors");
  ASSERT_TRUE(border);
  EXPECT_EQ(border->duration, 0.1);
  EXPECT_EQ(pill->darkOverlay()->backgroundColor(), indicator_style::kShade014);
  EXPECT_EQ(pill->borderGradient()->colors(), indicator_style::glassBorderColors(1));
  // The pill's own layer stays clear and shadowless; the tint lives only in the overlay.
  EXPECT_EQ(pill->layer()->backgroundColor(), Color::clear());
  EXPECT_EQ(pill->layer()->shadowOpacity(), 0);
  // The mask's geometry never animates.
  EXPECT_TRUE(pill->glassMask()->animationKeys().empty());
  // 0.25 s is past the 0.1 s duration, so the animations have finished and been removed.
  env.fastForwardBy(0.25);
  EXPECT_TRUE(pill->darkOverlay()->animationKeys().empty());

  // With animated false the values change in place and no animations are added.
  pill->applyChrome(State::notice, false);
  EXPECT_TRUE(pill->darkOverlay()->animationKeys().empty());
  EXPECT_TRUE(pill->borderGradient()->animationKeys().empty());
  EXPECT_EQ(pill->darkOverlay()->backgroundColor(), indicator_style::kShade010);
}

TEST_F(PillViewTest, LayoutNeverAnimatesAndRebuildsTheMaskOnlyForANewRadius) {
  auto pill = makePill(State::recording, 73, 30);
  auto mask = pill->maskImage();
  ASSERT_TRUE(mask);
  EXPECT_EQ(pill->maskRadius(), 15);
  // This group would normally animate frame changes implicitly; the loop below checks that layout
  // keeps geometry changes off every chrome layer.
  platform::AnimationContext::runAnimationGroup([&](platform::AnimationContext& context) {
    context.setDuration(0.5);
    context.setAllowsImplicitAnimation(true);
    pill->setFrame(Rect::make(0, 0, 125, 34));
    pill->layoutSubtreeIfNeeded();
  });
  for (const platform::Layer* layer :
       {static_cast<const platform::Layer*>(pill->glassMask().get()),
        static_cast<const platform::Layer*>(pill->darkOverlay().get()),
        static_cast<const platform::Layer*>(pill->borderMask().get()),
        static_cast<const platform::Layer*>(pill->borderGradient().get()),
        static_cast<const platform::Layer*>(pill->recordingGradient().get()),
        static_cast<const platform::Layer*>(pill->connectedRestingGradient().get())}) {
    for (const auto& key : layer->animationKeys()) {
      // Colour or opacity animations may remain; only geometry keys are ruled out.
      EXPECT_TRUE(key != "bounds" && key != "position" && key != "path") << key;
    }
  }
  // Height 30 → 34 moves the radius from 15 to 17, so a new mask image is built.
  EXPECT_NE(pill->maskImage(), mask);
  mask = pill->maskImage();
  pill->setNeedsLayout(true);
  pill->layoutSubtreeIfNeeded();
  // Same radius again, so the cached image is kept.
  EXPECT_EQ(pill->maskImage(), mask);
  // A radius that is not a number is rebuilt every time.
  pill->setFrame(Rect::make(0, 0, std::nan(""), 34));
  pill->layoutSubtreeIfNeeded();
  auto odd = pill->maskImage();
  EXPECT_NE(odd, mask);
  pill->setNeedsLayout(true);
  pill->layoutSubtreeIfNeeded();
  EXPECT_NE(pill->maskImage(), odd);
}

TEST_F(PillViewTest, SplashShowsOnlyForEarbudsAndOnlyTheRestingOneFades) {
  auto pill = makePill(State::resting, 73, 30);
  EXPECT_EQ(pill->connectedRestingGradient()->opacity(), 0);
  // Splash gradients only show for the earbuds source; updateSplashOpacity fades the resting one
  // to 0.85 over 0.25 s.
  pill->setSourceKind(MenuBarSourceKind::earbuds);
  pill->updateSplashOpacity();
  EXPECT_EQ(pill->connectedRestingGradient()->opacity(), 0.85);
  auto fade = pill->connectedRestingGradient()->animationForKey("opacity");
  ASSERT_TRUE(fade);
  EXPECT_EQ(fade->duration, 0.25);
  // Recording switches to the recording splash at once, with no opacity animation, and zeroes the
  // resting one.
  pill->apply(State::recording, false, true);
  EXPECT_EQ(pill->recordingGradient()->opacity(), 0.85);
  EXPECT_EQ(pill->connectedRestingGradient()->opacity(), 0);
  EXPECT_FALSE(pill->recordingGradient()->animationForKey("opacity"));
  // Notice uses the resting splash and shows the resting logo rather than the microphone.
  pill->apply(State::notice, false, true);
  EXPECT_EQ(pill->connectedRestingGradient()->opacity(), 0.85);
  EXPECT_FALSE(pill->restingLogoIcon()->isHidden());
  EXPECT_TRUE(pill->microphoneIcon()->isHidden());
  pill->setSourceKind(MenuBarSourceKind::deviceMicrophone);
  // With the device microphone source no state shows either splash.
  for (State s : {State::resting, State::recording, State::processing, State::failed, State::notice, State::starting}) {
    pill->apply(s, false, true);
    EXPECT_EQ(pill->connectedRestingGradient()->opacity(), 0);
    EXPECT_EQ(pill->recordingGradient()->opacity(), 0);
  }
  // Earbuds use their own resting logo image instead of the default.
  EXPECT_STREQ(HotkeyIndicatorPillView::restingLogoImageName(MenuBarSourceKind::earbuds), "MenuBarQuillpodsThin");
}

TEST_F(PillViewTest, SplashesRedrawOnlyForANewScale) {
  auto pill = makePill(State::resting, 73, 30);
  // Drawn once first so the checks below count only later redraws.
  pill->displayIfNeeded();
  const int before = pill->recordingGradient()->displayCount();
  // 2.0005 counts as no change from the current scale here, so nothing redraws.
  pill->updateContentsScale(2.0005);
  pill->displayIfNeeded();
  EXPECT_EQ(pill->recordingGradient()->displayCount(), before);
  // 1 is a new scale, so each splash layer redraws once.
  pill->updateContentsScale(1);
  EXPECT_EQ(pill->recordingGradient()->contentsScale(), 1);
  pill->displayIfNeeded();
  EXPECT_EQ(pill->recordingGradient()->displayCount(), before + 1);
  EXPECT_EQ(pill->connectedRestingGradient()->displayCount(), before + 1);
  // A zero scale is ignored and the scale stays at 1.
  pill->updateContentsScale(0);
  EXPECT_EQ(pill->recordingGradient()->contentsScale(), 1);
}

TEST_F(PillViewTest, HoverCrossFadesInTwelveHundredthsOfASecond) {
  auto pill = makePill(State::resting, 73, 30);
  EXPECT_FALSE(pill->restingLogoIcon()->isHidden());
  EXPECT_TRUE(pill->microphoneIcon()->isHidden());
  // Animated hover sets the microphone's model alpha to 1 at once while its presented alpha starts
  // at 0 and cross-fades over 0.12 s.
  pill->setRestingMicrophoneHovered(true, true);
  EXPECT_TRUE(pill->restingMicrophoneHovered());
  EXPECT_FALSE(pill->microphoneIcon()->isHidden());
  EXPECT_EQ(pill->microphoneIcon()->alphaValue(), 1);
  EXPECT_EQ(pill->microphoneIcon()->presentedAlphaValue(), 0);
  ASSERT_EQ(pill->restingLogoIcon()->runningAnimations().size(), 1u);
  EXPECT_EQ(pill->restingLogoIcon()->runningAnimations()[0].duration, 0.12);
  env.fastForwardBy(0.06);
  // Halfway through, 0.06 of 0.12 s, the presented alpha is 0.5; the logo is hidden only when the
  // fade completes.
  EXPECT_NEAR(pill->microphoneIcon()->presentedAlphaValue(), 0.5, 1e-9);
  EXPECT_FALSE(pill->restingLogoIcon()->isHidden());
  // 0.06 + 0.0625 passes 0.12, so the completion has run and hidden the logo.
  env.fastForwardBy(0.0625);
  EXPECT_TRUE(pill->restingLogoIcon()->isHidden());
  EXPECT_FALSE(pill->microphoneIcon()->isHidden());

  // Out again quickly, then in: the first completion finds a newer
  // generation and leaves the icons as the second transition set them.
  pill->setRestingMicrophoneHovered(false, true);
  const auto first = pill->restingIconTransitionGeneration();
  env.fastForwardBy(0.05);
  pill->setRestingMicrophoneHovered(true, true);
  EXPECT_EQ(pill->restingIconTransitionGeneration(), first + 1);
  env.fastForwardBy(0.25);
  EXPECT_TRUE(pill->restingLogoIcon()->isHidden());
  EXPECT_FALSE(pill->microphoneIcon()->isHidden());
  EXPECT_EQ(pill->microphoneIcon()->presentedAlphaValue(), 1);
}

TEST_F(PillViewTest, ReduceMotionSwapsAtOnceAndOtherStatesIgnoreHover) {
  auto pill = makePill(State::resting, 73, 30);
  // With reduce motion on, hover swaps the icons at once and adds no animations.
  pill->apply(State::resting, true, true);
  pill->setRestingMicrophoneHovered(true, true);
  EXPECT_TRUE(pill->restingLogoIcon()->isHidden());
  EXPECT_FALSE(pill->microphoneIcon()->isHidden());
  EXPECT_TRUE(pill->microphoneIcon()->runningAnimations().empty());

  // Once out of resting, hover calls are ignored: the flag stays false and the generation does not
  // move.
  pill->apply(State::recording, false, true);  // leaving resting clears the hover
  EXPECT_FALSE(pill->restingMicrophoneHovered());
  EXPECT_TRUE(pill->restingLogoIcon()->isHidden());
  EXPECT_TRUE(pill->microphoneIcon()->isHidden());
  const auto generation = pill->restingIconTransitionGeneration();
  pill->setRestingMicrophoneHovered(true, true);
  EXPECT_FALSE(pill->restingMicrophoneHovered());
  EXPECT_EQ(pill->restingIconTransitionGeneration(), generation);
}

TEST_F(PillViewTest, LevelsReachTheWaveformOnlyWhileRecordingOrStarting) {
  auto pill = makePill(State::resting, 73, 30);
  const std::vector<double> levels = {0, 0.5, 1, 0, 0, 0, 0, 0, 0, 0};
  // In resting, levels are dropped and never reach the waveform.
  pill->setLevels(levels);
  EXPECT_FALSE(pill->recordingWaveform()->externalLevels());
  pill->apply(State::starting, false, true);
  pill->setLevels(levels);
  // In starting, the levels reach the waveform unchanged.
  EXPECT_EQ(pill->recordingWaveform()->externalLevels(), levels);
  pill->apply(State::recording, false, true);
  EXPECT_TRUE(pill->recordingWaveform()->externalLevels());
  pill->apply(State::processing, false, true);
  // Leaving recording clears the levels, and the bars are left with no animations.
  EXPECT_FALSE(pill->recordingWaveform()->externalLevels());
  EXPECT_TRUE(pill->recordingWaveform()->barLayers()[2]->animationKeys().empty());
}

TEST_F(PillViewTest, UnknownStatesAndKindsDoNotFail) {
  auto pill = makePill(State::resting, 73, 30);
  // 9 is outside the enum; the checks below only require that nothing fails and every state view
  // stays hidden.
  const auto odd = static_cast<State>(9);
  pill->applyChrome(odd, true);
  pill->apply(odd, false, true);
  pill->setSourceKind(static_cast<MenuBarSourceKind>(7));
  pill->updateSplashOpacity();
  pill->setLevels({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  pill->layoutSubtreeIfNeeded();
  for (const auto& view : pill->stateViews()) EXPECT_TRUE(view->isHidden());
  EXPECT_EQ(pill->recordingGradient()->opacity(), 0);
  // An unknown source kind falls back to the default logo.
  EXPECT_STREQ(HotkeyIndicatorPillView::restingLogoImageName(static_cast<MenuBarSourceKind>(7)), "MenuBarDeviceMic");
}

}  // namespace
}  // namespace earlink
