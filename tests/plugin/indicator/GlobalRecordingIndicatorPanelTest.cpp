/*
 * Drives a GlobalRecordingIndicatorPanel through the IndicatorPanelTest fixture under a simulated
 * clock and screen, and checks the panel's state, visibility, alpha and frames after each call.
 * makePanel builds the panel first, then calls such as showStarting, show, hide or showError move
 * it between states. env.runUntilIdle or env.fastForwardBy then lets the slide and dismiss timers
 * run before the checks. The tests cover the resting setup, the rise from the parked place, the
 * hide slide, a timed error dismiss, and the removal of every indicator window when the panel is
 * released.
 */
#include "plugin/indicator/GlobalRecordingIndicatorPanel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/Application.h"
#include "platform/appkit/View.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/appkit/sim/ScreenWorld.h"
#include "platform/testing/Environment.h"
#include "plugin/indicator/HotkeyIndicatorDismissCountdown.h"
#include "plugin/indicator/HotkeyIndicatorDragButton.h"
#include "plugin/indicator/HotkeyIndicatorNoticeView.h"
#include "plugin/indicator/HotkeyIndicatorPillView.h"
#include "tests/plugin/indicator/IndicatorPanelTest.h"

namespace earlink {
namespace {

using platform::Point;
using platform::Rect;
using platform::sim::ScreenWorld;
using State = GlobalRecordingIndicatorState;

// Setup must build the resting panel hidden but at full alpha, so a later show needs no fade; the
// fixed observer count guards against observers being added twice.
TEST_F(IndicatorPanelTest, SetupLeavesTheRestingPanelParkedOffScreen) {
  makePanel();
  ASSERT_TRUE(panel->panel());
  EXPECT_FALSE(panel->panel()->isVisible());
  EXPECT_TRUE(panel->panelIsParkedOffscreen());
  EXPECT_TRUE(panel->hasEstablishedPanel());
  EXPECT_EQ(panel->panel()->alphaValue(), 1);
  EXPECT_EQ(panel->observerCount(), 19u);
  EXPECT_FALSE(panel->stateInteractionPanel());
  ASSERT_TRUE(panel->pillView());
  auto first = panel->panel();
  // A second setup call must keep the same panel object rather than build a new one.
  panel->setup();
  EXPECT_EQ(panel->panel(), first);
}

TEST_F(IndicatorPanelTest, ShowStartingThenShowPutsThePillOnScreen) {
  makePanel();
  panel->showStarting();
  env.runUntilIdle();
  EXPECT_EQ(panel->state(), State::starting);
  EXPECT_TRUE(panel->panel()->isVisible());
  // The pill is centred in the 440 pt wide panel: (440 - 73) / 2 = 183.5.
  EXPECT_EQ(panel->pillView()->frame(), Rect::make(183.5, 0, 73, 30));
  // It rises from its parked place below the screen.
  EXPECT_EQ(panel->panel()->frame(), Rect::make(500, -38, 440, 510));
  // Half a second is enough for the rise animation to finish.
  env.fastForwardBy(0.5);
  // Bottom edge of the first screen, 8 pt above its visible bottom.
  EXPECT_EQ(panel->panel()->frame(), Rect::make(500, 8, 440, 510));
  panel->show();
  env.fastForwardBy(0.5);
  EXPECT_EQ(panel->state(), State::recording);
  EXPECT_TRUE(panel->panel()->isVisible());
  EXPECT_EQ(panel->panel()->alphaValue(), 1);
  ASSERT_TRUE(panel->stateInteractionPanel());
  EXPECT_TRUE(panel->stateInteractionPanel()->isVisible());
  // The interaction panel sits on the pill in screen coordinates: x = 500 + 183.5 = 683.5 and y =
  // 8, the panel's own bottom.
  EXPECT_EQ(panel->stateInteractionPanel()->frame(), Rect::make(683.5, 8, 73, 30));
}

TEST_F(IndicatorPanelTest, HideSlidesToParkedAndOrdersOut) {
  makePanel();
  panel->show();
  env.fastForwardBy(0.5);
  panel->hide();
  ASSERT_TRUE(panel->slideAnimation());
  // The hide slide is expected to last 0.22 s, so 0.5 s is more than enough for it to end and be
  // released.
  EXPECT_DOUBLE_EQ(panel->slideAnimation()->duration(), 0.22);
  env.fastForwardBy(0.5);
  EXPECT_FALSE(panel->slideAnimation());
  EXPECT_FALSE(panel->panel()->isVisible());
  EXPECT_TRUE(panel->panelIsParkedOffscreen());
  EXPECT_EQ(panel->panel()->alphaValue(), 1);
  EXPECT_FALSE(panel->stateInteractionPanel()->isVisible());
}

// The error is shown with a 4 s dismiss; the checks at 3.9 s and at 4.1 s after the start bracket
// that deadline.
TEST_F(IndicatorPanelTest, ErrorWithTimedDismissCallsTheBlockOnce) {
  makePanel();
  int dismissed = 0;
  panel->showError("Microphone unavailable", std::nullopt, nullptr);
  panel->setMessageDismiss(4, false, [&] { ++dismissed; });
  env.fastForwardBy(0.5);
  EXPECT_EQ(panel->state(), State::failed);
  ASSERT_TRUE(panel->supplementalView());
  EXPECT_FALSE(panel->supplementalView()->isHidden());
  ASSERT_TRUE(panel->noticeInteractionPanel());
  EXPECT_TRUE(panel->noticeInteractionPanel()->isVisible());
  EXPECT_FALSE(panel->noticeDismissButton()->isHidden());
  env.fastForwardBy(3.4);
  EXPECT_EQ(dismissed, 0);
  env.fastForwardBy(0.2);
  EXPECT_EQ(dismissed, 1);
  // A long wait afterwards must not run the block again, and the state stays failed because the
  // block, not the panel, decides what comes next.
  env.fastForwardBy(10);
  EXPECT_EQ(dismissed, 1);
  EXPECT_EQ(panel->state(), State::failed);
}

TEST_F(IndicatorPanelTest, ReleasingThePanelOrdersOutEveryPanel) {
  makePanel();
  panel->showError("Oops", std::nullopt, nullptr);
  panel->setMessageDismiss(4, false, [] {});
  env.runUntilIdle();
  ASSERT_TRUE(panel->panel()->isVisible());
  // Releasing the panel while it still has a pending 4 s dismiss must also drop that timer, so
  // nothing runs in the fast-forward that follows.
  panel.reset();
  env.fastForwardBy(10);
  // Closed too: nothing of the indicator stays in the application's list.
  EXPECT_EQ(platform::Application::shared()->windows(), (std::vector<std::shared_ptr<platform::Window>>{hostWindow}));
}

}  // namespace
}  // namespace earlink
