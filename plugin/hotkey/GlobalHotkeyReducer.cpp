/*
 * Classifies each keyboard event against the hotkey bindings and reports whether it should be
 * swallowed. It updates a mutable reducer state and appends classified events to a list the caller
 * supplies. A short-lived Step object holds references to the state, the event, the snapshot and
 * the output list. Step::run sends events at or before the recovery cutoff to the recovery rules
 * and all others to the key-down, key-up or flags-changed handler. The state tracks keys down,
 * suppressed key codes whose going-up must also be swallowed, modifier kinds awaiting a cleared
 * flag after recovery, and at most one active press. The maintenance passes and the
 * value-returning wrappers reuse the same in-place functions.
 */
#include "plugin/hotkey/GlobalHotkeyReducer.h"

#include <algorithm>

namespace earlink {
namespace {

using Kind = GlobalHotkeyKeyEvent::Kind;

constexpr std::int64_t kEscapeKeyCode = 53;
constexpr std::int64_t kGlobeKeyCode = 179;
constexpr std::int64_t kFunctionKeyCode = 63;
// Seconds after a modifier-only dictation press begins during which another chord may still divert
// it. The comparison is inclusive, so exactly 1.0 seconds still counts.
constexpr double kDiversionWindow = 1.0;

// Kinds in the order the recovery rules walk them.
constexpr HotkeyModifierKind kRecoveryOrder[] = {HotkeyModifierKind::function, HotkeyModifierKind::control,
                                                 HotkeyModifierKind::option, HotkeyModifierKind::command,
                                                 HotkeyModifierKind::shift};

// The mask depends only on modifier kinds, so a side-specific modifier sets the same bit as its
// any-side form.
std::uint64_t chordFlagMask(const HotkeyChord& chord) {
  std::uint64_t mask = 0;
  for (const HotkeyModifier& m : chord.modifiers) mask |= eventFlag(m.kind);
  return mask;
}

bool chordHasKeyCode(const HotkeyChord& chord, std::int64_t keyCode) {
  for (const HotkeyModifier& m : chord.modifiers) {
    if (m.keyCodes().contains(keyCode)) return true;
  }
  return false;
}

// Only bits inside kStandardModifierFlagMask are compared, and they must be equal. An extra
// standard modifier held therefore blocks the match, while flags outside the mask are ignored.
bool standardModifiersMatch(const HotkeyChord& chord, std::uint64_t flags) {
  return (flags & kStandardModifierFlagMask) == (chordFlagMask(chord) & kStandardModifierFlagMask);
}

// The chord must have no key, at least one modifier, and only function-kind modifiers; an empty
// chord does not count.
bool isFunctionOnly(const HotkeyChord& chord) {
  if (chord.key || chord.modifiers.empty()) return false;
  return std::all_of(chord.modifiers.begin(), chord.modifiers.end(),
                     [](const HotkeyModifier& m) { return m.kind == HotkeyModifierKind::function; });
}

bool anyOf(const HotkeyKeyCodeSet& codes, const HotkeyModifierKeyCodes& of) {
  return std::any_of(of.begin(), of.end(), [&](std::int64_t code) { return codes.contains(code); });
}

bool anyKeyOfKind(const HotkeyKeyCodeSet& codes, HotkeyModifierKind kind) { return anyOf(codes, keyCodes(kind)); }

GlobalHotkeyClassifiedEvent makeEvent(GlobalHotkeyTarget target, GlobalHotkeyPhase phase, std::int64_t keyCode,
                                      const GlobalHotkeyKeyEvent& event, bool keyIsDown, bool wasConsumed) {
  GlobalHotkeyClassifiedEvent out;
  out.target = target;
  out.phase = phase;
  out.keyCode = keyCode;
  out.modifierFlags = event.modifierFlags;
  out.timestamp = event.timestamp;
  out.keyIsDown = keyIsDown;
  out.wasConsumed = wasConsumed;
  return out;
}

// One key event's pass through the reducer.
class Step {
 public:
  // session_ is read once from the snapshot. A non-null value means capture mode for this whole
  // event.
  Step(GlobalHotkeyReducerState& state, const GlobalHotkeyKeyEvent& event,
       const GlobalHotkeyServiceSnapshot& snapshot, GlobalHotkeyEventList& events)
      : s_(state), e_(event), snapshot_(snapshot), events_(events), session_(snapshot.captureSessionID()) {}

