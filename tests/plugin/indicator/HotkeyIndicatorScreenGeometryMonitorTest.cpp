/*
 * Drives HotkeyIndicatorScreenGeometryMonitor against simulated screens, a simulated window list
 * and a simulated Accessibility tree. The monitor finds the Dock's window in the on-screen window
 * list by owner name and level. It then reads the Dock's list element through Accessibility to
 * learn which display and edge the Dock uses and how far it reaches in, and falls back to
 * visible-frame insets when that read fails. Probes run asynchronously, so checks call refresh and
 * then drain the environment. The tests also cover change notification, merged refreshes, stop,
 * and the 0.4 s polling timer.
 */
#include "plugin/indicator/HotkeyIndicatorScreenGeometryMonitor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <memory>
#include <string>

#include "platform/accessibility/sim/AccessibilityWorld.h"
#include "platform/appkit/WindowServer.h"
#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/appkit/sim/ScreenWorld.h"
#include "platform/foundation/RunLoop.h"
#include "platform/testing/Environment.h"

namespace earlink {
namespace {

using platform::Rect;
using platform::sim::AccessibilityWorld;
using platform::sim::ScreenWorld;
using DockEdge = HotkeyIndicatorDockEdge;
using DockState = HotkeyIndicatorDockState;

// The fixture gives the Dock window this owner PID and window level, and the monitor only matches
// windows at this level.
constexpr int kDockPID = 77;
constexpr std::int32_t kDockLevel = 20;
// These non-finite values are fed into the list's position and size to show that the clearance
// never comes out NaN or infinite.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

class ScreenGeometryMonitorTest : public ::testing::Test {
 protected:
  // All three simulated worlds are shared singletons, so they are reset before each test and again
  // afterwards.
  ScreenGeometryMonitorTest() {
    platform::sim::AppKitWorld::shared().reset();
    ScreenWorld::shared().reset();
    AccessibilityWorld::shared().reset();
    // One 1440 x 900 display; global y runs from 0 to 900.
    ScreenWorld::shared().setScreens({ScreenWorld::screenValues(1, Rect::make(0, 0, 1440, 900), 24)});
  }
  // The monitor is released first and the run loop drained, so no queued probe touches the worlds
  // after they are reset.
  ~ScreenGeometryMonitorTest() override {
    monitor.reset();
    env.runUntilIdle();
    ScreenWorld::shared().reset();
    AccessibilityWorld::shared().reset();
  }

  // A Dock window over `windowBounds` whose list element sits `levels` below
  // the application element at `list` (global coordinates).
  void putDock(Rect list, Rect windowBounds = Rect::make(0, 0, 1440, 900), int levels = 1) {
    // A Finder window comes first, so the search has to skip windows that are not the Dock's.
    ScreenWorld::shared().setWindowList(platform::plist::Value::array(
        {ScreenWorld::windowEntry("Finder", 12, 0, Rect::make(0, 24, 800, 600)),
         ScreenWorld::windowEntry("Dock", kDockPID, kDockLevel, windowBounds)}));
    auto app = AccessibilityWorld::shared().addApplication(kDockPID);
    auto parent = app->root();
    // Each extra level nests the list one AXGroup deeper, to test how far down the monitor
    // searches.
    for (int i = 1; i < levels; ++i) {
      auto group = app->makeElement(u"AXGroup");
      parent->addChild(group);
      parent = group;
    }
    auto element = app->makeElement(u"AXList");
    element->setAttribute("AXPosition", platform::ax::Value(list.origin));
    element->setAttribute("AXSize", platform::ax::Value(list.size));
    parent->addChild(element);
    dockList = element;
  }

  // The monitor is created lazily so a test can set up screens and the Dock first. runUntilIdle
  // lets the asynchronous probe finish before the state is read.
  DockState probe() {
    if (!monitor) monitor = HotkeyIndicatorScreenGeometryMonitor::make();
    monitor->refresh();
    env.runUntilIdle();
    return monitor->dockState();
  }

  std::size_t windowListReads() const { return ScreenWorld::shared().windowListRequests().size(); }

