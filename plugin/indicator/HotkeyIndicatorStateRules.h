#pragma once

#include "plugin/indicator/DictationPhase.h"
#include "plugin/indicator/GlobalRecordingIndicatorState.h"

namespace earlink {

// The indicator's decisions that depend only on its state and flags: what
// the pill offers, when a change animates and when the panels are wanted.
// The panel asks these on every render and placement.
class HotkeyIndicatorStateRules final {
 public:
  HotkeyIndicatorStateRules() = delete;

  // Cancel and stop are shown only with both host blocks; the pill's larger
  // size follows the flag alone (see HotkeyIndicatorLayout::pillSize).
  static bool recordingControlsShown(bool recordingControlsVisible, GlobalRecordingIndicatorState state,
                                     bool hasCancelAction, bool hasStopAction) {
    return recordingControlsVisible && isRecordingLike(state) && hasCancelAction && hasStopAction;
  }

  // The resting icon reacts to hover and click: only while it stays on
  // screen, the host gave onStart and no dictation is under way.
  static bool restingMicrophoneInteractive(GlobalRecordingIndicatorState state, bool alwaysShowsFloatingIcon,
                                           bool hasStartAction, DictationPhase phase) {
    return state == GlobalRecordingIndicatorState::resting && alwaysShowsFloatingIcon && hasStartAction &&
           phase == DictationPhase::idle;
  }

  // A render animates the pill only when the pill was already there and
  // shown: not on request of an at-once render, not with Reduce Motion, not
  // before the panel was first put on screen or while it is transparent, and
  // never into `starting`, whose look must be there at once.
  static bool animatesRender(bool pillExisted, bool atOnce, bool reduceMotion, bool panelEstablished,
                             double panelAlpha, GlobalRecordingIndicatorState newState) {
    return pillExisted && !atOnce && !reduceMotion && panelEstablished && panelAlpha > 0 &&
           newState != GlobalRecordingIndicatorState::starting;
  }

  // The display panel has something to show.
  static bool wantsPanelOnScreen(GlobalRecordingIndicatorState state, bool alwaysShowsFloatingIcon) {
    return state != GlobalRecordingIndicatorState::resting || alwaysShowsFloatingIcon;
  }

  // The pill's click-receiving panel is needed (given a pill and a screen).
  static bool wantsPillInteraction(GlobalRecordingIndicatorState state, bool alwaysShowsFloatingIcon,
                                   bool hasStartAction) {
    return state != GlobalRecordingIndicatorState::resting || (alwaysShowsFloatingIcon && hasStartAction);
  }

  // The card's click-receiving panel is needed (given a card and a screen).
  static bool wantsCardInteraction(GlobalRecordingIndicatorState state, bool hasWarning) {
    return state == GlobalRecordingIndicatorState::failed || state == GlobalRecordingIndicatorState::notice ||
           (state != GlobalRecordingIndicatorState::resting && hasWarning);
  }

  static bool isRecordingLike(GlobalRecordingIndicatorState state) {
    return state == GlobalRecordingIndicatorState::recording || state == GlobalRecordingIndicatorState::starting;
  }
};

}  // namespace earlink