  bool run() {
    const auto& b = snapshot_.bindings;
    // When any binding is function-only, key-down and key-up events with the globe key code are
    // swallowed before any state changes. Flags-changed events for that key still go through
    // normal handling.
    if (e_.kind != Kind::flagsChanged && e_.keyCode == kGlobeKeyCode &&
        (isFunctionOnly(b.dictationChord) || (b.pasteLastTranscriptChord && isFunctionOnly(*b.pasteLastTranscriptChord)) ||
         (b.handsFreeChord && isFunctionOnly(*b.handsFreeChord)))) {
      return true;
    }
    bool swallow;
    // An event timestamped at or before the cutoff goes through the pre-cutoff rules instead of
    // normal matching. For example, with a cutoff of 10.0, an event at 10.0 takes this branch.
    if (s_.recoveryCutoff && e_.timestamp <= *s_.recoveryCutoff) {
      swallow = handlePreCutoffEvent();
    } else {
      // Kinds awaiting neutral are settled first. A kind whose flag this event shows cleared then
      // no longer blocks chords in the handlers below.
      settleModifiersAwaitingNeutral();
      switch (e_.kind) {
        case Kind::keyDown:
          swallow = handleKeyDown();
          break;
        case Kind::keyUp:
          swallow = handleKeyUp();
          break;
        case Kind::flagsChanged:
        default:
          swallow = handleFlagsChanged();
          break;
      }
    }
    // A modifier still held while an event reaches applications is no longer
    // hidden from them: its going-up must pass too.
    if (!swallow) unsuppressHeldModifiers();
    return swallow;
  }

 private:
  bool capturing() const { return session_ != nullptr; }
  std::int64_t key() const { return e_.keyCode; }
  std::uint64_t flags() const { return e_.modifierFlags; }
  GlobalHotkeyActivePress* press() { return s_.activePress ? &*s_.activePress : nullptr; }

  // Only the key codes of modifiers whose kind's flag is set on this event are unsuppressed.
  // Suppressed non-modifier keys stay suppressed.
  void unsuppressHeldModifiers() {
    if (s_.suppressedKeyCodes.empty()) return;
    for (std::int64_t code : kAllModifierKeyCodes) {
      if (flags() & eventFlag(*hotkeyModifierKindForKeyCode(code))) s_.suppressedKeyCodes.erase(code);
    }
  }

  // Holds while any kind awaiting neutral still has its flag set; capture key-downs are not
  // reported during that time.
  bool awaitingFlagSet() const {
    for (HotkeyModifierKind kind : s_.modifiersAwaitingNeutral) {
      if (flags() & eventFlag(kind)) return true;
    }
    return false;
  }

  // A chord that uses any modifier kind still awaiting neutral cannot match.
  bool blocked(const HotkeyChord& chord) const {
    if (s_.modifiersAwaitingNeutral.empty()) return false;
    for (const HotkeyModifier& m : chord.modifiers) {
      if (s_.modifiersAwaitingNeutral.contains(m.kind)) return true;
    }
    return false;
  }

  // Checks every modifier other than the trigger. A modifier is held when one of its key codes is
  // in keysDown. For a non-function any-side modifier, the event's flag also counts.
  bool modifiersSatisfied(const HotkeyChord& chord, const HotkeyModifier& trigger) const {
    for (const HotkeyModifier& m : chord.modifiers) {
      if (m == trigger) continue;
      bool held = anyOf(s_.keysDown, m.keyCodes());
      if (m.kind != HotkeyModifierKind::function && m.side == HotkeyModifierSide::any) {
        held = held || (flags() & eventFlag(m.kind)) != 0;
      }
      if (!held) return false;
    }
    return true;
  }

