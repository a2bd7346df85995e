/*
 * Exercises GlobalHotkeyReducer as a pure function of state, key event and snapshot, with no tap
 * or thread involved. Most cases are table scenarios carrying state from row to row. Each row
 * either feeds one key event to step() and checks the swallow decision and the classified events,
 * or runs a maintenance pass in place of an event, such as recovery reconciliation or a forced
 * release. Separate tests call the passes directly on hand-built states. They pin how keys down,
 * suppressed keys, modifiers awaiting neutral, the recovery cutoff and a suspected stale press are
 * treated.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "plugin/hotkey/GlobalHotkeyReducer.h"

namespace earlink {
namespace {

using Kind = HotkeyModifierKind;
using Side = HotkeyModifierSide;
using EventKind = GlobalHotkeyKeyEvent::Kind;
using Reason = GlobalHotkeyReleaseReason;

// Modifier flag bits as Core Graphics sets them in event flags: fn, control, option, command and
// shift.
constexpr std::uint64_t FN = 0x800000, CTL = 0x40000, OPT = 0x80000, CMD = 0x100000, SHF = 0x20000;
// Must match the session used by capture(), since describe() checks every capture event against
// it.
constexpr char kReducerTestSession[] = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";

// A modifier-only chord with no key.
HotkeyChord mods(std::initializer_list<HotkeyModifier> modifiers) { return {modifiers, std::nullopt}; }
HotkeyChord keyed(std::initializer_list<HotkeyModifier> modifiers, std::int64_t code) {
  // A chord with a key, whose label comes from keyLabel.
  return {modifiers, HotkeyKey{code, std::string(keyLabel(code))}};
}
constexpr HotkeyModifier kFn{Kind::function, Side::any};
constexpr HotkeyModifier kControl{Kind::control, Side::any};
// Left-side control only, unlike kControl, which accepts either side.
constexpr HotkeyModifier kLeftControl{Kind::control, Side::left};
constexpr HotkeyModifier kOption{Kind::option, Side::any};
constexpr HotkeyModifier kCommand{Kind::command, Side::any};
constexpr HotkeyModifier kShift{Kind::shift, Side::any};

GlobalHotkeyServiceSnapshot snapshot(HotkeyChord dictation, std::optional<HotkeyChord> paste = std::nullopt,
                                     std::optional<HotkeyChord> handsFree = std::nullopt, bool escape = false) {
  return {{std::move(dictation), std::move(paste), std::move(handsFree)}, GlobalHotkeyServiceSnapshot::Normal{escape}};
}
GlobalHotkeyServiceSnapshot capture(HotkeyChord dictation = mods({kFn})) {
  // Capture mode under the fixed session, with fn dictation by default.
  return {{std::move(dictation), std::nullopt, std::nullopt},
          GlobalHotkeyServiceSnapshot::Capturing{*platform::Uuid::fromString(kReducerTestSession)}};
}

// "target.phase key [reason] [consumed]" keeps the tables readable.
std::string describe(const GlobalHotkeyClassifiedEvent& e) {
  std::string out = std::string(caseName(e.target)) + "." + std::string(caseName(e.phase)) + " " +
                    std::to_string(e.keyCode) + (e.keyIsDown ? " down" : " up");
  if (e.releaseReason) out += " " + std::string(caseName(*e.releaseReason));
  if (e.wasConsumed) out += " consumed";
  if (e.captureSessionID) {
    EXPECT_EQ(e.captureSessionID->uuidString(), kReducerTestSession);
  }
  // A session ID must appear on capture events and on no others.
  EXPECT_EQ(e.captureSessionID.has_value(), e.target == GlobalHotkeyTarget::capture);
  return out;
}

using Pass = std::function<void(GlobalHotkeyReducerState&, GlobalHotkeyEventList&)>;

// One table row: the event to step, the expected swallow decision, and the expected descriptions
// in order.
struct Row {
  GlobalHotkeyKeyEvent event;
  bool swallow;
  std::vector<std::string> events;
  Pass pass = nullptr;  // a maintenance pass instead of a key event
};

Row down(std::int64_t code, std::uint64_t flags, double t, bool swallow, std::vector<std::string> events = {}) {
  // Field order is kind, key code, flags, repeat, timestamp. down() is a first press; repeat() is
  // the same with the repeat flag set.
  return {{EventKind::keyDown, code, flags, false, t}, swallow, std::move(events)};
}
Row repeat(std::int64_t code, std::uint64_t flags, double t, bool swallow, std::vector<std::string> events = {}) {
  return {{EventKind::keyDown, code, flags, true, t}, swallow, std::move(events)};
}
Row up(std::int64_t code, std::uint64_t flags, double t, bool swallow, std::vector<std::string> events = {}) {
  return {{EventKind::keyUp, code, flags, false, t}, swallow, std::move(events)};
}
// flagsChanged is the event a modifier key sends.
Row mod(std::int64_t code, std::uint64_t flags, double t, bool swallow, std::vector<std::string> events = {}) {
  return {{EventKind::flagsChanged, code, flags, false, t}, swallow, std::move(events)};
}
Row recover(std::uint64_t flags, HotkeyKeyCodeSet downKeys, double now, std::vector<std::string> events = {}) {
  // Passes leave the event empty and have their swallow value ignored.
  Row row{{}, false, std::move(events)};
  row.pass = [=](GlobalHotkeyReducerState& s, GlobalHotkeyEventList& out) {
    // flags and downKeys stand for what the keyboard reports after a recovery at time now.
    GlobalHotkeyReducer::reconcileAfterRecovery(s, flags, downKeys, now, out);
  };
  return row;
}
Row release(Reason reason, double now, std::vector<std::string> events) {
  Row row{{}, false, std::move(events)};
  row.pass = [=](GlobalHotkeyReducerState& s, GlobalHotkeyEventList& out) {
    GlobalHotkeyReducer::releaseActivePress(s, reason, now, out);
  };
  return row;
}

struct Scenario {
  const char* name;
  GlobalHotkeyServiceSnapshot snapshot;
  std::vector<Row> rows;
};
// Lets gtest print a scenario by its name rather than as raw bytes.
void PrintTo(const Scenario& c, std::ostream* os) { *os << c.name; }

class ReducerScenarioTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(ReducerScenarioTest, ClassifiesAndSwallows) {
  const Scenario& scenario = GetParam();
  GlobalHotkeyReducerState state;
  for (std::size_t i = 0; i < scenario.rows.size(); ++i) {
    const Row& row = scenario.rows[i];
    GlobalHotkeyEventList events;
    if (row.pass) {
      // Passes update the state in place and append straight to events.
      row.pass(state, events);
    } else {
      // The returned state replaces the old one, so each row sees every earlier row's effect.
      auto result = GlobalHotkeyReducer::step(state, row.event, scenario.snapshot);
      EXPECT_EQ(result.swallow, row.swallow) << "row " << i;
      state = result.state;
      events = result.events;
    }
    std::vector<std::string> described;
    for (const auto& e : events) described.push_back(describe(e));
    EXPECT_EQ(described, row.events) << "row " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reducer, ReducerScenarioTest,
    ::testing::Values(
        Scenario{"FnPressAndRelease",
                 snapshot(mods({kFn})),
                 {mod(63, FN, 1.0, true, {"dictation.pressed 63 down consumed"}),
                  mod(63, 0, 1.5, true, {"dictation.released 63 up physical consumed"}),
                  // Nothing is left behind: the next press starts again.
                  mod(63, FN, 2.0, true, {"dictation.pressed 63 down consumed"})}},
        Scenario{"FnPlusLetterDivertsThePress",
                 snapshot(mods({kFn})),
                 {mod(63, FN, 1.0, true, {"dictation.pressed 63 down consumed"}),
                  down(0, FN, 1.2, false, {"dictation.foreignKeyPressed 0 down"}), up(0, FN, 1.25, false),
                  down(1, FN, 1.3, false), up(1, FN, 1.35, false),
                  mod(63, 0, 1.5, false, {"dictation.released 63 up physical"})}},
        Scenario{"PasteChordInsideTheDiversionWindow",
                 snapshot(mods({kFn}), mods({kFn, kControl})),
                 {mod(63, FN, 1.0, true, {"dictation.pressed 63 down consumed"}),
                  mod(59, FN | CTL, 1.4, true,
                      {"dictation.foreignKeyPressed 59 down", "pasteLastTranscript.pressed 59 down consumed"}),
                  mod(59, FN, 1.6, true), mod(63, 0, 1.7, false, {"dictation.released 63 up physical"})}},
        Scenario{"PasteChordOutsideTheDiversionWindow",
                 snapshot(mods({kFn}), mods({kFn, kControl})),
                 {mod(63, FN, 1.0, true, {"dictation.pressed 63 down consumed"}), mod(59, FN | CTL, 2.5, false),
                  mod(59, FN, 2.6, false),
                  // The control press reached applications while fn was held, so fn's going-up passes too.
                  mod(63, 0, 2.7, false, {"dictation.released 63 up physical"})}},
        Scenario{"PasteChordWithoutPress",
                 snapshot(mods({kFn}), mods({kFn, kControl})),
                 // fn first starts dictation; control then diverts it into paste.
                 {mod(59, CTL, 1.0, false), mod(63, FN | CTL, 1.1, true, {"pasteLastTranscript.pressed 63 down consumed"}),
                  mod(63, CTL, 1.2, true, {"pasteLastTranscript.released 63 up physical consumed"}),
                  mod(59, 0, 1.3, false)}},
        Scenario{"HandsFreeJoinsDictation",
                 snapshot(mods({kFn}), std::nullopt, mods({kFn, kShift})),
                 {mod(63, FN, 1.0, true, {"dictation.pressed 63 down consumed"}),
                  mod(56, FN | SHF, 1.3, true, {"handsFree.pressed 56 down consumed"}), mod(56, FN, 1.5, true),
                  mod(63, 0, 1.6, true, {"dictation.released 63 up physical consumed"})}},
        Scenario{"HandsFreeKeyedChordAlone",
                 snapshot(mods({kFn}), std::nullopt, keyed({kOption}, 49)),
                 {mod(58, OPT, 1.0, false), down(49, OPT, 1.1, true, {"handsFree.pressed 49 down consumed"}),
                  repeat(49, OPT, 1.2, true), up(49, OPT, 1.3, true, {"handsFree.released 49 up physical consumed"}),
                  mod(58, 0, 1.4, false)}},
        Scenario{"ControlFlagSatisfiesAnySideControl",
                 snapshot(mods({kControl, kOption})),
                 {mod(58, CTL | OPT, 1.0, true, {"dictation.pressed 58 down consumed"})}},
        Scenario{"ControlFlagDoesNotSatisfyLeftControl", snapshot(mods({kLeftControl, kOption})),
                 {mod(58, CTL | OPT, 1.0, false)}},
        Scenario{"KeyedChordExtraShiftDoesNotMatch", snapshot(keyed({kOption}, 49)),
                 {mod(58, OPT, 1.0, false), mod(56, OPT | SHF, 1.1, false), down(49, OPT | SHF, 1.2, false),
                  up(49, OPT | SHF, 1.3, false)}},
        Scenario{"KeyedChordIgnoresFnFlagAndSwallowsRepeats",
                 snapshot(keyed({kOption}, 49)),
                 {mod(58, OPT, 1.0, false), down(49, OPT | FN, 1.1, true, {"dictation.pressed 49 down consumed"}),
                  repeat(49, OPT | FN, 1.2, true), repeat(49, OPT | FN, 1.3, true),
                  up(49, OPT | FN, 1.4, true, {"dictation.released 49 up physical consumed"}),
                  mod(58, 0, 1.5, false)}},
        Scenario{"KeyOnlyChordRefusesStandardFlags", snapshot(keyed({}, 96)),
                 {down(96, CMD, 1.0, false), up(96, CMD, 1.1, false),
                  down(96, FN, 1.2, true, {"dictation.pressed 96 down consumed"}),
                  up(96, 0, 1.3, true, {"dictation.released 96 up physical consumed"})}},
        Scenario{"EscapeCancelWithChordOwnCommand",
                 snapshot(mods({kCommand})),
                 {mod(55, CMD, 1.0, true, {"dictation.pressed 55 down consumed"}),
                  down(53, CMD, 1.2, true, {"escapeCancel.pressed 53 down consumed"}), up(53, CMD, 1.3, true),
                  mod(55, 0, 1.4, true, {"dictation.released 55 up physical consumed"})}},
        Scenario{"EscapeWithExtraCommandIsForeign",
                 snapshot(mods({kFn})),
                 {mod(63, FN, 1.0, true, {"dictation.pressed 63 down consumed"}),
                  down(53, FN | CMD, 1.2, false, {"dictation.foreignKeyPressed 53 down"}), up(53, FN | CMD, 1.3, false)}},
        Scenario{"EscapeWithoutPressPassesWhenDisabled", snapshot(mods({kFn}), std::nullopt, std::nullopt, false),
                 {down(53, 0, 1.0, false), up(53, 0, 1.1, false)}},
        Scenario{"EscapeWithoutPressCancelsWithShiftNotControl",
                 snapshot(mods({kFn}), std::nullopt, std::nullopt, true),
                 {down(53, SHF, 1.0, true, {"escapeCancel.pressed 53 down consumed"}), up(53, SHF, 1.1, true),
                  down(53, CTL, 1.2, false), up(53, CTL, 1.3, false)}},
        Scenario{"EscapeInsideDiversionWindowIsForeign",
                 snapshot(mods({kFn}), std::nullopt, std::nullopt, true),
                 {mod(63, FN, 1.0, true, {"dictation.pressed 63 down consumed"}),
                  down(0, FN, 1.1, false, {"dictation.foreignKeyPressed 0 down"}), down(53, FN, 1.2, false)}},
        Scenario{"EscapeAfterLateDiversionFallsBackToTheSetting",
                 snapshot(mods({kFn}), std::nullopt, std::nullopt, true),
                 {mod(63, FN, 1.0, true, {"dictation.pressed 63 down consumed"}),
                  down(0, FN, 3.0, false, {"dictation.foreignKeyPressed 0 down"}),
                  down(53, FN, 3.2, true, {"escapeCancel.pressed 53 down consumed"})}},
        Scenario{"CaptureMode",
                 capture(),
                 {mod(59, CTL, 1.0, true, {"capture.captureUpdate 59 down consumed"}),
                  down(0, CTL, 1.1, true, {"capture.captureUpdate 0 down consumed"}), repeat(0, CTL, 1.2, true),
                  up(0, CTL, 1.3, true, {"capture.captureUpdate 0 up consumed"}),
                  mod(59, 0, 1.4, true, {"capture.captureUpdate 59 up consumed"}),
                  mod(57, 0x10000, 1.5, true,
                      {"capture.captureUpdate 57 down consumed", "capture.captureUpdate 57 up consumed"}),
                  // The fn chord is not matched in capture mode.
                  mod(63, FN, 1.6, true, {"capture.captureUpdate 63 down consumed"})}},
        Scenario{"GlobeKeyWithFnOnlyChord", snapshot(mods({kFn})),
                 {down(179, FN, 1.0, true), up(179, 0, 1.1, true)}},
        Scenario{"GlobeKeyWithFnOnlyHandsFree", snapshot(mods({kControl}), std::nullopt, mods({kFn})),
                 {down(179, 0, 1.0, true)}},
        Scenario{"GlobeKeyWithFnControlChord", snapshot(mods({kFn, kControl})),
                 {down(179, FN, 1.0, false), up(179, 0, 1.1, false)}},
        Scenario{"KeysHeldAcrossRecovery",
                 snapshot(mods({kFn}), mods({kOption, kShift})),
                 {mod(58, OPT, 99.0, false), recover(OPT, {}, 100.0),
                  // Stamped before the recovery: never starts anything.
                  mod(56, OPT | SHF, 99.9, false), mod(56, OPT | SHF, 100.0, false),
                  // Option is awaiting neutral: the paste chord is blocked.
                  mod(56, OPT, 100.1, false), mod(56, OPT | SHF, 100.2, false), mod(56, OPT, 100.25, false),
                  // Option released: the chord works again.
                  mod(58, 0, 100.3, false), mod(58, OPT, 100.4, false),
                  mod(56, OPT | SHF, 100.5, true, {"pasteLastTranscript.pressed 56 down consumed"})}},
        Scenario{"KeyedPasteChordAtTheCutoffStartsNothing",
                 snapshot(mods({kFn}), keyed({kOption}, 9)),
                 {mod(58, OPT, 99.0, false), recover(OPT, {}, 100.0), down(9, OPT, 99.9, false), up(9, OPT, 99.95, false),
                  down(9, OPT, 100.0, false), up(9, OPT, 100.05, false),
                  // Still awaiting neutral after the cutoff: blocked.
                  down(9, OPT, 100.1, false), up(9, OPT, 100.15, false), mod(58, 0, 100.2, false),
                  mod(58, OPT, 100.3, false),
                  down(9, OPT, 100.4, true, {"pasteLastTranscript.pressed 9 down consumed"}),
                  up(9, OPT, 100.5, true)}},
        Scenario{"PressHeldAcrossRecoveryEndsOnItsRelease",
                 snapshot(mods({kFn})),
                 {mod(63, FN, 10.0, true, {"dictation.pressed 63 down consumed"}), recover(FN, {}, 11.0),
                  // Released while blind: the first event with fn clear ends it.
                  down(0, 0, 11.5, false, {"dictation.released 63 up reconciledStaleKey"}), up(0, 0, 11.6, false)}},
        Scenario{"PreCutoffKeyUpOfThePressStillReleases",
                 snapshot(mods({kFn})),
                 {mod(63, FN, 10.0, true, {"dictation.pressed 63 down consumed"}), recover(FN, {}, 11.0),
                  mod(63, 0, 10.9, true, {"dictation.released 63 up physical consumed"})}},
        Scenario{"ControlFlagClearedByTheOtherKeyReleasesThePress",
                 snapshot(mods({kControl, kOption})),
                 // left control pressed, chord begins, control lost, then option released.
                 {mod(59, CTL, 1.0, false), mod(58, CTL | OPT, 1.1, true, {"dictation.pressed 58 down consumed"}),
                  mod(62, CTL | OPT, 1.2, false), mod(62, OPT, 1.3, false, {"dictation.released 58 up reconciledStaleKey"}),
                  mod(58, 0, 1.4, false)}},
        Scenario{"SyntheticReleaseThenKeyUpIsStillSwallowed",
                 snapshot(mods({kFn})),
                 {mod(63, FN, 1.0, true, {"dictation.pressed 63 down consumed"}),
                  release(Reason::sleepOrLock, 2.0, {"dictation.released 63 up sleepOrLock"}), mod(63, 0, 2.5, true)}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Passes outside key handling

GlobalHotkeyActivePress pressWith(HotkeyKeyCodeSet consumed, HotkeyKeyCodeSet matched) {
  // A hands-free press with the given consumed and matched key codes; other fields keep their
  // defaults.
  GlobalHotkeyActivePress p;
  p.consumedKeyCodes = std::move(consumed);
  p.matchedKeyCodes = std::move(matched);
  p.target = GlobalHotkeyTarget::handsFree;
  return p;
}

// Cases: consumed {49} with matched {49, 58} gives 49; nothing consumed with matched {63, 58}
// gives 58, the smaller; no keys at all gives 0.
TEST(ReducerPassTest, ReleaseActivePressReportsTheSmallestKey) {
  struct Case {
    HotkeyKeyCodeSet consumed, matched;
    std::int64_t expected;
  } cases[] = {{{49}, {49, 58}, 49}, {{}, {63, 58}, 58}, {{}, {}, 0}};
  for (const auto& c : cases) {
    GlobalHotkeyReducerState state;
    state.keysDown = {49, 58};
    state.suppressedKeyCodes = {49};
    state.activePress = pressWith(c.consumed, c.matched);
    auto result = GlobalHotkeyReducer::releaseActivePress(state, Reason::tapLost, 7.5);
    ASSERT_EQ(result.events.size(), 1u);
    const auto& e = result.events[0];
    EXPECT_EQ(e.keyCode, c.expected);
    EXPECT_EQ(e.target, GlobalHotkeyTarget::handsFree);
    // The synthetic release carries no flags, is not consumed, and is stamped with the pass's
    // time.
    EXPECT_EQ(e.modifierFlags, 0u);
    EXPECT_EQ(e.timestamp, 7.5);
    EXPECT_EQ(e.releaseReason, Reason::tapLost);
    EXPECT_FALSE(e.wasConsumed);
    EXPECT_FALSE(result.state.activePress);
    // Only the press is cleared; keys down and suppressed keys are left for their own events.
    EXPECT_EQ(result.state.keysDown, state.keysDown);
    EXPECT_EQ(result.state.suppressedKeyCodes, state.suppressedKeyCodes);
  }
  // With no press there is nothing to release.
  EXPECT_TRUE(GlobalHotkeyReducer::releaseActivePress(GlobalHotkeyReducerState{}, Reason::tapLost, 1).events.empty());
}

TEST(ReducerPassTest, SnapshotChangedEndsThePressOnlyForCapture) {
  GlobalHotkeyReducerState pressed;
  pressed.activePress = pressWith({63}, {63});
  pressed.activePress->target = GlobalHotkeyTarget::dictation;
  // Switching to capture ends a held press as configurationStopped and keeps its target.
  auto result = GlobalHotkeyReducer::snapshotChanged(pressed, capture(), 3);
  ASSERT_EQ(result.events.size(), 1u);
  EXPECT_EQ(result.events[0].releaseReason, Reason::configurationStopped);
  EXPECT_EQ(result.events[0].target, GlobalHotkeyTarget::dictation);
  // No press, no event.
  EXPECT_TRUE(GlobalHotkeyReducer::snapshotChanged(GlobalHotkeyReducerState{}, capture(), 3).events.empty());
  auto normal = GlobalHotkeyReducer::snapshotChanged(pressed, snapshot(mods({kFn})), 3);
  EXPECT_TRUE(normal.events.empty());
  // A normal snapshot leaves the state exactly as it was.
  EXPECT_EQ(normal.state, pressed);
}

TEST(ReducerPassTest, SweepKeepsModifiersAndMatchedKeys) {
  GlobalHotkeyReducerState state;
  state.keysDown = {0, 1, 49, 58, 63};
  state.activePress = pressWith({49}, {49, 58});
  // run() calls the pass with flags 0, key 1 reported down, at time 5.
  auto result = GlobalHotkeyReducer::run(&GlobalHotkeyReducer::sweepStaleKeys, state, 0, {1}, 5);
  // Only 0 is dropped: 1 is reported down, 49 and 58 belong to the press, and 63 is kept as a
  // modifier.
  EXPECT_EQ(result.state.keysDown, (HotkeyKeyCodeSet{1, 49, 58, 63}));
  EXPECT_TRUE(result.events.empty());
  EXPECT_TRUE(result.state.activePress);
}

TEST(ReducerPassTest, ConfirmStalePress) {
  GlobalHotkeyReducerState state;
  state.keysDown = {49, 58};
  state.activePress = pressWith({49}, {49, 58});
  // Not suspected: nothing happens.
  EXPECT_EQ(GlobalHotkeyReducer::run(&GlobalHotkeyReducer::confirmStalePress, state, 0, {}, 5).state, state);

  // Suspected at 4.0, the press is checked against the keys reported down at time 5.
  state.activePress->staleSuspectedAt = 4.0;
  // Key 49 still being down clears the suspicion without any event.
  auto stillDown = GlobalHotkeyReducer::run(&GlobalHotkeyReducer::confirmStalePress, state, OPT, {49}, 5);
  EXPECT_TRUE(stillDown.events.empty());
  ASSERT_TRUE(stillDown.state.activePress);
  EXPECT_FALSE(stillDown.state.activePress->staleSuspectedAt);

  // With nothing down the suspicion is confirmed: the press is released as reconciledStaleKey
  // under its consumed key 49, which also leaves keysDown.
  auto stale = GlobalHotkeyReducer::run(&GlobalHotkeyReducer::confirmStalePress, state, OPT, {}, 5);
  ASSERT_EQ(stale.events.size(), 1u);
  EXPECT_EQ(stale.events[0].releaseReason, Reason::reconciledStaleKey);
  EXPECT_EQ(stale.events[0].keyCode, 49);
  EXPECT_EQ(stale.state.keysDown, (HotkeyKeyCodeSet{58}));
}

TEST(ReducerPassTest, ReconcileAfterRecoveryMarksKindsAndSuspectsThePress) {
  GlobalHotkeyReducerState state;
  state.keysDown = {0, 59, 49};
  state.activePress = pressWith({49}, {49});
  state.recoveryCutoff = 50.0;
  // Recovery at time 40 with only shift in the flags and no keys reported down.
  auto result = GlobalHotkeyReducer::run(&GlobalHotkeyReducer::reconcileAfterRecovery, state, SHF, {}, 40.0);
  EXPECT_EQ(result.state.recoveryCutoff, 50.0);  // never moves back
  // Shift comes from the flags and control from key 59 still in keysDown; both must return to
  // neutral before chords can use them.
  EXPECT_EQ(result.state.modifiersAwaitingNeutral, (std::set<Kind>{Kind::control, Kind::shift}));
  // 0 is dropped, while 49, the press's key, and modifier 59 stay.
  EXPECT_EQ(result.state.keysDown, (HotkeyKeyCodeSet{49, 59}));
  // 49 was not reported down, so the press is suspected as of the recovery time.
  EXPECT_EQ(result.state.activePress->staleSuspectedAt, 40.0);
  // A later recovery with 49 reported down moves the cutoff forward to 60 and suspects nothing.
  auto fine = GlobalHotkeyReducer::run(&GlobalHotkeyReducer::reconcileAfterRecovery, state, 0, {49}, 60.0);
  EXPECT_EQ(fine.state.recoveryCutoff, 60.0);
  EXPECT_FALSE(fine.state.activePress->staleSuspectedAt);
}

TEST(ReducerPassTest, IsStale) {
  // The cases show modifier keys judged by their flag and other keys by the reported set. 58 is
  // stale with only control set even though it is listed, 61 is not stale with option set, and 0
  // is stale unless listed.
  EXPECT_TRUE(GlobalHotkeyReducer::isStale(58, CTL, {58}));
  EXPECT_FALSE(GlobalHotkeyReducer::isStale(61, OPT, {}));
  EXPECT_TRUE(GlobalHotkeyReducer::isStale(0, OPT, {}));
  EXPECT_FALSE(GlobalHotkeyReducer::isStale(0, 0, {0}));
}

TEST(ReducerPassTest, SettlingLeavesTheEventsOwnKeyToTheReleaseHandler) {
  GlobalHotkeyReducerState state;
  state.keysDown = {58, 61};
  state.modifiersAwaitingNeutral = {Kind::option};
  state.suppressedKeyCodes = {61};
  // Key 61 going up with no flags brings option back to neutral.
  auto result = GlobalHotkeyReducer::step(state, {EventKind::flagsChanged, 61, 0, false, 5.0}, snapshot(mods({kFn})));
  EXPECT_TRUE(result.swallow);  // 61 was suppressed
  EXPECT_TRUE(result.state.modifiersAwaitingNeutral.empty());
  // Both option keys leave keysDown, including 61, the event's own key.
  EXPECT_TRUE(result.state.keysDown.empty());

  // In capture mode the settled keys are reported as let go, in key order.
  state.keysDown = {0, 58, 61};
  state.suppressedKeyCodes = {};
  // A key press with no flags settles the still-awaiting option in capture mode.
  auto captured = GlobalHotkeyReducer::step(state, {EventKind::keyDown, 1, 0, false, 5.0}, capture());
  std::vector<std::string> described;
  for (const auto& e : captured.events) described.push_back(describe(e));
  // Key 0 is not an option key, so only 58 and 61 are reported up, before the new key.
  EXPECT_EQ(described, (std::vector<std::string>{"capture.captureUpdate 58 up", "capture.captureUpdate 61 up",
                                                 "capture.captureUpdate 1 down consumed"}));
}

TEST(ReducerPassTest, AwaitingKindSuppressesItsCaptureEvents) {
  GlobalHotkeyReducerState state;
  state.modifiersAwaitingNeutral = {Kind::command};
  // Command is still held, so it has not reached neutral.
  auto result = GlobalHotkeyReducer::step(state, {EventKind::keyDown, 0, CMD, false, 5.0}, capture());
  EXPECT_TRUE(result.swallow);
  EXPECT_TRUE(result.events.empty());
  // Besides being swallowed with no event, key 0 is recorded as suppressed.
  EXPECT_TRUE(result.state.suppressedKeyCodes.contains(0));
}

}  // namespace
}  // namespace earlink
