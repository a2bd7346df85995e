/*
 * Tests how the hotkey indicator panel moves to the display under the pointer, either by jumping
 * or by a one-second crossfade in which a ghost copy of the panel fades out on the old display
 * while the real panel fades in on the new one. The fixture builds three simulated screens with
 * the pointer on the first one. Its hooks append each handoff callback to `calls`, so most
 * assertions compare that exact sequence of "will begin", "position N" and "did end" or "did
 * cancel". Time passes only through `env.fastForwardBy`, which drives the fade. The flags
 * `canCrossfade`, `resting` and `ghostsAvailable` set what the hooks answer in each test.
 */
#include "plugin/indicator/HotkeyIndicatorDisplayHandoff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/appkit/sim/ScreenWorld.h"
#include "platform/testing/Environment.h"

namespace earlink {
namespace {

using platform::Point;
using platform::Rect;
using platform::sim::ScreenWorld;
using Phase = HotkeyIndicatorDisplayHandoff::Phase;

class DisplayHandoffTest : public ::testing::Test {
 protected:
  // The simulated worlds are shared singletons, so they are reset before the screens are built.
  // The handoff is made only after the screens and pointer exist, so its hooks see them. The
  // pointer at (700, 400) lies on screen 1, which spans x 0 to 1440.
  DisplayHandoffTest() {
    platform::sim::AppKitWorld::shared().reset();
    // Screen 2 spans x 1440 to 3360 and screen 3 spans x -1280 to 0. A move to x 2000 therefore
    // lands on display 2, and a move to x -100 lands on display 3.
    screens = ScreenWorld::shared().setScreens({ScreenWorld::screenValues(1, Rect::make(0, 0, 1440, 900), 24),
                                                ScreenWorld::screenValues(2, Rect::make(1440, 0, 1920, 1080), 24),
                                                ScreenWorld::screenValues(3, Rect::make(-1280, 0, 1280, 800), 24)});
    ScreenWorld::shared().setMouseLocation(Point{700, 400});
    handoff = HotkeyIndicatorDisplayHandoff::make(hooks());
    handoff->setPanel(panel);
    panel->orderFrontRegardless();
  }
  // The handoff is released first, so it takes down its monitors and any ghost while the worlds
  // still exist. The worlds are reset only after that.
  ~DisplayHandoffTest() override {
    handoff.reset();
    platform::sim::AppKitWorld::shared().reset();
    ScreenWorld::shared().reset();
  }

  HotkeyIndicatorDisplayHandoff::Hooks hooks() {
    HotkeyIndicatorDisplayHandoff::Hooks h;
    h.canCrossfade = [this] { return canCrossfade; };
    h.isResting = [this] { return resting; };
    // Returns null while `ghostsAvailable` is false, which makes a crossfade that cannot begin.
    // Each ghost it does make is kept in `ghosts`, so tests can still inspect it after the handoff
    // has dropped it.
    h.makeGhostPanel = [this](const std::shared_ptr<platform::Panel>& over) -> std::shared_ptr<platform::Panel> {
      if (!ghostsAvailable) return nullptr;
      auto ghost = platform::Panel::make(over->frame(), 0x80);
      ghosts.push_back(ghost);
      return ghost;
    };
    // Records the display the handoff prefers at the moment of positioning, or 0 when there is
    // none. It then centres the panel's x origin on that screen's midX. For example, screen 2
    // gives 1440 + 1920 / 2 = 2400, which is checked further down.
    h.positionPanel = [this] {
      auto screen = handoff->preferredScreen();
      calls.push_back("position " + std::to_string(HotkeyIndicatorDisplayHandoff::displayID(screen).value_or(0)));
      if (screen) panel->setFrameOrigin(Point{screen->frame().midX(), 8});
    };
    h.handoffWillBegin = [this] { calls.push_back("will begin"); };
    h.handoffDidEnd = [this](bool completed) { calls.push_back(completed ? "did end" : "did cancel"); };
    return h;
  }
  void moveTo(Point p) { ScreenWorld::shared().movePointer(p); }