  // The chord's key must be this key, no kind may be blocked, and the standard flags must match
  // exactly. Function and side-specific modifiers also need one of their key codes down, while
  // any-side standard modifiers pass on the flag check alone.
  bool keyedChordMatches(const HotkeyChord& chord) const {
    if (!chord.key || chord.key->keyCode != key()) return false;
    if (blocked(chord) || !standardModifiersMatch(chord, flags())) return false;
    for (const HotkeyModifier& m : chord.modifiers) {
      if (m.kind == HotkeyModifierKind::function || m.side != HotkeyModifierSide::any) {
        if (!anyOf(s_.keysDown, m.keyCodes())) return false;
      }
    }
    return true;
  }

  // With no press, hands-free may always start. With a press, hands-free may only extend an
  // undiverted modifier-only dictation press whose matched keys all belong to the hands-free
  // chord.
  bool handsFreeMayJoin(const HotkeyChord& handsFree) {
    GlobalHotkeyActivePress* p = press();
    if (!p) return true;
    if (p->target != GlobalHotkeyTarget::dictation || !p->isModifierOnly || p->divertedAt) return false;
    return std::all_of(p->matchedKeyCodes.begin(), p->matchedKeyCodes.end(),
                       [&](std::int64_t code) { return chordHasKeyCode(handsFree, code); });
  }

  // Elapsed time is measured from the start of the press to this event. An event older than the
  // press gives a negative value and does not count.
  bool inDiversionWindow() {
    GlobalHotkeyActivePress* p = press();
    if (!p || p->target != GlobalHotkeyTarget::dictation || !p->isModifierOnly) return false;
    double elapsed = e_.timestamp - p->beganAt;
    return elapsed >= 0 && elapsed <= kDiversionWindow;
  }

  // Matched keys are the chord's keys already down plus the triggering key. Only the triggering
  // key is recorded as consumed, and releaseActivePress prefers consumed keys when it picks a
  // release key code.
  void startPress(const HotkeyChord& chord, GlobalHotkeyTarget target) {
    GlobalHotkeyActivePress p;
    for (std::int64_t code : s_.keysDown) {
      if (chordHasKeyCode(chord, code)) p.matchedKeyCodes.insert(code);
    }
    p.matchedKeyCodes.insert(key());
    p.consumedKeyCodes.insert(key());
    p.isModifierOnly = chord.isModifierOnly();
    p.modifierFlagMask = chordFlagMask(chord);
    p.beganAt = e_.timestamp;
    p.target = target;
    s_.activePress = std::move(p);
  }

  void emitPressStarted(GlobalHotkeyTarget target) {
    events_.push_back(makeEvent(target, GlobalHotkeyPhase::pressed, key(), e_, true, true));
  }

  void emitKeyRelease(GlobalHotkeyTarget target, bool wasConsumed) {
    auto event = makeEvent(target, GlobalHotkeyPhase::released, key(), e_, false, wasConsumed);
    event.releaseReason = GlobalHotkeyReleaseReason::physical;
    events_.push_back(event);
  }

  // Dereferences session_, so it must be called only while capturing.
  void emitCapture(std::int64_t keyCode, bool keyIsDown, bool wasConsumed) {
    auto event = makeEvent(GlobalHotkeyTarget::capture, GlobalHotkeyPhase::captureUpdate, keyCode, e_, keyIsDown,
                           wasConsumed);
    event.captureSessionID = *session_;
    events_.push_back(event);
  }

  // Ends the press with a key release when the key is one of its matched keys.
  void releasePressMatching(bool wasConsumed) {
    GlobalHotkeyActivePress* p = press();
    if (!p || !p->matchedKeyCodes.contains(key())) return;
    GlobalHotkeyTarget target = p->target;
    s_.activePress.reset();
    emitKeyRelease(target, wasConsumed);
  }

