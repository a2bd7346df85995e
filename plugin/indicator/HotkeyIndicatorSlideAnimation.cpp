/*
 * Moves and fades the indicator panel between two frames and two alphas. The platform animation
 * calls setCurrentProgress on each frame, which maps the eased value onto the panel's alpha and
 * origin and runs the completion once when progress reaches 1. stopAnimation marks the slide so a
 * later frame cannot complete it. The panel is held weakly, so frames after it is gone do nothing
 * at all.
 */
#include "plugin/indicator/HotkeyIndicatorSlideAnimation.h"

#include "platform/runtime/Runtime.h"

namespace earlink {

namespace rt = platform::runtime;
using platform::CGFloat;

// Registered once, on the first call, through a function-local static. The empty init leaves the
// runtime no way to make an instance without arguments.
const std::shared_ptr<rt::Class>& HotkeyIndicatorSlideAnimation::runtimeClass() {
  static const std::shared_ptr<rt::Class> cls = rt::registerClass({
      .name = "HotkeyIndicatorSlideAnimation",
      .superclass = platform::ProgressAnimation::runtimeClass(),
      // Only the designated initialiser makes one.
      .init = {},
  });
  return cls;
}

std::shared_ptr<HotkeyIndicatorSlideAnimation> HotkeyIndicatorSlideAnimation::make(
    const std::shared_ptr<platform::Window>& panel, platform::Rect startFrame, platform::Rect endFrame,
    CGFloat startAlpha, CGFloat endAlpha, Destination destination, std::function<void()> completion, double duration) {
  return std::make_shared<HotkeyIndicatorSlideAnimation>(Key(), panel, startFrame, endFrame, startAlpha, endAlpha,
                                                         destination, std::move(completion), duration);
}

HotkeyIndicatorSlideAnimation::HotkeyIndicatorSlideAnimation(Key, const std::shared_ptr<platform::Window>& panel,
                                                             platform::Rect startFrame, platform::Rect endFrame,
                                                             CGFloat startAlpha, CGFloat endAlpha,
                                                             Destination destination, std::function<void()> completion,
                                                             double duration)
    : ProgressAnimation(runtimeClass(), duration, platform::AnimationCurve::EaseInOut),
      destination_(destination),
      panel_(panel),
      startFrame_(startFrame),
      endFrame_(endFrame),
      startAlpha_(startAlpha),
      endAlpha_(endAlpha),
      completion_(std::move(completion)) {}

void HotkeyIndicatorSlideAnimation::setCurrentProgress(float progress) {
  ProgressAnimation::setCurrentProgress(progress);
  // The eased value, not the raw progress. Example: v 0.5 between x 0 and x 100 puts the origin at
  // 50.
  const double v = currentValue();
  auto panel = panel_.lock();
  // With the panel gone the method returns before the completion check, so such a slide never
  // completes.
  if (!panel) return;
  panel->setAlphaValue(startAlpha_ + (endAlpha_ - startAlpha_) * v);
  const platform::Point origin{startFrame_.origin.x + v * (endFrame_.origin.x - startFrame_.origin.x),
                               startFrame_.origin.y + v * (endFrame_.origin.y - startFrame_.origin.y)};
  panel->setFrame(platform::Rect{origin, endFrame_.size}, true);
  if (currentProgress() >= 1.0f && !didComplete_ && !stopped_) {
    didComplete_ = true;
    // The completion usually drops its owner's reference to this slide.
    auto keepAlive = shared_from_this();
    if (completion_) completion_();
  }
}

void HotkeyIndicatorSlideAnimation::stopAnimation() {
  ProgressAnimation::stopAnimation();
  // A stopped slide is done with: a late frame must not run its completion,
  // and didComplete stays false because the completion never ran.
  stopped_ = true;
}

}  // namespace earlink