  platform::testing::Environment env;
  std::shared_ptr<HotkeyIndicatorScreenGeometryMonitor> monitor;
  std::shared_ptr<platform::sim::AXNode> dockList;
};

// In these global coordinates y grows downward, so a list from 830 to 900 on a 900-high display
// leaves 900 − 830 = 70. The window list is read once, with only the on-screen and exclude-desktop
// options, which the test pins at 17 combined.
TEST_F(ScreenGeometryMonitorTest, BottomDockReachingUpTo830OnA900HighDisplayLeaves70) {
  putDock(Rect::make(300, 830, 840, 70));
  EXPECT_EQ(probe(), DockState::visible({1, DockEdge::bottom, 70}));
  EXPECT_EQ(ScreenWorld::shared().windowListRequests(),
            (std::vector<std::uint32_t>{platform::cg::kWindowListOptionOnScreenOnly |
                                        platform::cg::kWindowListExcludeDesktopElements}));
  EXPECT_EQ(ScreenWorld::shared().windowListRequests().front(), 17u);
}

struct ListCase {
  const char* name;
  Rect list;
  HotkeyIndicatorDockPlacement expected;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class DockListPlacementTest : public ScreenGeometryMonitorTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(DockListPlacementTest, ListRectangleGivesEdgeAndClearance) {
  putDock(GetParam().list);
  EXPECT_EQ(probe(), DockState::visible(GetParam().expected));
}

// Lists wider than tall are bottom Docks, measured up from the screen's bottom; taller ones go
// left or right by their place across the screen. Square: 900 − 820 = 80. LeftInset: 10 + 64 = 74.
// RightHalf: 1440 − 1380 = 60. Middle: 690 + 60 = 750.
INSTANTIATE_TEST_SUITE_P(
    Lists, DockListPlacementTest,
    ::testing::Values(
        ListCase{"Bottom", Rect::make(300, 830, 840, 70), {1, DockEdge::bottom, 70}},
        // A square list counts as horizontal.
        ListCase{"Square", Rect::make(600, 820, 80, 80), {1, DockEdge::bottom, 80}},
        ListCase{"LeftThird", Rect::make(0, 200, 64, 500), {1, DockEdge::left, 64}},
        // Clearance is measured from the screen's edge, not the list's.
        ListCase{"LeftInset", Rect::make(10, 200, 64, 500), {1, DockEdge::left, 74}},
        ListCase{"RightHalf", Rect::make(1380, 200, 60, 500), {1, DockEdge::right, 60}},
        // Exactly in the middle counts as left.
        ListCase{"Middle", Rect::make(690, 200, 60, 500), {1, DockEdge::left, 750}},
        // Reaching past the bottom edge clears only what is on screen.
        ListCase{"PastTheEdge", Rect::make(300, 880, 840, 70), {1, DockEdge::bottom, 20}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScreenGeometryMonitorTest, NoDockWindowAtTheDockLevelIsHidden) {
  putDock(Rect::make(300, 830, 840, 70));
  const Rect bounds = Rect::make(0, 0, 1440, 900);
  struct Case {
    const char* name;
    platform::plist::Value list;
  };
  // The owner name must match exactly, including case and with no trailing space. The level must
  // be the Dock level, and the bounds must fall on a display. Any miss gives hidden, not unknown.
  const Case cases[] = {
      {"empty", platform::plist::Value::array()},
      {"other owner", platform::plist::Value::array({ScreenWorld::windowEntry("Dock ", kDockPID, kDockLevel, bounds)})},
      {"lower case", platform::plist::Value::array({ScreenWorld::windowEntry("dock", kDockPID, kDockLevel, bounds)})},
      {"other level", platform::plist::Value::array({ScreenWorld::windowEntry("Dock", kDockPID, 0, bounds)})},
      {"off screen",
       platform::plist::Value::array({ScreenWorld::windowEntry("Dock", kDockPID, kDockLevel, Rect::make(5000, 0, 10, 10))})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenWorld::shared().setWindowList(c.list);
    EXPECT_EQ(probe(), DockState::hidden());
  }
}

TEST_F(ScreenGeometryMonitorTest, WindowWithoutPIDOrBoundsIsSkippedForTheNextOne) {
  putDock(Rect::make(300, 830, 840, 70));
  auto noPID = ScreenWorld::windowEntry("Dock", kDockPID, kDockLevel, Rect::make(0, 0, 1440, 900));
  // Entries with no owner PID, or with bounds that are not a rectangle, are passed over rather
  // than making the list unreadable, so a good entry after them is still found.
  noPID.erase(platform::cg::kWindowOwnerPIDKey);
  auto badBounds = ScreenWorld::windowEntry("Dock", kDockPID, kDockLevel, Rect::make(0, 0, 1440, 900));
  badBounds[platform::cg::kWindowBoundsKey] = "everywhere";
  ScreenWorld::shared().setWindowList(platform::plist::Value::array({noPID, badBounds}));
  EXPECT_EQ(probe(), DockState::hidden());
  ScreenWorld::shared().setWindowList(platform::plist::Value::array(
      {noPID, badBounds, ScreenWorld::windowEntry("Dock", kDockPID, kDockLevel, Rect::make(0, 0, 1440, 900))}));
  EXPECT_EQ(probe(), DockState::visible({1, DockEdge::bottom, 70}));
}

TEST_F(ScreenGeometryMonitorTest, UnreadableWindowListOrNoScreensIsUnknown) {
  putDock(Rect::make(300, 830, 840, 70));
  // A missing list, a list that is not an array, or an array holding a non-window item makes the
  // whole read unknown. A readable list with no Dock gives hidden instead.
  ScreenWorld::shared().setWindowList(std::nullopt);
  EXPECT_EQ(probe(), DockState::unknown());
  ScreenWorld::shared().setWindowList(platform::plist::Value::object());
  EXPECT_EQ(probe(), DockState::unknown());
  ScreenWorld::shared().setWindowList(platform::plist::Value::array(
      {ScreenWorld::windowEntry("Dock", kDockPID, kDockLevel, Rect::make(0, 0, 1440, 900)), "not a window"}));
  EXPECT_EQ(probe(), DockState::unknown());

  putDock(Rect::make(300, 830, 840, 70));
  ScreenWorld::shared().setScreens({});
  EXPECT_EQ(probe(), DockState::unknown());
  // With no screens the geometry list is empty too.
  EXPECT_TRUE(monitor->geometry().empty());
}

TEST_F(ScreenGeometryMonitorTest, UnreadableDockListFallsBackToTheVisibleFrameInsets) {
  // Only the menu bar: every inset the Dock could leave is 0.
  putDock(Rect::make(300, 830, 840, 70));
  // Without Accessibility trust the list cannot be read. This display's only inset is the menu
  // bar, so the fallback reports the bottom edge with 0 clearance.
  AccessibilityWorld::shared().setTrusted(false);
  EXPECT_EQ(probe(), DockState::visible({1, DockEdge::bottom, 0}));

  // A second display whose visible frame leaves 70 pt on the left.
  auto screens = ScreenWorld::shared().setScreens(
      {ScreenWorld::screenValues(1, Rect::make(0, 0, 1440, 900), 24),
       ScreenWorld::screenValues(2, Rect::make(1440, 0, 1920, 1080), 24)});
  auto second = ScreenWorld::screenValues(2, Rect::make(1440, 0, 1920, 1080), 24);
  second.visibleFrame = Rect::make(1510, 0, 1850, 1056);
  ScreenWorld::shared().updateScreen(screens[1], second);
  // The Dock window lies on the second display.
  ScreenWorld::shared().setWindowList(platform::plist::Value::array(
      {ScreenWorld::windowEntry("Dock", kDockPID, kDockLevel, Rect::make(1440, -180, 1920, 1080))}));
  // The display is the one under the Dock window's bounds, and the visible frame's x of 1510 gives
  // a left inset of 1510 − 1440 = 70.
  EXPECT_EQ(probe(), DockState::visible({2, DockEdge::left, 70}));
}

TEST_F(ScreenGeometryMonitorTest, DockListIsSearchedTwoLevelsBelowTheApplication) {
  // With one AXGroup between the application and the list, the list is found. With two it is not,
  // and the result drops to the visible-frame fallback of 0.
  putDock(Rect::make(300, 830, 840, 70), Rect::make(0, 0, 1440, 900), 2);
  EXPECT_EQ(probe(), DockState::visible({1, DockEdge::bottom, 70}));

  AccessibilityWorld::shared().reset();
  putDock(Rect::make(300, 830, 840, 70), Rect::make(0, 0, 1440, 900), 3);
  EXPECT_EQ(probe(), DockState::visible({1, DockEdge::bottom, 0}));
}

TEST_F(ScreenGeometryMonitorTest, ListNoLargerThanALineOrWithoutValuesFallsBack) {
  // A list only 1 pt high is rejected and falls back to 0. Restoring the 70-pt height brings the
  // measured clearance back, and a position that is not a point rejects the list again.
  putDock(Rect::make(300, 830, 840, 1));
  EXPECT_EQ(probe(), DockState::visible({1, DockEdge::bottom, 0}));
  dockList->setAttribute("AXSize", platform::ax::Value(platform::Size{840, 70}));
  EXPECT_EQ(probe(), DockState::visible({1, DockEdge::bottom, 70}));
  dockList->setAttribute("AXPosition", platform::ax::Value(u"here"));
  EXPECT_EQ(probe(), DockState::visible({1, DockEdge::bottom, 0}));
}

TEST_F(ScreenGeometryMonitorTest, ClearanceIsAlwaysFinite) {
  struct Case {
    const char* name;
    platform::Point position;
    platform::Size size;
    DockState expected;
  };
  // A NaN size makes the read fail and fall back, while a NaN or infinite position gives hidden.
  // With an infinite width the list is still measured from y: 900 − 830 = 70. With an infinite
  // height the list is vertical, on the left, reaching 300 + 840 = 1140.
  const Case cases[] = {
      {"NaN width fails the read", {300, 830}, {kNaN, 70}, DockState::visible({1, DockEdge::bottom, 0})},
      {"NaN height fails the read", {300, 830}, {840, kNaN}, DockState::visible({1, DockEdge::bottom, 0})},
      {"NaN x", {kNaN, 830}, {840, 70}, DockState::hidden()},
      {"NaN y", {300, kNaN}, {840, 70}, DockState::hidden()},
      {"infinite y", {300, kInfinity}, {840, 70}, DockState::hidden()},
      {"minus infinite x", {-kInfinity, 830}, {840, 70}, DockState::hidden()},
      {"infinite width", {300, 830}, {kInfinity, 70}, DockState::visible({1, DockEdge::bottom, 70})},
      {"infinite height", {300, 830}, {840, kInfinity}, DockState::visible({1, DockEdge::left, 1140})},
  };
  putDock(Rect::make(300, 830, 840, 70));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dockList->setAttribute("AXPosition", platform::ax::Value(c.position));
    dockList->setAttribute("AXSize", platform::ax::Value(c.size));
    DockState state = probe();
    EXPECT_EQ(state, c.expected);
    if (state.placement()) {
      EXPECT_TRUE(std::isfinite(state.placement()->clearance));
    }
  }
}

TEST_F(ScreenGeometryMonitorTest, DockOnTheSecondOfTwoDisplays) {
  // The displays are given with IDs 5 then 3, but geometry lists display 3 first. The second
  // display is 1080 high beside a 900-high main one, so in global coordinates it runs from 900 −
  // 1080 = −180 to 900, where the 80-pt list ends.
  ScreenWorld::shared().setScreens({ScreenWorld::screenValues(5, Rect::make(0, 0, 1440, 900), 24),
                                    ScreenWorld::screenValues(3, Rect::make(1440, 0, 1920, 1080), 24)});
  // The second display's global bounds run from y -180 to 900.
  putDock(Rect::make(1800, 820, 900, 80), Rect::make(1440, -180, 1920, 1080));
  EXPECT_EQ(probe(), DockState::visible({3, DockEdge::bottom, 80}));
  ASSERT_EQ(monitor->geometry().size(), 2u);
  EXPECT_EQ(monitor->geometry()[0].displayID, 3u);
  EXPECT_EQ(monitor->geometry()[0].quartzFrame, Rect::make(1440, -180, 1920, 1080));
  EXPECT_EQ(monitor->geometry()[1].displayID, 5u);
  EXPECT_EQ(monitor->geometry()[1].quartzFrame, Rect::make(0, 0, 1440, 900));
}

TEST_F(ScreenGeometryMonitorTest, ListStraddlingTwoDisplaysBelongsToTheLargerShareAndTiesToTheLowerID) {
  // Display 2 spans x 0–1000 and display 1 spans x 1000–2000. The list from 900 to 1100 has 100 pt
  // on each, so the tie goes to ID 1. Moved to 850, it has 150 pt on display 2 against 50 on
  // display 1.
  ScreenWorld::shared().setScreens({ScreenWorld::screenValues(2, Rect::make(0, 0, 1000, 900), 24),
                                    ScreenWorld::screenValues(1, Rect::make(1000, 0, 1000, 900), 24)});
  putDock(Rect::make(900, 830, 200, 70), Rect::make(0, 0, 2000, 900));
  EXPECT_EQ(probe(), DockState::visible({1, DockEdge::bottom, 70}));
  dockList->setAttribute("AXPosition", platform::ax::Value(platform::Point{850, 830}));
  EXPECT_EQ(probe(), DockState::visible({2, DockEdge::bottom, 70}));
}

TEST_F(ScreenGeometryMonitorTest, ScreensWithoutANumericDisplayNumberAreLeftOut) {
  // Screens whose number is missing or is the text "4" are dropped. The kept screen's visible
  // frame is 900 − 24 = 876 high.
  auto noNumber = ScreenWorld::screenValues(0, Rect::make(1440, 0, 800, 600));
  noNumber.screenNumber = nullptr;
  auto textNumber = ScreenWorld::screenValues(0, Rect::make(-800, 0, 800, 600));
  textNumber.screenNumber = "4";
  ScreenWorld::shared().setScreens(
      {ScreenWorld::screenValues(9, Rect::make(0, 0, 1440, 900), 24), noNumber, textNumber});
  monitor = HotkeyIndicatorScreenGeometryMonitor::make();
  ASSERT_EQ(monitor->geometry().size(), 1u);
  EXPECT_EQ(monitor->geometry()[0].displayID, 9u);
  EXPECT_EQ(monitor->geometry()[0].visibleFrame, Rect::make(0, 0, 1440, 876));
}

TEST_F(ScreenGeometryMonitorTest, RefreshesDuringAProbeCollapseIntoOneMore) {
  // Three refreshes before the queue runs give one probe plus one follow-up, so the window list is
  // read twice.
  putDock(Rect::make(300, 830, 840, 70));
  monitor = HotkeyIndicatorScreenGeometryMonitor::make();
  monitor->refresh();
  monitor->refresh();
  monitor->refresh();
  env.runUntilIdle();
  EXPECT_EQ(windowListReads(), 2u);
  EXPECT_EQ(monitor->dockState(), DockState::visible({1, DockEdge::bottom, 70}));
}

TEST_F(ScreenGeometryMonitorTest, StopDropsTheProbeInFlight) {
  putDock(Rect::make(300, 830, 840, 70));
  monitor = HotkeyIndicatorScreenGeometryMonitor::make();
  int changes = 0;
  monitor->setOnChange([&] { ++changes; });
  // The first refresh has already read the window list once. stop discards its result and the
  // queued follow-up, so no change fires and the state stays unknown.
  monitor->refresh();
  monitor->refresh();
  monitor->stop();
  env.runUntilIdle();
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(monitor->dockState(), DockState::unknown());
  EXPECT_EQ(windowListReads(), 1u);
  // Not left pending: the next refresh probes again.
  monitor->refresh();
  env.runUntilIdle();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(monitor->dockState(), DockState::visible({1, DockEdge::bottom, 70}));
}

// The first probe moves the state from unknown to visible and the repeat matches it. The moved
// list changes the clearance to 80, and a 25-pt menu bar changes only the screen geometry.
TEST_F(ScreenGeometryMonitorTest, OnlyAChangedPictureNotifies) {
  putDock(Rect::make(300, 830, 840, 70));
  monitor = HotkeyIndicatorScreenGeometryMonitor::make();
  int changes = 0;
  monitor->setOnChange([&] { ++changes; });
  probe();
  EXPECT_EQ(changes, 1);
  probe();
  EXPECT_EQ(changes, 1);
  dockList->setAttribute("AXPosition", platform::ax::Value(platform::Point{300, 820}));
  dockList->setAttribute("AXSize", platform::ax::Value(platform::Size{840, 80}));
  probe();
  EXPECT_EQ(changes, 2);
  // The same Dock over a moved display: the geometry alone changed.
  auto screens = platform::Screen::screens();
  ScreenWorld::shared().updateScreen(screens[0], ScreenWorld::screenValues(1, Rect::make(0, 0, 1440, 900), 25));
  probe();
  EXPECT_EQ(changes, 3);
}

TEST_F(ScreenGeometryMonitorTest, HookThatReplacesItselfWhileRunningIsSafe) {
  putDock(Rect::make(300, 830, 840, 70));
  monitor = HotkeyIndicatorScreenGeometryMonitor::make();
  std::string seen;
  auto big = std::make_shared<std::string>(1000, 'x');
  monitor->setOnChange([&, big] {
    monitor->setOnChange(nullptr);
    // Still alive: the monitor called a copy.
    seen = *big;
  });
  big.reset();
  probe();
  EXPECT_EQ(seen.size(), 1000u);
}

TEST_F(ScreenGeometryMonitorTest, StartPollsEveryFourTenthsUntilStoppedOrReleased) {
  putDock(Rect::make(300, 830, 840, 70));
  monitor = HotkeyIndicatorScreenGeometryMonitor::make();
  // A second start adds no timer. One read happens at once, then one every 0.4 s, at 0.4 and 0.8
  // within the first second, for 3 reads.
  monitor->start();
  monitor->start();
  env.runUntilIdle();
  EXPECT_EQ(windowListReads(), 1u);
  env.fastForwardBy(1.0);
  EXPECT_EQ(windowListReads(), 3u);
  monitor->stop();
  EXPECT_FALSE(monitor->isStarted());
  env.fastForwardBy(1.0);
  EXPECT_EQ(windowListReads(), 3u);

  // Restarting reads at once and again at 0.4, for 5 reads. Releasing the monitor stops polling
  // and leaves no timer on the main run loop.
  monitor->start();
  env.fastForwardBy(0.5);
  EXPECT_EQ(windowListReads(), 5u);
  monitor.reset();
  env.fastForwardBy(2.0);
  EXPECT_EQ(windowListReads(), 5u);
  double fire = 0;
  std::uint64_t sequence = 0;
  EXPECT_FALSE(platform::RunLoop::main()->nextTimer(platform::RunLoopMode::Default, fire, sequence));
}

TEST_F(ScreenGeometryMonitorTest, ProbeRunsOnTheUtilityQueue) {
  putDock(Rect::make(300, 830, 840, 70));
  monitor = HotkeyIndicatorScreenGeometryMonitor::make();
  // The list is read off the main thread: an Accessibility call against a
  // hung Dock holds up only the probe queue.
  AccessibilityWorld::shared().application(kDockPID)->setHung(true);
  monitor->refresh();
  env.runUntilIdle();
  // The main run loop is idle, yet no result has arrived, because the probe is still blocked on
  // its own queue.
  EXPECT_EQ(monitor->dockState(), DockState::unknown());
  // Two calls time out: the role and the children of the application.
  env.fastForwardBy(2 * AccessibilityWorld::kBuiltInMessagingTimeout + 1);
  // Once the Accessibility calls give up, the probe falls back to the visible-frame inset of 0.
  EXPECT_EQ(monitor->dockState(), DockState::visible({1, DockEdge::bottom, 0}));
}

}  // namespace
}  // namespace earlink
