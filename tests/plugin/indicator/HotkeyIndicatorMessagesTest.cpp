/*
 * Tests HotkeyIndicatorMessages, which keeps an error, a notice and a warning side by side and
 * routes taps and card content by indicator state. They also test its static helpers, which drive
 * a notice view's dismiss ring from a dismiss countdown. The ring fixture connects the countdown's
 * change hook to updateRing, so every start, pause, resume or clear redraws the ring. A simulated
 * clock advances time.
 */
#include "plugin/indicator/HotkeyIndicatorMessages.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/testing/Environment.h"
#include "plugin/indicator/HotkeyIndicatorDismissCountdown.h"
#include "plugin/indicator/HotkeyIndicatorNoticeView.h"

namespace earlink {
namespace {

using State = GlobalRecordingIndicatorState;
using platform::CGFloat;

// The error starts with a default text. The taps vector records which block ran, so the final
// check covers both order and count.
TEST(HotkeyIndicatorMessagesTest, ErrorAndNoticeNeverTouchEachOthersFields) {
  HotkeyIndicatorMessages messages;
  EXPECT_EQ(messages.errorMessage(), "Unable to Start Recording");
  std::vector<std::string> taps;
  messages.setError("Mic busy", "Retry", [&] { taps.push_back("error"); });
  messages.setNotice("Copied", "Paste with Command-V", "Undo", [&] { taps.push_back("notice"); });
  EXPECT_EQ(messages.errorMessage(), "Mic busy");
  EXPECT_EQ(messages.errorActionTitle(), "Retry");
  ASSERT_TRUE(messages.errorTapAction());

  messages.setError("No input", std::nullopt, nullptr);
  EXPECT_EQ(messages.noticeMessage(), "Copied");
  EXPECT_EQ(messages.noticeDetail(), "Paste with Command-V");
  EXPECT_EQ(messages.noticeActionTitle(), "Undo");

  // A click goes to the message the state shows, and to nothing elsewhere.
  messages.tap(State::notice);
  messages.tap(State::failed);  // the error has no block any more
  messages.setError("No input", std::nullopt, [&] { taps.push_back("error"); });
  messages.tap(State::failed);
  // Taps in resting, recording, processing and starting reach neither block, so they add nothing
  // to taps.
  for (State state : {State::resting, State::recording, State::processing, State::starting}) messages.tap(state);
  EXPECT_EQ(taps, (std::vector<std::string>{"notice", "error"}));
}

TEST(HotkeyIndicatorMessagesTest, CardContentPerStateWarningsOnlyWhileRecordingProcessingOrStarting) {
  HotkeyIndicatorMessages messages;
  messages.setError("Mic busy", "Retry", nullptr);
  messages.setNotice("Copied", "detail", "Undo", nullptr);
  // Error cards have no detail line. The last field is true for error and notice cards and false
  // for the warning card.
  EXPECT_EQ(messages.cardContent(State::failed), (HotkeyIndicatorCardContent{"Mic busy", std::nullopt, "Retry", true}));
  EXPECT_EQ(messages.cardContent(State::notice), (HotkeyIndicatorCardContent{"Copied", "detail", "Undo", true}));
  for (State state : {State::resting, State::recording, State::processing, State::starting}) {
    EXPECT_EQ(messages.cardContent(state), std::nullopt) << static_cast<int>(state);
  }
  // setWarning reports whether the text changed, so repeating the same text, or clearing twice,
  // returns false.
  EXPECT_TRUE(messages.setWarning("Battery low"));
  EXPECT_FALSE(messages.setWarning("Battery low"));
  const HotkeyIndicatorCardContent warning{"Battery low", std::nullopt, std::nullopt, false};
  for (State state : {State::recording, State::processing, State::starting}) {
    EXPECT_EQ(messages.cardContent(state), warning) << static_cast<int>(state);
  }
  EXPECT_EQ(messages.cardContent(State::resting), std::nullopt);
  // A warning does not replace the error card in the failed state.
  EXPECT_EQ(messages.cardContent(State::failed)->message, "Mic busy");
  EXPECT_TRUE(messages.setWarning(std::nullopt));
  EXPECT_FALSE(messages.setWarning(std::nullopt));
  EXPECT_EQ(messages.cardContent(State::recording), std::nullopt);
}

// Hiding used to keep the notice's action title while dropping its block, so
// the next notice card could offer an action that did nothing.
TEST(HotkeyIndicatorMessagesTest, ClearingActionsDropsEveryTitleWithItsBlockAndKeepsTheTexts) {
  HotkeyIndicatorMessages messages;
  messages.setError("Mic busy", "Retry", [] {});
  messages.setNotice("Copied", "detail", "Undo", [] {});
  messages.setWarning("Battery low");
  // Error and notice lose both their titles and their blocks, while every text, the warning
  // included, survives.
  messages.clearActions();
  EXPECT_FALSE(messages.noticeTapAction());
  EXPECT_EQ(messages.noticeActionTitle(), std::nullopt);
  EXPECT_FALSE(messages.errorTapAction());
  EXPECT_EQ(messages.errorActionTitle(), std::nullopt);
  EXPECT_EQ(messages.cardContent(State::notice), (HotkeyIndicatorCardContent{"Copied", "detail", std::nullopt, true}));
  EXPECT_EQ(messages.errorMessage(), "Mic busy");
  EXPECT_EQ(messages.warningText(), "Battery low");
}

// A tap block that sets a new message replaces the very block that runs.
TEST(HotkeyIndicatorMessagesTest, ATapBlockThatReplacesItselfRunsToItsEnd) {
  HotkeyIndicatorMessages messages;
  // After witness.reset() the notice block holds the only reference, so the increment inside it
  // works only if tap keeps the running block alive while that block replaces itself.
  auto witness = std::make_shared<int>(0);
  std::vector<int> seen;
  messages.setNotice("First", std::nullopt, "Go", [&messages, &seen, witness] {
    messages.setNotice("Second", std::nullopt, std::nullopt, nullptr);
    seen.push_back(++*witness);  // the captures are still alive
  });
  witness.reset();
  messages.tap(State::notice);
  // The replacement notice has no block, so this second tap does nothing and seen stays {1}.
  messages.tap(State::notice);
  EXPECT_EQ(seen, (std::vector<int>{1}));
  EXPECT_EQ(messages.noticeMessage(), "Second");
}

// ---- The dismiss ring follows the countdown ----

class MessageRingTest : public ::testing::Test {
 protected:
  MessageRingTest() {
    card->configure("Unable to Start Recording", std::nullopt, std::nullopt, true);
    // Every countdown change redraws the ring for the fixture's current state, so a test must set
    // state before starting the countdown.
    countdown->setOnChange([this] { HotkeyIndicatorMessages::updateRing(*countdown, state, card.get()); });
  }
  // Reads the stroke start the ring shows mid-animation, not its model value.
  CGFloat shownStrokeStart() const { return card->dismissRing()->presentation<CGFloat>("strokeStart"); }
  bool ringRuns() const { return card->dismissRing()->animationForKey("message-timeout").has_value(); }

