/*
 * Tests a slide animation that moves an indicator panel from its current frame and alpha to a
 * target frame and alpha, running on the simulated clock of the test environment. Each test builds
 * the animation with the fixture's slide helper, then either starts it and advances time with
 * fastForwardBy or sets its progress directly. It then checks the panel's frame and alpha, the
 * animation's own flags, and how many times the completion callback ran. The cases cover parking,
 * docking, a repeated final frame, a closed panel, a stopped or released animation, and a
 * completion that releases the animation.
 */
#include "plugin/indicator/HotkeyIndicatorSlideAnimation.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/appkit/Panel.h"
#include "platform/appkit/sim/WindowWorld.h"
#include "platform/testing/Environment.h"

namespace earlink {
namespace {

using platform::Rect;
using Destination = HotkeyIndicatorSlideAnimation::Destination;

class SlideAnimationTest : public ::testing::Test {
 protected:
  // The simulated window world is reset both on construction and on destruction, so each test
  // starts with no windows left over from another.
  SlideAnimationTest() { platform::sim::WindowWorld::reset(); }
  ~SlideAnimationTest() override { platform::sim::WindowWorld::reset(); }

  std::shared_ptr<HotkeyIndicatorSlideAnimation> slide(Destination destination, Rect end, double endAlpha,
                                                       double duration = 0.22) {
    // The start frame and start alpha are read from the panel when this is called, so a test that
    // sets the alpha must do so before calling slide; the completion only counts its runs.
    return HotkeyIndicatorSlideAnimation::make(panel, panel->frame(), end, panel->alphaValue(), endAlpha, destination,
                                               [this] { ++completions; }, duration);
  }