  platform::testing::Environment env;
  std::vector<std::shared_ptr<platform::Screen>> screens;
  std::shared_ptr<platform::Panel> panel = platform::Panel::make(Rect::make(700, 8, 125, 34), 0x80);
  std::shared_ptr<HotkeyIndicatorDisplayHandoff> handoff;
  std::vector<std::shared_ptr<platform::Panel>> ghosts;
  std::vector<std::string> calls;
  bool canCrossfade = true;
  bool resting = true;
  bool ghostsAvailable = true;
};

// No preferred display is set, so starting the handoff positions the panel at once on the
// pointer's display 1. The second start does not add monitors: each mask list still holds a single
// entry.
TEST_F(DisplayHandoffTest, StartFollowsThePointerAtOnceAndInstallsTheMonitorsOnce) {
  canCrossfade = false;
  handoff->startMonitoring();
  EXPECT_EQ(handoff->preferredDisplayID, 1u);
  EXPECT_EQ(calls, (std::vector<std::string>{"position 1"}));
  handoff->startMonitoring();
  auto& world = platform::sim::AppKitWorld::shared();
  EXPECT_EQ(world.globalMonitorMasks(), (std::vector<platform::EventMask>{0x80000e0}));
  EXPECT_EQ(world.localMonitorMasks(), (std::vector<platform::EventMask>{0x80000e0}));
  handoff->stopMonitoring();
  EXPECT_TRUE(world.globalMonitorMasks().empty());
  EXPECT_TRUE(world.localMonitorMasks().empty());
}

// The preferred display is preset to the pointer's display, so starting records nothing until the
// pointer crosses to screen 2.
TEST_F(DisplayHandoffTest, RestingCrossingCrossfadesOverOneSecond) {
  handoff->preferredDisplayID = 1;
  handoff->startMonitoring();
  EXPECT_TRUE(calls.empty());
  moveTo(Point{2000, 500});
  ASSERT_EQ(ghosts.size(), 1u);
  auto ghost = ghosts[0];
  EXPECT_EQ(handoff->phase(), Phase::crossfading);
  EXPECT_EQ(handoff->preferredDisplayID, 2u);
  EXPECT_EQ(calls, (std::vector<std::string>{"will begin", "position 2"}));
  EXPECT_TRUE(ghost->isVisible());
  // The ghost goes in first, the panel in front of it.
  EXPECT_LT(ghost->frontOrder(), panel->frontOrder());
  EXPECT_EQ(panel->presentedAlphaValue(), 0);
  EXPECT_EQ(ghost->presentedAlphaValue(), 1);
  EXPECT_EQ(panel->frame().origin.x, 2400);

  // Halfway through the one-second fade, both alphas are at 0.5, so the two panels fade linearly
  // in opposite directions.
  env.fastForwardBy(0.5);
  EXPECT_NEAR(panel->presentedAlphaValue(), 0.5, 1e-9);
  EXPECT_NEAR(ghost->presentedAlphaValue(), 0.5, 1e-9);
  // Moving within the new display changes nothing.
  moveTo(Point{2100, 500});
  env.fastForwardBy(0.5);
  EXPECT_EQ(calls, (std::vector<std::string>{"will begin", "position 2", "did end"}));
  EXPECT_EQ(handoff->phase(), Phase::idle);
  EXPECT_FALSE(ghost->isVisible());
  EXPECT_EQ(handoff->ghostPanel(), nullptr);
  // Closed, so the application's window list does not keep it.
  EXPECT_TRUE(ghost->isClosed());
  EXPECT_EQ(panel->alphaValue(), 1);
  EXPECT_EQ(handoff->targetDisplayID, std::nullopt);
}

TEST_F(DisplayHandoffTest, WithoutCrossfadeThePanelJumps) {
  handoff->preferredDisplayID = 1;
  canCrossfade = false;  // recording, or Reduce Motion, or not shown yet
  // The pointer moves before monitoring starts, so no event reaches the handoff. Whatever the
  // start then records is cleared, and a further move within display 2 adds nothing.
  moveTo(Point{2000, 500});
  handoff->startMonitoring();
  calls.clear();
  moveTo(Point{2000, 500});
  EXPECT_TRUE(ghosts.empty());
  EXPECT_EQ(calls, (std::vector<std::string>{}));
  moveTo(Point{-100, 500});
  EXPECT_EQ(calls, (std::vector<std::string>{"position 3"}));
  EXPECT_EQ(handoff->preferredDisplayID, 3u);
  EXPECT_EQ(handoff->phase(), Phase::idle);
}

// Crossing to screen 3 mid-fade only sets the target, and the preferred display stays 2. Once the
// first fade ends at t = 1.0 (0.5 + 0.6 has passed it), a second handoff starts toward 3 with a
// new ghost. Only one "did end" follows both fades.
TEST_F(DisplayHandoffTest, ThirdDisplayDuringTheCrossfadeChainsASecondOne) {
  handoff->preferredDisplayID = 1;
  handoff->startMonitoring();
  moveTo(Point{2000, 500});
  env.fastForwardBy(0.5);
  moveTo(Point{-100, 500});
  EXPECT_EQ(handoff->targetDisplayID, 3u);
  EXPECT_EQ(handoff->preferredDisplayID, 2u);
  env.fastForwardBy(0.6);
  EXPECT_EQ(calls, (std::vector<std::string>{"will begin", "position 2", "will begin", "position 3"}));
  EXPECT_EQ(ghosts.size(), 2u);
  EXPECT_FALSE(ghosts[0]->isVisible());
  EXPECT_EQ(handoff->phase(), Phase::crossfading);
  env.fastForwardBy(1.0);
  EXPECT_EQ(calls.back(), "did end");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "did end"), 1);
  EXPECT_EQ(handoff->preferredDisplayID, 3u);
}