  // Any foreign key unsuppresses held modifiers. During a dictation press, the first foreign key
  // is reported once. A modifier-only press also records when it was diverted, which later lets
  // its key releases pass and stops hands-free from joining.
  void handleForeignKey(std::int64_t foreignKey) {
    unsuppressHeldModifiers();
    GlobalHotkeyActivePress* p = press();
    if (!p || p->target != GlobalHotkeyTarget::dictation) return;
    if (!p->didReportForeignKey) {
      events_.push_back(
          makeEvent(GlobalHotkeyTarget::dictation, GlobalHotkeyPhase::foreignKeyPressed, foreignKey, e_, true, false));
      p->didReportForeignKey = true;
    }
    if (p->isModifierOnly && !p->divertedAt) p->divertedAt = e_.timestamp;
  }

  // The going-up is swallowed only when the going-down was suppressed, so applications never see a
  // key-up without its key-down.
  bool handleKeyUp() {
    s_.keysDown.erase(key());
    const bool wasSuppressed = s_.suppressedKeyCodes.erase(key()) > 0;
    if (capturing()) {
      emitCapture(key(), false, wasSuppressed);
    } else {
      releasePressMatching(wasSuppressed);
    }
    return wasSuppressed;
  }

  // A flags-changed key code with no modifier kind is reported as a capture down-and-up pair and
  // swallowed while capturing; otherwise it passes. For a modifier, a cleared flag means release.
  bool handleFlagsChanged() {
    auto kind = hotkeyModifierKindForKeyCode(key());
    if (!kind) {
      if (!capturing()) return false;
      emitCapture(key(), true, true);
      emitCapture(key(), false, true);
      return true;
    }
    if (!(flags() & eventFlag(*kind))) return handleModifierRelease(*kind);
    // A kind awaiting neutral never starts a chord. While capturing, its press is swallowed;
    // otherwise it is swallowed only if already suppressed.
    if (s_.modifiersAwaitingNeutral.contains(*kind)) {
      if (capturing()) {
        s_.suppressedKeyCodes.insert(key());
        return true;
      }
      return s_.suppressedKeyCodes.contains(key());
    }
    // The flag stays set while the other key of the kind is held.
    if (s_.keysDown.contains(key())) return handleModifierRelease(*kind);
    return handleModifierPress();
  }

  // Bindings are tried in the order hands-free, paste-last-transcript, dictation, so a chord
  // shared by several bindings goes to the earliest. Each start suppresses the key so its going-up
  // is swallowed too.
  bool handleModifierPress() {
    s_.keysDown.insert(key());
    s_.suppressedKeyCodes.erase(key());
    if (capturing()) {
      s_.suppressedKeyCodes.insert(key());
      if (!awaitingFlagSet()) emitCapture(key(), true, true);
      return true;
    }
    const auto& b = snapshot_.bindings;
    // Returns this key's modifier in a modifier-only chord when the chord is unblocked, the
    // standard flags match exactly and every other modifier is held; otherwise it returns null.
    auto candidateTrigger = [&](const HotkeyChord& chord) -> const HotkeyModifier* {
      if (!chord.isModifierOnly() || blocked(chord)) return nullptr;
      const HotkeyModifier* trigger = chord.modifier(key());
      if (!trigger || !standardModifiersMatch(chord, flags()) || !modifiersSatisfied(chord, *trigger)) return nullptr;
      return trigger;
    };
    if (b.handsFreeChord && candidateTrigger(*b.handsFreeChord) && handsFreeMayJoin(*b.handsFreeChord)) {
      s_.suppressedKeyCodes.insert(key());
      // A dictation press the hands-free chord extends stays the active press.
      if (!press()) startPress(*b.handsFreeChord, GlobalHotkeyTarget::handsFree);
      emitPressStarted(GlobalHotkeyTarget::handsFree);
      return true;
    }
    // Paste fires with no press, or inside the diversion window of a modifier-only dictation
    // press. In that case the dictation press is kept and marked diverted rather than replaced.
    if (b.pasteLastTranscriptChord && candidateTrigger(*b.pasteLastTranscriptChord) &&
        (!press() || inDiversionWindow())) {
      handleForeignKey(key());
      s_.keysDown.insert(key());
      // handleForeignKey unsuppresses every modifier whose flag is set, this key included, so the
      // key has to be suppressed again here.
      s_.suppressedKeyCodes.insert(key());
      if (!press()) startPress(*b.pasteLastTranscriptChord, GlobalHotkeyTarget::pasteLastTranscript);
      emitPressStarted(GlobalHotkeyTarget::pasteLastTranscript);
      return true;
    }
    if (!press() && candidateTrigger(b.dictationChord)) {
      startPress(b.dictationChord, GlobalHotkeyTarget::dictation);
      s_.suppressedKeyCodes.insert(key());
      emitPressStarted(GlobalHotkeyTarget::dictation);
      return true;
    }
    return false;
  }

