/*
 * Runs an animation group as one transaction and lets code inside it find and adjust the group.
 * The context lives on the caller's stack and is pushed on a per-thread stack only while `changes`
 * runs, so current() answers the innermost open group. Each setter writes both the context's field
 * and the open transaction's setting, so the getters and the transaction agree.
 */
#include "platform/appkit/AnimationContext.h"

#include <vector>

#include "platform/quartz/Transaction.h"

namespace platform {

namespace {
std::vector<AnimationContext*>& groupStack() {
  thread_local std::vector<AnimationContext*> stack;
  return stack;
}
}  // namespace

void AnimationContext::runAnimationGroup(const std::function<void(AnimationContext&)>& changes,
                                         std::function<void()> completion) {
  // The defaults (0.25 seconds, no curve, no implicit animation) go into the transaction before
  // `changes` runs, so changes made before any setter already use them.
  AnimationContext context;
  Transaction::begin();
  Transaction::setAnimationDuration(context.duration_);
  Transaction::setAllowsImplicitAnimationOfViewLayers(false);
  if (completion) Transaction::setCompletionBlock(std::move(completion));
  // The pointer refers to this local; it is popped before commit, so the group is current only
  // while `changes` runs.
  groupStack().push_back(&context);
  if (changes) changes(context);
  groupStack().pop_back();
  Transaction::commit();
}

AnimationContext* AnimationContext::current() {
  auto& stack = groupStack();
  return stack.empty() ? nullptr : stack.back();
}

void AnimationContext::setDuration(double duration) {
  duration_ = duration;
  Transaction::setAnimationDuration(duration);
}

void AnimationContext::setTimingFunction(std::optional<TimingFunction> curve) {
  timingFunction_ = curve;
  Transaction::setAnimationTimingFunction(curve);
}

void AnimationContext::setAllowsImplicitAnimation(bool allows) {
  allowsImplicitAnimation_ = allows;
  Transaction::setAllowsImplicitAnimationOfViewLayers(allows);
}

}  // namespace platform