  platform::testing::Environment env;
  State state = State::failed;
  std::shared_ptr<HotkeyIndicatorNoticeView> card = HotkeyIndicatorNoticeView::make();
  std::shared_ptr<HotkeyIndicatorDismissCountdown> countdown = HotkeyIndicatorDismissCountdown::make();
  int dismissals = 0;
};

// After 1 s of 4 the stroke start is 0.25, and it stays frozen while paused. Resumed with 3 s
// left, 1.5 s later it reads 0.25 + 0.75 × 1.5 / 3 = 0.625.
TEST_F(MessageRingTest, TimedDismissRunsPausesFrozenAndResumesWithTheTimeLeft) {
  countdown->start(4, [this] { ++dismissals; });
  EXPECT_TRUE(ringRuns());
  env.fastForwardBy(1);
  EXPECT_NEAR(shownStrokeStart(), 0.25, 1e-9);

  countdown->pause();  // the pointer rests on the card
  EXPECT_FALSE(ringRuns());
  env.fastForwardBy(10);
  EXPECT_NEAR(shownStrokeStart(), 0.25, 1e-9);
  EXPECT_EQ(dismissals, 0);

  countdown->resume();  // three seconds left
  EXPECT_TRUE(ringRuns());
  env.fastForwardBy(1.5);
  EXPECT_NEAR(shownStrokeStart(), 0.625, 1e-9);
  env.fastForwardBy(1.5);
  env.runUntilIdle();
  EXPECT_EQ(dismissals, 1);
  // Expired, the countdown is cleared: the ring stands full and still.
  EXPECT_FALSE(ringRuns());
  EXPECT_EQ(shownStrokeStart(), 0);
  env.fastForwardBy(10);
  EXPECT_EQ(dismissals, 1);
}

TEST_F(MessageRingTest, ManualModeShowsAFullStillRing) {
  countdown->start(4, [this] { ++dismissals; });
  env.fastForwardBy(2);
  // Restarting with no duration switches the running countdown to manual mode: no animation, a
  // full ring and no timed dismissal.
  countdown->start(std::nullopt, [this] { ++dismissals; });
  EXPECT_FALSE(ringRuns());
  EXPECT_EQ(card->dismissRing()->strokeStart(), 0);
  env.fastForwardBy(60);
  EXPECT_EQ(dismissals, 0);
  // The dismiss control is active for failed and notice while a countdown is set. It is inactive
  // for recording, and once the countdown is cleared.
  EXPECT_TRUE(HotkeyIndicatorMessages::dismissControlActive(*countdown, State::failed));
  EXPECT_TRUE(HotkeyIndicatorMessages::dismissControlActive(*countdown, State::notice));
  EXPECT_FALSE(HotkeyIndicatorMessages::dismissControlActive(*countdown, State::recording));
  countdown->clear();
  EXPECT_FALSE(HotkeyIndicatorMessages::dismissControlActive(*countdown, State::failed));
}

TEST_F(MessageRingTest, OutsideErrorAndNoticeTheRingStandsStill) {
  // The state is set before start, so the first updateRing already sees recording and leaves the
  // ring still.
  state = State::recording;
  countdown->start(4, [this] { ++dismissals; });
  EXPECT_FALSE(ringRuns());
  EXPECT_EQ(card->dismissRing()->strokeStart(), 0);
  // A missing card is no error.
  HotkeyIndicatorMessages::updateRing(*countdown, State::failed, nullptr);
}

}  // namespace
}  // namespace earlink
