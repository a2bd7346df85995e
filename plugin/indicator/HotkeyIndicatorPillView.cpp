/*
 * Builds and drives the indicator pill. build() stacks two colour splashes, a shade and a masked
 * gradient border on a layer-backed content view, then adds the state views, icons and locked
 * controls, all hidden. apply() stores the presented state, drives the waveform and spinner and
 * unhides at most one state view; applyChrome() sets tint and border in one transaction; layout()
 * places every child from the bounds and ends in updateMasks(). The header's setters only store a
 * value, which takes effect at the next layout, apply or updateSplashOpacity. Icon cross-fades
 * carry a generation number so a stale completion cannot hide the icons.
 */
#include "plugin/indicator/HotkeyIndicatorPillView.h"

#include <algorithm>
#include <cmath>

#include "platform/appkit/AnimationContext.h"
#include "platform/quartz/Transaction.h"
#include "platform/runtime/Runtime.h"
#include "plugin/indicator/HotkeyIndicatorStyle.h"
#include "plugin/indicator/HotkeyIndicatorTemplateImage.h"

namespace earlink {

namespace rt = platform::runtime;
using platform::CGFloat;
using platform::Color;
using platform::Rect;
using State = GlobalRecordingIndicatorState;

namespace {

// Resting and notice share the quiet look: the lighter shade, border colours at index 0, the
// resting splash and the resting icons.
bool isQuiet(State state) { return state == State::resting || state == State::notice; }
// Starting already shows the recording waveform, its splash and, when enabled, the cancel and stop
// faces, though apply() asks only recording to animate it.
bool showsRecordingWaveform(State state) { return state == State::recording || state == State::starting; }

}  // namespace

// Registered once, on the first call, through a function-local static; the runtime's init goes
// through make with an empty frame, so build() still runs.
const std::shared_ptr<rt::Class>& HotkeyIndicatorPillView::runtimeClass() {
  static const std::shared_ptr<rt::Class> cls = rt::registerClass({
      .name = "HotkeyIndicatorPillView",
      .superclass = platform::VisualEffectView::runtimeClass(),
      .init = [] { return rt::Id(HotkeyIndicatorPillView::make(Rect{})); },
  });
  return cls;
}

// make is the only way to get a built pill: the Key blocks construction from outside, and build()
// runs after make_shared returns.
std::shared_ptr<HotkeyIndicatorPillView> HotkeyIndicatorPillView::make(const Rect& frame) {
  auto pill = std::make_shared<HotkeyIndicatorPillView>(Key(), frame);
  pill->build();
  return pill;
}

// Earbuds get the thin logo image; every other source kind gets the device microphone image.
const char* HotkeyIndicatorPillView::restingLogoImageName(MenuBarSourceKind kind) {
  return kind == MenuBarSourceKind::earbuds ? "MenuBarQuillpodsThin" : "MenuBarDeviceMic";
}

// Creates every layer and fixed child eagerly; the three state views stay null here and are
// created by makeStateViews().
HotkeyIndicatorPillView::HotkeyIndicatorPillView(Key, const Rect& frame)
    : VisualEffectView(runtimeClass(), frame),
      stateContentView_(platform::View::make()),
      glassMask_(platform::ShapeLayer::make()),
      darkOverlay_(platform::Layer::make()),
      recordingGradient_(HotkeyIndicatorColorSplashLayer::make()),
      connectedRestingGradient_(HotkeyIndicatorColorSplashLayer::make()),
      borderGradient_(platform::GradientLayer::make()),
      borderMask_(platform::ShapeLayer::make()),
      restingLogoIcon_(platform::ImageView::make()),
      microphoneIcon_(platform::ImageView::make()),
      cancelControl_(HotkeyIndicatorLockedControlView::make(false)),
      stopControl_(HotkeyIndicatorLockedControlView::make(true)) {}

// The view tree needs the object to be owned already.
void HotkeyIndicatorPillView::build() {
  indicator_style::setUpGlass(*this, platform::VisualEffectBlendingMode::BehindWindow, glassMask_, stateContentView_);

  // The content view must be layer-backed before its layer is read on the next line.
  stateContentView_->setWantsLayer(true);
  const auto& content = stateContentView_->layer();
  // Layout resizes and rounds this splash with no implicit animation, and its opacity changes at
  // once too. Sublayers stack in the order added: recording splash lowest, then resting splash,
  // shade and border on top.
  recordingGradient_->disableActions({"bounds", "cornerRadius", "opacity", "position"});
  recordingGradient_->setMasksToBounds(true);
  recordingGradient_->setOpacity(0);
  content->addSublayer(recordingGradient_);
  // Its opacity keeps the implicit fade.
  connectedRestingGradient_->disableActions({"bounds", "cornerRadius", "position"});
  connectedRestingGradient_->setMasksToBounds(true);
  connectedRestingGradient_->setOpacity(0);
  content->addSublayer(connectedRestingGradient_);
  darkOverlay_->setBackgroundColor(indicator_style::kShade010);
  content->addSublayer(darkOverlay_);
  // Starts with the quiet border colours, matching the initial resting state; the gradient runs
  // diagonally across the layer and shows only through borderMask_'s stroke.
  borderGradient_->setColors(indicator_style::glassBorderColors(0));
  borderGradient_->setLocations(indicator_style::kGlassBorderLocations);
  borderGradient_->setStartPoint(platform::Point{0, 0});
  borderGradient_->setEndPoint(platform::Point{1, 1});
  borderGradient_->setMask(borderMask_);
  content->addSublayer(borderGradient_);

  // The initial source kind is the device microphone, so updateSplashOpacity leaves both splashes
  // at opacity 0 until the source changes.
  setTemplateImage(*restingLogoIcon_, restingLogoImageName(sourceKind_));
  updateSplashOpacity();
  setTemplateImage(*microphoneIcon_, "Microphone");

  // Every child starts hidden; apply() and updateRestingIcons() decide what shows. Adding in this
  // order puts the controls above the icons and the state views.
  makeStateViews();
  std::vector<std::shared_ptr<platform::View>> children = stateViews();
  children.insert(children.end(), {restingLogoIcon_, microphoneIcon_, cancelControl_, stopControl_});
  for (const auto& child : children) {
    child->setHidden(true);
    stateContentView_->addSubview(child);
  }
}

// The three state views are created together, so a non-null recordingWaveform_ means all exist;
// every accessor calls this, so none returns null.
void HotkeyIndicatorPillView::makeStateViews() {
  if (recordingWaveform_) return;
  recordingWaveform_ = HotkeyIndicatorWaveformView::make(true);
  processingSpinner_ = HotkeyIndicatorSpinnerView::make();
  errorWaveform_ = HotkeyIndicatorWaveformView::make(false);
}

const std::shared_ptr<HotkeyIndicatorWaveformView>& HotkeyIndicatorPillView::recordingWaveform() {
  makeStateViews();
  return recordingWaveform_;
}

const std::shared_ptr<HotkeyIndicatorSpinnerView>& HotkeyIndicatorPillView::processingSpinner() {
  makeStateViews();
  return processingSpinner_;
}

const std::shared_ptr<HotkeyIndicatorWaveformView>& HotkeyIndicatorPillView::errorWaveform() {
  makeStateViews();
  return errorWaveform_;
}

// A fresh vector in a fixed order; build() appends the icons and controls to a copy of it.
std::vector<std::shared_ptr<platform::View>> HotkeyIndicatorPillView::stateViews() {
  makeStateViews();
  return {recordingWaveform_, processingSpinner_, errorWaveform_};
}

void HotkeyIndicatorPillView::layout() {
  // Implicit actions are off, so frame and radius changes snap. The radius is half the shorter
  // side: a 120×36 pill gets 18, a full capsule.
  platform::ActionsDisabledScope quiet;
  VisualEffectView::layout();
  const CGFloat w = bounds().width();
  const CGFloat h = bounds().height();
  cornerRadius_ = std::min(w, h) * 0.5;

  stateContentView_->setFrame(bounds());
  const Rect content = stateContentView_->bounds();
  for (const auto& splash : {recordingGradient_, connectedRestingGradient_}) {
    splash->setFrame(content);
    splash->setCornerRadius(cornerRadius_);
  }
  darkOverlay_->setFrame(content);
  borderGradient_->setFrame(content);

  makeStateViews();
  // With the controls showing, the waveform leaves 34 points at each end for a 28-point control,
  // its 3-point margin and a 3-point gap; for w = 200 the waveform runs from x = 34 to 166.
  const CGFloat inset = recordingControlsVisible_ ? 34 : 0;
  recordingWaveform_->setFrame(isVertical_ ? Rect::make((w - 18) * 0.5, inset, 18, h - 2 * inset)
                                           : Rect::make(inset, (h - 18) * 0.5, w - 2 * inset, 18));
  processingSpinner_->setFrame(Rect::make((w - 18) * 0.5, (h - 18) * 0.5, 18, 18));
  // The error waveform spans the full length with no control inset, while the spinner and icons
  // are fixed squares centred in the bounds.
  errorWaveform_->setFrame(isVertical_ ? Rect::make((w - 18) * 0.5, 0, 18, h) : Rect::make(0, (h - 18) * 0.5, w, 18));
  restingLogoIcon_->setFrame(Rect::make((w - 20) * 0.5, (h - 20) * 0.5, 20, 20));
  microphoneIcon_->setFrame(Rect::make((w - 17) * 0.5, (h - 17) * 0.5, 17, 17));
  // Cancel at the start of the row, stop at its end: left and right when
  // lying, top and bottom when standing (the view is not flipped).
  cancelControl_->setFrame(isVertical_ ? Rect::make((w - 28) * 0.5, h - 3 - 28, 28, 28)
                                       : Rect::make(3, (h - 28) * 0.5, 28, 28));
  stopControl_->setFrame(isVertical_ ? Rect::make((w - 28) * 0.5, 3, 28, 28)
                                     : Rect::make(w - 3 - 28, (h - 28) * 0.5, 28, 28));
  // The masks depend on cornerRadius_ computed above, so they are refreshed last.
  updateMasks();
}

void HotkeyIndicatorPillView::updateMasks() {
  glassMask_->setFrame(bounds());
  glassMask_->setPath(platform::Path::roundedRect(bounds(), cornerRadius_, cornerRadius_));
  stateContentView_->layer()->setCornerRadius(cornerRadius_);
  darkOverlay_->setCornerRadius(cornerRadius_);
  // A radius that is not a number never equals the last one: rebuilt.
  if (!(maskRadius_ == cornerRadius_)) {
    // maskRadius_ starts at -1, so the first layout always builds the mask image; later ones
    // rebuild it only when the radius changes.
    maskRadius_ = cornerRadius_;
    setMaskImage(indicator_style::roundedMaskImage(cornerRadius_));
  }
  const Rect ring = borderGradient_->bounds();
  // A stroke is centred on its path, so the path is inset by half the line width to keep the line
  // inside; with width 0.8 and radius 18 the inset is 0.4 and the corners round at 17.6, clamped
  // at 0 for tiny pills.
  const CGFloat half = borderMask_->lineWidth() * 0.5;
  borderMask_->setFrame(ring);
  const CGFloat radius = std::max<CGFloat>(cornerRadius_ - half, 0);
  borderMask_->setPath(platform::Path::roundedRect(ring.insetBy(half, half), radius, radius));
  borderMask_->setFillColor(Color::clear());
  borderMask_->setStrokeColor(Color::white(1, 1));
}

void HotkeyIndicatorPillView::applyChrome(State state, bool animated) {
  platform::Transaction::begin();
  if (animated) {
    platform::Transaction::setAnimationDuration(0.1);
    platform::Transaction::setAnimationTimingFunction(indicator_style::kStateTransitionCurve);
  } else {
    platform::Transaction::setDisableActions(true);
  }
  // Any state other than resting and notice gets the heavier shade and the border colours at index
  // 1.
  const bool quiet = isQuiet(state);
  darkOverlay_->setBackgroundColor(quiet ? indicator_style::kShade010 : indicator_style::kShade014);
  borderGradient_->setColors(indicator_style::glassBorderColors(quiet ? 0 : 1));
  // The border width is set before updateMasks(), which insets the border path by half of it.
  borderMask_->setLineWidth(0.8);
  layer()->setBackgroundColor(Color::clear());
  layer()->setShadowOpacity(0);
  // Runs inside the transaction so the path and radius changes share its timing with the colours.
  updateMasks();
  platform::Transaction::commit();
}

void HotkeyIndicatorPillView::apply(State state, bool reduceMotion, bool sessionAvailable) {
  // setLevels, updateSplashOpacity and the hover logic read these stored values, so they are
  // written first.
  presentedState_ = state;
  reduceMotion_ = reduceMotion;
  sessionAvailable_ = sessionAvailable;
  makeStateViews();

  // The waveform also shows in starting, but only recording asks it to animate.
  recordingWaveform_->setAnimationRequested(state == State::recording);
  recordingWaveform_->setReduceMotion(reduceMotion);
  recordingWaveform_->setSessionAvailable(sessionAvailable);
  recordingWaveform_->refreshAnimation();
  // Leaving the waveform states drops any externally fed levels, so they are not kept for a later
  // session.
  if (!showsRecordingWaveform(state) && recordingWaveform_->externalLevels()) {
    recordingWaveform_->clearExternalLevels();
  }
  processingSpinner_->setAnimationRequested(state == State::processing);
  processingSpinner_->setSessionAvailable(sessionAvailable);
  processingSpinner_->refreshAnimation();

  // At most one state view is selected; resting and notice select none, so all three hide. Every
  // alpha is reset to 1, so visibility rests on hidden alone.
  std::shared_ptr<platform::View> selected;
  if (showsRecordingWaveform(state)) {
    selected = recordingWaveform_;
  } else if (state == State::processing) {
    selected = processingSpinner_;
  } else if (state == State::failed) {
    selected = errorWaveform_;
  }
  for (const auto& view : stateViews()) {
    view->setAlphaValue(1);
    view->setHidden(view != selected);
  }

  // Leaving resting clears the hover, so a return to resting shows the logo, not the microphone;
  // the icons switch without animation.
  if (state != State::resting) restingMicrophoneHovered_ = false;
  updateRestingIcons(isQuiet(state), false);
  updateSplashOpacity();
  // The cancel and stop faces need both the panel's flag and a waveform state.
  const bool controls = recordingControlsVisible_ && showsRecordingWaveform(state);
  cancelControl_->setHidden(!controls);
  stopControl_->setHidden(!controls);
}

// Only earbuds give the splashes colour, at 0.85. Quiet states show the resting splash, starting
// and recording show the recording splash, and other states show neither. Only the resting splash
// fades, since its opacity keeps its implicit action.
void HotkeyIndicatorPillView::updateSplashOpacity() {
  const CGFloat strength = sourceKind_ == MenuBarSourceKind::earbuds ? 0.85 : 0;
  connectedRestingGradient_->setOpacity(isQuiet(presentedState_) ? strength : 0);
  recordingGradient_->setOpacity(showsRecordingWaveform(presentedState_) ? strength : 0);
}

// Zero, negative and NaN scales are ignored; a splash is redrawn only when its scale differs by
// more than 0.001, so repeated calls with the same screen scale do nothing.
void HotkeyIndicatorPillView::updateContentsScale(CGFloat scale) {
  if (!(scale > 0)) return;
  for (const auto& splash : {recordingGradient_, connectedRestingGradient_}) {
    if (std::fabs(splash->contentsScale() - scale) > 0.001) {
      splash->setContentsScale(scale);
      splash->setNeedsDisplay();
    }
  }
}

void HotkeyIndicatorPillView::setLevels(const std::vector<double>& levels) {
  // Levels outside recording and starting are dropped; the accessor makes sure the waveform
  // exists.
  if (!showsRecordingWaveform(presentedState_)) return;
  recordingWaveform()->setExternalLevels(levels);
}

void HotkeyIndicatorPillView::setRestingMicrophoneHovered(bool hovered, bool animated) {
  // Hover counts only while resting. An unchanged effective value returns early, so repeated hover
  // events do not restart the fade, and reduce motion turns the fade off.
  const bool effective = hovered && presentedState_ == State::resting;
  if (effective == restingMicrophoneHovered_) return;
  restingMicrophoneHovered_ = effective;
  updateRestingIcons(true, animated && !reduceMotion_);
}

void HotkeyIndicatorPillView::updateRestingIcons(bool resting, bool animated) {
  // Each call bumps the generation, which voids any pending fade completion. When not resting both
  // icons go to alpha 0; when resting the logo shows, or the microphone instead while hovered.
  const std::int64_t generation = ++restingIconTransitionGeneration_;
  CGFloat logo = 0;
  CGFloat microphone = 0;
  if (resting) {
    const bool hover = presentedState_ == State::resting && restingMicrophoneHovered_;
    logo = hover ? 0 : 1;
    microphone = hover ? 1 : 0;
  }
  // With no animation, or when not resting, alpha and hidden are set at once, and an icon at alpha
  // 0 is hidden.
  if (!animated || !resting) {
    restingLogoIcon_->setAlphaValue(logo);
    restingLogoIcon_->setHidden(logo == 0);
    microphoneIcon_->setAlphaValue(microphone);
    microphoneIcon_->setHidden(microphone == 0);
    return;
  }
  // Both icons are unhidden so the one fading out stays visible through the 0.12 s cross-fade.
  restingLogoIcon_->setHidden(false);
  microphoneIcon_->setHidden(false);
  std::weak_ptr<rt::Object> weakSelf = weak_from_this();
  platform::AnimationContext::runAnimationGroup(
      [&](platform::AnimationContext& context) {
        context.setDuration(0.12);
        context.setTimingFunction(platform::TimingFunction::easeInEaseOut());
        restingLogoIcon_->animator().setAlphaValue(logo);
        microphoneIcon_->animator().setAlphaValue(microphone);
      },
      [weakSelf, generation, logo, microphone] {
        auto object = weakSelf.lock();
        if (!object) return;
        auto& pill = static_cast<HotkeyIndicatorPillView&>(*object);
        // A newer transition owns the icons now.
        if (pill.restingIconTransitionGeneration_ != generation) return;
        // Hides whichever icon faded to zero once its fade has finished.
        if (logo == 0) pill.restingLogoIcon_->setHidden(true);
        if (microphone == 0) pill.microphoneIcon_->setHidden(true);
      });
}

}  // namespace earlink
