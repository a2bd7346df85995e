/*
 * Tests the frame-by-frame animation against the test environment's virtual clock. A recording
 * subclass logs each progress update with its time and curved value, so the tests can check frame
 * spacing, the final frame, the shape of each curve, and the list of running animations. Other
 * tests check that stopping an animation, or dropping every reference to it, stops further frames
 * and leaves no timer on the main run loop. The last test drives start and stop by name through
 * the runtime.
 */
#include "platform/appkit/ProgressAnimation.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/runtime/Runtime.h"
#include "platform/testing/Environment.h"

namespace platform {
namespace {

// Records every frame it is given.
class RecordingAnimation : public ProgressAnimation {
 public:
  // Registers with ProgressAnimation's own runtime class, so the recorder answers the same
  // selectors as a plain animation.
  RecordingAnimation(double duration, AnimationCurve curve)
      : ProgressAnimation(ProgressAnimation::runtimeClass(), duration, curve) {}
  void setCurrentProgress(float progress) override {
    // The base call runs first, so currentValue() already holds the curved value for this progress
    // when the frame is logged.
    ProgressAnimation::setCurrentProgress(progress);
    frames.push_back({uptime(), progress, currentValue()});
    // Runs after the frame is logged, so a callback that drops the last reference still leaves a
    // complete record.
    if (onFrame) onFrame();
  }
  struct Frame {
    double time;
    float progress;
    float value;
  };
  std::vector<Frame> frames;
  std::function<void()> onFrame;
};

TEST(ProgressAnimationTest, FramesFollowTheVirtualClockAndEndExactlyAtOne) {
  testing::Environment env;
  auto animation = std::make_shared<RecordingAnimation>(0.25, AnimationCurve::EaseInOut);
  // Non-blocking mode makes startAnimation return at once, so frames only arrive as the virtual
  // clock is moved forward.
  animation->setAnimationBlockingMode(AnimationBlockingMode::NonBlocking);
  animation->startAnimation();
  EXPECT_TRUE(animation->isAnimating());
  // No frame is delivered inside startAnimation itself; the first one waits for the clock to
  // advance.
  EXPECT_TRUE(animation->frames.empty());
  env.fastForwardBy(1);
  // A 0.25 s run at 60 frames a second gives 0.25 × 60 = 15 frames, and one more is allowed when
  // the last step lands exactly on the end.
  ASSERT_GE(animation->frames.size(), 15u);
  ASSERT_LE(animation->frames.size(), 16u);
  for (std::size_t i = 1; i < animation->frames.size(); ++i) {
    EXPECT_GT(animation->frames[i].progress, animation->frames[i - 1].progress);
    EXPECT_NEAR(animation->frames[i].time - animation->frames[i - 1].time, 1.0 / 60, 1e-9);
  }
  EXPECT_EQ(animation->frames.back().progress, 1.0f);
  EXPECT_EQ(animation->frames.back().value, 1.0f);
  // The 1000 taken off assumes the environment's clock starts at 1000, which makes this the time
  // elapsed since start. The end may overrun by at most one frame interval.
  EXPECT_LE(animation->frames.back().time - 1000, 0.25 + 1.0 / 60);
  EXPECT_FALSE(animation->isAnimating());
}

TEST(ProgressAnimationTest, RunningListsStartedAnimationsUntilTheyEndStopOrGoAway) {
  testing::Environment env;
  auto ends = ProgressAnimation::make(0.1, AnimationCurve::Linear);
  auto stops = ProgressAnimation::make(1, AnimationCurve::Linear);
  auto dropped = ProgressAnimation::make(1, AnimationCurve::Linear);
  // This one is never started, so it must never appear in running().
  auto idle = ProgressAnimation::make(1, AnimationCurve::Linear);
  for (auto* a : {ends.get(), stops.get(), dropped.get()}) {
    a->setAnimationBlockingMode(AnimationBlockingMode::NonBlocking);
    a->startAnimation();
  }
  // running() lists the animations in the order they were started.
  EXPECT_EQ(ProgressAnimation::running(), (std::vector<std::shared_ptr<ProgressAnimation>>{ends, stops, dropped}));
  EXPECT_EQ(ends->startTime(), uptime());
  env.fastForwardBy(0.2);
  // The 0.1 s animation has finished by 0.2 s, so it leaves the list by itself.
  EXPECT_EQ(ProgressAnimation::running(), (std::vector<std::shared_ptr<ProgressAnimation>>{stops, dropped}));
  stops->stopAnimation();
  dropped.reset();
  // Removing the last outside reference takes the animation off the list, just as stopping does,
  // so the list does not keep it alive.
  EXPECT_TRUE(ProgressAnimation::running().empty());
}

TEST(ProgressAnimationTest, CurvesShapeTheValue) {
  testing::Environment env;
  auto easeInOut = ProgressAnimation::make(1, AnimationCurve::EaseInOut);
  auto linear = ProgressAnimation::make(1, AnimationCurve::Linear);
  auto easeIn = ProgressAnimation::make(1, AnimationCurve::EaseIn);
  for (auto* a : {easeInOut.get(), linear.get(), easeIn.get()}) a->setCurrentProgress(0.5f);
  // Ease-in-out is symmetric, so halfway through the run it sits at the halfway value.
  EXPECT_NEAR(easeInOut->currentValue(), 0.5f, 1e-6);
  EXPECT_EQ(linear->currentValue(), 0.5f);
  EXPECT_LT(easeIn->currentValue(), 0.5f);
  easeInOut->setCurrentProgress(0.1f);
  // Near the start, ease-in-out lags behind linear progress.
  EXPECT_LT(easeInOut->currentValue(), 0.1f);
}

TEST(ProgressAnimationTest, StopOrDropEndsTheFrames) {
  testing::Environment env;
  auto stopped = std::make_shared<RecordingAnimation>(1, AnimationCurve::Linear);
  stopped->startAnimation();
  env.fastForwardBy(0.1);
  stopped->stopAnimation();
  const auto count = stopped->frames.size();
  env.fastForwardBy(2);
  EXPECT_EQ(stopped->frames.size(), count);
  // Stopping leaves the progress where it was and never jumps it to the end.
  EXPECT_LT(stopped->currentProgress(), 1.0f);

  auto dropped = std::make_shared<RecordingAnimation>(1, AnimationCurve::Linear);
  dropped->startAnimation();
  dropped.reset();
  env.fastForwardBy(2);
  double fire = 0;
  std::uint64_t sequence = 0;
  // Once the dropped animation is gone, no frame timer is left in the main run loop's default
  // mode.
  EXPECT_FALSE(RunLoop::main()->nextTimer(RunLoopMode::Default, fire, sequence));
}

TEST(ProgressAnimationTest, FrameMayDropTheLastReferenceToItsAnimation) {
  testing::Environment env;
  auto animation = std::make_shared<RecordingAnimation>(0.1, AnimationCurve::Linear);
  std::weak_ptr<RecordingAnimation> weak = animation;
  std::shared_ptr<RecordingAnimation>* owner = &animation;
  // The callback clears the test's own shared pointer from inside a frame. The animation must cope
  // with being destroyed during its own setCurrentProgress.
  animation->onFrame = [owner] { owner->reset(); };
  animation->startAnimation();
  env.fastForwardBy(1);
  EXPECT_EQ(weak.lock(), nullptr);
}

TEST(ProgressAnimationTest, ZeroDurationGivesOneFrameAtOne) {
  testing::Environment env;
  auto animation = std::make_shared<RecordingAnimation>(0, AnimationCurve::EaseInOut);
  animation->startAnimation();
  env.fastForwardBy(1);
  // With no duration there is nothing to step through, so a single frame at progress 1 is
  // delivered.
  ASSERT_EQ(animation->frames.size(), 1u);
  EXPECT_EQ(animation->frames[0].progress, 1.0f);
}

TEST(ProgressAnimationTest, StartAndStopAreSentByName) {
  testing::Environment env;
  auto animation = ProgressAnimation::make(1, AnimationCurve::Linear);
  // send returns true when the object handles the selector. Here that means both methods are
  // reachable by name.
  EXPECT_TRUE(runtime::send<void>(*animation, "startAnimation"));
  EXPECT_TRUE(animation->isAnimating());
  EXPECT_TRUE(runtime::send<void>(*animation, "stopAnimation"));
  EXPECT_FALSE(animation->isAnimating());
}

}  // namespace
}  // namespace platform
