/*
 * Decides whether the main panel is on screen, and moves it in and out. present is the hub: while
 * a display crossfade runs it only records the request, during docking it hides everything, and
 * otherwise it either orders the panel in (sliding from a parked frame when motion is allowed) or
 * slides it to the parked frame and orders it out. Later checks go through
 * scheduleVisibilityCheck. The visibility generation cancels older checks, and slideGeneration_
 * does the same for older slide completions. Session availability, reduce motion, docking activity
 * and the display handoff's begin and end all feed into present.
 */
#include "plugin/indicator/GlobalRecordingIndicatorPanel.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/appkit/Application.h"
#include "platform/appkit/Screen.h"
#include "platform/appkit/View.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/Dispatch.h"
#include "platform/quartz/Geometry.h"
#include "plugin/indicator/GlobalRecordingIndicatorPanelHelpers.h"
#include "plugin/indicator/HotkeyIndicatorDismissCountdown.h"
#include "plugin/indicator/HotkeyIndicatorDisplayHandoff.h"
#include "plugin/indicator/HotkeyIndicatorDockingController.h"
#include "plugin/indicator/HotkeyIndicatorLayout.h"
#include "plugin/indicator/HotkeyIndicatorMessages.h"
#include "plugin/indicator/HotkeyIndicatorPanelConfiguration.h"
#include "plugin/indicator/HotkeyIndicatorPillView.h"
#include "plugin/indicator/HotkeyIndicatorScreenGeometryMonitor.h"
#include "plugin/indicator/HotkeyIndicatorSlideAnimation.h"
#include "plugin/indicator/HotkeyIndicatorStateRules.h"
#include "plugin/indicator/HotkeyIndicatorStatusItem.h"

