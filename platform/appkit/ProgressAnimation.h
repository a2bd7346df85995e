#pragma once

#include <memory>
#include <vector>

#include "platform/runtime/Object.h"

namespace platform::runtime {
class Class;
}

namespace platform {

class Timer;

enum class AnimationCurve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };
enum class AnimationBlockingMode { Blocking = 0, NonBlocking = 1, NonBlockingThreaded = 2 };

// A progress animation of the widget layer: over its duration it reports its
// progress from 0 to 1 frame by frame, and subclasses act on each report by
// overriding setCurrentProgress. Frames come from a timer on the main run
// loop (common modes) on the virtual clock; the last frame is exactly 1.0.
// The run loop holds a running animation only weakly: an animation its owner
// drops stops. Main thread only.
class ProgressAnimation : public runtime::Object {
 public:
  static constexpr float kDefaultFrameRate = 60;

  // The runtime class "NSAnimation".
  static const std::shared_ptr<runtime::Class>& runtimeClass();
  static std::shared_ptr<ProgressAnimation> make(double duration, AnimationCurve curve);

  ProgressAnimation(std::shared_ptr<runtime::Class> cls, double duration, AnimationCurve curve);
  ~ProgressAnimation() override;

  double duration() const { return duration_; }
  AnimationCurve animationCurve() const { return curve_; }
  AnimationBlockingMode animationBlockingMode() const { return blockingMode_; }
  void setAnimationBlockingMode(AnimationBlockingMode mode) { blockingMode_ = mode; }
  float frameRate() const { return frameRate_; }
  void setFrameRate(float frameRate);

  // Non-blocking: returns at once, frames follow on the main run loop. The
  // blocking modes are not offered here.
  virtual void startAnimation();
  // Stops before the end: no further frames.
  virtual void stopAnimation();
  bool isAnimating() const { return timer_ != nullptr; }

  // Simulation: the animations running now, in the order they started, as
  // a harness watching the screen sees things move.
  static std::vector<std::shared_ptr<ProgressAnimation>> running();
  double startTime() const { return startTime_; }

  float currentProgress() const { return progress_; }
  // Called for every frame with the progress (0...1); the base stores it.
  virtual void setCurrentProgress(float progress);
  // The progress through the animation curve.
  float currentValue() const;

 private:
  void step();
  void endTimer();

  const double duration_;
  const AnimationCurve curve_;
  AnimationBlockingMode blockingMode_ = AnimationBlockingMode::Blocking;
  float frameRate_ = kDefaultFrameRate;
  float progress_ = 0;
  double startTime_ = 0;
  std::shared_ptr<Timer> timer_;
};

}  // namespace platform