  platform::testing::Environment env;
  std::shared_ptr<platform::Panel> panel = platform::Panel::make(Rect::make(100, 8, 125, 34), 0x80);
  // Number of completion runs; every test expects exactly 0 or 1.
  int completions = 0;
};

TEST_F(SlideAnimationTest, ParkingFadesOutAndEndsExactlyAtTheTarget) {
  panel->setAlphaValue(1);
  auto animation = slide(Destination::parked, Rect::make(100, -42, 125, 34), 0);
  animation->setAnimationBlockingMode(platform::AnimationBlockingMode::NonBlocking);
  animation->startAnimation();
  std::vector<double> alphas;
  // Twenty steps of 1/60 s come to about 0.33 s, well past the 0.22 s duration, so the last
  // samples show the resting end state.
  for (int i = 0; i < 20; ++i) {
    env.fastForwardBy(1.0 / 60);
    alphas.push_back(panel->alphaValue());
  }
  // After the run the frame is exactly the target, the completion has run once and progress is
  // exactly 1.
  EXPECT_EQ(panel->frame(), Rect::make(100, -42, 125, 34));
  EXPECT_EQ(panel->alphaValue(), 0);
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(animation->didComplete());
  EXPECT_EQ(animation->currentProgress(), 1.0f);
  EXPECT_FALSE(animation->isAnimating());
  // 0.22 s at 60 frames a second: the fourteenth frame is the last, and
  // nothing moves after it.
  EXPECT_GT(alphas[12], 0);
  EXPECT_EQ(alphas[13], 0);
  // The alpha never rises between samples; after one frame a linear fade would be at 1 -
  // (1/60)/0.22 ≈ 0.924.
  for (std::size_t i = 1; i < alphas.size(); ++i) EXPECT_LE(alphas[i], alphas[i - 1]);
  // Ease-in-out: the first frame moved less than its share of the time.
  EXPECT_GT(alphas[0], 1 - 1.0 / 60 / 0.22);
}

TEST_F(SlideAnimationTest, DockingFadesInAndTakesTheEndSizeAtOnce) {
  panel->setAlphaValue(0.25);
  // Starts at alpha 0.25 with a 1 s duration, so the halfway checks below land at t = 0.5 s.
  auto animation = slide(Destination::docked, Rect::make(300, 8, 34, 34), 1, 1.0);
  animation->startAnimation();
  env.fastForwardBy(1.0 / 60);
  // The size is already 34 x 34 after one frame, while the origin is still between its start and
  // end x.
  EXPECT_EQ(panel->frame().size, (platform::Size{34, 34}));
  EXPECT_GT(panel->frame().origin.x, 100);
  EXPECT_LT(panel->frame().origin.x, 300);
  env.fastForwardBy(0.5 - 1.0 / 60);
  // Halfway is x ≈ 100 + (300 - 100) / 2 = 200 and alpha ≈ 0.25 + (1 - 0.25) / 2 = 0.625, because
  // an ease-in-out curve is at half its range at half its time.
  EXPECT_NEAR(panel->frame().origin.x, 200, 1);
  EXPECT_NEAR(panel->alphaValue(), 0.625, 0.01);
  env.fastForwardBy(1);
  EXPECT_EQ(panel->frame(), Rect::make(300, 8, 34, 34));
  EXPECT_EQ(panel->alphaValue(), 1);
  EXPECT_EQ(completions, 1);
}

TEST_F(SlideAnimationTest, CompletionRunsOnceEvenWhenTheLastFrameComesTwice) {
  auto animation = slide(Destination::docked, Rect::make(0, 0, 10, 10), 1);
  // Progress is set to 1 twice without starting the animation; the completion must run on the
  // first call only.
  animation->setCurrentProgress(1.0f);
  animation->setCurrentProgress(1.0f);
  EXPECT_EQ(completions, 1);
}

TEST_F(SlideAnimationTest, SlideWhosePanelWentAwayNeverCompletes) {
  auto animation = slide(Destination::parked, Rect::make(0, 0, 10, 10), 0);
  animation->startAnimation();
  // The application's window list keeps a window until it is closed.
  panel->close();
  // With the panel closed and the test's last reference dropped, the running animation finds no
  // panel and must not report completion.
  panel.reset();
  env.fastForwardBy(1);
  EXPECT_EQ(completions, 0);
  EXPECT_FALSE(animation->didComplete());
}

TEST_F(SlideAnimationTest, StoppedOrDroppedSlideNeverCompletes) {
  auto stopped = slide(Destination::parked, Rect::make(0, 0, 10, 10), 0);
  stopped->startAnimation();
  env.fastForwardBy(0.1);
  // Stopped at 0.1 s of 0.22 s; neither more time nor a later progress of 1 may run the
  // completion.
  stopped->stopAnimation();
  env.fastForwardBy(1);
  stopped->setCurrentProgress(1.0f);
  EXPECT_EQ(completions, 0);
  // The flag says whether the completion ran, and it never did.
  EXPECT_FALSE(stopped->didComplete());

  auto dropped = slide(Destination::parked, Rect::make(0, 0, 10, 10), 0);
  dropped->startAnimation();
  env.fastForwardBy(0.1);
  const Rect frameWhenDropped = panel->frame();
  // Dropping the only reference to a running slide stops it, so the panel stays exactly where it
  // was.
  dropped.reset();
  env.fastForwardBy(1);
  EXPECT_EQ(completions, 0);
  EXPECT_EQ(panel->frame(), frameWhenDropped);
}

TEST_F(SlideAnimationTest, CompletionMayDropTheSlide) {
  std::shared_ptr<HotkeyIndicatorSlideAnimation> owner;
  std::weak_ptr<HotkeyIndicatorSlideAnimation> weak;
  // The completion resets owner, the only strong reference, while the animation is still running
  // that completion; the weak pointer then shows the object was freed without a second run.
  owner = HotkeyIndicatorSlideAnimation::make(panel, panel->frame(), Rect::make(0, 0, 10, 10), 1, 0,
                                              Destination::parked, [&] {
                                                ++completions;
                                                owner.reset();
                                              },
                                              0.1);
  weak = owner;
  owner->startAnimation();
  env.fastForwardBy(1);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(weak.lock(), nullptr);
}

}  // namespace
}  // namespace earlink
