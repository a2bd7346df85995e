/*
 * Tracks one value animation per key, each interpolating from its start value to its end value
 * over the duration and curve of the animation context open when it started. Each animation holds
 * the transaction's open completion groups until it ends, is replaced or is pruned. One main-queue
 * work item, rescheduled after every change, wakes at the earliest end to prune finished
 * animations; readers also prune before answering.
 */
#include "platform/appkit/ValueAnimations.h"

#include <algorithm>

#include "platform/appkit/AnimationContext.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/quartz/Transaction.h"

namespace platform {

namespace {
// A timer set for an animation's end may fire a hair before the end after the
// subtraction that made its delay.
constexpr double kValueAnimationEndTolerance = 1e-9;
}  // namespace

std::shared_ptr<ValueAnimations> ValueAnimations::make() { return std::make_shared<ValueAnimations>(Key()); }

ValueAnimations::~ValueAnimations() {
  // The pending end work is cancelled; it holds only a weak pointer, so it could not reach this
  // object anyway.
  if (endTimer_) endTimer_->cancel();
  // Groups waiting for these animations must not wait for ever.
  for (auto& animation : animations_) {
    for (auto& hold : animation.holds) hold->release();
  }
}

bool ValueAnimations::shouldAnimate() {
  AnimationContext* group = AnimationContext::current();
  // A group with zero duration means values change at once.
  return group && group->duration() > 0;
}

void ValueAnimations::start(const std::string& key, AnimationValue from, AnimationValue to) {
  AnimationContext* group = AnimationContext::current();
  if (!group) return;
  // A new animation for the same key replaces the old one and releases the old one's holds.
  end(key);
  Animation animation{key,
                      std::move(from),
                      std::move(to),
                      uptime(),
                      group->duration(),
                      group->timingFunction().value_or(TimingFunction::defaultCurve()),
                      Transaction::openCompletions()};
  for (const auto& hold : animation.holds) hold->hold();
  animations_.push_back(std::move(animation));
  scheduleEnd();
}

void ValueAnimations::end(const std::string& key) {
  auto it = std::find_if(animations_.begin(), animations_.end(), [&key](const auto& a) { return a.key == key; });
  if (it == animations_.end()) return;
  // Holds are moved out before the erase and released after it, so the list is already updated
  // when they are released.
  auto holds = std::move(it->holds);
  animations_.erase(it);
  for (const auto& hold : holds) hold->release();
  scheduleEnd();
}

void ValueAnimations::prune() const {
  const double now = uptime();
  for (auto it = animations_.begin(); it != animations_.end();) {
    // E.g. begin 10.0 and duration 0.25: a timer firing at 10.2499999999 still counts as ended.
    if (now + kValueAnimationEndTolerance >= it->beginTime + it->duration) {
      auto holds = std::move(it->holds);
      it = animations_.erase(it);
      for (const auto& hold : holds) hold->release();
    } else {
      ++it;
    }
  }
}

void ValueAnimations::scheduleEnd() const {
  if (endTimer_) {
    endTimer_->cancel();
    endTimer_.reset();
  }
  if (animations_.empty()) return;
  // The earliest end among all animations, not just the newest.
  double next = animations_.front().beginTime + animations_.front().duration;
  for (const auto& a : animations_) next = std::min(next, a.beginTime + a.duration);
  // Weak, so pending end work does not keep the animations alive.
  std::weak_ptr<const ValueAnimations> weak = weak_from_this();
  endTimer_ = WorkItem::make([weak] {
    if (auto self = weak.lock()) {
      self->prune();
      self->scheduleEnd();
    }
  });
  // An end already past gets delay 0 and runs as soon as the main queue reaches it.
  Queue::main()->asyncAfter(std::max(next - uptime(), 0.0), endTimer_);
}

std::optional<AnimationValue> ValueAnimations::presented(const std::string& key) const {
  prune();
  for (const auto& a : animations_) {
    if (a.key != key) continue;
    // The elapsed fraction before the curve: begin 5, duration 2 and now 6 give 0.5.
    const double f = std::clamp((uptime() - a.beginTime) / a.duration, 0.0, 1.0);
    // Only the first match is used; start keeps at most one animation per key.
    return interpolate(a.from, a.to, a.curve.evaluate(f));
  }
  return std::nullopt;
}

std::vector<ValueAnimations::Running> ValueAnimations::running() const {
  prune();
  std::vector<Running> out;
  // Reports timing only, not the current values.
  for (const auto& a : animations_) out.push_back(Running{a.key, a.beginTime, a.duration});
  return out;
}

}  // namespace platform
