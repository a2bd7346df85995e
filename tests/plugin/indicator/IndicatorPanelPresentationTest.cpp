/*
 * Exercises how the global recording indicator panel is presented in a simulated AppKit world
 * driven by a virtual clock. The areas covered are the slide and fade that dock or park it, its
 * recovery when the system orders it out, how a display-handoff crossfade either defers
 * presentation or is cancelled by it, sleep, wake and docking drags, and the release of the panel.
 * Each test builds the panel with the fixture's makePanel and drives it with the panel's own
 * calls, posted notifications, or simulated pointer and screen changes. It then advances env by
 * exact amounts to pin down when deferred work runs. A requested check lands between 0.04 and 0.06
 * s after its trigger, and a full slide takes 0.22 s.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/appkit/AppKitNotifications.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/StatusBar.h"
#include "platform/appkit/View.h"
#include "platform/appkit/Workspace.h"
#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/appkit/sim/ScreenWorld.h"
#include "platform/foundation/NotificationCenter.h"
#include "plugin/indicator/GlobalRecordingIndicatorPanel.h"
#include "plugin/indicator/HotkeyIndicatorDismissCountdown.h"
#include "plugin/indicator/HotkeyIndicatorDisplayHandoff.h"
#include "plugin/indicator/HotkeyIndicatorDockingController.h"
#include "plugin/indicator/HotkeyIndicatorPillView.h"
#include "plugin/indicator/HotkeyIndicatorSlideAnimation.h"
#include "tests/plugin/indicator/IndicatorPanelTest.h"

namespace earlink {
namespace {

using platform::Point;
using platform::Rect;
using platform::sim::AppKitWorld;
using platform::sim::ScreenWorld;
using Destination = HotkeyIndicatorSlideAnimation::Destination;
using Phase = HotkeyIndicatorDisplayHandoff::Phase;
using State = GlobalRecordingIndicatorState;

// The display panel docked at the bottom of the first screen, and parked
// below it (the pill's top 8 pt under the screen).
const Rect kDockedFrame = Rect::make(500, 8, 440, 510);
// Same size and x as the docked frame but 46 pt lower, from y 8 to y -38. x 500 centres the
// 440-wide panel on a 1440-wide first screen: (1440 - 440) / 2.
const Rect kParkedFrame = Rect::make(500, -38, 440, 510);

// Adds notification helpers and window views on top of IndicatorPanelTest, which supplies env,
// hostWindow, panel and makePanel.
class IndicatorPresentationTest : public IndicatorPanelTest {
 public:
  // Posts with no sender object. It is static so that the capture-free lambdas of the
  // parameterized suites can call it without a fixture instance.
  static void postDefault(const char* name) { platform::NotificationCenter::defaultCenter().post(name); }
  static void postWorkspace(const char* name) {
    // Workspace notifications go on the workspace's own center with the workspace as sender, the
    // pair its observers are registered against.
    auto& workspace = platform::Workspace::shared();
    workspace.notificationCenter().post(name, &workspace);
  }

 protected:
  // Every window of the application but the host's own.
  std::vector<std::shared_ptr<platform::Window>> indicatorWindows() const {
    std::vector<std::shared_ptr<platform::Window>> windows;
    for (const auto& window : platform::Application::shared()->windows()) {
      // Filters by identity against the host window, so any other window of the application counts
      // as the indicator's, including ghost panels, overlays and interaction panels.
      if (window != hostWindow) windows.push_back(window);
    }
    return windows;
  }
  std::vector<std::shared_ptr<platform::Window>> visibleIndicatorWindows() const {
    std::vector<std::shared_ptr<platform::Window>> windows;
    for (const auto& window : indicatorWindows()) {
      // Tests treat an empty result here as "nothing of the indicator on screen", whether it is
      // parked, refused or released.
      if (window->isVisible()) windows.push_back(window);
    }
    return windows;
  }
  bool displayVisible() const { return panel->panel()->isVisible(); }
  // Alpha is checked separately from visibility because a finished hide leaves the window ordered
  // out with alpha put back to 1.
  double alpha() const { return panel->panel()->alphaValue(); }
  // Holds the recovery bookkeeping read below: isParked, the attempts list, and the flags a check
  // records while a crossfade runs.
  const HotkeyIndicatorVisibilityRecovery& recovery() const { return panel->visibilityRecovery(); }

  // Shown and settled, with the show's own re-show attempt more than a second
  // old.
  void showAndSettle() {
    panel->show();
    // Two seconds is well past the 0.22 s reveal and leaves show's own re-show attempt older than
    // one second. The recovery tests' one-second limit then counts only the re-shows they provoke;
    // that attempt still sits in the list, so attempts.size() reads 1 afterwards.
    env.fastForwardBy(2);
    ASSERT_TRUE(displayVisible());
  }
};

// ---- Showing and hiding -----------------------------------------------------------------

TEST_F(IndicatorPresentationTest, NothingShowsBeforeAHostWindowIsVisibleThenTheNextCheckShowsIt) {
  // Ordering the host window out first means show finds no visible host window, so no panel is
  // established.
  hostWindow->orderOut(nullptr);
  makePanel();
  EXPECT_FALSE(panel->hasEstablishedPanel());
  panel->show();
  // A full second passes and show has not retried on its own; only a later check can bring the
  // panel up.
  env.fastForwardBy(1);
  EXPECT_FALSE(displayVisible());
  EXPECT_FALSE(panel->hasEstablishedPanel());
  EXPECT_TRUE(visibleIndicatorWindows().empty());

  // The host's window becoming key is the next check.
  hostWindow->makeKeyAndOrderFront(nullptr);
  // The check lands after 0.04 s and no later than 0.06 s after the host becomes key; the same
  // 0.04/0.06 split is used for every check below.
  env.fastForwardBy(0.04);
  EXPECT_FALSE(displayVisible());
  env.fastForwardBy(0.02);
  EXPECT_TRUE(displayVisible());
  EXPECT_TRUE(panel->hasEstablishedPanel());
  EXPECT_EQ(alpha(), 1);
  // At the moment it first appears it already sits at the docked frame with alpha 1.
  EXPECT_EQ(panel->panel()->frame(), kDockedFrame);
}

TEST_F(IndicatorPresentationTest, HideSlidesToParkedFadingOutThenOrdersOut) {
  makePanel();
  showAndSettle();
  ASSERT_EQ(panel->panel()->frame(), kDockedFrame);
  // hide does not order out at once: it starts a 0.22 s slide from the docked frame to the parked
  // frame while fading alpha from 1 to 0.
  panel->hide();
  const auto slide = panel->slideAnimation();
  ASSERT_TRUE(slide);
  EXPECT_EQ(slide->destination(), Destination::parked);
  EXPECT_DOUBLE_EQ(slide->duration(), 0.22);
  EXPECT_EQ(slide->startFrame(), kDockedFrame);
  EXPECT_EQ(slide->endFrame(), kParkedFrame);
  EXPECT_EQ(slide->startAlpha(), 1);
  EXPECT_EQ(slide->endAlpha(), 0);

  double lastAlpha = 1;
  double lastY = kDockedFrame.origin.y;
  // Twelve 60 Hz frames cover 0.2 s, short of 0.22 s. So on every frame the window must still be
  // visible, with alpha and y never rising and x never changing.
  for (int frame = 0; frame < 12; ++frame) {
    env.fastForwardBy(1.0 / 60);
    ASSERT_TRUE(displayVisible());
    EXPECT_LE(alpha(), lastAlpha);
    EXPECT_LE(panel->panel()->frame().origin.y, lastY);
    EXPECT_EQ(panel->panel()->frame().origin.x, kDockedFrame.origin.x);
    lastAlpha = alpha();
    lastY = panel->panel()->frame().origin.y;
  }
  // Strictly between 0 and 1 after 0.2 s, so the fade is spread over the slide rather than jumping
  // at either end.
  EXPECT_GT(lastAlpha, 0);
  EXPECT_LT(lastAlpha, 1);
  // The frame due at 0.22 s comes with the next tick of the 60 Hz clock.
  env.fastForwardBy(1.0 / 60 * 2);
  // Once done the animation is cleared, the window is ordered out and flagged parked, and alpha
  // reads 1 again. The next reveal still starts from alpha 0, as the edge tests check.
  EXPECT_FALSE(panel->slideAnimation());
  EXPECT_FALSE(displayVisible());
  EXPECT_TRUE(panel->panelIsParkedOffscreen());
  EXPECT_EQ(alpha(), 1);
  EXPECT_TRUE(visibleIndicatorWindows().empty());
}

TEST_F(IndicatorPresentationTest, AShowHalfWayThroughAHideReversesInAboutHalfTheTimeFadingBackIn) {
  makePanel();
  showAndSettle();
  panel->hide();
  // 0.11 s is half of 0.22 s. The loose 0.2 to 0.8 bounds only establish that the fade is mid-way.
  env.fastForwardBy(0.11);
  const double alphaHalfWay = alpha();
  const Rect frameHalfWay = panel->panel()->frame();
  ASSERT_GT(alphaHalfWay, 0.2);
  ASSERT_LT(alphaHalfWay, 0.8);

  // Reversing starts from the live frame and alpha, not from the docked values. Its duration
  // scales with the distance already covered: half of 0.22 is about 0.11, within the 0.02
  // tolerance.
  panel->show();
  const auto slide = panel->slideAnimation();
  ASSERT_TRUE(slide);
  EXPECT_EQ(slide->destination(), Destination::docked);
  EXPECT_NEAR(slide->duration(), 0.11, 0.02);
  EXPECT_EQ(slide->startFrame(), frameHalfWay);
  EXPECT_EQ(slide->endFrame(), kDockedFrame);
  EXPECT_EQ(slide->startAlpha(), alphaHalfWay);
  EXPECT_EQ(slide->endAlpha(), 1);
  // The window stays visible through the reversal; it is not ordered out and back in.
  EXPECT_TRUE(displayVisible());

  env.fastForwardBy(0.05);
  EXPECT_GT(alpha(), alphaHalfWay);
  // 0.05 + 0.08 = 0.13 s passes the roughly 0.11 s reversal, after which the panel rests docked
  // and unparked.
  env.fastForwardBy(0.08);
  EXPECT_FALSE(panel->slideAnimation());
  EXPECT_TRUE(displayVisible());
  EXPECT_EQ(alpha(), 1);
  EXPECT_EQ(panel->panel()->frame(), kDockedFrame);
  EXPECT_FALSE(panel->panelIsParkedOffscreen());
  // A further second shows that nothing left over from the cancelled hide orders the panel out
  // later.
  env.fastForwardBy(1);
  EXPECT_TRUE(displayVisible());
}

TEST_F(IndicatorPresentationTest, AHideDuringTheRevealSlidesBackFromWhereThePanelIs) {
  makePanel();
  // The host window is left visible here, unlike the first test, so show starts the docked reveal
  // straight away.
  panel->show();
  ASSERT_TRUE(panel->slideAnimation());
  ASSERT_EQ(panel->slideAnimation()->destination(), Destination::docked);
  env.fastForwardBy(0.11);
  const Rect halfWay = panel->panel()->frame();
  // Mirrors the reversal above: the hide begins at the half-way frame and takes about half of 0.22
  // s.
  panel->hide();
  const auto slide = panel->slideAnimation();
  ASSERT_TRUE(slide);
  EXPECT_EQ(slide->destination(), Destination::parked);
  EXPECT_EQ(slide->startFrame(), halfWay);
  EXPECT_EQ(slide->endFrame(), kParkedFrame);
  EXPECT_NEAR(slide->duration(), 0.11, 0.02);
  // 0.2 s is well past that shortened slide, so the panel is out and parked.
  env.fastForwardBy(0.2);
  EXPECT_FALSE(displayVisible());
  EXPECT_TRUE(panel->panelIsParkedOffscreen());
}

TEST_F(IndicatorPresentationTest, AShowRightAfterAHideBeginsStillTakesTheShortestSlide) {
  makePanel();
  showAndSettle();
  panel->hide();
  // One frame: the panel has hardly moved.
  env.fastForwardBy(1.0 / 60);
  ASSERT_TRUE(panel->slideAnimation());
  // After one frame the hide has covered about 1/60 of 0.22 s, and a strictly proportional
  // reversal would last well under 0.02 s. It takes exactly 0.05 s instead, so the reversed
  // duration is held at that minimum.
  panel->show();
  ASSERT_TRUE(panel->slideAnimation());
  EXPECT_DOUBLE_EQ(panel->slideAnimation()->duration(), 0.05);
  // 0.1 s covers the 0.05 s slide with room to spare.
  env.fastForwardBy(0.1);
  EXPECT_EQ(panel->panel()->frame(), kDockedFrame);
  EXPECT_EQ(alpha(), 1);
}

// One edge case: the frame the display panel docks at with that edge chosen, and the frame hiding
// parks it at.
struct ParkCase {
  const char* name;
  FloatingIndicatorEdge edge;
  Rect docked;
  Rect parked;
};
// Lets gtest name the case in failure output instead of dumping its bytes.
void PrintTo(const ParkCase& c, std::ostream* os) { *os << c.name; }

class ParkEdgeTest : public IndicatorPresentationTest, public ::testing::WithParamInterface<ParkCase> {};

TEST_P(ParkEdgeTest, HideParksThePillEightPointsBeyondItsEdge) {
  makePanel();
  // The edge is set before show, so the very first reveal goes to that edge's docked frame.
  panel->setFloatingIndicatorEdge(GetParam().edge);
  showAndSettle();
  ASSERT_EQ(panel->panel()->frame(), GetParam().docked);
  panel->hide();
  ASSERT_TRUE(panel->slideAnimation());
  EXPECT_EQ(panel->slideAnimation()->endFrame(), GetParam().parked);
  // The hide takes the full 0.22 s whichever direction it travels.
  EXPECT_DOUBLE_EQ(panel->slideAnimation()->duration(), 0.22);
  // Shown again, it rises from there.
  env.fastForwardBy(0.5);
  panel->show();
  ASSERT_TRUE(panel->slideAnimation());
  EXPECT_EQ(panel->slideAnimation()->startFrame(), GetParam().parked);
  EXPECT_EQ(panel->slideAnimation()->endFrame(), GetParam().docked);
  EXPECT_EQ(panel->slideAnimation()->startAlpha(), 0);
}

// Each parked frame lies 46 pt outward from its docked one: bottom y 8 to -38, left x 8 to -38,
// right x 992 to 1038. 992 is 1440 - 440 - 8, the screen's right edge less the panel width and the
// 8 pt inset.
INSTANTIATE_TEST_SUITE_P(Edges, ParkEdgeTest,
                         ::testing::Values(ParkCase{"Bottom", FloatingIndicatorEdge::bottom, kDockedFrame,
                                                    kParkedFrame},
                                           ParkCase{"Left", FloatingIndicatorEdge::left, Rect::make(8, 183, 440, 510),
                                                    Rect::make(-38, 183, 440, 510)},
                                           ParkCase{"Right", FloatingIndicatorEdge::right,
                                                    Rect::make(992, 183, 440, 510), Rect::make(1038, 183, 440, 510)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IndicatorPresentationTest, WithReduceMotionHideAndShowAreImmediate) {
  makePanel();
  AppKitWorld::shared().setReduceMotion(true);
  // runUntilIdle lets the setting reach the panel before reduceMotion is asserted.
  env.runUntilIdle();
  ASSERT_TRUE(panel->reduceMotion());

  panel->show();
  // With reduced motion show creates no slide; on return the panel is already docked and opaque.
  EXPECT_FALSE(panel->slideAnimation());
  EXPECT_TRUE(displayVisible());
  EXPECT_EQ(alpha(), 1);
  EXPECT_EQ(panel->panel()->frame(), kDockedFrame);

  // hide likewise orders out immediately and leaves alpha at 1, with no fade.
  panel->hide();
  EXPECT_FALSE(panel->slideAnimation());
  EXPECT_FALSE(displayVisible());
  EXPECT_EQ(alpha(), 1);
  EXPECT_TRUE(visibleIndicatorWindows().empty());

  // A second show confirms the immediate hide left nothing that blocks or alters the next reveal.
  panel->show();
  EXPECT_TRUE(displayVisible());
  EXPECT_EQ(alpha(), 1);
  EXPECT_EQ(panel->panel()->frame(), kDockedFrame);
}

// ---- Recovery after the system takes the panel away -------------------------------------

class IndicatorRecoveryTest : public IndicatorPresentationTest {
 protected:
  // Shown, then taken away by the system four times within a second: three
  // re-shows, the fourth refused.
  void parkRecovery() {
    makePanel();
    showAndSettle();
    // Each orderOut stands for the system taking the window away, and 0.1 s later recovery has
    // re-shown it at full alpha. The loop index only labels the assert message.
    for (int time = 0; time < 3; ++time) {
      panel->panel()->orderOut(nullptr);
      env.fastForwardBy(0.1);
      ASSERT_TRUE(displayVisible()) << "re-show " << time + 1;
      ASSERT_EQ(alpha(), 1);
    }
    // The fourth removal, still within the same second, is refused: even 1.5 s later the panel
    // stays out and recovery is parked.
    panel->panel()->orderOut(nullptr);
    env.fastForwardBy(1.5);
    ASSERT_FALSE(displayVisible());
    ASSERT_TRUE(recovery().isParked);
  }
};

TEST_F(IndicatorRecoveryTest, AFourthReShowWithinASecondIsRefusedUntilTheApplicationBecomesActive) {
  parkRecovery();
  // Other applications activating, Space changes and occlusion changes do
  // not lift the parking.
  postWorkspace(platform::kWorkspaceDidActivateApplicationNotification);
  env.fastForwardBy(0.5);
  postWorkspace(platform::kWorkspaceActiveSpaceDidChangeNotification);
  env.fastForwardBy(0.5);
  // The occlusion change carries the display panel as its object, so it reaches observers of that
  // window.
  platform::postObjectNotification(platform::NotificationCenter::defaultCenter(),
                                   platform::kWindowDidChangeOcclusionStateNotification, panel->panel());
  env.fastForwardBy(0.5);
  // After these three events and their half-second waits, the panel remains hidden and parked.
  EXPECT_FALSE(displayVisible());
  EXPECT_TRUE(recovery().isParked);

  // The host application becoming active does, through a check.
  postDefault(platform::kApplicationDidBecomeActiveNotification);
  // The same check window as the host becoming key; the check clears isParked and shows the panel
  // at full alpha.
  env.fastForwardBy(0.04);
  EXPECT_FALSE(displayVisible());
  env.fastForwardBy(0.02);
  EXPECT_TRUE(displayVisible());
  EXPECT_FALSE(recovery().isParked);
  EXPECT_EQ(alpha(), 1);
}

// A host call or a system event that is expected to lift the park and bring the panel back.
struct ResumeCase {
  const char* name;
  std::function<void(GlobalRecordingIndicatorPanel&)> step;
};
void PrintTo(const ResumeCase& c, std::ostream* os) { *os << c.name; }

class ResumeRecoveryTest : public IndicatorRecoveryTest, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(ResumeRecoveryTest, AStepThatResumesRecoveryBringsTheParkedPanelBack) {
  parkRecovery();
  GetParam().step(*panel);
  // 0.1 s includes any check delay, so each of these steps resumes recovery within that time.
  env.fastForwardBy(0.1);
  EXPECT_FALSE(recovery().isParked);
  EXPECT_TRUE(displayVisible());
  EXPECT_EQ(alpha(), 1);
}

// Cases cover show calls, a state change, a warning, an error, the floating-icon setting and three
// system events.
INSTANTIATE_TEST_SUITE_P(
    Steps, ResumeRecoveryTest,
    ::testing::Values(
        ResumeCase{"Show", [](GlobalRecordingIndicatorPanel& p) { p.show(); }},
        ResumeCase{"ShowStarting", [](GlobalRecordingIndicatorPanel& p) { p.showStarting(); }},
        ResumeCase{"SetState", [](GlobalRecordingIndicatorPanel& p) { p.setState(State::processing); }},
        ResumeCase{"Warning", [](GlobalRecordingIndicatorPanel& p) { p.setWarning("Earbuds battery low"); }},
        ResumeCase{
            "Error",
            [](GlobalRecordingIndicatorPanel& p) { p.showError("Microphone unavailable", std::nullopt, nullptr); }},
        ResumeCase{"FloatingIcon", [](GlobalRecordingIndicatorPanel& p) { p.setFloatingIconAlwaysVisible(true); }},
        ResumeCase{"WindowBecameKey",
                   [](GlobalRecordingIndicatorPanel&) {
                     IndicatorPresentationTest::postDefault(platform::kWindowDidBecomeKeyNotification);
                   }},
        ResumeCase{"ApplicationUnhidden",
                   [](GlobalRecordingIndicatorPanel&) {
                     IndicatorPresentationTest::postDefault(platform::kApplicationDidUnhideNotification);
                   }},
        ResumeCase{"SleepAndWake",
                   [](GlobalRecordingIndicatorPanel&) {
                     // Will-sleep goes on the workspace center, while the wake is delivered
                     // through the simulated world's postDidWake, matching the sleep test further
                     // down.
                     IndicatorPresentationTest::postWorkspace(platform::kWorkspaceWillSleepNotification);
                     AppKitWorld::shared().postDidWake();
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IndicatorPresentationTest, ABurstOfSpaceChangesGivesOnePresentationAfterTheLast) {
  makePanel();
  showAndSettle();
  // The system's order-out requests a check due at 0.05 s.
  panel->panel()->orderOut(nullptr);
  for (int change = 0; change < 3; ++change) {
    // Changes at 0.02, 0.04 and 0.06 s each push the single pending check back, ending at 0.06 +
    // 0.05 = 0.11 s. So it is still hidden at 0.10 s and shown at 0.12 s.
    env.fastForwardBy(0.02);
    postWorkspace(platform::kWorkspaceActiveSpaceDidChangeNotification);
  }
  // The check the system's order-out asked for was due at 0.05 s; the last
  // space change moved it to 0.11 s.
  env.fastForwardBy(0.04);
  EXPECT_FALSE(displayVisible());
  env.fastForwardBy(0.02);
  EXPECT_TRUE(displayVisible());
  // One re-show attempt is recorded for the whole burst, so coalescing also keeps the recovery
  // count from climbing.
  EXPECT_EQ(recovery().attempts.size(), 1u);
}

TEST_F(IndicatorPresentationTest, ABurstOfChecksRunsOnceWithTheUnionOfTheirFlags) {
  makePanel();
  showAndSettle();
  const auto& pillPanel = panel->stateInteractionPanel();
  ASSERT_TRUE(pillPanel && pillPanel->isVisible());
  // The pill's interaction panel is ordered out, not the display panel, so only a check that
  // re-orders windows brings it back.
  pillPanel->orderOut(nullptr);
  // A space change asks for re-ordering; another application activating
  // right after does not, but must not take that away.
  postWorkspace(platform::kWorkspaceActiveSpaceDidChangeNotification);
  env.fastForwardBy(0.02);
  // Activation at 0.02 s moves the pending check to about 0.07 s but keeps the re-ordering flag
  // from the space change. So the pill's panel is hidden at 0.06 s and back at 0.08 s.
  postWorkspace(platform::kWorkspaceDidActivateApplicationNotification);
  env.fastForwardBy(0.04);
  EXPECT_FALSE(pillPanel->isVisible());
  env.fastForwardBy(0.02);
  EXPECT_TRUE(pillPanel->isVisible());
}

// ---- A display handoff crossfade defers presentation ------------------------------------

class IndicatorCrossfadeTest : public IndicatorPresentationTest {
 protected:
  // Resting on screen with the icon always shown, then the pointer crosses
  // to the second display: a 1 s crossfade.
  void startCrossfade() {
    makePanel();
    // With the icon always visible, the panel comes to rest on screen with one attempt recorded.
    panel->setFloatingIconAlwaysVisible(true);
    env.fastForwardBy(2);
    ASSERT_TRUE(displayVisible());
    ASSERT_EQ(recovery().attempts.size(), 1u);
    // x 2000 lies beyond the 1440-wide first screen. The handoff starts synchronously, already
    // crossfading with a ghost panel.
    ScreenWorld::shared().movePointer(Point{2000, 500});
    ASSERT_EQ(panel->displayHandoff().phase(), Phase::crossfading);
    ASSERT_TRUE(panel->displayHandoff().ghostPanel());
  }
  // The crossfade's group completes at 1 s; its end is queued from there.
  void runToCrossfadeEnd(double elapsed) {
    // elapsed is the time spent since the pointer moved. runUntilIdle then drains the queued end,
    // leaving the handoff idle.
    env.fastForwardBy(1 - elapsed);
    env.runUntilIdle();
    ASSERT_EQ(panel->displayHandoff().phase(), Phase::idle);
  }
};

TEST_F(IndicatorCrossfadeTest, ACheckDuringACrossfadeOnlyRecordsAndPresentsAfterItsEnd) {
  startCrossfade();
  // During a crossfade the check only records three things: a reconciliation is owed, it may
  // resume recovery, and it needs z-ordering.
  postDefault(platform::kApplicationDidBecomeActiveNotification);
  env.fastForwardBy(0.1);
  EXPECT_TRUE(recovery().reconciliationNeededAfterHandoff);
  EXPECT_TRUE(recovery().pendingCanResumeRecovery);
  EXPECT_TRUE(recovery().pendingNeedsZOrder);
  // The resumable presentation has not run: it would have emptied the
  // attempts.
  EXPECT_EQ(recovery().attempts.size(), 1u);

  // The recorded presentation is then scheduled like any check, 0.04 to 0.06 s after the end, and
  // running it empties the attempts.
  runToCrossfadeEnd(0.1);
  EXPECT_FALSE(recovery().reconciliationNeededAfterHandoff);
  EXPECT_EQ(recovery().attempts.size(), 1u);
  env.fastForwardBy(0.04);
  EXPECT_EQ(recovery().attempts.size(), 1u);
  env.fastForwardBy(0.02);
  EXPECT_TRUE(recovery().attempts.empty());
  EXPECT_TRUE(displayVisible());
  EXPECT_EQ(alpha(), 1);
  // 1440 + 960 - 220 centres the 440-wide panel on the second display, whose left edge is at 1440
  // and whose half-width is 960.
  EXPECT_EQ(panel->panel()->frame().origin.x, 1440 + 960 - 220);
}

// States set in order during the crossfade; the last one is what the pill view must show.
struct SetStateCase {
  const char* name;
  std::vector<State> states;
};
void PrintTo(const SetStateCase& c, std::ostream* os) { *os << c.name; }

class CrossfadeSetStateTest : public IndicatorCrossfadeTest, public ::testing::WithParamInterface<SetStateCase> {};

TEST_P(CrossfadeSetStateTest, SetStateDuringACrossfadeRendersButPresentsOnlyAfterItsEnd) {
  startCrossfade();
  env.fastForwardBy(0.2);
  // The pill view renders each state at once; only the ordering of windows waits for the crossfade
  // to end.
  for (State state : GetParam().states) panel->setState(state);
  const State last = GetParam().states.back();
  EXPECT_EQ(panel->pillView()->presentedState(), last);
  EXPECT_TRUE(recovery().reconciliationNeededAfterHandoff);
  // Recording wants the pill's interaction panel, but it waits.
  EXPECT_FALSE(panel->stateInteractionPanel() && panel->stateInteractionPanel()->isVisible());
  EXPECT_EQ(recovery().attempts.size(), 1u);

  // Out of resting, the crossfade ends as cancelled; either way the
  // recorded presentation follows 0.05 s after the end.
  runToCrossfadeEnd(0.2);
  EXPECT_FALSE(panel->displayHandoff().ghostPanel());
  env.fastForwardBy(0.04);
  EXPECT_EQ(recovery().attempts.size(), 1u);
  EXPECT_FALSE(panel->stateInteractionPanel() && panel->stateInteractionPanel()->isVisible());
  env.fastForwardBy(0.02);
  EXPECT_TRUE(recovery().attempts.empty());
  EXPECT_TRUE(displayVisible());
  EXPECT_EQ(alpha(), 1);
  // Only a final recording state calls for the interaction panel; the case that returns to resting
  // leaves that panel unchecked.
  if (last == State::recording) {
    EXPECT_TRUE(panel->stateInteractionPanel()->isVisible());
  }
}

INSTANTIATE_TEST_SUITE_P(States, CrossfadeSetStateTest,
                         ::testing::Values(SetStateCase{"ToRecording", {State::recording}},
                                           SetStateCase{"ToRecordingAndBack", {State::recording, State::resting}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A host call expected to end the crossfade synchronously and present the panel at once.
struct CancelCase {
  const char* name;
  std::function<void(GlobalRecordingIndicatorPanel&)> step;
};
void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class CrossfadeCancelTest : public IndicatorCrossfadeTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CrossfadeCancelTest, TheHostsShowHideAndMessageStepsCancelTheCrossfadeAndPresentAtOnce) {
  startCrossfade();
  env.fastForwardBy(0.3);
  const auto ghost = panel->displayHandoff().ghostPanel();
  // Unlike setState or a check, each of these steps ends the handoff before it returns. The ghost
  // is hidden, nothing is owed, and the presentation runs immediately, emptying the attempts.
  GetParam().step(*panel);
  EXPECT_EQ(panel->displayHandoff().phase(), Phase::idle);
  EXPECT_FALSE(ghost->isVisible());
  EXPECT_FALSE(recovery().reconciliationNeededAfterHandoff);
  // The resumable presentation ran: it emptied the attempts.
  EXPECT_TRUE(recovery().attempts.empty());
  EXPECT_TRUE(displayVisible());
  // A second later the display panel is still up at full alpha, so nothing from the cancelled
  // handoff takes it away.
  env.fastForwardBy(1);
  EXPECT_TRUE(displayVisible());
  EXPECT_EQ(alpha(), 1);
}

INSTANTIATE_TEST_SUITE_P(Steps, CrossfadeCancelTest,
                         ::testing::Values(CancelCase{"Show", [](GlobalRecordingIndicatorPanel& p) { p.show(); }},
                                           CancelCase{"ShowStarting",
                                                      [](GlobalRecordingIndicatorPanel& p) { p.showStarting(); }},
                                           CancelCase{"Hide", [](GlobalRecordingIndicatorPanel& p) { p.hide(); }},
                                           CancelCase{"Error",
                                                      [](GlobalRecordingIndicatorPanel& p) {
                                                        p.showError("Microphone unavailable", std::nullopt, nullptr);
                                                      }},
                                           CancelCase{"Notice",
                                                      [](GlobalRecordingIndicatorPanel& p) {
                                                        p.showNotice("Copied to clipboard", std::nullopt, std::nullopt,
                                                                     nullptr);
                                                      }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IndicatorCrossfadeTest, ReduceMotionDuringACrossfadeEndsItOnTheTargetDisplay) {
  startCrossfade();
  env.fastForwardBy(0.3);
  const auto ghost = panel->displayHandoff().ghostPanel();
  // Turning reduce motion on mid-crossfade ends it on the target: display 2 becomes preferred, and
  // the panel sits centred there, opaque and visible.
  AppKitWorld::shared().setReduceMotion(true);
  env.runUntilIdle();
  EXPECT_EQ(panel->displayHandoff().phase(), Phase::idle);
  EXPECT_FALSE(ghost->isVisible());
  EXPECT_EQ(panel->displayHandoff().preferredDisplayID, 2u);
  EXPECT_EQ(panel->panel()->frame().origin.x, 1440 + 960 - 220);
  EXPECT_EQ(alpha(), 1);
  EXPECT_TRUE(displayVisible());
}

// ---- Sleep and wake, docking drags ------------------------------------------------------

TEST_F(IndicatorPresentationTest, AfterWakeACheckShowsThePanelAgainAtFullAlpha) {
  makePanel();
  showAndSettle();
  // After will-sleep the panel reports no session.
  postWorkspace(platform::kWorkspaceWillSleepNotification);
  env.runUntilIdle();
  ASSERT_FALSE(panel->sessionAvailable());
  // Asleep, the system takes the panel away and leaves it transparent;
  // nothing brings it back meanwhile.
  panel->panel()->orderOut(nullptr);
  panel->panel()->setAlphaValue(0);
  postDefault(platform::kApplicationDidBecomeActiveNotification);
  env.fastForwardBy(5);
  EXPECT_FALSE(displayVisible());

  // Wake restores sessionAvailable and alpha 1 within runUntilIdle, but the window itself waits
  // for the usual check 0.04 to 0.06 s later.
  AppKitWorld::shared().postDidWake();
  env.runUntilIdle();
  EXPECT_TRUE(panel->sessionAvailable());
  EXPECT_EQ(alpha(), 1);
  env.fastForwardBy(0.04);
  EXPECT_FALSE(displayVisible());
  env.fastForwardBy(0.02);
  EXPECT_TRUE(displayVisible());
  EXPECT_EQ(alpha(), 1);
  EXPECT_EQ(panel->panel()->frame(), kDockedFrame);
}

TEST_F(IndicatorPresentationTest, ADockingDragHidesEverythingAndItsEndShowsTheIndicatorAtTheNewEdge) {
  makePanel();
  std::vector<bool> activity;
  // The edge callback feeds the chosen edge back into the panel, and the activity callback logs
  // drag start as true and drag end as false.
  panel->configureFloatingIndicatorDocking(
      [this](FloatingIndicatorEdge edge) { panel->setFloatingIndicatorEdge(edge); },
      [&](bool active) { activity.push_back(active); });
  showAndSettle();
  ASSERT_TRUE(panel->stateInteractionPanel()->isVisible());

  auto& docking = panel->dockingController();
  // beginDrag reports activity at once and leaves the docking overlay as the only visible
  // indicator window.
  docking.beginDrag(Point{720, 40});
  EXPECT_EQ(activity, std::vector<bool>{true});
  EXPECT_EQ(visibleIndicatorWindows(), (std::vector<std::shared_ptr<platform::Window>>{docking.overlay()}));
  // Nothing brings the indicator back while the drag runs.
  postDefault(platform::kApplicationDidBecomeActiveNotification);
  env.fastForwardBy(0.5);
  EXPECT_FALSE(displayVisible());

  // A drop at x 30 picks the left edge. The indicator and the end of activity return between 0.29
  // and 0.31 s after endDrag.
  docking.updateDrag(Point{30, 450});
  docking.endDrag(Point{30, 450});
  env.fastForwardBy(0.29);
  EXPECT_FALSE(displayVisible());
  env.fastForwardBy(0.02);
  EXPECT_EQ(activity, (std::vector<bool>{true, false}));
  EXPECT_EQ(panel->floatingEdge(), FloatingIndicatorEdge::left);
  EXPECT_TRUE(displayVisible());
  EXPECT_EQ(alpha(), 1);
  // Rendered at once for the left edge: an upright pill at the canvas's left.
  EXPECT_TRUE(panel->pillView()->runningAnimations().empty());
  // The pill sits at (0, 218.5) inside the canvas. The interaction panel's screen frame is that
  // offset plus the panel origin: x 8 + 0 = 8 and y 183 + 218.5 = 401.5.
  EXPECT_EQ(panel->pillView()->frame(), Rect::make(0, 218.5, 30, 73));
  EXPECT_EQ(panel->panel()->frame(), Rect::make(8, 183, 440, 510));
  EXPECT_TRUE(panel->stateInteractionPanel()->isVisible());
  EXPECT_EQ(panel->stateInteractionPanel()->frame(), Rect::make(8, 401.5, 30, 73));
}

// ---- Releasing the panel ---------------------------------------------------------------------

struct ReleaseCase {
  // arrange leaves the panel in one busy moment before release: a pending dismiss timer, a slide,
  // a crossfade or a docking drag.
  const char* name;
  std::function<void(GlobalRecordingIndicatorPanel&, platform::testing::Environment&)> arrange;
};
void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.name; }

class ReleaseTest : public IndicatorPresentationTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ReleaseTest, ReleasingThePanelOrdersOutEverythingAndNothingFiresLater) {
  const std::vector<const char*> defaultNames = {platform::kApplicationDidBecomeActiveNotification,
                                                 platform::kWindowDidChangeOcclusionStateNotification,
                                                 platform::kApplicationDidChangeScreenParametersNotification};
  const std::vector<const char*> workspaceNames = {
      platform::kWorkspaceActiveSpaceDidChangeNotification, platform::kWorkspaceDidWakeNotification,
      platform::kWorkspaceAccessibilityDisplayOptionsDidChangeNotification};
  // Observer counts and status items are sampled before makePanel. Equality after release shows
  // that the panel removed each registration it added for these names.
  auto& defaults = platform::NotificationCenter::defaultCenter();
  auto& workspace = platform::Workspace::shared().notificationCenter();
  std::vector<std::size_t> before;
  for (const char* name : defaultNames) before.push_back(defaults.observerCount(name));
  for (const char* name : workspaceNames) before.push_back(workspace.observerCount(name));
  const std::size_t statusItems = platform::StatusBar::system().items().size();

  makePanel();
  int hostCalls = 0;
  // Every host callback bumps hostCalls. It is zeroed after arrange so that only calls made after
  // release are counted.
  panel->configureFloatingIndicatorDocking([&](FloatingIndicatorEdge) { ++hostCalls; }, [&](bool) { ++hostCalls; });
  panel->configureInteractiveControls(
      "fn", [&] { ++hostCalls; }, [&] { ++hostCalls; }, [&] { ++hostCalls; });
  GetParam().arrange(*panel, env);
  hostCalls = 0;
  ASSERT_FALSE(visibleIndicatorWindows().empty());

  // The windows are kept by shared_ptr and their frames recorded, so they can still be inspected
  // once panel.reset destroys the panel.
  const auto windows = indicatorWindows();
  std::vector<Rect> frames;
  for (const auto& window : windows) frames.push_back(window->frame());
  panel.reset();
  // Release orders out every indicator window synchronously.
  EXPECT_TRUE(visibleIndicatorWindows().empty());

  // Time, the pointer, the system's notifications: nothing of it moves.
  ScreenWorld::shared().movePointer(Point{700, 400});
  postDefault(platform::kApplicationDidBecomeActiveNotification);
  postWorkspace(platform::kWorkspaceActiveSpaceDidChangeNotification);
  env.fastForwardBy(10);
  EXPECT_TRUE(visibleIndicatorWindows().empty());
  for (std::size_t i = 0; i < windows.size(); ++i) EXPECT_EQ(windows[i]->frame(), frames[i]) << i;
  EXPECT_EQ(hostCalls, 0);
  // No local or global event monitors remain installed.
  EXPECT_TRUE(AppKitWorld::shared().localMonitorMasks().empty());
  EXPECT_TRUE(AppKitWorld::shared().globalMonitorMasks().empty());
  std::vector<std::size_t> after;
  for (const char* name : defaultNames) after.push_back(defaults.observerCount(name));
  for (const char* name : workspaceNames) after.push_back(workspace.observerCount(name));
  EXPECT_EQ(after, before);
  EXPECT_EQ(platform::StatusBar::system().items().size(), statusItems);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ReleaseTest,
    ::testing::Values(ReleaseCase{"ErrorWithTimerAndBothInteractionPanels",
                                  [](GlobalRecordingIndicatorPanel& p, platform::testing::Environment& e) {
                                    p.showError("Microphone unavailable", std::nullopt, nullptr);
                                    // The 4 s dismiss would fire 3 s after release; ADD_FAILURE
                                    // marks the test failed if it ever runs.
                                    p.setMessageDismiss(4, false, [] { ADD_FAILURE() << "dismissed after release"; });
                                    e.fastForwardBy(1);
                                  }},
                      ReleaseCase{"RevealSlide",
                                  [](GlobalRecordingIndicatorPanel& p, platform::testing::Environment& e) {
                                    p.show();
                                    e.fastForwardBy(0.1);
                                  }},
                      ReleaseCase{"HideSlide",
                                  [](GlobalRecordingIndicatorPanel& p, platform::testing::Environment& e) {
                                    p.show();
                                    e.fastForwardBy(1);
                                    p.hide();
                                    e.fastForwardBy(0.1);
                                  }},
                      ReleaseCase{"Crossfade",
                                  [](GlobalRecordingIndicatorPanel& p, platform::testing::Environment& e) {
                                    p.setFloatingIconAlwaysVisible(true);
                                    e.fastForwardBy(1);
                                    // The pointer crossing to x 2000 starts the crossfade, and 0.3
                                    // s in the ghost is visible when release comes.
                                    ScreenWorld::shared().movePointer(Point{2000, 500});
                                    e.fastForwardBy(0.3);
                                    ASSERT_TRUE(p.displayHandoff().ghostPanel());
                                    ASSERT_TRUE(p.displayHandoff().ghostPanel()->isVisible());
                                  }},
                      ReleaseCase{"DockingDrag",
                                  [](GlobalRecordingIndicatorPanel& p, platform::testing::Environment& e) {
                                    p.show();
                                    e.fastForwardBy(1);
                                    p.dockingController().beginDrag(Point{720, 40});
                                    // 0.1 s after endDrag is short of the roughly 0.3 s delay the
                                    // docking test measures, so release arrives while that end is
                                    // still pending.
                                    p.dockingController().endDrag(Point{30, 450});
                                    e.fastForwardBy(0.1);
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A slide that cannot start ----------------------------------------------------------

TEST_F(IndicatorPresentationTest, WithoutAnyScreenHideOrdersThePanelOutInPlace) {
  makePanel();
  showAndSettle();
  // runUntilIdle lets the removal of every screen reach the panel before hide.
  ScreenWorld::shared().setScreens({});
  env.runUntilIdle();
  // With no screen there is no parked frame to slide to. hide orders the panel out where it stands
  // with alpha 1, yet still flags it parked.
  panel->hide();
  EXPECT_FALSE(panel->slideAnimation());
  EXPECT_FALSE(displayVisible());
  EXPECT_EQ(alpha(), 1);
  EXPECT_TRUE(panel->panelIsParkedOffscreen());
  EXPECT_EQ(panel->panel()->frame(), kDockedFrame);
  // Five seconds later it has neither reappeared nor moved.
  env.fastForwardBy(5);
  EXPECT_TRUE(visibleIndicatorWindows().empty());
  EXPECT_EQ(panel->panel()->frame(), kDockedFrame);
}

TEST_F(IndicatorPresentationTest, WithoutAnyScreenAShowDuringAHideStopsTheParkingInPlace) {
  makePanel();
  showAndSettle();
  panel->hide();
  env.fastForwardBy(0.11);
  const Rect halfWay = panel->panel()->frame();
  // The screens vanish half-way through a hide.
  ScreenWorld::shared().setScreens({});
  env.runUntilIdle();
  // The following show starts no slide: it orders the panel in at the half-way frame at full
  // alpha, and it stays there a second later.
  panel->show();
  EXPECT_FALSE(panel->slideAnimation());
  EXPECT_TRUE(displayVisible());
  EXPECT_EQ(alpha(), 1);
  env.fastForwardBy(1);
  EXPECT_TRUE(displayVisible());
  EXPECT_EQ(alpha(), 1);
  EXPECT_EQ(panel->panel()->frame(), halfWay);
}

}  // namespace
}  // namespace earlink
