/*
 * Turns the host's calls into indicator state and draws that state. Setters update their fields
 * and the status menu, then go through stateDidChange, render and present. render makes the pill
 * on first use, decides whether to animate, lays out the card, places the pill at its old size and
 * animates it to the new size. The animation's completion calls finishLayout only if no newer
 * render or state change came in. Hovering over the resting microphone shows a tooltip built from
 * the stored hotkey chord.
 */
#include "plugin/indicator/GlobalRecordingIndicatorPanel.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/appkit/AnimationContext.h"
#include "platform/appkit/View.h"
#include "platform/foundation/Json.h"
#include "platform/quartz/Geometry.h"
#include "plugin/hotkey/HotkeyChord.h"
#include "plugin/indicator/GlobalRecordingIndicatorPanelHelpers.h"
#include "plugin/indicator/HotkeyIndicatorDismissCountdown.h"
#include "plugin/indicator/HotkeyIndicatorDisplayHandoff.h"
#include "plugin/indicator/HotkeyIndicatorLayout.h"
#include "plugin/indicator/HotkeyIndicatorMessages.h"
#include "plugin/indicator/HotkeyIndicatorNoticeView.h"
#include "plugin/indicator/HotkeyIndicatorPillView.h"
#include "plugin/indicator/HotkeyIndicatorStateRules.h"
#include "plugin/indicator/HotkeyIndicatorStatusItem.h"
#include "plugin/indicator/HotkeyIndicatorStatusMenu.h"
#include "plugin/indicator/HotkeyIndicatorStyle.h"
#include "plugin/indicator/HotkeyIndicatorTooltipView.h"
#include "plugin/indicator/HotkeyIndicatorTrackingView.h"

