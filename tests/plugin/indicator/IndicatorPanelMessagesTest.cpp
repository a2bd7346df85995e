/*
 * Tests drive a GlobalRecordingIndicatorPanel inside a simulated screen and window world, and
 * check how its error, notice and warning messages, its timed or manual dismiss countdown with its
 * ring, hover over the card's interaction panel, docking drags and host callback blocks interact.
 * The fixture wraps accessors for the countdown, the card and its ring. It moves the pointer so
 * that the simulated window server and the panel's tracking area agree, and it counts timed
 * dismissals in one counter. Every test builds its panel with makePanel and advances virtual time
 * with env.fastForwardBy, so timer edges are checked just before and just after the expected
 * deadline. Parameterised suites rerun one scenario across states, click orders, drag endings or
 * host blocks, and each case is named through PrintTo and a name generator.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/appkit/AppKitNotifications.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/View.h"
#include "platform/appkit/sim/ScreenWorld.h"
#include "platform/appkit/sim/WindowWorld.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/quartz/Layer.h"
#include "plugin/indicator/GlobalRecordingIndicatorPanel.h"
#include "plugin/indicator/HotkeyIndicatorDismissCountdown.h"
#include "plugin/indicator/HotkeyIndicatorDockingController.h"
#include "plugin/indicator/HotkeyIndicatorDragButton.h"
#include "plugin/indicator/HotkeyIndicatorNoticeView.h"
#include "plugin/indicator/HotkeyIndicatorPillView.h"
#include "tests/plugin/indicator/IndicatorPanelTest.h"

namespace earlink {
namespace {

using platform::CGFloat;
using platform::Point;
using platform::Rect;
using platform::sim::ScreenWorld;
using State = GlobalRecordingIndicatorState;

// Animation key under which the ring's countdown runs; ringRuns looks it up, and the hover test
// reads keyPath, duration and fromValue from the animation stored under it.
constexpr const char* kRingKey = "message-timeout";
// Far from both indicator panels on the first screen.
constexpr Point kPointerAway{100, 800};

// panel, env and makePanel come from IndicatorPanelTest; gtest builds a fresh fixture for each
// test, so dismissals starts at zero every time.
class IndicatorMessagesTest : public IndicatorPanelTest {
 protected:
  // References into objects the panel owns; they stay valid only while panel lives.
  HotkeyIndicatorDismissCountdown& countdown() { return panel->messageDismissCountdown(); }
  // May be empty before any card has been made, which is why cardShown tests it first; ring() and
  // the label checks dereference it unguarded, so call them only once a card exists.
  const std::shared_ptr<HotkeyIndicatorNoticeView>& card() { return panel->supplementalView(); }
  // The shape layer whose strokeStart runs from 0 towards 1 as the timed dismiss approaches, as
  // the hover test traces.
  const std::shared_ptr<platform::ShapeLayer>& ring() { return card()->dismissRing(); }
  // Where the ring shows its stroke start now (0: full ring, 1: run out).
  CGFloat ringShown() { return ring()->presentation<CGFloat>("strokeStart"); }
  // True only while an animation is installed under kRingKey; a paused, manual or spent countdown
  // has none, and ringShown then falls back to the still model value.
  bool ringRuns() { return ring()->animationForKey(kRingKey).has_value(); }
  // False both when no card exists yet and when the card exists but is hidden.
  bool cardShown() { return card() && !card()->isHidden(); }

  // The pointer moves onto (or off) the card's interaction panel: the window
  // server's pointer and the panel's tracking area agree.
  void movePointerOverCard(bool over) {
    // ASSERT_TRUE in a void helper only returns from the helper, so a caller's later steps still
    // run after a failure here.
    const auto& interaction = panel->noticeInteractionPanel();
    ASSERT_TRUE(interaction);
    const Rect frame = interaction->frame();
    // The frame is in screen coordinates, so its centre is a screen point over the card;
    // kPointerAway is the "off" position.
    const Point onScreen = over ? Point{frame.midX(), frame.midY()} : kPointerAway;
    // Setting the global mouse location lets checks that read the pointer (such as a card arriving
    // under a resting pointer) agree with the event delivered on the next line.
    ScreenWorld::shared().setMouseLocation(onScreen);
    // Delivers the move to the tracking view in its own window's coordinates, which is what drives
    // the hover state.
    interaction->contentView()->pointerMovedTo(interaction->convertPointFromScreen(onScreen));
  }

  // An error on screen with a timed dismiss that counts its calls.
  void showErrorDismissedAfter(double seconds) {
    // No action title and no tap block, so the card shows no action (see
    // AnErrorWithoutTitleOrBlock...).
    panel->showError("Microphone unavailable", std::nullopt, nullptr);
    // false selects a timed dismiss; the manual form passes true with 0 seconds, as
    // ManualDismiss... shows.
    panel->setMessageDismiss(seconds, false, [this] { ++dismissals; });
  }

  // Counts calls of the timed dismiss block set by showErrorDismissedAfter.
  int dismissals = 0;
};

// ---- Timed dismiss, hover and the ring -------------------------------------------------

TEST_F(IndicatorMessagesTest, HoverPausesTheTimerAndFreezesTheRingLeavingResumesWithWhatWasLeft) {
  makePanel();
  showErrorDismissedAfter(4);
  ASSERT_TRUE(cardShown());
  // The ring's animation spans the whole countdown: strokeStart from 0 over 4 seconds.
  auto run = ring()->animationForKey(kRingKey);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->keyPath, "strokeStart");
  EXPECT_EQ(run->duration, 4);
  EXPECT_EQ(platform::valueAs<CGFloat>(*run->fromValue), 0);

  // One of four seconds gone, so the ring has run a quarter: 1 / 4 = 0.25.
  env.fastForwardBy(1);
  ASSERT_TRUE(panel->noticeInteractionPanel()->isVisible());
  EXPECT_NEAR(ringShown(), 0.25, 1e-6);
  // Hovering pauses with 4 − 1 = 3 seconds left, removes the animation and writes 0.25 into the
  // model strokeStart, so the ring stays still where it stood.
  movePointerOverCard(true);
  EXPECT_TRUE(panel->isNoticeInteractionHovered());
  EXPECT_TRUE(countdown().isPaused());
  EXPECT_NEAR(*countdown().remainingDuration(), 3, 1e-9);
  EXPECT_FALSE(ringRuns());
  EXPECT_NEAR(ring()->strokeStart(), 0.25, 1e-6);

  // However long the pointer rests there, nothing runs out.
  env.fastForwardBy(10);
  EXPECT_EQ(dismissals, 0);
  EXPECT_NEAR(ringShown(), 0.25, 1e-6);

  // Leaving restarts the ring from 0.25 over exactly the 3 seconds that were left, not over the
  // full 4.
  movePointerOverCard(false);
  EXPECT_FALSE(countdown().isPaused());
  run = ring()->animationForKey(kRingKey);
  ASSERT_TRUE(run);
  EXPECT_NEAR(platform::valueAs<CGFloat>(*run->fromValue).value(), 0.25, 1e-6);
  EXPECT_NEAR(run->duration, 3, 1e-9);
  // 2.9 s is short of the 3 s left; 0.2 s more crosses it, and the block fires exactly once.
  env.fastForwardBy(2.9);
  EXPECT_EQ(dismissals, 0);
  env.fastForwardBy(0.2);
  EXPECT_EQ(dismissals, 1);

  // The host decides what follows: the card stays, the dismiss control is
  // spent.
  panel->noticeDismissButton()->performClick();
  env.fastForwardBy(10);
  EXPECT_EQ(dismissals, 1);
  EXPECT_EQ(panel->state(), State::failed);
  EXPECT_TRUE(cardShown());
  EXPECT_FALSE(ringRuns());
  EXPECT_EQ(ringShown(), 0);
}

// Hover comes first here, so the countdown is born paused with the ring full (0) and all 4 seconds
// in hand.
TEST_F(IndicatorMessagesTest, ADismissSetWhileTheCardIsHoveredPausesAtOnce) {
  makePanel();
  panel->showError("Microphone unavailable", std::nullopt, nullptr);
  env.fastForwardBy(1);
  movePointerOverCard(true);
  panel->setMessageDismiss(4, false, [this] { ++dismissals; });
  EXPECT_TRUE(countdown().isPaused());
  EXPECT_FALSE(ringRuns());
  EXPECT_EQ(ringShown(), 0);
  env.fastForwardBy(10);
  EXPECT_EQ(dismissals, 0);
  movePointerOverCard(false);
  // The paused 10 s cost nothing: 3.9 s after leaving is still short of 4, and 4.1 s fires.
  env.fastForwardBy(3.9);
  EXPECT_EQ(dismissals, 0);
  env.fastForwardBy(0.2);
  EXPECT_EQ(dismissals, 1);
}

// clickAt is the virtual time in seconds between showing the 4 s dismiss and clicking the dismiss
// button.
struct FirstComesCase {
  const char* name;
  double clickAt;
};
// gtest prints each parameter by its name instead of by its bytes.
void PrintTo(const FirstComesCase& c, std::ostream* os) { *os << c.name; }

class DismissOnceTest : public IndicatorMessagesTest, public ::testing::WithParamInterface<FirstComesCase> {};

// Whichever of the click and the timer comes first calls the block; the other finds the action
// cleared, so the count stays 1 even after 20 more seconds, and the ring is left idle at 0.
TEST_P(DismissOnceTest, TheBlockRunsExactlyOnceWhicheverComesFirst) {
  makePanel();
  showErrorDismissedAfter(4);
  env.fastForwardBy(GetParam().clickAt);
  panel->noticeDismissButton()->performClick();
  EXPECT_EQ(dismissals, 1);
  env.fastForwardBy(20);
  EXPECT_EQ(dismissals, 1);
  EXPECT_FALSE(countdown().dismissAction());
  EXPECT_FALSE(ringRuns());
  EXPECT_EQ(ringShown(), 0);
}

// 3.999 lets the click win by a hair; 4.5 lets the 4 s timer fire first.
INSTANTIATE_TEST_SUITE_P(Order, DismissOnceTest,
                         ::testing::Values(FirstComesCase{"ClickJustBeforeTheTimer", 3.999},
                                           FirstComesCase{"TimerBeforeTheClick", 4.5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IndicatorMessagesTest, ManualDismissShowsAFullStillRingAndOnlyTheClickCallsTheBlock) {
  makePanel();
  int timed = 0;
  int manual = 0;
  panel->showError("Microphone unavailable", std::nullopt, nullptr);
  // A timed dismiss that the manual one below replaces; timed must stay 0 to prove the replacement
  // dropped it.
  panel->setMessageDismiss(4, false, [&] { ++timed; });
  env.fastForwardBy(1);
  ASSERT_TRUE(ringRuns());
  bool clearedFirst = false;
  // 0 seconds with true makes the dismiss manual; the block records whether the countdown's action
  // was already empty when it ran.
  panel->setMessageDismiss(0, true, [&] {
    ++manual;
    clearedFirst = !countdown().dismissAction();
  });
  // A manual dismiss has no animation, a full ring (strokeStart 0), no deadline and a visible
  // dismiss button.
  EXPECT_FALSE(ringRuns());
  EXPECT_EQ(ring()->strokeStart(), 0);
  EXPECT_FALSE(countdown().deadline());
  EXPECT_FALSE(panel->noticeDismissButton()->isHidden());

  // Neither the replaced timer nor hovering ends it.
  movePointerOverCard(true);
  movePointerOverCard(false);
  env.fastForwardBy(60);
  EXPECT_EQ(timed, 0);
  EXPECT_EQ(manual, 0);
  EXPECT_EQ(ringShown(), 0);

  panel->noticeDismissButton()->performClick();
  EXPECT_EQ(manual, 1);
  // The countdown is cleared before the block runs.
  EXPECT_TRUE(clearedFirst);
  // The first click cleared the action, so a second click calls nothing.
  panel->noticeDismissButton()->performClick();
  EXPECT_EQ(manual, 1);
  EXPECT_EQ(timed, 0);
}

// A second showError replaces the first at once: no pill animation runs, the new text and its
// "Retry" action show, the old timer's ring stops and resets, and the dismiss button hides because
// no new dismiss was set.
TEST_F(IndicatorMessagesTest, ASecondErrorRendersAtOnceAndDropsTheFirstTimer) {
  makePanel();
  showErrorDismissedAfter(4);
  env.fastForwardBy(2);
  panel->showError("Microphone disconnected", "Retry", nullptr);
  EXPECT_TRUE(panel->pillView()->runningAnimations().empty());
  EXPECT_EQ(card()->messageLabel()->stringValue(), "Microphone disconnected");
  EXPECT_FALSE(card()->actionLabel()->isHidden());
  EXPECT_FALSE(ringRuns());
  EXPECT_EQ(ringShown(), 0);
  EXPECT_TRUE(panel->noticeDismissButton()->isHidden());
  // Ten seconds is well past the dropped 4 s deadline, yet dismissals stays 0 and the state stays
  // failed.
  env.fastForwardBy(10);
  EXPECT_EQ(dismissals, 0);
  EXPECT_EQ(panel->state(), State::failed);
}

// ---- Warnings ---------------------------------------------------------------------------

TEST_F(IndicatorMessagesTest, AWarningSetWhileRestingIsStoredAndShownOnTheNextShow) {
  // stateTransitionGeneration counts renders, so equal values before and after a call prove the
  // call rendered nothing.
  makePanel();
  const auto renders = panel->stateTransitionGeneration();
  // While resting the warning is only stored: no render, no card and the panel stays off screen.
  panel->setWarning("Earbuds battery low");
  EXPECT_EQ(panel->messages().warningText(), "Earbuds battery low");
  EXPECT_EQ(panel->stateTransitionGeneration(), renders);
  EXPECT_FALSE(cardShown());
  EXPECT_FALSE(panel->panel()->isVisible());

  // One second of virtual time lets the reveal finish before the card and its interaction panel
  // are checked.
  panel->show();
  env.fastForwardBy(1);
  ASSERT_TRUE(cardShown());
  EXPECT_EQ(card()->messageLabel()->stringValue(), "Earbuds battery low");
  // A warning carries no dismiss control, unlike an error with a dismiss set.
  EXPECT_FALSE(card()->showsDismissControl());
  ASSERT_TRUE(panel->noticeInteractionPanel());
  EXPECT_TRUE(panel->noticeInteractionPanel()->isVisible());

  // The same warning again changes nothing; another one shows at once.
  const auto shown = panel->stateTransitionGeneration();
  // An identical warning causes no render; a different one causes exactly one (shown + 1) and
  // updates the text.
  panel->setWarning("Earbuds battery low");
  EXPECT_EQ(panel->stateTransitionGeneration(), shown);
  panel->setWarning("Earbuds disconnected");
  EXPECT_EQ(panel->stateTransitionGeneration(), shown + 1);
  EXPECT_EQ(card()->messageLabel()->stringValue(), "Earbuds disconnected");
  // nullopt hides the card and its interaction panel; a second nullopt is a no-op with no render.
  panel->setWarning(std::nullopt);
  EXPECT_FALSE(cardShown());
  EXPECT_FALSE(panel->noticeInteractionPanel()->isVisible());
  const auto cleared = panel->stateTransitionGeneration();
  panel->setWarning(std::nullopt);
  EXPECT_EQ(panel->stateTransitionGeneration(), cleared);
}

// ---- Notice and error fields, clicks ----------------------------------------------------

TEST_F(IndicatorMessagesTest, NoticeAndErrorStepsNeverTouchEachOthersFields) {
  // Error and notice keep separate fields in messages(), and a step that sets one leaves the
  // other's intact.
  makePanel();
  int errorTaps = 0;
  int noticeTaps = 0;
  panel->showError("Microphone unavailable", "Retry", [&] { ++errorTaps; });
  // Arguments are message, detail, action title and tap block; the notice becomes the current
  // state while the error's fields stay stored.
  panel->showNotice("Copied to clipboard", "Paste it anywhere", "Undo", [&] { ++noticeTaps; });
  const auto& m = panel->messages();
  EXPECT_EQ(m.errorMessage(), "Microphone unavailable");
  EXPECT_EQ(m.errorActionTitle(), "Retry");
  EXPECT_TRUE(m.errorTapAction());

  // In notice the card calls the notice block, even with an error block set.
  env.fastForwardBy(1);
  // In notice the card click calls the notice block only, even though an error block is stored.
  panel->noticeInteractionButton()->performClick();
  EXPECT_EQ(noticeTaps, 1);
  EXPECT_EQ(errorTaps, 0);

  // This error has no title and no block, replacing the stored error block with none while the
  // notice fields stay untouched.
  panel->showError("Microphone disconnected", std::nullopt, nullptr);
  EXPECT_EQ(m.noticeMessage(), "Copied to clipboard");
  EXPECT_EQ(m.noticeDetail(), "Paste it anywhere");
  EXPECT_EQ(m.noticeActionTitle(), "Undo");
  EXPECT_TRUE(m.noticeTapAction());
  // In failed it calls the error's block: here none.
  env.fastForwardBy(1);
  // In failed the click calls the error's current block, which is empty now, so neither counter
  // moves.
  panel->noticeInteractionButton()->performClick();
  EXPECT_EQ(noticeTaps, 1);
  EXPECT_EQ(errorTaps, 0);
  EXPECT_EQ(panel->state(), State::failed);
}

// Parameter: a state in which a card click must do nothing.
class CardClickElsewhereTest : public IndicatorMessagesTest, public ::testing::WithParamInterface<State> {};

// Every message field and both tap blocks are set, so a call here would be caught; noticeClicked
// must neither call a block nor change the state.
TEST_P(CardClickElsewhereTest, ACardClickOutsideNoticeAndFailedCallsNothing) {
  makePanel();
  int taps = 0;
  panel->showError("Microphone unavailable", "Retry", [&] { ++taps; });
  panel->showNotice("Copied to clipboard", std::nullopt, "Undo", [&] { ++taps; });
  panel->setWarning("Earbuds battery low");
  panel->setState(GetParam());
  env.fastForwardBy(1);
  panel->noticeClicked();
  EXPECT_EQ(taps, 0);
  EXPECT_EQ(panel->state(), GetParam());
}

// indicatorStateName turns each state into the test's name suffix.
INSTANTIATE_TEST_SUITE_P(States, CardClickElsewhereTest,
                         ::testing::Values(State::resting, State::recording, State::processing, State::starting),
                         [](const auto& info) { return indicatorStateName(info.param); });

// Without a title or block the action label and its background hide, while the interaction panel
// still shows; both clicks leave the state failed and the card shown.
TEST_F(IndicatorMessagesTest, AnErrorWithoutTitleOrBlockShowsNoActionAndItsClickDoesNothing) {
  makePanel();
  panel->showError("Microphone unavailable", std::nullopt, nullptr);
  env.fastForwardBy(1);
  ASSERT_TRUE(cardShown());
  EXPECT_TRUE(card()->actionLabel()->isHidden());
  EXPECT_TRUE(card()->actionButtonBackground()->isHidden());
  EXPECT_TRUE(panel->noticeInteractionPanel()->isVisible());
  panel->noticeInteractionButton()->performClick();
  panel->noticeDismissButton()->performClick();
  EXPECT_EQ(panel->state(), State::failed);
  EXPECT_TRUE(cardShown());
}

// Parameter: a state in which no card is on screen.
class DismissWithoutCardTest : public IndicatorMessagesTest, public ::testing::WithParamInterface<State> {};

// A dismiss set with no card only arms the timer: no interaction frame, no visible interaction
// panel, yet the block still fires after 2 s (1.9 too early, 2.1 past) and the state stays
// unchanged.
TEST_P(DismissWithoutCardTest, ADismissSetWhileNoCardIsShownOnlyArmsTheTimer) {
  makePanel();
  panel->setState(GetParam());
  env.fastForwardBy(1);
  ASSERT_FALSE(cardShown());
  panel->setMessageDismiss(2, false, [this] { ++dismissals; });
  EXPECT_FALSE(panel->noticeInteractionFrameInMainPanel());
  EXPECT_FALSE(panel->noticeInteractionPanel() && panel->noticeInteractionPanel()->isVisible());
  env.fastForwardBy(1.9);
  EXPECT_EQ(dismissals, 0);
  env.fastForwardBy(0.2);
  EXPECT_EQ(dismissals, 1);
  EXPECT_EQ(panel->state(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(States, DismissWithoutCardTest, ::testing::Values(State::resting, State::recording),
                         [](const auto& info) { return indicatorStateName(info.param); });

// hide clears the notice's action title together with its block, but keeps the message text.
TEST_F(IndicatorMessagesTest, HideDropsTheNoticeActionTitleWithItsBlock) {
  makePanel();
  int taps = 0;
  panel->showNotice("Copied to clipboard", std::nullopt, "Undo", [&] { ++taps; });
  env.fastForwardBy(1);
  EXPECT_FALSE(card()->actionLabel()->isHidden());
  panel->hide();
  EXPECT_FALSE(panel->messages().noticeActionTitle());
  EXPECT_FALSE(panel->messages().noticeTapAction());
  EXPECT_EQ(panel->messages().noticeMessage(), "Copied to clipboard");

  // Shown again by a bare state change: the text without an action that
  // would do nothing.
  panel->setState(State::notice);
  env.fastForwardBy(1);
  ASSERT_TRUE(cardShown());
  EXPECT_EQ(card()->messageLabel()->stringValue(), "Copied to clipboard");
  EXPECT_TRUE(card()->actionLabel()->isHidden());
  panel->noticeInteractionButton()->performClick();
  EXPECT_EQ(taps, 0);
}

// ---- Hover only over a card that is there; clearing hover resumes ------------------------

TEST_F(IndicatorMessagesTest, HoverBeforeTheCardIsOnScreenDoesNotPause) {
  // During the reveal slide the interaction panel is not yet visible, so a hover report is ignored
  // and the countdown keeps running its full 4 s (fires by 4.1).
  makePanel();
  showErrorDismissedAfter(4);
  // The card's interaction panel waits for the reveal slide to end.
  ASSERT_TRUE(panel->slideAnimation());
  ASSERT_FALSE(panel->noticeInteractionPanel()->isVisible());
  movePointerOverCard(true);
  EXPECT_FALSE(panel->isNoticeInteractionHovered());
  EXPECT_FALSE(countdown().isPaused());
  movePointerOverCard(false);
  env.fastForwardBy(4.1);
  EXPECT_EQ(dismissals, 1);
}

TEST_F(IndicatorMessagesTest, ACardComingUpUnderAPointerAtRestPausesOnceItIsOnScreen) {
  makePanel();
  showErrorDismissedAfter(4);
  ASSERT_TRUE(panel->slideAnimation());
  const Rect frame = panel->noticeInteractionPanel()->frame();
  ScreenWorld::shared().setMouseLocation(Point{frame.midX(), frame.midY()});
  env.fastForwardBy(0.5);
  ASSERT_TRUE(panel->noticeInteractionPanel()->isVisible());
  EXPECT_TRUE(panel->isNoticeInteractionHovered());
  EXPECT_TRUE(countdown().isPaused());
  env.fastForwardBy(10);
  EXPECT_EQ(dismissals, 0);
}

// Paused at 1 s with 3 s left; leaving the failed state hides the card while the dismiss request
// stays armed.
TEST_F(IndicatorMessagesTest, ThePointerWhereAGoneCardWasDoesNotPause) {
  makePanel();
  showErrorDismissedAfter(4);
  env.fastForwardBy(1);
  movePointerOverCard(true);
  ASSERT_TRUE(countdown().isPaused());
  // The host moves on; its dismiss request still stands.
  panel->setState(State::processing);
  ASSERT_FALSE(panel->noticeInteractionPanel()->isVisible());
  // A screen change re-reads the (unmoved) pointer over the card's old place.
  platform::NotificationCenter::defaultCenter().post(platform::kApplicationDidChangeScreenParametersNotification);
  env.runUntilIdle();
  EXPECT_FALSE(panel->isNoticeInteractionHovered());
  EXPECT_FALSE(countdown().isPaused());
  // The countdown resumes with the 3 s that were left: 2.9 s too early, 3.1 s fires.
  env.fastForwardBy(2.9);
  EXPECT_EQ(dismissals, 0);
  env.fastForwardBy(0.2);
  EXPECT_EQ(dismissals, 1);
}

// Parameter: a state the panel moves to while the card is hovered.
class HoverClearedTest : public IndicatorMessagesTest, public ::testing::WithParamInterface<State> {};

// Moving away from the failed state clears hover at once and resumes the 3 s left (paused at 1 s
// of 4).
TEST_P(HoverClearedTest, ClearingHoverResumesTheCountdown) {
  makePanel();
  showErrorDismissedAfter(4);
  env.fastForwardBy(1);
  movePointerOverCard(true);
  ASSERT_TRUE(countdown().isPaused());
  panel->setState(GetParam());
  EXPECT_FALSE(panel->isNoticeInteractionHovered());
  EXPECT_FALSE(countdown().isPaused());
  env.fastForwardBy(2.9);
  EXPECT_EQ(dismissals, 0);
  env.fastForwardBy(0.2);
  EXPECT_EQ(dismissals, 1);
}

INSTANTIATE_TEST_SUITE_P(States, HoverClearedTest,
                         ::testing::Values(State::resting, State::recording, State::processing),
                         [](const auto& info) { return indicatorStateName(info.param); });

// ---- A docking drag pauses the countdown; its end resumes it ------------------------------

struct DragEndCase {
  const char* name;
  bool hoveredBeforeDrag;
  bool endsOverCard;
  bool cancelled;
};
void PrintTo(const DragEndCase& c, std::ostream* os) { *os << c.name; }

class DragEndTest : public IndicatorMessagesTest, public ::testing::WithParamInterface<DragEndCase> {};

// The edge callback applies the dropped edge back to the panel, so a normal drop takes effect as
// it would for a host.
TEST_P(DragEndTest, TheDragsEndResumesTheCountdownUnlessThePointerRestsOnTheCard) {
  const DragEndCase& c = GetParam();
  makePanel();
  panel->configureFloatingIndicatorDocking(
      [this](FloatingIndicatorEdge edge) { panel->setFloatingIndicatorEdge(edge); }, nullptr);
  showErrorDismissedAfter(4);
  env.fastForwardBy(1);
  if (c.hoveredBeforeDrag) movePointerOverCard(true);
  const Rect cardPlace = panel->noticeInteractionPanel()->frame();
  const Point cardCentre{cardPlace.midX(), cardPlace.midY()};

  auto& docking = panel->dockingController();
  // Starting a drag pauses the countdown and hides the card's interaction panel for the drag's
  // length.
  docking.beginDrag(cardCentre);
  EXPECT_TRUE(countdown().isPaused());
  EXPECT_FALSE(panel->noticeInteractionPanel()->isVisible());
  // Hover reports during the drag change nothing.
  panel->setNoticeInteractionHovered(false);
  EXPECT_TRUE(countdown().isPaused());
  env.fastForwardBy(5);
  EXPECT_EQ(dismissals, 0);

  // Over the bottom middle of the first screen, so the edge stays the same
  // and the card comes back where it was.
  const Point end = c.endsOverCard ? cardCentre : Point{720, 60};
  ScreenWorld::shared().setMouseLocation(c.endsOverCard ? cardCentre : kPointerAway);
  // Cancel ends the drag at once; a drop ends only when the glide animation finishes, hence the
  // fast-forward by kGlideDuration.
  if (c.cancelled) {
    docking.cancel();
  } else {
    docking.endDrag(end);
    // The ghost's glide ends the drag.
    env.fastForwardBy(HotkeyIndicatorDockingController::kGlideDuration);
  }
  ASSERT_FALSE(docking.isActive());
  ASSERT_TRUE(panel->noticeInteractionPanel()->isVisible());
  // With the pointer resting on the card the countdown stays paused until a real move off the card
  // resumes it.
  if (c.endsOverCard) {
    EXPECT_TRUE(countdown().isPaused());
    env.fastForwardBy(10);
    EXPECT_EQ(dismissals, 0);
    // The pointer moves on the card, then off it.
    movePointerOverCard(true);
    movePointerOverCard(false);
  }
  // Every case resumes with the 3 s left from the pause at 1 s: 2.9 s too early, 3.1 s fires once.
  EXPECT_FALSE(countdown().isPaused());
  env.fastForwardBy(2.9);
  EXPECT_EQ(dismissals, 0);
  env.fastForwardBy(0.2);
  EXPECT_EQ(dismissals, 1);
}

// CancelledAway starts hovered, so the cancel path must also drop a hover that predates the drag.
INSTANTIATE_TEST_SUITE_P(Drags, DragEndTest,
                         ::testing::Values(DragEndCase{"EndsAway", false, false, false},
                                           DragEndCase{"HoveredThenEndsAway", true, false, false},
                                           DragEndCase{"EndsOverTheCard", false, true, false},
                                           DragEndCase{"CancelledAway", true, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Host blocks that re-configure their own slot ----------------------------------------

// Each case arms one host block through `arm`, which gets the block to
// install; `trigger` makes the panel call it. The block installs a
// replacement for itself and then reads what it captured, which must still be
// alive.
struct OwnSlotCase {
  const char* name;
  // Gets the panel and the block to install into one slot.
  std::function<void(GlobalRecordingIndicatorPanel&, std::function<void()>)> arm;
  // Gets the panel and the environment, so a timer case can advance virtual time.
  std::function<void(GlobalRecordingIndicatorPanel&, platform::testing::Environment&)> trigger;
};
void PrintTo(const OwnSlotCase& c, std::ostream* os) { *os << c.name; }

class OwnSlotTest : public IndicatorMessagesTest, public ::testing::WithParamInterface<OwnSlotCase> {};

TEST_P(OwnSlotTest, ABlockThatReplacesItselfWhileRunningStaysAlive) {
  makePanel();
  std::vector<std::string> seen;
  const OwnSlotCase& c = GetParam();
  // Long enough to live on the heap, so a destroyed capture is caught.
  const std::string capture(64, 'x');
  // The block captures c by value so it can call arm again; inside, it swaps its own slot for an
  // empty block and only then reads capture, which must survive the swap.
  c.arm(*panel, [&, capture, c] {
    c.arm(*panel, [] {});
    seen.push_back(capture);
  });
  c.trigger(*panel, env);
  // Exactly one entry: the block ran once, and its capture was still intact after the swap.
  EXPECT_EQ(seen, std::vector<std::string>{capture});
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, OwnSlotTest,
    ::testing::Values(
        OwnSlotCase{"ErrorTap",
                    [](GlobalRecordingIndicatorPanel& p, std::function<void()> block) {
                      // Triggered in failed, where noticeClicked calls the error's tap block.
                      p.showError("Microphone unavailable", "Retry", std::move(block));
                    },
                    [](GlobalRecordingIndicatorPanel& p, platform::testing::Environment&) { p.noticeClicked(); }},
        OwnSlotCase{"NoticeTap",
                    [](GlobalRecordingIndicatorPanel& p, std::function<void()> block) {
                      // Triggered in notice, where noticeClicked calls the notice's tap block.
                      p.showNotice("Copied to clipboard", std::nullopt, "Undo", std::move(block));
                    },
                    [](GlobalRecordingIndicatorPanel& p, platform::testing::Environment&) { p.noticeClicked(); }},
        OwnSlotCase{
            "DismissClick",
            [](GlobalRecordingIndicatorPanel& p, std::function<void()> block) {
              // The inner re-arm finds the panel already failed and skips showError, so it only
              // replaces the dismiss block and does not re-render the error.
              if (p.state() != State::failed) p.showError("Microphone unavailable", std::nullopt, nullptr);
              // A manual dismiss with no timer; messageDismissClicked calls it.
              p.setMessageDismiss(0, true, std::move(block));
            },
            [](GlobalRecordingIndicatorPanel& p, platform::testing::Environment&) { p.messageDismissClicked(); }},
        OwnSlotCase{"DismissTimer",
                    [](GlobalRecordingIndicatorPanel& p, std::function<void()> block) {
                      if (p.state() != State::failed) p.showError("Microphone unavailable", std::nullopt, nullptr);
                      // A 1 s timer; the trigger's 1.5 s forward passes the deadline.
                      p.setMessageDismiss(1, false, std::move(block));
                    },
                    [](GlobalRecordingIndicatorPanel&, platform::testing::Environment& e) { e.fastForwardBy(1.5); }},
        OwnSlotCase{"DockingActivity",
                    [](GlobalRecordingIndicatorPanel& p, std::function<void()> block) {
                      // The block runs only on an activity report of true; the test expects
                      // beginDrag followed by cancel to produce exactly one.
                      p.configureFloatingIndicatorDocking(nullptr, [block](bool active) {
                        if (active) block();
                      });
                    },
                    [](GlobalRecordingIndicatorPanel& p, platform::testing::Environment&) {
                      p.dockingController().beginDrag(Point{700, 400});
                      p.cancelFloatingIndicatorDocking();
                    }},
        OwnSlotCase{"DockingEdge",
                    [](GlobalRecordingIndicatorPanel& p, std::function<void()> block) {
                      // The trigger drops the drag at a new point and forwards 1 s so the glide
                      // ends and the edge callback runs.
                      p.configureFloatingIndicatorDocking([block](FloatingIndicatorEdge) { block(); }, nullptr);
                    },
                    [](GlobalRecordingIndicatorPanel& p, platform::testing::Environment& e) {
                      p.dockingController().beginDrag(Point{700, 400});
                      p.dockingController().endDrag(Point{20, 450});
                      e.fastForwardBy(1);
                    }},
        OwnSlotCase{
            "RecordingCancel",
            [](GlobalRecordingIndicatorPanel& p, std::function<void()> block) {
              // In these cases the third block is the one recordingCancelClicked calls, the fourth
              // the one recordingStopClicked calls and the second the one restingMicrophoneClicked
              // calls.
              p.configureInteractiveControls("fn", nullptr, std::move(block), [] {});
            },
            [](GlobalRecordingIndicatorPanel& p, platform::testing::Environment&) { p.recordingCancelClicked(); }},
        OwnSlotCase{
            "RecordingStop",
            [](GlobalRecordingIndicatorPanel& p, std::function<void()> block) {
              p.configureInteractiveControls(
                  "fn", nullptr, [] {}, std::move(block));
            },
            [](GlobalRecordingIndicatorPanel& p, platform::testing::Environment&) { p.recordingStopClicked(); }},
        OwnSlotCase{
            "RestingMicrophone",
            [](GlobalRecordingIndicatorPanel& p, std::function<void()> block) {
              p.setFloatingIconAlwaysVisible(true);
              p.configureInteractiveControls("fn", std::move(block), nullptr, nullptr);
            },
            [](GlobalRecordingIndicatorPanel& p, platform::testing::Environment&) { p.restingMicrophoneClicked(); }},
        OwnSlotCase{
            "HideFloatingIcon",
            [](GlobalRecordingIndicatorPanel& p, std::function<void()> block) {
              // The bool passed to the callback is ignored; hideFloatingIconClicked is expected to
              // call it once.
              p.configureMenuBarMenu(nullptr, [block](bool) { block(); });
            },
            [](GlobalRecordingIndicatorPanel& p, platform::testing::Environment&) { p.hideFloatingIconClicked(); }},
        OwnSlotCase{"PositionEdge",
                    [](GlobalRecordingIndicatorPanel& p, std::function<void()> block) {
                      p.configureFloatingIndicatorDocking([block](FloatingIndicatorEdge) { block(); }, nullptr);
                    },
                    [](GlobalRecordingIndicatorPanel& p, platform::testing::Environment&) {
                      // A menu item with a tag set, passed to positionEdgeClicked, which is
                      // expected to report an edge through the docking edge callback.
                      auto item = platform::MenuItem::make("Left", "positionEdgeClicked:");
                      item->setTag(1);
                      p.positionEdgeClicked(item);
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace earlink
