/*
 * Works out where the indicator's main panel and its two interaction panels sit on the chosen
 * screen, and keeps them there. targetScreen asks the display handoff for a screen, and
 * panelFrameOn turns that screen into a panel frame for the current floating edge. reposition and
 * placePill move the main panel only when no slide is running. The notice and state interaction
 * panels keep their frames in main-panel coordinates and are shifted by the target origin, so they
 * follow the target even while a slide runs. finishLayout runs after an animated render and lays
 * out card, canvas, pill and both interaction panels, in that order.
 */
#include "plugin/indicator/GlobalRecordingIndicatorPanel.h"

#include <memory>
#include <optional>

#include "platform/appkit/AnimationContext.h"
#include "platform/appkit/Screen.h"
#include "platform/foundation/Dispatch.h"
#include "platform/quartz/Geometry.h"
#include "platform/quartz/Transaction.h"
#include "plugin/indicator/GlobalRecordingIndicatorPanelHelpers.h"
#include "plugin/indicator/HotkeyIndicatorDismissCountdown.h"
#include "plugin/indicator/HotkeyIndicatorDisplayHandoff.h"
#include "plugin/indicator/HotkeyIndicatorDragButton.h"
#include "plugin/indicator/HotkeyIndicatorLayout.h"
#include "plugin/indicator/HotkeyIndicatorMessages.h"
#include "plugin/indicator/HotkeyIndicatorNoticeView.h"
#include "plugin/indicator/HotkeyIndicatorPillView.h"
#include "plugin/indicator/HotkeyIndicatorScreenGeometryMonitor.h"
#include "plugin/indicator/HotkeyIndicatorStateRules.h"
#include "plugin/indicator/HotkeyIndicatorStatusItem.h"
#include "plugin/indicator/HotkeyIndicatorStatusMenu.h"
#include "plugin/indicator/HotkeyIndicatorTrackingView.h"

