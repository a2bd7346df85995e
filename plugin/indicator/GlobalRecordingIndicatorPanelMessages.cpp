/*
 * Shows errors, notices and the warning text on the message card, and links the card's dismiss
 * countdown to hover over the card. showError and showNotice cancel any display crossfade, clear
 * the old countdown and store the message in messages_; presentMessage then switches state, or
 * re-renders if the state is unchanged, and presents the panel. Hover is read from the pointer
 * over the notice interaction panel. While the card is hovered the countdown pauses, but during a
 * docking drag the drag keeps it paused.
 */
#include "plugin/indicator/GlobalRecordingIndicatorPanel.h"

#include <optional>
#include <string>
#include <utility>

#include "plugin/indicator/GlobalRecordingIndicatorPanelHelpers.h"
#include "plugin/indicator/HotkeyIndicatorDismissCountdown.h"
#include "plugin/indicator/HotkeyIndicatorDisplayHandoff.h"
#include "plugin/indicator/HotkeyIndicatorDockingController.h"
#include "plugin/indicator/HotkeyIndicatorMessages.h"
#include "plugin/indicator/HotkeyIndicatorNoticeView.h"
#include "plugin/indicator/HotkeyIndicatorTrackingView.h"

namespace earlink {

using State = GlobalRecordingIndicatorState;
using indicator_panel::pointerIsOver;

// --- Messages -------------------------------------------------------------

void GlobalRecordingIndicatorPanel::presentMessage(State messageState) {
  // With the state unchanged, stateDidChange would return without drawing, so render is called
  // directly to show the new text.
  if (state_ == messageState) {
    render(true);
  } else {
    const State previous = state_;
    state_ = messageState;
    stateDidChange(previous);
  }
  present(true, true);
  // Alpha is brought back to full unless a slide is running, since the slide sets its own alpha.
  restoreAlphaUnlessSliding();
}

void GlobalRecordingIndicatorPanel::showError(std::string message, std::optional<std::string> actionTitle,
                                              Block onTap) {
  displayHandoff().cancelCrossfade();
  // The old countdown is cleared so its dismiss block cannot fire over the new message.
  messageDismissCountdown().clear();
  messages_.setError(std::move(message), std::move(actionTitle), std::move(onTap));
  presentMessage(State::failed);
}

void GlobalRecordingIndicatorPanel::showNotice(std::string message, std::optional<std::string> detail,
                                               std::optional<std::string> actionTitle, Block onTap) {
  displayHandoff().cancelCrossfade();
  messageDismissCountdown().clear();
  messages_.setNotice(std::move(message), std::move(detail), std::move(actionTitle), std::move(onTap));
  presentMessage(State::notice);
}

void GlobalRecordingIndicatorPanel::setWarning(std::optional<std::string> warning) {
  // Goes on only when setWarning reports a change, and only in a state that shows warnings.
  if (!messages_.setWarning(std::move(warning))) return;
  if (!showsWarning(state_)) return;
  render(true);
  present(true, true);
}

void GlobalRecordingIndicatorPanel::setMessageDismiss(double seconds, bool manual, Block onDismiss) {
  // A manual dismiss passes no duration, so the countdown has no timed end: setMessageDismiss(5,
  // true, block) waits for the user.
  messageDismissCountdown().start(manual ? std::nullopt : std::optional<double>(seconds), std::move(onDismiss));
  const bool cardShown = supplementalView_ && !supplementalView_->isHidden();
  // The notice panel is rebuilt only for a visible card, because whether its dismiss button shows
  // depends on the countdown that was just started.
  placeNoticeInteractionPanel(cardShown ? supplementalView_.get() : nullptr);
  // If the pointer already rests on the card, the new countdown begins paused.
  if (isNoticeInteractionHovered_) messageDismissCountdown().pause();
}

void GlobalRecordingIndicatorPanel::clearMessageDismiss() { messageDismissCountdown().clear(); }

void GlobalRecordingIndicatorPanel::updateCountdownRing() {
  // Reads the member directly, so nothing happens when no countdown exists.
  if (!messageDismissCountdown_) return;
  HotkeyIndicatorMessages::updateRing(*messageDismissCountdown_, state_, supplementalView_.get());
}

void GlobalRecordingIndicatorPanel::noticeClicked() { messages_.tap(state_); }

void GlobalRecordingIndicatorPanel::messageDismissClicked() {
  auto& countdown = messageDismissCountdown();
  // The action is copied and the countdown cleared before the call, so the action may start a new
  // countdown without it being cleared straight after.
  if (!countdown.dismissAction()) return;
  Block action = countdown.dismissAction();
  countdown.clear();
  action();
}

void GlobalRecordingIndicatorPanel::setNoticeInteractionHovered(bool hovered) {
  // Hover counts only over a card that is there to be read.
  isNoticeInteractionHovered_ = hovered && noticeInteractionPanel_ && noticeInteractionPanel_->isVisible();
  // A docking drag holds the countdown paused until it ends.
  if (dockingController_ && dockingController_->isActive()) return;
  // Pauses when hovered and resumes otherwise.
  pauseOrResumeCountdownForHover();
}

void GlobalRecordingIndicatorPanel::pauseOrResumeCountdownForHover() {
  if (!messageDismissCountdown_) return;
  if (isNoticeInteractionHovered_) {
    messageDismissCountdown_->pause();
  } else {
    messageDismissCountdown_->resume();
  }
}

void GlobalRecordingIndicatorPanel::refreshNoticeHoverFromPointer() {
  if (!noticeInteractionPanel_ || !noticeInteractionRootView_) return;
  // pointerIsOver returns false when the panel has no content view.
  setNoticeInteractionHovered(pointerIsOver(*noticeInteractionPanel_));
}

}  // namespace earlink
