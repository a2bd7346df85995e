/*
 * Builds ten bars under one container layer, lays them out in a row or turned a quarter turn, and
 * drives them in one of three modes chosen by refreshAnimation: host levels (animated or snapped),
 * a looping keyframe wave, or fixed rest heights. Each bar is given the full height in layout and
 * shown shorter by a y-scale transform, so every mode works only through transforms. The wave is
 * installed once and then paused or resumed through the view's layer clock; stopWave removes it
 * and resets that clock.
 */
#include "plugin/indicator/HotkeyIndicatorWaveformView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/quartz/Transaction.h"
#include "platform/runtime/Runtime.h"
#include "plugin/indicator/HotkeyIndicatorLayerClock.h"

namespace earlink {

namespace rt = platform::runtime;
using platform::Animation;
using platform::CGFloat;
using platform::Layer;
using platform::Transform3D;

namespace {

// Separate keys let level animations be removed without touching the looping wave, and the
// reverse.
constexpr const char* kWaveKey = "indicator.wave";
constexpr const char* kLevelKey = "indicator.level";

std::vector<std::shared_ptr<Layer>> makeBars() {
  std::vector<std::shared_ptr<Layer>> bars;
  // One layer per bar, kBarCount in all, styled and attached by the constructor.
  for (int i = 0; i < HotkeyIndicatorWaveformView::kBarCount; ++i) bars.push_back(Layer::make());
  return bars;
}

}  // namespace

const std::shared_ptr<rt::Class>& HotkeyIndicatorWaveformView::runtimeClass() {
  // Registered once, on the first call, and shared by every later call.
  static const std::shared_ptr<rt::Class> cls = rt::registerClass({
      .name = "HotkeyIndicatorWaveformView",
      .superclass = platform::View::runtimeClass(),
      // Made only with its kind.
      .init = {},
  });
  return cls;
}

std::shared_ptr<HotkeyIndicatorWaveformView> HotkeyIndicatorWaveformView::make(bool animated) {
  return std::make_shared<HotkeyIndicatorWaveformView>(Key(), animated);
}

HotkeyIndicatorWaveformView::HotkeyIndicatorWaveformView(Key, bool animated)
    : View(runtimeClass(), platform::Rect{}), animated_(animated), barContainer_(Layer::make()), barLayers_(makeBars()) {
  // Layer backing is turned on first because the following lines use layer().
  setWantsLayer(true);
  layer()->setMasksToBounds(false);
  layer()->addSublayer(barContainer_);
  for (const auto& bar : barLayers_) {
    bar->setBackgroundColor(platform::Color::white(1, 1));
    bar->setCornerRadius(1);
    // Anchored at the centre so a y-scale shrinks or grows the bar evenly about the row's middle
    // line.
    bar->setAnchorPoint(platform::Point{0.5, 0.5});
    barContainer_->addSublayer(bar);
  }
}

CGFloat HotkeyIndicatorWaveformView::restScale(int i, CGFloat height) const {
  // The negated test also catches NaN, so zero, negative or NaN heights give scale 1.
  if (!(height > 0)) return 1;
  // Only the animated kind under Reduce Motion uses the fixed profile; otherwise rest is 2 pt.
  // With a 16 pt bar, bar 4 rests at 14/16 = 0.875 under Reduce Motion and at 2/16 = 0.125
  // otherwise; the dim kind's 2 pt bars get 2/2 = 1.
  const CGFloat rest = animated_ && reduceMotion_ ? kStaticHeights[i] : 2;
  return std::min<CGFloat>(rest / height, 1);
}

CGFloat HotkeyIndicatorWaveformView::levelScale(double level, CGFloat height) {
  if (!(height > 0)) return 1;
  // Maps level 0 to a 2 pt bar and level 1 to the full height. For 16 pt and level 0.5: (14 × 0.5
  // + 2) / 16 = 0.5625.
  return std::min<CGFloat>((std::max<CGFloat>(height - 2, 0) * level + 2) / height, 1);
}

void HotkeyIndicatorWaveformView::layout() {
  View::layout();
  // Actions are off so layout changes land at once, without implicit animation.
  platform::ActionsDisabledScope quiet;
  const CGFloat w = bounds().width();
  const CGFloat h = bounds().height();
  // Vertical swaps width and height, then the container is rotated by π/2 about its centre, so the
  // bars are always laid out along the container's x axis.
  barContainer_->setBounds(isVertical_ ? platform::Rect::make(0, 0, h, w) : platform::Rect::make(0, 0, w, h));
  barContainer_->setPosition(platform::Point{w * 0.5, h * 0.5});
  barContainer_->setAffineTransform(isVertical_ ? platform::AffineTransform::rotation(std::numbers::pi / 2)
                                                : platform::AffineTransform::identity());
  const CGFloat length = barContainer_->bounds().width();
  const CGFloat middle = barContainer_->bounds().height() * 0.5;
  // The row spans 10 bars of 2 pt plus 9 gaps of 2 pt = 38 pt. In a 60 pt length, start is 11, bar
  // 0 is centred at 12 and bar 9 at 48.
  const CGFloat start = (length - (2 * kBarCount + 2 * (kBarCount - 1))) * 0.5;
  const CGFloat full = fullHeight();
  for (int i = 0; i < kBarCount; ++i) {
    const auto& bar = barLayers_[i];
    bar->setBounds(platform::Rect::make(0, 0, 2, full));
    bar->setPosition(platform::Point{start + 4 * i + 1, middle});
    bar->setOpacity(animated_ ? 1.0 : 0.4);
    // While the wave is installed its animation owns the transform; otherwise the bar is snapped
    // to its level or rest scale.
    if (!animationsInstalled_) {
      const CGFloat s = externalLevels_ ? levelScale((*externalLevels_)[i], full) : restScale(i, full);
      bar->setTransform(Transform3D::scale(1, s, 1));
    }
  }
}

void HotkeyIndicatorWaveformView::setExternalLevels(const std::vector<double>& levels) {
  // A list of the wrong length is ignored and any earlier levels stay.
  if (levels.size() != static_cast<std::size_t>(kBarCount)) return;
  // One bad value, including NaN or infinity, rejects the whole list.
  for (double level : levels) {
    // A negative zero passes: it compares equal to 0.
    if (!std::isfinite(level) || level < 0 || level > 1) return;
  }
  externalLevels_ = levels;
  refreshAnimation();
}

void HotkeyIndicatorWaveformView::clearExternalLevels() {
  externalLevels_.reset();
  // Level animations go first, so a running 0.2 s blend cannot linger once the view falls back to
  // the wave or rest.
  removeLevelAnimations();
  refreshAnimation();
}

void HotkeyIndicatorWaveformView::removeLevelAnimations() {
  for (const auto& bar : barLayers_) bar->removeAnimationForKey(kLevelKey);
}

void HotkeyIndicatorWaveformView::refreshAnimation() {
  // With levels present the wave is always stopped. Levels animate when the session is available
  // and animation is requested, snap when only the session is available, and without a session the
  // bars show rest heights while the levels are kept.
  if (externalLevels_) {
    if (animationsInstalled_) stopWave();
    if (sessionAvailable_ && animationRequested_) {
      applyLevelsAnimated();
    } else if (sessionAvailable_) {
      removeLevelAnimations();
      // Brings bar bounds up to date, since the scales are computed from each bar's current
      // height.
      layoutSubtreeIfNeeded();
      platform::ActionsDisabledScope quiet;
      for (int i = 0; i < kBarCount; ++i) {
        const auto& bar = barLayers_[i];
        bar->setTransform(Transform3D::scale(1, levelScale((*externalLevels_)[i], bar->bounds().height()), 1));
      }
    } else {
      // No session: the levels are kept but not shown, and the bars rest.
      removeLevelAnimations();
      platform::ActionsDisabledScope quiet;
      for (int i = 0; i < kBarCount; ++i) {
        const auto& bar = barLayers_[i];
        bar->setTransform(Transform3D::scale(1, restScale(i, bar->bounds().height()), 1));
      }
    }
    return;
  }
  removeLevelAnimations();
  // Without levels only the animated kind with animation requested loops; the session flag only
  // pauses or resumes that loop.
  if (animated_ && animationRequested_) {
    if (!animationsInstalled_) installWave();
    if (sessionAvailable_) {
      resume();
    } else {
      pause();
    }
  } else {
    // Also the path for the dim kind, which always ends at rest scales.
    stopWave();
  }
}

void HotkeyIndicatorWaveformView::applyLevelsAnimated() {
  layoutSubtreeIfNeeded();
  // Actions are off so setting the model transform adds no implicit animation over the explicit
  // one.
  platform::ActionsDisabledScope quiet;
  for (int i = 0; i < kBarCount; ++i) {
    const auto& bar = barLayers_[i];
    const Transform3D target = Transform3D::scale(1, levelScale((*externalLevels_)[i], bar->bounds().height()), 1);
    // From what is on screen now, so frequent updates blend without jumps.
    auto animation = Animation::basic("transform", bar->presentation<Transform3D>("transform"), target, 0.2);
    animation.timingFunction = platform::TimingFunction::linear();
    bar->addAnimation(std::move(animation), kLevelKey);
    // The model value becomes the target, so the bar stays there when the 0.2 s animation ends.
    bar->setTransform(target);
  }
}

void HotkeyIndicatorWaveformView::installWave() {
  if (animationsInstalled_) return;
  layoutSubtreeIfNeeded();
  const double now = Layer::mediaTime();
  for (int i = 0; i < kBarCount; ++i) {
    const auto& bar = barLayers_[i];
    const CGFloat h = bar->bounds().height();
    // The wave always rests at 2 pt, even under Reduce Motion. For 16 pt, rest is 0.125; the
    // Reduce Motion peak is 0.125 + 0.875 × 0.4 = 0.475, otherwise 1.
    const CGFloat rest = h > 0 ? std::min<CGFloat>(2 / h, 1) : 1;
    const CGFloat peak = reduceMotion_ ? rest + (1 - rest) * 0.4 : 1.0;
    // Rest, peak, rest over one second, easing in and out on both halves.
    auto wave = Animation::keyframe("transform.scale.y", {rest, peak, rest}, {0, 0.5, 1}, 1.0);
    wave.repeatCount = Animation::kRepeatForever;
    wave.timingFunctions = {platform::TimingFunction::easeInEaseOut(), platform::TimingFunction::easeInEaseOut()};
    // The right half starts already running, so the row moves as a wave.
    wave.beginTime = now + 0.1 * (i < 5 ? i : i - 10);
    wave.removedOnCompletion = false;
    {
      platform::ActionsDisabledScope quiet;
      // The model transform is set to rest without animation so it matches the wave's end values.
      bar->setTransform(Transform3D::scale(1, rest, 1));
    }
    bar->addAnimation(std::move(wave), kWaveKey);
  }
  animationsInstalled_ = true;
  animationsPaused_ = false;
}

void HotkeyIndicatorWaveformView::stopWave() {
  if (animationsInstalled_) {
    // Resets the view's layer clock, which pause() and resume() act on, before the wave is taken
    // off.
    if (layer()) indicator_clock::reset(*layer());
    for (const auto& bar : barLayers_) bar->removeAnimationForKey(kWaveKey);
    animationsInstalled_ = false;
    animationsPaused_ = false;
  }
  // Runs even when no wave was installed, so every call leaves the bars at their rest scales.
  platform::ActionsDisabledScope quiet;
  for (int i = 0; i < kBarCount; ++i) {
    const auto& bar = barLayers_[i];
    bar->setTransform(Transform3D::scale(1, restScale(i, bar->bounds().height()), 1));
  }
}

void HotkeyIndicatorWaveformView::pause() {
  // The guards make pause and resume no-ops before installation and when repeated.
  if (!animationsInstalled_ || animationsPaused_ || !layer()) return;
  indicator_clock::pause(*layer());
  animationsPaused_ = true;
}

void HotkeyIndicatorWaveformView::resume() {
  if (!animationsInstalled_ || !animationsPaused_ || !layer()) return;
  indicator_clock::resume(*layer());
  animationsPaused_ = false;
}

}  // namespace earlink