// Going back to screen 1 is handled as a second chained handoff, not as a reversal of the running
// fade.
TEST_F(DisplayHandoffTest, PointerReturningDuringTheCrossfadeFadesBack) {
  handoff->preferredDisplayID = 1;
  handoff->startMonitoring();
  moveTo(Point{2000, 500});
  env.fastForwardBy(0.5);
  moveTo(Point{700, 400});
  env.fastForwardBy(2.0);
  EXPECT_EQ(calls, (std::vector<std::string>{"will begin", "position 2", "will begin", "position 1", "did end"}));
  EXPECT_EQ(handoff->preferredDisplayID, 1u);
}

// Cancelling at 0.3 s reports "did cancel" at once. The second cancel and the fade's own later
// completion add nothing.
TEST_F(DisplayHandoffTest, CancelEndsAtOnceAndTheLateCompletionDoesNothing) {
  handoff->preferredDisplayID = 1;
  handoff->startMonitoring();
  moveTo(Point{2000, 500});
  env.fastForwardBy(0.3);
  auto ghost = ghosts.at(0);
  handoff->cancelCrossfade();
  EXPECT_EQ(calls.back(), "did cancel");
  EXPECT_FALSE(ghost->isVisible());
  EXPECT_EQ(handoff->ghostPanel(), nullptr);
  EXPECT_EQ(handoff->phase(), Phase::idle);
  handoff->cancelCrossfade();
  env.fastForwardBy(2.0);
  EXPECT_EQ(calls, (std::vector<std::string>{"will begin", "position 2", "did cancel"}));
}

// `resting` turns false halfway through the fade. By the time the fade ends, the handoff reports a
// cancel, restores full panel alpha and clears the target.
TEST_F(DisplayHandoffTest, LeavingRestingMidCrossfadeEndsItAsCancelled) {
  handoff->preferredDisplayID = 1;
  handoff->startMonitoring();
  moveTo(Point{2000, 500});
  auto ghost = ghosts.at(0);
  env.fastForwardBy(0.5);
  resting = false;
  env.fastForwardBy(0.6);
  EXPECT_EQ(calls, (std::vector<std::string>{"will begin", "position 2", "did cancel"}));
  EXPECT_EQ(handoff->phase(), Phase::idle);
  EXPECT_FALSE(ghost->isVisible());
  EXPECT_EQ(handoff->ghostPanel(), nullptr);
  EXPECT_EQ(panel->alphaValue(), 1);
  EXPECT_EQ(handoff->targetDisplayID, std::nullopt);
}

// Without a ghost no crossfade can start. No callbacks run, and both the preferred and target
// displays stay as they were.
TEST_F(DisplayHandoffTest, CrossfadeThatCannotBeginLeavesNoTarget) {
  handoff->preferredDisplayID = 1;
  ghostsAvailable = false;
  handoff->startMonitoring();
  moveTo(Point{2000, 500});
  EXPECT_EQ(handoff->phase(), Phase::idle);
  EXPECT_EQ(handoff->targetDisplayID, std::nullopt);
  EXPECT_EQ(handoff->preferredDisplayID, 1u);
  // Nothing ran, so nothing is cancelled.
  handoff->cancelCrossfade();
  EXPECT_TRUE(calls.empty());
  // The next pointer event tries again.
  ghostsAvailable = true;
  moveTo(Point{2010, 500});
  EXPECT_EQ(handoff->phase(), Phase::crossfading);
}

// Calls `pointerMoved` directly with the screen 2 object, bypassing the event monitors. The stale
// target 3 must not survive the jump.
TEST_F(DisplayHandoffTest, JumpClearsAStaleTarget) {
  handoff->preferredDisplayID = 1;
  handoff->targetDisplayID = 3;
  canCrossfade = false;
  handoff->pointerMoved(screens[1]);
  EXPECT_EQ(handoff->preferredDisplayID, 2u);
  EXPECT_EQ(handoff->targetDisplayID, std::nullopt);
}

// The move to screen 3 sets a target during the first fade. When that fade ends, no ghost can be
// made, so the chained handoff never begins. The handoff ends normally on display 2.
TEST_F(DisplayHandoffTest, ChainedCrossfadeThatCannotBeginStillEndsTheHandoff) {
  handoff->preferredDisplayID = 1;
  handoff->startMonitoring();
  moveTo(Point{2000, 500});
  moveTo(Point{-100, 500});
  ghostsAvailable = false;
  env.fastForwardBy(1.5);
  EXPECT_EQ(calls, (std::vector<std::string>{"will begin", "position 2", "did end"}));
  EXPECT_EQ(handoff->phase(), Phase::idle);
  EXPECT_EQ(handoff->preferredDisplayID, 2u);
}

