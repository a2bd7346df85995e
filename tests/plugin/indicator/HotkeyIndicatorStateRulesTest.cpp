/*
 * Table-driven tests of the rules and layout that decide what the hotkey indicator draws and which
 * of its parts respond to input. The first table feeds one state, edge, controls flag, set of host
 * blocks and always-shows-icon flag to the layout and rule functions. It checks the pill frame,
 * whether recording controls show, whether a message card appears and can be dismissed, pill and
 * resting-icon interaction, and where the cancel and stop strips lie. A second table checks
 * animatesRender by breaking one of its six conditions at a time. Plain tests then cover the
 * resting microphone across dictation phases and the panel and card rules by state.
 */
#include "plugin/indicator/HotkeyIndicatorStateRules.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "plugin/indicator/HotkeyIndicatorLayout.h"
#include "plugin/indicator/HotkeyIndicatorMessages.h"

namespace earlink {
namespace {

using platform::Rect;
using Edge = FloatingIndicatorEdge;
using State = GlobalRecordingIndicatorState;
using Rules = HotkeyIndicatorStateRules;
using Layout = HotkeyIndicatorLayout;

// The blocks the host gave.
struct Blocks {
  // Each flag is true when the host supplied that block; the rules look at start for the pill and
  // at cancel and stop for the recording controls.
  bool start = false;
  bool cancel = false;
  bool stop = false;
};
// All three blocks given.
constexpr Blocks kAllBlocks{true, true, true};
// No block given.
constexpr Blocks kNoBlocks{};

// One row of the state-and-layout table: the inputs of a render, and what
// the indicator then shows and offers.
struct StateRow {
  std::string name;
  State state;
  Edge edge;
  bool controlsFlag;
  Blocks blocks;
  bool alwaysShowsIcon;
  // Expected.
  Rect pill;
  bool controlsShown;
  bool card;  // with an error, a notice and a warning set
  bool dismissControl;
  bool pillPanel;
  bool restingInteractive;
};
// Makes gtest print only the row's name when a check on that row fails.
void PrintTo(const StateRow& r, std::ostream* os) { *os << r.name; }
// Names each instantiated test after its row, so row names must be unique and valid test-name
// identifiers.
std::string stateRowName(const ::testing::TestParamInfo<StateRow>& info) { return info.param.name; }

class StateLayoutTableTest : public ::testing::TestWithParam<StateRow> {};

TEST_P(StateLayoutTableTest, EachStateDrawsAndOffersWhatItShould) {
  const StateRow& r = GetParam();
  // pillSize depends on state, edge and the controls flag; pillFrame then places that size on the
  // edge.
  EXPECT_EQ(Layout::pillFrame(r.edge, Layout::pillSize(r.state, r.edge, r.controlsFlag)), r.pill);
  // Controls need the flag, a state that allows them, and both the cancel and stop blocks;
  // recordingControlsWithoutBlocks lacks stop and processingControlsFlagIgnored has the wrong
  // state, so both expect false.
  EXPECT_EQ(Rules::recordingControlsShown(r.controlsFlag, r.state, r.blocks.cancel, r.blocks.stop), r.controlsShown);

  // An error, a notice and a warning are all set, so whether a card appears depends only on the
  // state.
  HotkeyIndicatorMessages messages;
  messages.setError("Mic busy", std::nullopt, nullptr);
  messages.setNotice("Copied", std::nullopt, std::nullopt, nullptr);
  messages.setWarning("Battery low");
  const auto card = messages.cardContent(r.state);
  EXPECT_EQ(card.has_value(), r.card);
  if (card) {
    EXPECT_EQ(card->showsDismissControl, r.dismissControl);
    // Whenever a card is shown, card interaction is wanted.
    EXPECT_TRUE(Rules::wantsCardInteraction(r.state, true));
  }
  EXPECT_EQ(Rules::wantsPillInteraction(r.state, r.alwaysShowsIcon, r.blocks.start), r.pillPanel);
  EXPECT_EQ(Rules::restingMicrophoneInteractive(r.state, r.alwaysShowsIcon, r.blocks.start, DictationPhase::idle),
            r.restingInteractive);
  // Strips across the ends of the pill's long side, 38 pt at most.
  const auto strips = Layout::controlStrips(r.edge, r.pill.size);
  // On the left and right edges the pill is tall: cancel ends at the pill's top (maxY equals its
  // height) and stop starts at y 0; on the bottom edge cancel starts at x 0 and stop ends at the
  // pill's width.
  if (Layout::isVertical(r.edge)) {
    EXPECT_EQ(strips.cancel.maxY(), r.pill.height());
    EXPECT_EQ(strips.stop.minY(), 0);
    EXPECT_LE(strips.cancel.height(), 38);
  } else {
    EXPECT_EQ(strips.cancel.minX(), 0);
    EXPECT_EQ(strips.stop.maxX(), r.pill.width());
    EXPECT_LE(strips.cancel.width(), 38);
  }
}

// Example row recordingControls: a 125 x 34 pill centred on x 220 starts at 220 - 62.5 = 157.5.
INSTANTIATE_TEST_SUITE_P(
    Table, StateLayoutTableTest,
    ::testing::Values(
        StateRow{"restingHiddenIcon", State::resting, Edge::bottom, false, kAllBlocks, false,
                 Rect::make(199, 0, 42, 30), false, false, false, false, false},
        StateRow{"restingAlwaysShownWithStart", State::resting, Edge::left, false, kAllBlocks, true,
                 Rect::make(0, 234, 30, 42), false, false, false, true, true},
        StateRow{"restingAlwaysShownNoStart", State::resting, Edge::right, false, kNoBlocks, true,
                 Rect::make(410, 234, 30, 42), false, false, false, false, false},
        StateRow{"recordingPlain", State::recording, Edge::bottom, false, kAllBlocks, false,
                 Rect::make(183.5, 0, 73, 30), false, true, false, true, false},
        StateRow{"recordingControls", State::recording, Edge::bottom, true, kAllBlocks, false,
                 Rect::make(157.5, 0, 125, 34), true, true, false, true, false},
        StateRow{"recordingControlsWithoutBlocks", State::recording, Edge::bottom, true, Blocks{true, true, false},
                 false, Rect::make(157.5, 0, 125, 34), false, true, false, true, false},
        StateRow{"startingControlsRight", State::starting, Edge::right, true, kAllBlocks, false,
                 Rect::make(406, 192.5, 34, 125), true, true, false, true, false},
        StateRow{"processingControlsFlagIgnored", State::processing, Edge::bottom, true, kAllBlocks, false,
                 Rect::make(199, 0, 42, 30), false, true, false, true, false},
        StateRow{"failedBottom", State::failed, Edge::bottom, true, kAllBlocks, false, Rect::make(174.5, 0, 91, 30),
                 false, true, true, true, false},
        StateRow{"failedRight", State::failed, Edge::right, false, kNoBlocks, false, Rect::make(410, 209.5, 30, 91),
                 false, true, true, true, false},
        StateRow{"noticeLeft", State::notice, Edge::left, false, kNoBlocks, true, Rect::make(0, 234, 30, 42), false,
                 true, true, true, false}),
    stateRowName);

// Each of the six conditions alone stops the animation.
struct AnimateCase {
  std::string name;
  bool pillExisted;
  bool atOnce;
  bool reduceMotion;
  bool established;
  double alpha;
  State newState;
  bool animates;
};
void PrintTo(const AnimateCase& c, std::ostream* os) { *os << c.name; }
std::string animateCaseName(const ::testing::TestParamInfo<AnimateCase>& info) { return info.param.name; }

class AnimateDecisionTest : public ::testing::TestWithParam<AnimateCase> {};

// allHold is the only row expected to animate; every other row breaks exactly one of the
// conditions.
TEST_P(AnimateDecisionTest, AllSixConditionsMustHold) {
  const AnimateCase& c = GetParam();
  EXPECT_EQ(Rules::animatesRender(c.pillExisted, c.atOnce, c.reduceMotion, c.established, c.alpha, c.newState),
            c.animates);
}

// faintButVisible shows that any alpha above 0 and a failed target still animate; intoStarting
// shows that a render into the starting state never animates.
INSTANTIATE_TEST_SUITE_P(
    Table, AnimateDecisionTest,
    ::testing::Values(AnimateCase{"allHold", true, false, false, true, 1, State::recording, true},
                      AnimateCase{"faintButVisible", true, false, false, true, 0.01, State::failed, true},
                      AnimateCase{"newPill", false, false, false, true, 1, State::recording, false},
                      AnimateCase{"atOnce", true, true, false, true, 1, State::recording, false},
                      AnimateCase{"reduceMotion", true, false, true, true, 1, State::recording, false},
                      AnimateCase{"neverEstablished", true, false, false, false, 1, State::recording, false},
                      AnimateCase{"transparent", true, false, false, true, 0, State::recording, false},
                      AnimateCase{"intoStarting", true, false, false, true, 1, State::starting, false}),
    animateCaseName);

// The resting icon responds only when the state is resting, the icon is always shown, the start
// block exists and dictation is idle; each of the other four phases turns it off.
TEST(HotkeyIndicatorStateRulesTest, RestingIconReactsOnlyWhenIdleWithStartAndAlwaysShown) {
  EXPECT_TRUE(Rules::restingMicrophoneInteractive(State::resting, true, true, DictationPhase::idle));
  for (DictationPhase phase : {DictationPhase::dictating, DictationPhase::pending, DictationPhase::capturingAudio,
                               DictationPhase::finishing}) {
    EXPECT_FALSE(Rules::restingMicrophoneInteractive(State::resting, true, true, phase));
  }
  EXPECT_FALSE(Rules::restingMicrophoneInteractive(State::notice, true, true, DictationPhase::idle));
  EXPECT_FALSE(Rules::restingMicrophoneInteractive(State::resting, false, true, DictationPhase::idle));
  EXPECT_FALSE(Rules::restingMicrophoneInteractive(State::resting, true, false, DictationPhase::idle));
}

TEST(HotkeyIndicatorStateRulesTest, PanelAndCardWantedByState) {
  // A resting indicator wants the panel only when the second argument is true; every other listed
  // state wants it regardless of that argument.
  EXPECT_FALSE(Rules::wantsPanelOnScreen(State::resting, false));
  EXPECT_TRUE(Rules::wantsPanelOnScreen(State::resting, true));
  for (State state : {State::recording, State::processing, State::failed, State::notice, State::starting}) {
    EXPECT_TRUE(Rules::wantsPanelOnScreen(state, false));
  }
  // Card interaction is never wanted while resting and depends on the second argument while
  // recording; failed and notice want it even when that argument is false.
  EXPECT_FALSE(Rules::wantsCardInteraction(State::resting, true));
  EXPECT_FALSE(Rules::wantsCardInteraction(State::recording, false));
  EXPECT_TRUE(Rules::wantsCardInteraction(State::processing, true));
  EXPECT_TRUE(Rules::wantsCardInteraction(State::failed, false));
  EXPECT_TRUE(Rules::wantsCardInteraction(State::notice, false));
}

}  // namespace
}  // namespace earlink