namespace earlink {

using platform::Point;
using platform::Rect;
using platform::Size;
using Layout = HotkeyIndicatorLayout;
using Rules = HotkeyIndicatorStateRules;
using State = GlobalRecordingIndicatorState;
using indicator_panel::applySourceKind;
using indicator_panel::callHostBlock;
using indicator_panel::pointerIsOver;

// --- The host's state, phase and resting-icon calls ------------------------

void GlobalRecordingIndicatorPanel::show() { showWith(State::recording); }

void GlobalRecordingIndicatorPanel::showStarting() { showWith(State::starting); }

void GlobalRecordingIndicatorPanel::showWith(State newState) {
  // Crossfade, actions and countdown are cleared first so nothing from a previous message outlives
  // the new state.
  displayHandoff().cancelCrossfade();
  messages_.clearActions();
  messageDismissCountdown().clear();
  const State previous = state_;
  state_ = newState;
  stateDidChange(previous);
  // Repositioning before present makes the panel come in on the right screen.
  reposition();
  present(true, true);
  restoreAlphaUnlessSliding();
}

void GlobalRecordingIndicatorPanel::hide() {
  displayHandoff().cancelCrossfade();
  // The notice's action title goes with its block: a card offering an
  // action that does nothing would mislead.
  messages_.clearActions();
  messageDismissCountdown().clear();
  // The controls are hidden on the pill before the state changes, so the resting render sees them
  // off.
  recordingControlsVisible_ = false;
  applyRecordingControlsToPill();
  const State previous = state_;
  state_ = State::resting;
  stateDidChange(previous);
  present(true, true);
}

void GlobalRecordingIndicatorPanel::setState(State newState) {
  const State previous = state_;
  state_ = newState;
  stateDidChange(previous);
}

void GlobalRecordingIndicatorPanel::stateDidChange(State previous) {
  // An unchanged state does nothing. Leaving resting makes the screen under the pointer the
  // preferred display.
  if (state_ == previous) return;
  if (previous == State::resting) {
    displayHandoff().preferredDisplayID =
        HotkeyIndicatorDisplayHandoff::displayID(HotkeyIndicatorDisplayHandoff::screenUnderPointer());
  }
  render(false);
  present(true, true);
}

void GlobalRecordingIndicatorPanel::setRestingHotkey(std::span<const std::uint8_t> json) {
  std::optional<HotkeyChord> chord;
  // Unparsable JSON, or JSON that is not a chord, leaves nullopt and so clears the hotkey; an
  // equal chord changes nothing.
  if (auto value = platform::json::parse(json)) chord = HotkeyChord::fromJson(*value);
  if (chord == restingHotkey_) return;
  restingHotkey_ = std::move(chord);
  // The tooltip is redrawn only while it is showing.
  if (isRestingMicrophoneHovered_) updateRestingTooltip();
}

void GlobalRecordingIndicatorPanel::setDictationPhase(DictationPhase phase) {
  // The menu is updated even when the phase is unchanged.
  statusItem_->statusMenu()->dictationPhase = phase;
  if (phase == dictationPhase_) return;
  dictationPhase_ = phase;
  // Leaving idle clears hover, with animation unless reduce motion is on.
  if (phase != DictationPhase::idle) clearRestingHover(!reduceMotion_);
  // The interaction panel is re-placed, since whether the microphone is interactive depends on the
  // phase.
  placeStateInteractionPanel(pillView_ ? std::optional<Rect>(pillView_->frame()) : std::nullopt);
  refreshRestingHoverFromPointer();
}

void GlobalRecordingIndicatorPanel::setFloatingIconAlwaysVisible(bool alwaysVisible) {
  if (alwaysVisible == alwaysShowsFloatingIcon_) return;
  alwaysShowsFloatingIcon_ = alwaysVisible;
  statusItem_->statusMenu()->floatingIconAlwaysVisible = alwaysVisible;
  render(true);
  present(true, true);
}

void GlobalRecordingIndicatorPanel::setRecordingControlsVisible(bool visible) {
  if (visible == recordingControlsVisible_) return;
  recordingControlsVisible_ = visible;
  applyRecordingControlsToPill();
  // In a recording-like state the pill changes size, so it needs a full render; otherwise only the
  // interaction panel changes.
  if (Rules::isRecordingLike(state_)) {
    render(false);
  } else {
    placeStateInteractionPanel(pillView_ ? std::optional<Rect>(pillView_->frame()) : std::nullopt);
  }
}

// --- States and rendering --------------------------------------------------

void GlobalRecordingIndicatorPanel::applyRecordingControlsToPill() {
  // Skips the relayout when the pill already matches.
  if (!pillView_ || pillView_->recordingControlsVisible() == recordingControlsVisible_) return;
  pillView_->setRecordingControlsVisible(recordingControlsVisible_);
  pillView_->setNeedsLayout(true);
  pillView_->apply(pillView_->presentedState(), pillView_->reduceMotion(), pillView_->sessionAvailable());
}

void GlobalRecordingIndicatorPanel::render(bool atOnce) {
  if (!panel_ || !rootContentView_) return;
  // Bumping the generation makes any pending completion of an earlier render do nothing.
  ++stateTransitionGeneration_;
  // The card is hidden and shown again below only if the state has card content.
  if (supplementalView_) supplementalView_->setHidden(true);
  if (state_ != State::resting) {
    isRestingMicrophoneHovered_ = false;
    hideRestingTooltip();
  }
  const Size size = Layout::pillSize(state_, floatingEdge_, recordingControlsVisible_);
  const bool pillExisted = pillView_ != nullptr;
  if (!pillView_) {
    pillView_ = HotkeyIndicatorPillView::make(Rect{Point{0, 0}, size});
    applySourceKind(*pillView_, statusItem_->sourceKind());
    rootContentView_->addSubview(pillView_);
  }
  pillView_->updateContentsScale(panel_->backingScaleFactor());
  // The rules weigh whether the pill existed, the atOnce request, reduce motion, establishment,
  // the panel's alpha and the state.
  const bool animated = Rules::animatesRender(pillExisted, atOnce, reduceMotion_, hasEstablishedPanel_,
                                              panel_->alphaValue(), state_);
  const Size oldSize = pillView_->frame().size;

  const bool vertical = Layout::isVertical(floatingEdge_);
  // An edge change flips the pill and both waveforms, laid out at once so the chrome below sees
  // the new orientation.
  if (pillView_->isVertical() != vertical) {
    pillView_->setIsVertical(vertical);
    pillView_->setNeedsLayout(true);
    pillView_->layoutSubtreeIfNeeded();
    for (const auto& waveform : {pillView_->recordingWaveform(), pillView_->errorWaveform()}) {
      waveform->setIsVertical(vertical);
      waveform->setNeedsLayout(true);
      waveform->layoutSubtreeIfNeeded();
    }
  }
  applyRecordingControlsToPill();
  pillView_->applyChrome(state_, animated);
  pillView_->apply(state_, reduceMotion_, sessionAvailable_);

  const std::optional<HotkeyIndicatorCardContent> card = messages_.cardContent(state_);
  if (card) {
    if (!supplementalView_) {
      supplementalView_ = HotkeyIndicatorNoticeView::make();
      rootContentView_->addSubview(supplementalView_);
    }
    supplementalView_->setMaximumWidth(Layout::cardMaximumWidth(floatingEdge_));
    supplementalView_->configure(card->message, card->detail, card->actionTitle, card->showsDismissControl);
    updateCountdownRing();
    supplementalView_->setHidden(false);
  }

  const Rect pillFrame = Layout::pillFrame(floatingEdge_, size);
  if (card) {
    supplementalView_->setFrame(
        Rect{Layout::cardOrigin(floatingEdge_, supplementalView_->frame().size, pillFrame),
             supplementalView_->frame().size});
  }
  rootContentView_->setFrame(Layout::kCanvasRect);
  // When animating, the pill is first placed at its old size in the new edge position, then grown
  // to pillFrame by the animator below.
  placePill(animated ? Layout::pillFrame(floatingEdge_, oldSize) : pillFrame);

  if (animated) {
    const std::int64_t generation = stateTransitionGeneration_;
    const State renderedState = state_;
    platform::AnimationContext::runAnimationGroup(
        [&](platform::AnimationContext& context) {
          context.setDuration(kStateTransitionDuration);
          context.setTimingFunction(indicator_style::kStateTransitionCurve);
          pillView_->animator().setFrame(pillFrame);
        },
        [weak = weakSelf(), generation, renderedState, size] {
          auto self = weak.lock();
          // Skipped if another render or a state change came in during the animation.
          if (!self || self->stateTransitionGeneration_ != generation || self->state_ != renderedState) return;
          self->finishLayout(size);
        });
  }

  // The interaction panels take the final pill frame at once, even while the pill is still
  // animating.
  placeNoticeInteractionPanel(card ? supplementalView_.get() : nullptr);
  placeStateInteractionPanel(pillFrame);
  if (isRestingMicrophoneHovered_) updateRestingTooltip();
}

void GlobalRecordingIndicatorPanel::setRestingMicrophoneHovered(bool hovered) {
  // Hover counts only while resting and idle.
  if (state_ != State::resting || dictationPhase_ != DictationPhase::idle) return;
  isRestingMicrophoneHovered_ = hovered;
  if (pillView_) pillView_->setRestingMicrophoneHovered(hovered, !reduceMotion_);
  if (hovered) {
    updateRestingTooltip();
  } else {
    hideRestingTooltip();
  }
}

void GlobalRecordingIndicatorPanel::clearRestingHover(bool animated) {
  isRestingMicrophoneHovered_ = false;
  // The pill is told only if it currently shows hover.
  if (pillView_ && pillView_->restingMicrophoneHovered()) pillView_->setRestingMicrophoneHovered(false, animated);
  hideRestingTooltip();
}

void GlobalRecordingIndicatorPanel::refreshRestingHoverFromPointer() {
  // Nothing to read while the resting microphone is not interactive.
  if (!Rules::restingMicrophoneInteractive(state_, alwaysShowsFloatingIcon_, bool(restingMicrophoneAction_),
                                           dictationPhase_)) {
    return;
  }
  if (!stateInteractionPanel_ || !stateInteractionRootView_) return;
  setRestingMicrophoneHovered(pointerIsOver(*stateInteractionPanel_));
}

void GlobalRecordingIndicatorPanel::hideRestingTooltip() {
  if (restingTooltipView_) restingTooltipView_->setHidden(true);
}

void GlobalRecordingIndicatorPanel::updateRestingTooltip() {
  if (state_ != State::resting || !rootContentView_ || !pillView_) {
    hideRestingTooltip();
    return;
  }
  if (!restingTooltipView_) {
    restingTooltipView_ = HotkeyIndicatorTooltipView::make();
    rootContentView_->addSubview(restingTooltipView_);
  }
  std::optional<std::vector<HotkeyModifier>> modifiers;
  std::optional<std::string> keyLabel;
  if (restingHotkey_) {
    modifiers = restingHotkey_->modifiers;
    if (restingHotkey_->key) keyLabel = restingHotkey_->key->label;
  }
  // Without a stored chord, both modifiers and key label stay nullopt; a chord without a key gives
  // modifiers only.
  const Size size = restingTooltipView_->setHotkey("Press " + restingHotkeyName_ + " to dictate", modifiers, keyLabel);
  // The tooltip's origin depends on the edge, its own size and the pill frame.
  restingTooltipView_->setFrame(Rect{Layout::tooltipOrigin(floatingEdge_, size, pillView_->frame()), size});
  restingTooltipView_->setHidden(false);
}

void GlobalRecordingIndicatorPanel::restingMicrophoneClicked() {
  if (!Rules::restingMicrophoneInteractive(state_, alwaysShowsFloatingIcon_, bool(restingMicrophoneAction_),
                                           dictationPhase_)) {
    return;
  }
  // Hover and tooltip are cleared before the host action runs.
  clearRestingHover(false);
  callHostBlock(restingMicrophoneAction_);
}

}  // namespace earlink