namespace earlink {

using platform::Rect;
using platform::Size;
using Layout = HotkeyIndicatorLayout;
using Rules = HotkeyIndicatorStateRules;
using indicator_panel::callHostBlock;
using indicator_panel::orderOutIfMade;

// --- Layout -------------------------------------------------------------------

std::shared_ptr<platform::Screen> GlobalRecordingIndicatorPanel::targetScreen() {
  return displayHandoff().preferredScreen();
}

// Combines the screen's full and visible frames, its display ID and the dock state from the
// geometry monitor. The screen is dereferenced here, so callers must pass a non-null one;
// panelFrameOn checks for that first.
Rect GlobalRecordingIndicatorPanel::usableFrameOf(const std::shared_ptr<platform::Screen>& screen) {
  return Layout::usableFrame(screen->frame(), screen->visibleFrame(), HotkeyIndicatorDisplayHandoff::displayID(screen),
                             screenGeometryMonitor_->dockState());
}

// A missing screen yields nullopt, and every caller here treats that as "leave the panels where
// they are".
std::optional<Rect> GlobalRecordingIndicatorPanel::panelFrameOn(const std::shared_ptr<platform::Screen>& screen) {
  if (!screen) return std::nullopt;
  return Layout::panelFrame(floatingEdge_, usableFrameOf(screen), screen->visibleFrame());
}

void GlobalRecordingIndicatorPanel::reposition() {
  if (!panel_) return;
  const std::optional<Rect> target = panelFrameOn(targetScreen());
  if (!target) return;
  // The main panel is left alone during a slide so reposition does not fight the animation, and it
  // is moved only when the tolerance check finds a real difference.
  if (!slideIsRunning() && Layout::differsBeyondTolerance(panel_->frame(), *target)) panel_->setFrame(*target, true);
  // The interaction panels follow the target even while a slide runs.
  if (noticeInteractionPanel_ && noticeInteractionFrameInMainPanel_) {
    // The stored frame is relative to the main panel, so adding the target origin gives screen
    // coordinates: a card at (10, 40) with the target at (1200, 800) lands at (1210, 840).
    noticeInteractionPanel_->setFrame(noticeInteractionFrameInMainPanel_->offsetBy(target->origin.x, target->origin.y), true);
  }
  if (stateInteractionPanel_ && stateInteractionFrameInMainPanel_) {
    stateInteractionPanel_->setFrame(stateInteractionFrameInMainPanel_->offsetBy(target->origin.x, target->origin.y), true);
  }
  // The panels may have moved under a pointer that has not moved, so hover is worked out again
  // from where the pointer is now.
  refreshNoticeHoverFromPointer();
}

void GlobalRecordingIndicatorPanel::scheduleReposition() {
  // Coalesces requests, so many calls in one turn of the main queue lead to a single reposition.
  if (repositionScheduled_) return;
  repositionScheduled_ = true;
  platform::Queue::main()->async([weak = weakSelf()] {
    auto self = weak.lock();
    if (!self) return;
    // The flag is cleared before reposition runs, so a request made during that pass schedules a
    // new one instead of being dropped.
    self->repositionScheduled_ = false;
    self->reposition();
  });
}

void GlobalRecordingIndicatorPanel::placePill(const Rect& pill) {
  if (!panel_ || !pillView_) return;
  const std::optional<Rect> target = panelFrameOn(targetScreen());
  if (!target) return;
  // Zero duration, no implicit animation and disabled layer actions make the pill jump to its
  // frame with no motion.
  platform::AnimationContext::runAnimationGroup([&](platform::AnimationContext& context) {
    context.setDuration(0);
    context.setAllowsImplicitAnimation(false);
    platform::Transaction::begin();
    platform::Transaction::setDisableActions(true);
    pillView_->setFrame(pill);
    pillView_->layoutSubtreeIfNeeded();
    platform::Transaction::commit();
  });
  if (!slideIsRunning() && Layout::differsBeyondTolerance(panel_->frame(), *target)) panel_->setFrame(*target, true);
}

void GlobalRecordingIndicatorPanel::finishLayout(Size pillSize) {
  if (!rootContentView_) return;
  const Rect pill = Layout::pillFrame(floatingEdge_, pillSize);
  // The card keeps its own size; only its origin is recomputed from the edge and the new pill
  // frame.
  if (supplementalView_) {
    supplementalView_->setFrame(
        Rect{Layout::cardOrigin(floatingEdge_, supplementalView_->frame().size, pill), supplementalView_->frame().size});
  }
  rootContentView_->setFrame(Layout::kCanvasRect);
  placePill(pill);
  // Runs after the card's frame is set, because the notice panel copies the card's frame.
  placeNoticeInteractionPanel(supplementalView_.get());
  placeStateInteractionPanel(pill);
}

void GlobalRecordingIndicatorPanel::placeStateInteractionPanel(std::optional<Rect> pill) {
  const auto screen = targetScreen();
  const std::optional<Rect> target = panelFrameOn(screen);
  // No pill, no screen, or rules that want no pill interaction: hover is cleared with animation,
  // the stored frame is dropped so reposition stops moving the panel, and the panel is ordered
  // out.
  if (!pill || !target ||
      !Rules::wantsPillInteraction(state_, alwaysShowsFloatingIcon_, bool(restingMicrophoneAction_))) {
    clearRestingHover(true);
    stateInteractionFrameInMainPanel_.reset();
    orderOutIfMade(stateInteractionPanel_);
    return;
  }
  makeStateInteractionPanel(*pill);
  // Stored in main-panel coordinates; reposition adds the target origin later.
  stateInteractionFrameInMainPanel_ = *pill;
  const Rect bounds = Rect::make(0, 0, pill->size.width, pill->size.height);
  stateInteractionRootView_->setFrame(bounds);
  // The microphone button covers the whole interaction panel, so any click on the pill reaches it.
  restingMicrophoneButton_->setFrame(stateInteractionRootView_->bounds());
  restingMicrophoneButton_->setHidden(false);

  // The cancel and stop strips are framed even when hidden, so showing them later needs no new
  // layout.
  const Layout::ControlStrips strips = Layout::controlStrips(floatingEdge_, pill->size);
  recordingCancelButton_->setFrame(strips.cancel);
  recordingStopButton_->setFrame(strips.stop);
  // The controls show only when the rules accept the visibility flag, the state and the presence
  // of both host actions.
  const bool controls = Rules::recordingControlsShown(recordingControlsVisible_, state_, bool(recordingCancelAction_),
                                                      bool(recordingStopAction_));
  recordingCancelButton_->setHidden(!controls);
  recordingStopButton_->setHidden(!controls);

  // The hover callback is installed only while the resting microphone is interactive and is
  // removed otherwise, so hover cannot change in a state that ignores it. The closure holds a weak
  // reference and does nothing once the panel is gone.
  if (Rules::restingMicrophoneInteractive(state_, alwaysShowsFloatingIcon_, bool(restingMicrophoneAction_),
                                          dictationPhase_)) {
    stateInteractionRootView_->onHoverChanged = [weak = weakSelf()](bool hovered) {
      if (auto self = weak.lock()) self->setRestingMicrophoneHovered(hovered);
    };
  } else {
    stateInteractionRootView_->onHoverChanged = nullptr;
  }
  stateInteractionPanel_->setFrame(pill->offsetBy(target->origin.x, target->origin.y), true);
  // Once the panel is established, presenting again with a z-order request raises the interaction
  // panel that was just placed.
  if (hasEstablishedPanel_) present(false, true);
}

void GlobalRecordingIndicatorPanel::placeNoticeInteractionPanel(const HotkeyIndicatorNoticeView* card) {
  const auto screen = targetScreen();
  const std::optional<Rect> target = panelFrameOn(screen);
  // With no card, no screen, or rules that want no card interaction, the notice panel is taken
  // down.
  if (!card || !target || !Rules::wantsCardInteraction(state_, messages_.warningText().has_value())) {
    // Through the hover step, so that a countdown the hover paused runs on.
    setNoticeInteractionHovered(false);
    noticeInteractionFrameInMainPanel_.reset();
    orderOutIfMade(noticeInteractionPanel_);
    return;
  }
  const Rect cardFrame = card->frame();
  makeNoticeInteractionPanel(cardFrame);
  noticeInteractionFrameInMainPanel_ = cardFrame;
  const Rect bounds = Rect::make(0, 0, cardFrame.size.width, cardFrame.size.height);
  noticeInteractionRootView_->setFrame(bounds);
  noticeInteractionButton_->setFrame(bounds);
  noticeInteractionButton_->setHidden(false);
  // The dismiss button is fitted to the card's own dismiss control, converted for the card's size.
  noticeDismissButton_->setFrame(Layout::dismissButtonFrame(card->dismissControlFrame(), cardFrame.size));
  // The button shows only when the countdown and the current state make the dismiss control
  // active.
  noticeDismissButton_->setHidden(!HotkeyIndicatorMessages::dismissControlActive(messageDismissCountdown(), state_));
  noticeInteractionPanel_->setFrame(cardFrame.offsetBy(target->origin.x, target->origin.y), true);
  // The card may have come up under a resting pointer, so hover is read from the pointer now.
  refreshNoticeHoverFromPointer();
  if (hasEstablishedPanel_) present(false, true);
}

void GlobalRecordingIndicatorPanel::setFloatingIndicatorEdge(FloatingIndicatorEdge edge) {
  floatingEdge_ = edge;
  // The status menu keeps its own copy of the edge, and the microphone button's menu is rebuilt
  // from it.
  statusItem_->statusMenu()->floatingEdge = edge;
  if (restingMicrophoneButton_) restingMicrophoneButton_->setMenu(makeEdgeMenu());
  // The pill is redrawn at once for the new edge, and the panel moves on the next main-queue pass.
  render(true);
  scheduleReposition();
}

void GlobalRecordingIndicatorPanel::selectEdge(FloatingIndicatorEdge edge,
                                               const std::shared_ptr<platform::Screen>& screen) {
  // The screen's display becomes the preferred display before the host action runs, so any layout
  // that follows targets that screen.
  displayHandoff().preferredDisplayID = HotkeyIndicatorDisplayHandoff::displayID(screen);
  callHostBlock(selectFloatingEdgeAction_, edge);
}

}  // namespace earlink