  // When the kind's flag is clear, every key code of that kind leaves keysDown, because neither
  // side can still be held.
  bool handleModifierRelease(HotkeyModifierKind kind) {
    s_.keysDown.erase(key());
    const bool wasSuppressed = s_.suppressedKeyCodes.erase(key()) > 0;
    const bool flagClear = !(flags() & eventFlag(kind));
    if (flagClear) {
      for (std::int64_t code : keyCodes(kind)) s_.keysDown.erase(code);
    }
    if (capturing()) {
      emitCapture(key(), false, wasSuppressed);
      return wasSuppressed;
    }
    GlobalHotkeyActivePress* p = press();
    if (!p) return wasSuppressed;
    if (p->matchedKeyCodes.contains(key())) {
      // The going-up of a diverted press's keys always reaches applications.
      const bool consumed = wasSuppressed && !p->divertedAt;
      GlobalHotkeyTarget target = p->target;
      s_.activePress.reset();
      emitKeyRelease(target, consumed);
      return consumed;
    }
    if (flagClear && anyOf(p->matchedKeyCodes, keyCodes(kind))) {
      // The press's own key of this kind went up without an event.
      GlobalHotkeyReducer::releaseActivePress(s_, GlobalHotkeyReleaseReason::reconciledStaleKey, e_.timestamp,
                                              events_);
    }
    return wasSuppressed;
  }

  // Autorepeats never start chords. They are swallowed while capturing or when the key is
  // suppressed, and otherwise counted as a foreign key.
  bool handleKeyDown() {
    if (e_.isAutorepeat) {
      if (capturing()) return true;
      if (s_.suppressedKeyCodes.contains(key())) return true;
      handleForeignKey(key());
      return false;
    }
    // A fresh key-down clears any leftover suppression, so the key is judged anew.
    s_.suppressedKeyCodes.erase(key());
    if (capturing()) {
      s_.keysDown.insert(key());
      s_.suppressedKeyCodes.insert(key());
      if (!awaitingFlagSet()) emitCapture(key(), true, true);
      return true;
    }
    // Escape is routed before chord matching, so it can never act as a chord's key.
    if (key() == kEscapeKeyCode) return handleEscape();

    const auto& b = snapshot_.bindings;
    // Keyed chords are tried in the order hands-free, dictation, paste. Modifier-only matching
    // tries paste before dictation instead.
    if (b.handsFreeChord && keyedChordMatches(*b.handsFreeChord) && handsFreeMayJoin(*b.handsFreeChord)) {
      s_.keysDown.insert(key());
      s_.suppressedKeyCodes.insert(key());
      if (!press()) startPress(*b.handsFreeChord, GlobalHotkeyTarget::handsFree);
      emitPressStarted(GlobalHotkeyTarget::handsFree);
      return true;
    }
    if (!press() && keyedChordMatches(b.dictationChord)) {
      s_.keysDown.insert(key());
      s_.suppressedKeyCodes.insert(key());
      startPress(b.dictationChord, GlobalHotkeyTarget::dictation);
      emitPressStarted(GlobalHotkeyTarget::dictation);
      return true;
    }
    if (b.pasteLastTranscriptChord && keyedChordMatches(*b.pasteLastTranscriptChord) &&
        (!press() || inDiversionWindow())) {
      // No press is recorded: the going-up is swallowed as a suppressed key.
      s_.keysDown.insert(key());
      s_.suppressedKeyCodes.insert(key());
      handleForeignKey(key());
      emitPressStarted(GlobalHotkeyTarget::pasteLastTranscript);
      return true;
    }
    handleForeignKey(key());
    return false;
  }

