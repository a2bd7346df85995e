/*
 * Builds the spinner from two shape layers that share one circle path: a faint full track, and a
 * bright arc with a shadow that strokes the first 72% of the circle. layout sizes both layers.
 * refreshAnimation acts on the requested and session flags, which callers set beforehand. It
 * installs the rotation once, then pauses or resumes it through the view's layer clock, or removes
 * it through stop, which also clears the clock and turns the arc back to its start.
 */
#include "plugin/indicator/HotkeyIndicatorSpinnerView.h"

#include <numbers>

#include "platform/quartz/Transaction.h"
#include "platform/runtime/Runtime.h"
#include "plugin/indicator/HotkeyIndicatorLayerClock.h"

namespace earlink {

namespace rt = platform::runtime;
using platform::Color;

namespace {
// The single key under which the rotation is added and removed.
constexpr const char* kSpinnerKey = "indicator.spinner";
}

const std::shared_ptr<rt::Class>& HotkeyIndicatorSpinnerView::runtimeClass() {
  static const std::shared_ptr<rt::Class> cls = rt::registerClass({
      .name = "HotkeyIndicatorSpinnerView",
      .superclass = platform::View::runtimeClass(),
      .init = [] { return rt::Id(HotkeyIndicatorSpinnerView::make()); },
  });
  return cls;
}

std::shared_ptr<HotkeyIndicatorSpinnerView> HotkeyIndicatorSpinnerView::make(const platform::Rect& frame) {
  return std::make_shared<HotkeyIndicatorSpinnerView>(Key(), frame);
}

HotkeyIndicatorSpinnerView::HotkeyIndicatorSpinnerView(Key, const platform::Rect& frame)
    : View(runtimeClass(), frame),
      trackLayer_(platform::ShapeLayer::make()),
      spinnerLayer_(platform::ShapeLayer::make()) {
  // Makes the view layer-backed before layer() is used below. Not masking to bounds keeps the
  // arc's shadow from being clipped.
  setWantsLayer(true);
  layer()->setMasksToBounds(false);
  trackLayer_->setFillColor(Color::clear());
  trackLayer_->setStrokeColor(Color::white(1, 0.14));
  trackLayer_->setLineWidth(1.5);
  spinnerLayer_->setFillColor(Color::clear());
  spinnerLayer_->setStrokeColor(Color::white(1, 0.96));
  spinnerLayer_->setLineWidth(2.25);
  spinnerLayer_->setLineCap(platform::LineCap::Round);
  spinnerLayer_->setStrokeStart(0);
  spinnerLayer_->setStrokeEnd(0.72);
  spinnerLayer_->setShadowColor(Color::black());
  spinnerLayer_->setShadowOpacity(0.38);
  spinnerLayer_->setShadowRadius(1);
  spinnerLayer_->setShadowOffset(platform::Size{0, 0});
  layer()->addSublayer(trackLayer_);
  layer()->addSublayer(spinnerLayer_);
}

void HotkeyIndicatorSpinnerView::layout() {
  View::layout();
  // Implicit actions are off, so frame and path changes apply at once. The circle is inset 2
  // points on each side: a 20-point view gets a 16-point circle.
  platform::ActionsDisabledScope quiet;
  const platform::Path circle = platform::Path::ellipse(bounds().insetBy(2, 2));
  for (const auto& shape : {trackLayer_, spinnerLayer_}) {
    shape->setFrame(bounds());
    shape->setPath(circle);
  }
}

void HotkeyIndicatorSpinnerView::refreshAnimation() {
  // An unrequested spinner is stopped, which also clears the installed flag so the next request
  // installs the rotation anew.
  if (!animationRequested_) return stop();
  if (!animationsInstalled_) {
    // Lays out first, so the arc has its frame and path before it starts turning.
    layoutSubtreeIfNeeded();
    auto spin = platform::Animation::basic("transform.rotation.z", platform::CGFloat(0),
                                           platform::CGFloat(-2 * std::numbers::pi), 0.85);
    spin.repeatCount = platform::Animation::kRepeatForever;
    spin.timingFunction = platform::TimingFunction::linear();
    // Keeps the animation attached to the layer instead of letting it be removed when it
    // completes.
    spin.removedOnCompletion = false;
    spinnerLayer_->addAnimation(std::move(spin), kSpinnerKey);
    animationsInstalled_ = true;
    animationsPaused_ = false;
  }
  if (!layer()) return;
  // The paused flag makes repeated calls act only on a real change of the session flag.
  if (sessionAvailable_ && animationsPaused_) {
    indicator_clock::resume(*layer());
    animationsPaused_ = false;
  } else if (!sessionAvailable_ && !animationsPaused_) {
    indicator_clock::pause(*layer());
    animationsPaused_ = true;
  }
}

void HotkeyIndicatorSpinnerView::stop() {
  if (layer()) indicator_clock::reset(*layer());
  spinnerLayer_->removeAnimationForKey(kSpinnerKey);
  animationsInstalled_ = false;
  animationsPaused_ = false;
  // Returns the arc to identity without an implicit animation, so it jumps back to its starting
  // angle.
  platform::ActionsDisabledScope quiet;
  spinnerLayer_->setTransform(platform::Transform3D::identity());
}

}  // namespace earlink