namespace earlink {

using platform::CGFloat;
using platform::Point;
using platform::Rect;
using Layout = HotkeyIndicatorLayout;
using Rules = HotkeyIndicatorStateRules;
using Destination = HotkeyIndicatorSlideAnimation::Destination;
using State = GlobalRecordingIndicatorState;
using indicator_panel::applySourceKind;
using indicator_panel::callHostBlock;
using indicator_panel::giveClearLayer;
using indicator_panel::orderOutIfMade;

namespace {

// Straight-line distance between two origins, used to size a slide's duration.
CGFloat distanceBetween(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

// --- Presentation and motion --------------------------------------------------

bool GlobalRecordingIndicatorPanel::isCrossfading() {
  return displayHandoff_ && displayHandoff_->phase() == HotkeyIndicatorDisplayHandoff::Phase::crossfading;
}

bool GlobalRecordingIndicatorPanel::slideToParkedIsRunning() const {
  return slideAnimation_ && slideAnimation_->destination() == Destination::parked;
}

void GlobalRecordingIndicatorPanel::restoreAlphaUnlessSliding() {
  // Only an established panel is touched, and never during a slide, since the slide sets its own
  // alpha.
  if (hasEstablishedPanel_ && !slideIsRunning() && panel_) panel_->setAlphaValue(1);
}

// True if the panel or any other window of the app is visible; used to decide the very first
// showing.
bool GlobalRecordingIndicatorPanel::hostHasVisibleWindow() const {
  if (!panel_) return false;
  if (panel_->isVisible()) return true;
  for (const auto& window : platform::Application::shared()->windows()) {
    if (window != panel_ && window->isVisible()) return true;
  }
  return false;
}

void GlobalRecordingIndicatorPanel::raiseInteractionPanels() {
  if (slideIsRunning()) return;
  if (noticeInteractionPanel_ && noticeInteractionFrameInMainPanel_ &&
      Rules::wantsCardInteraction(state_, messages_.warningText().has_value())) {
    noticeInteractionPanel_->orderFrontRegardless();
    // A card that comes up under a pointer at rest is hovered at once, not
    // only when the pointer next moves.
    refreshNoticeHoverFromPointer();
  }
  if (stateInteractionPanel_ && stateInteractionFrameInMainPanel_ &&
      Rules::wantsPillInteraction(state_, alwaysShowsFloatingIcon_, bool(restingMicrophoneAction_))) {
    stateInteractionPanel_->orderFrontRegardless();
  }
}

void GlobalRecordingIndicatorPanel::present(bool canResume, bool needsZOrder) {
  // During a crossfade the request is only recorded; the flags are OR'd so a later call cannot
  // erase an earlier one, and handoffDidEnd schedules the check.
  if (isCrossfading()) {
    visibilityRecovery_.reconciliationNeededAfterHandoff = true;
    visibilityRecovery_.pendingCanResumeRecovery |= canResume;
    visibilityRecovery_.pendingNeedsZOrder |= needsZOrder;
    return;
  }
  // A resumable request clears the parked flag and the attempt record, so showing may be tried
  // again.
  if (canResume) {
    visibilityRecovery_.isParked = false;
    visibilityRecovery_.attempts.clear();
  }
  if (!sessionAvailable_) return;
  // A docking drag owns the screen, so everything is ordered out.
  if (dockingController_ && dockingController_->isActive()) {
    orderOutEverything();
    return;
  }
  if (!panel_) return;

  if (Rules::wantsPanelOnScreen(state_, alwaysShowsFloatingIcon_)) {
    // The panel is wanted but a slide to parked is running, so the slide is turned around toward
    // docked.
    if (slideToParkedIsRunning()) {
      if (!panel_->isVisible()) panel_->orderFrontRegardless();
      slide(Destination::docked);
      // slide returns early, without replacing the parked slide, when there is no panel, pill or
      // screen.
      if (!slideToParkedIsRunning()) return;
      // Nowhere to dock: the parking must not carry the wanted panel away,
      // it stays where it is.
      stopSlide();
      panel_->setAlphaValue(1);
    }
    if (panel_->isVisible()) {
      if (needsZOrder) raiseInteractionPanels();
      return;
    }
    // The first showing waits for a visible window of the host. After that, showing needs the
    // panel not to be parked and the recovery record to accept another attempt.
    const bool mayShow = hasEstablishedPanel_ ? (!visibilityRecovery_.isParked && visibilityRecovery_.recordAttempt())
                                              : hostHasVisibleWindow();
    if (!mayShow) return;
    reposition();
    // Coming back from parked with motion allowed: the panel starts transparent at the parked
    // frame and slides to docked.
    if (panelIsParkedOffscreen_ && hasEstablishedPanel_ && !reduceMotion_ && pillView_) {
      if (const auto screen = targetScreen()) {
        // The screen is non-null here, so panelFrameOn returns a frame.
        const Rect docked = *panelFrameOn(screen);
        panel_->setAlphaValue(0);
        panel_->setFrame(Layout::parkedFrame(floatingEdge_, screen->frame(), docked, pillView_->frame()), false);
        panel_->orderFrontRegardless();
        slide(Destination::docked);
        panelIsParkedOffscreen_ = false;
        // A check after the order-in delay makes sure the panel is still visible.
        scheduleVisibilityCheck(false, false, kVisibilityCheckAfterOrderInDelay);
        return;
      }
    }
    panel_->orderFrontRegardless();
    hasEstablishedPanel_ = true;
    if (!slideIsRunning()) panel_->setAlphaValue(1);
    raiseInteractionPanels();
    panelIsParkedOffscreen_ = false;
    scheduleVisibilityCheck(false, false, kVisibilityCheckAfterOrderInDelay);
    return;
  }

  // Bumping the generation cancels any pending visibility check, and the pending flags are dropped
  // with it.
  ++visibilityRecovery_.generation;
  visibilityRecovery_.pendingCanResumeRecovery = false;
  visibilityRecovery_.pendingNeedsZOrder = false;
  setNoticeInteractionHovered(false);
  noticeInteractionFrameInMainPanel_.reset();
  orderOutIfMade(noticeInteractionPanel_);
  clearRestingHover(false);
  stateInteractionFrameInMainPanel_.reset();
  orderOutIfMade(stateInteractionPanel_);
  // Only a visible, established panel with motion allowed leaves by sliding; otherwise it is
  // ordered out at once below.
  if (panel_->isVisible() && hasEstablishedPanel_ && !reduceMotion_) {
    if (!slideToParkedIsRunning()) slide(Destination::parked);
    // A slide that cannot start leaves nothing to take the panel away.
    if (slideToParkedIsRunning()) return;
  }
  stopSlide();
  // Hiding before the panel was ever shown, while the host has a window: the panel is ordered in
  // at zero alpha once, which sets hasEstablishedPanel_, so later presents take the established
  // path.
  if (!hasEstablishedPanel_ && hostHasVisibleWindow()) {
    reposition();
    panel_->setAlphaValue(0);
    panel_->orderFrontRegardless();
    hasEstablishedPanel_ = true;
  }
  panel_->orderOut(nullptr);
  panel_->setAlphaValue(1);
  // Marks the panel as parked offscreen so the next showing slides it in.
  panelIsParkedOffscreen_ = true;
  reposition();
}

// Each call bumps the generation, so only the latest check runs; the flags add up, so calls with
// (true, false) and then (false, true) within the delay end in one present(true, true).
void GlobalRecordingIndicatorPanel::scheduleVisibilityCheck(bool canResume, bool needsZOrder, double delay) {
  visibilityRecovery_.pendingCanResumeRecovery |= canResume;
  visibilityRecovery_.pendingNeedsZOrder |= needsZOrder;
  const std::int64_t generation = ++visibilityRecovery_.generation;
  platform::Queue::main()->asyncAfter(delay, [weak = weakSelf(), generation] {
    auto self = weak.lock();
    if (!self || self->visibilityRecovery_.generation != generation) return;
    const bool resume = std::exchange(self->visibilityRecovery_.pendingCanResumeRecovery, false);
    const bool zOrder = std::exchange(self->visibilityRecovery_.pendingNeedsZOrder, false);
    self->present(resume, zOrder);
  });
}

void GlobalRecordingIndicatorPanel::stopSlide() {
  if (!slideAnimation_) return;
  // A stopped slide never completes; taking it out first keeps a late frame
  // from finding it current.
  auto running = std::move(slideAnimation_);
  running->stopAnimation();
}

void GlobalRecordingIndicatorPanel::slide(Destination destination) {
  if (!panel_ || !pillView_) return;
  const auto screen = targetScreen();
  if (!screen) return;
  const Rect docked = *panelFrameOn(screen);
  const Rect parked = Layout::parkedFrame(floatingEdge_, screen->frame(), docked, pillView_->frame());
  const Rect end = destination == Destination::parked ? parked : docked;
  const Rect start = panel_->frame();
  // The duration depends on both the full parked-to-docked distance and the distance left from the
  // current frame.
  const double duration =
      Layout::slideDuration(distanceBetween(parked.origin, docked.origin), distanceBetween(end.origin, start.origin));
  // The generation is taken before the old slide stops, so that slide's completion, if it arrives,
  // no longer matches.
  const std::int64_t generation = ++slideGeneration_;
  stopSlide();
  auto animation = HotkeyIndicatorSlideAnimation::make(
      panel_, start, end, panel_->alphaValue(), destination == Destination::parked ? 0 : 1, destination,
      [weak = weakSelf(), generation] {
        if (auto self = weak.lock()) self->slideDidComplete(generation);
      },
      duration);
  // Non-blocking, so the main loop keeps running during the slide.
  animation->setAnimationBlockingMode(platform::AnimationBlockingMode::NonBlocking);
  slideAnimation_ = animation;
  animation->startAnimation();
}

void GlobalRecordingIndicatorPanel::slideDidComplete(std::int64_t generation) {
  // Ignores completions from slides that were replaced or stopped.
  if (generation != slideGeneration_ || !slideAnimation_) return;
  const Destination destination = slideAnimation_->destination();
  slideAnimation_.reset();
  if (!panel_) return;
  // Parked: ordered out, alpha restored for the next showing, and marked offscreen.
  if (destination == Destination::parked) {
    panel_->orderOut(nullptr);
    panel_->setAlphaValue(1);
    panelIsParkedOffscreen_ = true;
    reposition();
  } else {
    panel_->setAlphaValue(1);
    reposition();
    // Docked: presenting again raises the interaction panels that the slide held back.
    present(false, true);
  }
}

void GlobalRecordingIndicatorPanel::setSessionAvailable(bool available) {
  // Docking is cancelled whenever the session goes away, even if it was already marked
  // unavailable.
  if (!available && dockingController_) dockingController_->cancel();
  if (available == sessionAvailable_) return;
  sessionAvailable_ = available;
  // The pill is redrawn in its current state with the new availability.
  if (pillView_) pillView_->apply(pillView_->presentedState(), reduceMotion_, available);
  if (available) {
    screenGeometryMonitor_->start();
    screenGeometryMonitor_->refresh();
    scheduleReposition();
    // On return, geometry monitoring restarts, and both a reposition and a resumable visibility
    // check are queued.
    scheduleVisibilityCheck(true, true, kVisibilityCheckDelay);
    restoreAlphaUnlessSliding();
  } else {
    // Cancels pending visibility checks while the session is gone.
    ++visibilityRecovery_.generation;
    visibilityRecovery_.pendingCanResumeRecovery = false;
    visibilityRecovery_.pendingNeedsZOrder = false;
    screenGeometryMonitor_->stop();
  }
}

void GlobalRecordingIndicatorPanel::reduceMotionDidChange() {
  reduceMotion_ = platform::Workspace::shared().accessibilityDisplayShouldReduceMotion();
  // Turning reduce motion on during a crossfade ends it at once. The target display is read before
  // cancelCrossfade and then kept as the preferred display, so the panel jumps there.
  if (reduceMotion_ && displayHandoff_ && displayHandoff_->targetDisplayID) {
    const std::optional<std::uint32_t> target = displayHandoff_->targetDisplayID;
    displayHandoff_->cancelCrossfade();
    displayHandoff_->preferredDisplayID = target;
    reposition();
    restoreAlphaUnlessSliding();
  }
  if (pillView_) pillView_->apply(pillView_->presentedState(), reduceMotion_, sessionAvailable_);
}

void GlobalRecordingIndicatorPanel::dockingActivityDidChange(bool active) {
  if (active) {
    // A drag begins: handoff monitoring stops, the countdown pauses and every panel is hidden.
    displayHandoff().stopMonitoring();
    displayHandoff().cancelCrossfade();
    hideRestingTooltip();
    messageDismissCountdown().pause();
    orderOutEverything();
  } else {
    render(true);
    present(true, true);
    if (sessionAvailable_) displayHandoff().startMonitoring();
    // The drag paused the countdown; its end resumes it unless the pointer
    // rests on a card that is there to be read.
    refreshNoticeHoverFromPointer();
    if (!isNoticeInteractionHovered_ && messageDismissCountdown_) messageDismissCountdown_->resume();
  }
  // The host hears of the change after the panel has handled it.
  callHostBlock(dockingActivityChanged_, active);
}

std::shared_ptr<platform::Panel> GlobalRecordingIndicatorPanel::makeGhostPanel(
    const std::shared_ptr<platform::Panel>& over) {
  // Returns null when there is no panel to cover, no pill, or the state keeps the panel off
  // screen.
  if (!over || !pillView_ || !Rules::wantsPanelOnScreen(state_, alwaysShowsFloatingIcon_)) return nullptr;
  auto ghost = HotkeyIndicatorPanelConfiguration::make(HotkeyIndicatorPanelConfiguration::Role::ghost,
                                                       Layout::kCanvasRect);
  auto content = platform::View::make(Layout::kCanvasRect);
  giveClearLayer(*content);
  auto pill = HotkeyIndicatorPillView::make(pillView_->frame());
  pill->setIsVertical(Layout::isVertical(floatingEdge_));
  applySourceKind(*pill, statusItem_->sourceKind());
  pill->updateContentsScale(over->backingScaleFactor());
  // The ghost always shows the resting look, whatever the current state, at the covered panel's
  // scale and frame.
  pill->applyChrome(State::resting, false);
  pill->apply(State::resting, reduceMotion_, sessionAvailable_);
  content->addSubview(pill);
  pill->setNeedsLayout(true);
  pill->layoutSubtreeIfNeeded();
  ghost->setContentView(content);
  ghost->setFrame(over->frame(), false);
  return ghost;
}

void GlobalRecordingIndicatorPanel::handoffWillBegin() {
  // The state interaction panel is taken down while the display handoff runs.
  clearRestingHover(false);
  stateInteractionFrameInMainPanel_.reset();
  orderOutIfMade(stateInteractionPanel_);
}

void GlobalRecordingIndicatorPanel::handoffDidEnd(bool completed) {
  // Only a completed handoff places it again. A request deferred during the crossfade is then
  // replayed as one visibility check that always raises the panels.
  if (completed) placeStateInteractionPanel(pillView_ ? std::optional<Rect>(pillView_->frame()) : std::nullopt);
  if (visibilityRecovery_.reconciliationNeededAfterHandoff) {
    const bool resume = visibilityRecovery_.pendingCanResumeRecovery;
    visibilityRecovery_.reconciliationNeededAfterHandoff = false;
    visibilityRecovery_.pendingCanResumeRecovery = false;
    visibilityRecovery_.pendingNeedsZOrder = false;
    scheduleVisibilityCheck(resume, true, kVisibilityCheckDelay);
  }
}

}  // namespace earlink