  // Escape is a cancel candidate during an undiverted dictation press. It is a foreign key during
  // a dictation press diverted within the window. Otherwise the snapshot's escape-cancellation
  // setting decides. A candidate is swallowed as escapeCancel only when no command-class flag is
  // set beyond the press's own modifiers; for example, Escape with an extra Command held falls
  // through to foreign-key handling.
  bool handleEscape() {
    GlobalHotkeyActivePress* p = press();
    enum class Route { undecided, cancelTest, foreignKey } route = Route::undecided;
    if (p && p->target == GlobalHotkeyTarget::dictation) {
      if (!p->divertedAt) {
        route = Route::cancelTest;
      } else {
        double sinceBegan = *p->divertedAt - p->beganAt;
        if (sinceBegan >= 0 && sinceBegan <= kDiversionWindow) route = Route::foreignKey;
      }
    }
    if (route == Route::undecided) {
      route = snapshot_.escapeCancellationEnabled() ? Route::cancelTest : Route::foreignKey;
    }
    if (route == Route::cancelTest) {
      std::uint64_t extra = flags();
      if (p) extra &= ~p->modifierFlagMask;
      if ((extra & kCommandClassModifierFlagMask) == 0) {
        s_.suppressedKeyCodes.insert(kEscapeKeyCode);
        s_.keysDown.insert(kEscapeKeyCode);
        events_.push_back(
            makeEvent(GlobalHotkeyTarget::escapeCancel, GlobalHotkeyPhase::pressed, kEscapeKeyCode, e_, true, true));
        return true;
      }
    }
    handleForeignKey(kEscapeKeyCode);
    return false;
  }

  // An event older than the active press is swallowed only when capturing or when its key is
  // suppressed. Otherwise each flagged kind is marked awaiting neutral; function is marked only
  // when the event is the function key itself. Key-ups and modifier releases are then handled
  // normally. Other events start nothing: they are swallowed while capturing, with fresh downs
  // suppressed, or when already suppressed.
  bool handlePreCutoffEvent() {
    GlobalHotkeyActivePress* p = press();
    if (p && p->beganAt > e_.timestamp) {
      return capturing() || s_.suppressedKeyCodes.contains(key());
    }
    for (HotkeyModifierKind kind : kRecoveryOrder) {
      if (!(flags() & eventFlag(kind))) continue;
      if (kind == HotkeyModifierKind::function && key() != kFunctionKeyCode) continue;
      s_.modifiersAwaitingNeutral.insert(kind);
    }
    if (e_.kind == Kind::keyUp) return handleKeyUp();
    auto kind = hotkeyModifierKindForKeyCode(key());
    if (e_.kind == Kind::flagsChanged && kind && !(flags() & eventFlag(*kind))) return handleModifierRelease(*kind);
    if (capturing()) {
      if ((e_.kind == Kind::keyDown && !e_.isAutorepeat) || (e_.kind == Kind::flagsChanged && kind)) {
        s_.suppressedKeyCodes.insert(key());
      }
      return true;
    }
    return s_.suppressedKeyCodes.contains(key());
  }

  // Settles each awaiting kind whose flag this event shows cleared. The kind stops waiting and its
  // keys are dropped from keysDown, with capture key-ups reported. The exception is this event's
  // own key when it is a flags-changed for that kind, which the handler releases next. A press
  // holding one of those keys is released as stale, unless this event is the going-up of one of
  // its matched keys.
  void settleModifiersAwaitingNeutral() {
    if (s_.modifiersAwaitingNeutral.empty()) return;
    for (HotkeyModifierKind kind : kRecoveryOrder) {
      if (!s_.modifiersAwaitingNeutral.contains(kind) || (flags() & eventFlag(kind))) continue;
      s_.modifiersAwaitingNeutral.erase(kind);
      const HotkeyModifierKeyCodes codes = keyCodes(kind);
      const bool eventIsThisKind = e_.kind == Kind::flagsChanged && codes.contains(key());
      HotkeyKeyCodeSet held;
      for (std::int64_t code : codes) {
        if (s_.keysDown.contains(code) && !(eventIsThisKind && code == key())) held.insert(code);
      }
      for (std::int64_t code : held) {
        s_.keysDown.erase(code);
        if (capturing()) emitCapture(code, false, false);
      }
      GlobalHotkeyActivePress* p = press();
      if (p && anyOf(p->matchedKeyCodes, codes)) {
        const bool belongsToPress =
            p->matchedKeyCodes.contains(key()) && (e_.kind == Kind::keyUp || codes.contains(key()));
        if (!belongsToPress) {
          GlobalHotkeyReducer::releaseActivePress(s_, GlobalHotkeyReleaseReason::reconciledStaleKey, e_.timestamp,
                                                  events_);
        }
      }
    }
  }

