#include "platform/appkit/ProgressAnimation.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/quartz/TimingFunction.h"
#include "platform/runtime/Runtime.h"

namespace platform {

namespace rt = platform::runtime;

namespace {
constexpr double kEndTolerance = 1e-9;

// The running animations, main thread only; each takes itself out when its
// timer ends, at the latest in its destructor.
std::vector<ProgressAnimation*>& runningAnimations() {
  static std::vector<ProgressAnimation*> running;
  return running;
}
}  // namespace

const std::shared_ptr<rt::Class>& ProgressAnimation::runtimeClass() {
  static const std::shared_ptr<rt::Class> cls = rt::registerClass({
      .name = "NSAnimation",
      .superclass = rt::rootClass(),
      .methods = {{"startAnimation", rt::implementationWithBlock([](ProgressAnimation& self) { self.startAnimation(); }),
                   "v16@0:8"},
                  {"stopAnimation", rt::implementationWithBlock([](ProgressAnimation& self) { self.stopAnimation(); }),
                   "v16@0:8"}},
  });
  return cls;
}

std::shared_ptr<ProgressAnimation> ProgressAnimation::make(double duration, AnimationCurve curve) {
  return std::make_shared<ProgressAnimation>(runtimeClass(), duration, curve);
}

ProgressAnimation::ProgressAnimation(std::shared_ptr<rt::Class> cls, double duration, AnimationCurve curve)
    : Object(std::move(cls)), duration_(duration > 0 ? duration : 0), curve_(curve) {}

ProgressAnimation::~ProgressAnimation() { endTimer(); }

void ProgressAnimation::setFrameRate(float frameRate) {
  frameRate_ = frameRate > 0 && std::isfinite(frameRate) ? frameRate : kDefaultFrameRate;
}

void ProgressAnimation::startAnimation() {
  if (timer_) return;
  startTime_ = uptime();
  const double interval = 1.0 / frameRate_;
  std::weak_ptr<Object> weak = weak_from_this();
  timer_ = Timer::make(startTime_ + interval, interval, [weak] {
    // Held for the length of the frame, so a subclass whose step drops the
    // last reference to it finishes the step.
    if (auto self = std::static_pointer_cast<ProgressAnimation>(weak.lock())) self->step();
  });
  RunLoop::main()->addTimer(timer_, RunLoopMode::Common);
  runningAnimations().push_back(this);
}

void ProgressAnimation::stopAnimation() { endTimer(); }

void ProgressAnimation::endTimer() {
  if (!timer_) return;
  timer_->invalidate();
  timer_.reset();
  std::erase(runningAnimations(), this);
}

std::vector<std::shared_ptr<ProgressAnimation>> ProgressAnimation::running() {
  std::vector<std::shared_ptr<ProgressAnimation>> out;
  for (ProgressAnimation* animation : runningAnimations()) {
    if (auto held = animation->weak_from_this().lock()) out.push_back(std::static_pointer_cast<ProgressAnimation>(held));
  }
  return out;
}

void ProgressAnimation::step() {
  const double elapsed = uptime() - startTime_;
  // Frame times add up the interval, so the frame due at the end may come a
  // rounding error early: it still ends the animation.
  const bool done = !(duration_ > 0) || elapsed >= duration_ - kEndTolerance;
  // Only the last frame reports 1.0, also where float rounding would give it
  // earlier.
  const float progress = done ? 1.0f
                              : std::min(static_cast<float>(std::clamp(elapsed / duration_, 0.0, 1.0)),
                                         std::nextafter(1.0f, 0.0f));
  // The last frame ends the animation before it is reported, so a subclass
  // that starts a new animation from it is not stopped by this one.
  if (done) endTimer();
  setCurrentProgress(progress);
}

void ProgressAnimation::setCurrentProgress(float progress) { progress_ = std::clamp(progress, 0.0f, 1.0f); }

float ProgressAnimation::currentValue() const {
  if (progress_ >= 1) return 1;
  switch (curve_) {
    case AnimationCurve::EaseInOut: return static_cast<float>(TimingFunction::easeInEaseOut().evaluate(progress_));
    case AnimationCurve::EaseIn: return static_cast<float>(TimingFunction::easeIn().evaluate(progress_));
    case AnimationCurve::EaseOut: return static_cast<float>(TimingFunction::easeOut().evaluate(progress_));
    case AnimationCurve::Linear: return progress_;
  }
  return progress_;
}

}  // namespace platform
