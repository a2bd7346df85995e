#pragma once

#include <functional>
#include <optional>

#include "platform/quartz/TimingFunction.h"

namespace platform {

// An animation group of the widget layer. Inside runAnimationGroup the
// changes made through views' animators take the group's duration and curve,
// layer changes open in the same transaction, and a view's own backing layer
// animates implicitly only when the group allows it. The completion runs once
// on the main thread after every animation started in the group has stopped.
class AnimationContext {
 public:
  static constexpr double kDefaultDuration = 0.25;

  static void runAnimationGroup(const std::function<void(AnimationContext&)>& changes,
                                std::function<void()> completion = {});
  // The innermost group running on this thread, or null.
  static AnimationContext* current();

  double duration() const { return duration_; }
  void setDuration(double duration);
  const std::optional<TimingFunction>& timingFunction() const { return timingFunction_; }
  void setTimingFunction(std::optional<TimingFunction> curve);
  bool allowsImplicitAnimation() const { return allowsImplicitAnimation_; }
  void setAllowsImplicitAnimation(bool allows);

  AnimationContext(const AnimationContext&) = delete;
  AnimationContext& operator=(const AnimationContext&) = delete;

 private:
  AnimationContext() = default;
  double duration_ = kDefaultDuration;
  std::optional<TimingFunction> timingFunction_;
  bool allowsImplicitAnimation_ = false;
};

}  // namespace platform