// `preferredScreen` falls back in a fixed order when the stored id matches no screen: first the
// screen under the pointer, then the main screen, then the first screen, then null. Each time it
// writes the chosen id back into `preferredDisplayID`.
TEST_F(DisplayHandoffTest, RemovedPreferredDisplayFallsBackAndStoresTheNewOne) {
  handoff->preferredDisplayID = 2;
  EXPECT_EQ(handoff->preferredScreen(), screens[1]);
  // With screen 2 removed, the pointer at x -500 lies on screen 3, which becomes the new preferred
  // display.
  ScreenWorld::shared().removeScreen(screens[1]);
  ScreenWorld::shared().setMouseLocation(Point{-500, 300});
  EXPECT_EQ(handoff->preferredScreen(), screens[2]);
  EXPECT_EQ(handoff->preferredDisplayID, 3u);
  // Pointer off every screen: the main screen.
  handoff->preferredDisplayID = 9;
  ScreenWorld::shared().setMouseLocation(Point{99999, 0});
  EXPECT_EQ(handoff->preferredScreen(), screens[0]);
  EXPECT_EQ(handoff->preferredDisplayID, 1u);
  // No main screen: the first.
  handoff->preferredDisplayID.reset();
  ScreenWorld::shared().setMainScreen(nullptr);
  EXPECT_EQ(handoff->preferredScreen(), screens[0]);
  ScreenWorld::shared().setScreens({});
  EXPECT_EQ(handoff->preferredScreen(), nullptr);
  EXPECT_EQ(handoff->preferredDisplayID, std::nullopt);
}

// `displayID` accepts only a whole number from 0 to 4294967295. A missing value, text, a negative
// number and 2^32 all give nullopt.
TEST_F(DisplayHandoffTest, DisplayNumbersMustBeWholeAndFit) {
  struct Case {
    const char* name;
    platform::plist::Value number;
    std::optional<std::uint32_t> expected;
  };
  const Case cases[] = {{"number", 7, 7u},           {"missing", nullptr, std::nullopt},
                        {"text", "7", std::nullopt}, {"negative", -7, std::nullopt},
                        {"too big", 4294967296LL, std::nullopt}, {"largest", 4294967295LL, 4294967295u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto values = ScreenWorld::screenValues(0, Rect::make(0, 0, 10, 10));
    values.screenNumber = c.number;
    ScreenWorld::shared().updateScreen(screens[0], values);
    EXPECT_EQ(HotkeyIndicatorDisplayHandoff::displayID(screens[0]), c.expected);
  }
  EXPECT_EQ(HotkeyIndicatorDisplayHandoff::displayID(nullptr), std::nullopt);
  // A screen without a number is ignored.
  auto values = ScreenWorld::screenValues(0, Rect::make(1440, 0, 1920, 1080));
  values.screenNumber = "two";
  ScreenWorld::shared().updateScreen(screens[1], values);
  handoff->preferredDisplayID = 3;
  handoff->pointerMoved(screens[1]);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(handoff->preferredDisplayID, 3u);
}

// Releasing the handoff mid-fade hides the ghost and removes both monitors. The pending fade then
// never reports an end.
TEST_F(DisplayHandoffTest, ReleaseRemovesTheMonitorsAndTheGhost) {
  handoff->preferredDisplayID = 1;
  handoff->startMonitoring();
  moveTo(Point{2000, 500});
  auto ghost = ghosts.at(0);
  handoff.reset();
  EXPECT_FALSE(ghost->isVisible());
  EXPECT_TRUE(platform::sim::AppKitWorld::shared().globalMonitorMasks().empty());
  EXPECT_TRUE(platform::sim::AppKitWorld::shared().localMonitorMasks().empty());
  env.fastForwardBy(2.0);
  EXPECT_EQ(calls, (std::vector<std::string>{"will begin", "position 2"}));
}

// `movePointerInApplication` goes through the local monitor. A non-null returned event shows the
// monitor passes the event on instead of swallowing it.
TEST_F(DisplayHandoffTest, LocalPointerEventsAreFollowedAndPassedOn) {
  canCrossfade = false;
  handoff->preferredDisplayID = 1;
  handoff->startMonitoring();
  auto event = ScreenWorld::shared().movePointerInApplication(Point{2000, 500}, platform::EventType::LeftMouseDragged);
  EXPECT_NE(event, nullptr);
  EXPECT_EQ(handoff->preferredDisplayID, 2u);
}

}  // namespace
}  // namespace earlink