  GlobalHotkeyReducerState& s_;
  const GlobalHotkeyKeyEvent& e_;
  const GlobalHotkeyServiceSnapshot& snapshot_;
  GlobalHotkeyEventList& events_;
  const platform::Uuid* session_;
};

}  // namespace

// A fresh Step runs for every event, and the state and event list are changed in place.
bool GlobalHotkeyReducer::step(GlobalHotkeyReducerState& state, const GlobalHotkeyKeyEvent& event,
                               const GlobalHotkeyServiceSnapshot& snapshot, GlobalHotkeyEventList& events) {
  return Step(state, event, snapshot, events).run();
}

// Value form: the state is moved into the result, stepped there, and returned together with the
// swallow flag and the events.
GlobalHotkeyReducerResult GlobalHotkeyReducer::step(GlobalHotkeyReducerState state, const GlobalHotkeyKeyEvent& event,
                                                    const GlobalHotkeyServiceSnapshot& snapshot) {
  GlobalHotkeyReducerResult result{std::move(state), false, {}};
  result.swallow = step(result.state, event, snapshot, result.events);
  return result;
}

// Does nothing without a press. The release carries the first consumed key code in set order, else
// the first matched one, else the default keyCode. Flags are cleared and wasConsumed is false.
void GlobalHotkeyReducer::releaseActivePress(GlobalHotkeyReducerState& state, GlobalHotkeyReleaseReason reason,
                                             double now, GlobalHotkeyEventList& events) {
  if (!state.activePress) return;
  const GlobalHotkeyActivePress& p = *state.activePress;
  GlobalHotkeyClassifiedEvent event;
  event.target = p.target;
  event.phase = GlobalHotkeyPhase::released;
  if (!p.consumedKeyCodes.empty()) {
    event.keyCode = *p.consumedKeyCodes.begin();
  } else if (!p.matchedKeyCodes.empty()) {
    event.keyCode = *p.matchedKeyCodes.begin();
  }
  event.modifierFlags = 0;
  event.timestamp = now;
  event.keyIsDown = false;
  event.releaseReason = reason;
  event.wasConsumed = false;
  state.activePress.reset();
  events.push_back(event);
}

// Whenever the new snapshot is capturing, any active press is released with configurationStopped;
// otherwise nothing changes.
void GlobalHotkeyReducer::snapshotChanged(GlobalHotkeyReducerState& state, const GlobalHotkeyServiceSnapshot& snapshot,
                                          double now, GlobalHotkeyEventList& events) {
  if (snapshot.isCapturing()) releaseActivePress(state, GlobalHotkeyReleaseReason::configurationStopped, now, events);
}

// A modifier key is stale when its kind's flag is clear, since the flag cannot tell sides apart.
// Any other key is stale when the given down set lacks it.
bool GlobalHotkeyReducer::isStale(std::int64_t keyCode, std::uint64_t flags, const HotkeyKeyCodeSet& downKeys) {
  if (auto kind = hotkeyModifierKindForKeyCode(keyCode)) return (flags & eventFlag(*kind)) == 0;
  return !downKeys.contains(keyCode);
}

// Removes stale non-modifier keys from keysDown. Modifier keys and the press's matched keys are
// kept for the press and neutral rules to settle. It never emits events.
void GlobalHotkeyReducer::sweepStaleKeys(GlobalHotkeyReducerState& state, std::uint64_t flags,
                                         const HotkeyKeyCodeSet& downKeys, double, GlobalHotkeyEventList&) {
  for (auto it = state.keysDown.begin(); it != state.keysDown.end();) {
    const std::int64_t code = *it;
    const bool protectedKey =
        isModifierKeyCode(code) || (state.activePress && state.activePress->matchedKeyCodes.contains(code));
    if (!protectedKey && isStale(code, flags, downKeys)) {
      it = state.keysDown.erase(it);
    } else {
      ++it;
    }
  }
}

// A press marked suspect by reconcileAfterRecovery is released as reconciledStaleKey if any
// matched key is still stale, and those keys leave keysDown. If no matched key is stale, the
// suspicion is cleared instead.
void GlobalHotkeyReducer::confirmStalePress(GlobalHotkeyReducerState& state, std::uint64_t flags,
                                            const HotkeyKeyCodeSet& downKeys, double now,
                                            GlobalHotkeyEventList& events) {
  if (!state.activePress || !state.activePress->staleSuspectedAt) return;
  HotkeyKeyCodeSet stale;
  for (std::int64_t code : state.activePress->matchedKeyCodes) {
    if (isStale(code, flags, downKeys)) stale.insert(code);
  }
  if (stale.empty()) {
    state.activePress->staleSuspectedAt.reset();
    return;
  }
  releaseActivePress(state, GlobalHotkeyReleaseReason::reconciledStaleKey, now, events);
  for (std::int64_t code : stale) state.keysDown.erase(code);
}

void GlobalHotkeyReducer::reconcileAfterRecovery(GlobalHotkeyReducerState& state, std::uint64_t flags,
                                                 const HotkeyKeyCodeSet& downKeys, double now,
                                                 GlobalHotkeyEventList& events) {
  sweepStaleKeys(state, flags, downKeys, now, events);
  // The cutoff only moves forward; for example, a cutoff of 12.0 with now at 10.0 stays 12.0.
  state.recoveryCutoff = std::max(state.recoveryCutoff.value_or(0), now);
  // Every kind that is flagged or has a key down must see its flag cleared before it can match
  // again.
  for (HotkeyModifierKind kind : kRecoveryOrder) {
    if ((flags & eventFlag(kind)) || anyKeyOfKind(state.keysDown, kind)) state.modifiersAwaitingNeutral.insert(kind);
  }
  if (state.activePress) {
    const auto& matched = state.activePress->matchedKeyCodes;
    const bool anyStale =
        std::any_of(matched.begin(), matched.end(), [&](std::int64_t code) { return isStale(code, flags, downKeys); });
    // The press is only marked suspect here; confirmStalePress decides later whether to end it.
    if (anyStale) {
      state.activePress->staleSuspectedAt = now;
    } else {
      state.activePress->staleSuspectedAt.reset();
    }
  }
}

GlobalHotkeyReducerResult GlobalHotkeyReducer::releaseActivePress(GlobalHotkeyReducerState state,
                                                                  GlobalHotkeyReleaseReason reason, double now) {
  GlobalHotkeyReducerResult result{std::move(state), false, {}};
  releaseActivePress(result.state, reason, now, result.events);
  return result;
}

GlobalHotkeyReducerResult GlobalHotkeyReducer::snapshotChanged(GlobalHotkeyReducerState state,
                                                               const GlobalHotkeyServiceSnapshot& snapshot, double now) {
  GlobalHotkeyReducerResult result{std::move(state), false, {}};
  snapshotChanged(result.state, snapshot, now, result.events);
  return result;
}

// Applies a maintenance pass to the moved-in state and returns that state with the pass's events.
// The pass can be sweepStaleKeys, confirmStalePress or reconcileAfterRecovery, whose signatures
// fit. swallow stays false.
GlobalHotkeyReducerResult GlobalHotkeyReducer::run(MaintenancePass pass, GlobalHotkeyReducerState state,
                                                   std::uint64_t flags, const HotkeyKeyCodeSet& downKeys, double now) {
  GlobalHotkeyReducerResult result{std::move(state), false, {}};
  pass(result.state, flags, downKeys, now, result.events);
  return result;
}

}  // namespace earlink
