/*
 * Tests how the global recording indicator panel behaves in each of its states, run against a
 * simulated AppKit world with its screens, windows, menus, event queue and notification centres.
 * Each test builds the panel with the base fixture's makePanel or make, drives it through calls,
 * notifications and synthetic mouse events, and then advances simulated time with fastForwardBy or
 * runUntilIdle so that scheduled renders, checks and animations can run. The tests then check
 * frames, visibility, animation lists and the counts of host callbacks. IndicatorStatesTest adds
 * counting host blocks and some pointer helpers, StatesOrderingRecorder logs the panels going on
 * and off screen, and the table-driven suites run one scenario per row.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <ostream>
#include <string>
#include <vector>

#include "platform/appkit/AppKitNotifications.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/RunningApplication.h"
#include "platform/appkit/Screen.h"
#include "platform/appkit/StatusItem.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/View.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/Workspace.h"
#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/appkit/sim/EventQueue.h"
#include "platform/appkit/sim/MenuTracking.h"
#include "platform/appkit/sim/ScreenWorld.h"
#include "platform/appkit/sim/WindowWorld.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/quartz/Layer.h"
#include "plugin/indicator/HotkeyIndicatorDisplayHandoff.h"
#include "plugin/indicator/HotkeyIndicatorDockingController.h"
#include "plugin/indicator/HotkeyIndicatorDragButton.h"
#include "plugin/indicator/HotkeyIndicatorKeycapView.h"
#include "plugin/indicator/HotkeyIndicatorNoticeView.h"
#include "plugin/indicator/HotkeyIndicatorPillView.h"
#include "plugin/indicator/HotkeyIndicatorScreenGeometryMonitor.h"
#include "plugin/indicator/HotkeyIndicatorStatusItem.h"
#include "plugin/indicator/HotkeyIndicatorStatusMenu.h"
#include "plugin/indicator/HotkeyIndicatorStyle.h"
#include "plugin/indicator/HotkeyIndicatorTooltipView.h"
#include "plugin/indicator/HotkeyIndicatorTrackingView.h"
#include "tests/plugin/indicator/IndicatorPanelTest.h"

namespace earlink {
namespace {

using platform::EventType;
using platform::Point;
using platform::Rect;
using platform::sim::AppKitWorld;
using platform::sim::EventQueue;
using platform::sim::MenuTracking;
using platform::sim::ScreenWorld;
using Edge = FloatingIndicatorEdge;
using State = GlobalRecordingIndicatorState;

// Used both when the application is registered in the simulated world and as the workspace
// application key of the "other application" rows, so the two uses must keep the same value.
constexpr int kOtherApplicationPID = 4242;

// What the states tests share: host blocks that count their calls, and the
// resting icon made interactive (always shown, onStart given).
class IndicatorStatesTest : public IndicatorPanelTest {
 protected:
  // The simulated event queue is static and shared, so it is cleared on both construction and
  // destruction; otherwise mouse events that press() queued but never consumed could leak into the
  // next test.
  IndicatorStatesTest() { EventQueue::clear(); }
  ~IndicatorStatesTest() override { EventQueue::clear(); }

  // Gives the panel the hotkey name "fn" and the start, cancel and stop blocks, each of which only
  // increments its own counter. Tests that need a missing block call configureInteractiveControls
  // directly instead.
  void giveBlocks() {
    panel->configureInteractiveControls(
        "fn", [this] { ++starts; }, [this] { ++cancels; }, [this] { ++stops; });
  }
  // Makes the resting icon clickable and hoverable: it needs the onStart block and the
  // always-visible flag. The half second lets the panel finish showing before a test hovers over
  // it or presses it.
  void makeRestingIconInteractive() {
    giveBlocks();
    // Without this flag the resting icon does not react at all; the NotAlwaysShown hover row shows
    // this.
    panel->setFloatingIconAlwaysVisible(true);
    // Half a second is more than the 0.1 s transitions seen elsewhere, so the panels have settled.
    env.fastForwardBy(0.5);
  }
  // The pointer enters (or leaves) the pill's click panel.
  void hoverPill(bool inside) {
    // Requires the click panel to exist. In the content view's own coordinates, (5, 5) lies inside
    // the pill's target and (-50, -50) lies outside any view.
    auto content = panel->stateInteractionPanel()->contentView();
    // A pointer move is what makes the tracking view report hover changes; no click is involved.
    content->pointerMovedTo(inside ? Point{5, 5} : Point{-50, -50});
  }
  // Presses the button at `at` (its window's coordinates) after queueing
  // `then`, as the user's hand would.
  void press(const std::shared_ptr<HotkeyIndicatorDragButton>& button, Point at,
             std::vector<std::pair<EventType, Point>> then) {
    // The follow-up events have to be queued before the mouse-down is sent, because the button
    // consumes them while it handles the press. Callers check the results as soon as press
    // returns, with no time advanced.
    auto window = std::static_pointer_cast<platform::Window>(button->window());
    // Each queued event is addressed to the button's window, in that window's coordinates, like
    // the mouse-down itself.
    for (auto& [type, point] : then) EventQueue::postMouse(type, window, point);
    button->sendMouseDown(platform::Event::mouseEvent(EventType::LeftMouseDown, window, at));
  }

  // Incremented only by the blocks that giveBlocks installs. gtest builds a new fixture for each
  // test, so the counts start at zero every time.
  int starts = 0;
  int cancels = 0;
  int stops = 0;
};

// The tooltip's row as a reader sees it: words as themselves, keycaps in
// brackets.
std::vector<std::string> statesTooltipRow(const HotkeyIndicatorTooltipView& tooltip) {
  // Reads the tooltip's arranged subviews in their on-screen order.
  std::vector<std::string> out;
  for (const auto& view : tooltip.row()->arrangedSubviews()) {
    // A text field contributes its string exactly as shown. For example, the plain "fn" hotkey
    // yields the single word "Press fn to dictate".
    if (auto word = std::dynamic_pointer_cast<platform::TextField>(view)) {
      out.push_back(word->stringValue());
    } else if (auto cap = std::dynamic_pointer_cast<HotkeyIndicatorKeycapView>(view)) {
      out.push_back("[" + cap->text().string() + "]");
    }
  }
  return out;
}

// Every time one of the indicator's panels (the windows at its level) goes on
// or off screen: "in" or "out" with the alpha it had at that moment.
class StatesOrderingRecorder {
 public:
  StatesOrderingRecorder() {
    // Observes occlusion-state changes from any sender. The simulated window world posts these
    // when a window is ordered in or out.
    token_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::kWindowDidChangeOcclusionStateNotification, nullptr, nullptr,
        [this](const platform::Notification& n) {
          // Senders that are not windows yield null here and are dropped by the next check.
          auto window = std::dynamic_pointer_cast<platform::Window>(n.senderAs<platform::runtime::Object>());
          // Only windows at level 1000 are logged. The host window and any other window are
          // ignored.
          if (!window || window->level() != 1000) return;
          // Visibility and alpha are read at the moment of the notification, and the alpha is
          // truncated to a whole percent: 1 becomes "100" and 0.999 becomes "99".
          events.push_back(std::string(window->isVisible() ? "in " : "out ") +
                           std::to_string(static_cast<int>(window->alphaValue() * 100)));
        });
  }
  // Removes the observer so that the block, which captures this, is never called after the
  // recorder is gone.
  ~StatesOrderingRecorder() { platform::NotificationCenter::defaultCenter().removeObserver(token_); }

  // In the order the notifications arrived, for example {"in 0", "out 0"} for an invisible
  // order-in followed by an order-out.
  std::vector<std::string> events;

 private:
  // Zero until the constructor stores the token returned by addObserver.
  platform::NotificationCenter::Token token_ = 0;
};

// ---- Setup ------------------------------------------------------------------------------

TEST_F(IndicatorStatesTest, StatusItemIsInTheMenuBarBeforeSetupAndNothingRendersYet) {
  // Built with make but not set up. The status item exists at once, but there is no display panel
  // yet.
  panel = GlobalRecordingIndicatorPanel::make();
  EXPECT_TRUE(panel->statusItem()->item()->isInStatusBar());
  EXPECT_FALSE(panel->panel());
  // Asking to show before setup has no visible effect: even a full second later no panel, pill or
  // click panel has been created.
  panel->show();
  env.fastForwardBy(1);
  EXPECT_FALSE(panel->panel());
  EXPECT_FALSE(panel->pillView());
  EXPECT_FALSE(panel->stateInteractionPanel());
}

TEST_F(IndicatorStatesTest, SetupBesideAVisibleHostWindowOrdersInOnceInvisiblyThenParks) {
  // Created before makePanel so that it also catches the order-in and order-out that setup
  // performs.
  StatesOrderingRecorder recorder;
  makePanel();
  // Exactly one order-in and one order-out, both at alpha 0, so setup never shows anything. The
  // alpha is then put back to 1 while the panel stays out.
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"in 0", "out 0"}));
  EXPECT_TRUE(panel->hasEstablishedPanel());
  // Established means the panel has been ordered in once, and parked means it waits off screen
  // until a show.
  EXPECT_TRUE(panel->panelIsParkedOffscreen());
  EXPECT_FALSE(panel->panel()->isVisible());
  EXPECT_EQ(panel->panel()->alphaValue(), 1);
  // Parked where it would show: the bottom of the screen under the pointer.
  EXPECT_EQ(panel->panel()->frame(), Rect::make(500, 8, 440, 510));
  EXPECT_FALSE(panel->stateInteractionPanel());
  EXPECT_FALSE(panel->noticeInteractionPanel());
  EXPECT_TRUE(panel->statusItem()->item()->isInStatusBar());
}

// Without a visible host window, setup skips the invisible order-in. The panel is parked but not
// established, and its alpha is still 1.
TEST_F(IndicatorStatesTest, SetupWithoutAVisibleHostWindowNeverOrdersIn) {
  // Ordered out before setup, so setup finds no host window on screen.
  hostWindow->orderOut(nullptr);
  StatesOrderingRecorder recorder;
  makePanel();
  EXPECT_TRUE(recorder.events.empty());
  EXPECT_FALSE(panel->hasEstablishedPanel());
  EXPECT_TRUE(panel->panelIsParkedOffscreen());
  EXPECT_EQ(panel->panel()->alphaValue(), 1);
  // Nothing shows before the host has a window on screen.
  panel->show();
  env.fastForwardBy(0.5);
  EXPECT_FALSE(panel->panel()->isVisible());
  EXPECT_TRUE(recorder.events.empty());
}

// Setup must be idempotent. The views, frame, observer counts and render generation captured after
// the first setup must all be unchanged after the second.
TEST_F(IndicatorStatesTest, SecondSetupChangesNothing) {
  makePanel();
  auto& defaults = platform::NotificationCenter::defaultCenter();
  auto& workspace = platform::Workspace::shared().notificationCenter();
  const auto displayPanel = panel->panel();
  const auto content = panel->rootContentView();
  const auto pill = panel->pillView();
  const Rect frame = displayPanel->frame();
  // Counts taken on the real centres as well as the panel's own count, so a second registration
  // would show up in either place.
  const std::size_t screenObservers = defaults.observerCount(platform::kApplicationDidChangeScreenParametersNotification);
  const std::size_t sleepObservers = workspace.observerCount(platform::kWorkspaceWillSleepNotification);
  // The generation advances on each state render, so an unchanged value means the second setup
  // rendered nothing.
  const std::int64_t generation = panel->stateTransitionGeneration();

  panel->setup();
  env.fastForwardBy(0.5);
  EXPECT_EQ(panel->panel(), displayPanel);
  EXPECT_EQ(panel->rootContentView(), content);
  EXPECT_EQ(panel->pillView(), pill);
  // Nineteen is the size of the list in statesNineteenNotifications, one observer per
  // notification.
  EXPECT_EQ(panel->observerCount(), 19u);
  EXPECT_EQ(defaults.observerCount(platform::kApplicationDidChangeScreenParametersNotification), screenObservers);
  EXPECT_EQ(workspace.observerCount(platform::kWorkspaceWillSleepNotification), sleepObservers);
  EXPECT_EQ(panel->stateTransitionGeneration(), generation);
  EXPECT_EQ(displayPanel->frame(), frame);
  EXPECT_FALSE(displayPanel->isVisible());
}

// ---- Observers ----------------------------------------------------------------------------

enum class StatesSender { any, displayPanel, otherWindow, ownApplication, otherApplication };
// Selects which notification centre a row posts to: the default centre or the workspace's own
// centre.
enum class StatesCentre { defaults, workspace };

// One row of the observer table: which notification is posted, to which centre and from which
// sender, and what it should cause.
struct StatesObserverCase {
  const char* name;
  StatesCentre centre;
  const char* notification;
  StatesSender sender;
  // Whether the observer puts the display panel back at its computed frame.
  bool repositions;
  // A visibility check scheduled, with the flags it asks for.
  bool checks;
  // The recovery flag that the scheduled check carries. It can only be true when checks is true,
  // because the test expects it as checks && canResume.
  bool canResume;
  // Same rule as canResume: the z-order flag of the scheduled check, expected only together with
  // checks.
  bool needsZOrder;
};
// gtest calls this to name a row in failure messages, so a failing row shows its name instead of
// raw bytes.
void PrintTo(const StatesObserverCase& c, std::ostream* os) { *os << c.name; }

// Runs the one observer scenario once per table row, with all the states fixture's helpers
// available.
class IndicatorObserverTest : public IndicatorStatesTest, public ::testing::WithParamInterface<StatesObserverCase> {};

// Posts one notification and checks three separate effects after the queue drains: whether the
// frame was recomputed, whether a visibility check was scheduled and with which flags, and that
// the session stays available.
TEST_P(IndicatorObserverTest, NotificationSchedulesWhatItsRowSays) {
  const StatesObserverCase& c = GetParam();
  // Registers a second running application so that a notification naming kOtherApplicationPID
  // refers to a real process other than this one.
  AppKitWorld::shared().addRunningApplication(kOtherApplicationPID, "com.example.other", std::nullopt, "Other");
  makePanel();
  // A frame off its place shows whether a reposition ran.
  const Rect home = panel->panel()->frame();
  // Moved 10 pt off its computed place, so a reposition shows up as the frame going back to home
  // and no reposition leaves it offset.
  panel->panel()->setFrame(home.offsetBy(0, 10), false);
  // The recovery generation advances whenever a visibility check is scheduled, so comparing it
  // afterwards tells whether one was.
  const std::int64_t generation = panel->visibilityRecovery().generation;

  auto& centre = c.centre == StatesCentre::defaults ? platform::NotificationCenter::defaultCenter()
                                                    : platform::Workspace::shared().notificationCenter();
  // Starts as an empty object and is filled only for the application-specific rows.
  platform::plist::Value userInfo = platform::plist::Value::object();
  switch (c.sender) {
    case StatesSender::any:
      // Posted with no sender object, as screen-parameter and application-level notifications are.
      centre.post(c.notification);
      break;
    case StatesSender::displayPanel:
      // The sender is the indicator's own display panel, which is what the window-specific
      // observers react to.
      platform::postObjectNotification(centre, c.notification, panel->panel());
      break;
    case StatesSender::otherWindow:
      // The sender is the host window, which window-specific observers must ignore; the
      // OtherWindow rows expect no reposition and no check. Key-window changes are the exception
      // and react to any window.
      platform::postObjectNotification(centre, c.notification, hostWindow);
      break;
    case StatesSender::ownApplication:
      // Names the current process in the userInfo, as a hide or unhide of this application does.
      userInfo[platform::kWorkspaceApplicationKey] = platform::RunningApplication::current()->processIdentifier();
      centre.post(c.notification, &platform::Workspace::shared(), userInfo);
      break;
    case StatesSender::otherApplication:
      // Names the application registered above, so the observer can tell it apart from this
      // process.
      userInfo[platform::kWorkspaceApplicationKey] = kOtherApplicationPID;
      centre.post(c.notification, &platform::Workspace::shared(), userInfo);
      break;
  }
  // Delivers the observers and anything they queue, but no time passes: a
  // scheduled check is still waiting.
  env.runUntilIdle();

  // home means a reposition ran; home offset by 10 means none did.
  EXPECT_EQ(panel->panel()->frame(), c.repositions ? home : home.offsetBy(0, 10));
  EXPECT_EQ(panel->visibilityRecovery().generation != generation, c.checks);
  EXPECT_EQ(panel->visibilityRecovery().pendingCanResumeRecovery, c.checks && c.canResume);
  EXPECT_EQ(panel->visibilityRecovery().pendingNeedsZOrder, c.checks && c.needsZOrder);
  // None of these notifications touch session availability; only the sleep and session
  // notifications do.
  EXPECT_TRUE(panel->sessionAvailable());
}

// Some patterns from the rows: screen and backing changes reposition only when the display panel
// sends them. A space change both repositions and schedules a check that needs z-order but cannot
// resume recovery. Hiding or unhiding another application, or a hide with no application named,
// schedules nothing.
INSTANTIATE_TEST_SUITE_P(
    Observers, IndicatorObserverTest,
    ::testing::Values(
        StatesObserverCase{"ScreenParameters", StatesCentre::defaults,
                     platform::kApplicationDidChangeScreenParametersNotification, StatesSender::any, true, false, false, false},
        StatesObserverCase{"ScreenOfDisplayPanel", StatesCentre::defaults, platform::kWindowDidChangeScreenNotification,
                     StatesSender::displayPanel, true, false, false, false},
        StatesObserverCase{"ScreenOfOtherWindow", StatesCentre::defaults, platform::kWindowDidChangeScreenNotification,
                     StatesSender::otherWindow, false, false, false, false},
        StatesObserverCase{"BackingOfDisplayPanel", StatesCentre::defaults,
                     platform::kWindowDidChangeBackingPropertiesNotification, StatesSender::displayPanel, true, false, false, false},
        StatesObserverCase{"BackingOfOtherWindow", StatesCentre::defaults,
                     platform::kWindowDidChangeBackingPropertiesNotification, StatesSender::otherWindow, false, false, false, false},
        StatesObserverCase{"OcclusionOfDisplayPanel", StatesCentre::defaults,
                     platform::kWindowDidChangeOcclusionStateNotification, StatesSender::displayPanel, false, true,
                     false, false},
        StatesObserverCase{"OcclusionOfOtherWindow", StatesCentre::defaults,
                     platform::kWindowDidChangeOcclusionStateNotification, StatesSender::otherWindow, false, false, false, false},
        StatesObserverCase{"AnyWindowBecameKey", StatesCentre::defaults, platform::kWindowDidBecomeKeyNotification,
                     StatesSender::otherWindow, false, true, true, true},
        StatesObserverCase{"ApplicationBecameActive", StatesCentre::defaults,
                     platform::kApplicationDidBecomeActiveNotification, StatesSender::any, false, true, true, true},
        StatesObserverCase{"ApplicationHid", StatesCentre::defaults, platform::kApplicationDidHideNotification,
                     StatesSender::any, false, true, true, true},
        StatesObserverCase{"ApplicationUnhid", StatesCentre::defaults, platform::kApplicationDidUnhideNotification,
                     StatesSender::any, false, true, true, true},
        StatesObserverCase{"SpaceChanged", StatesCentre::workspace, platform::kWorkspaceActiveSpaceDidChangeNotification,
                     StatesSender::any, true, true, false, true},
        StatesObserverCase{"SomeApplicationActivated", StatesCentre::workspace,
                     platform::kWorkspaceDidActivateApplicationNotification, StatesSender::otherApplication, false, true,
                     false, false},
        StatesObserverCase{"OwnApplicationHidden", StatesCentre::workspace,
                     platform::kWorkspaceDidHideApplicationNotification, StatesSender::ownApplication, false, true, true,
                     true},
        StatesObserverCase{"OtherApplicationHidden", StatesCentre::workspace,
                     platform::kWorkspaceDidHideApplicationNotification, StatesSender::otherApplication, false, false, false, false},
        StatesObserverCase{"HiddenWithoutApplication", StatesCentre::workspace,
                     platform::kWorkspaceDidHideApplicationNotification, StatesSender::any, false, false, false, false},
        StatesObserverCase{"OwnApplicationUnhidden", StatesCentre::workspace,
                     platform::kWorkspaceDidUnhideApplicationNotification, StatesSender::ownApplication, false, true,
                     true, true},
        StatesObserverCase{"OtherApplicationUnhidden", StatesCentre::workspace,
                     platform::kWorkspaceDidUnhideApplicationNotification, StatesSender::otherApplication, false,
                     false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The six sleep, wake and session notifications are posted in order. Each one flips availability,
// schedules a check, and starts or stops the screen geometry monitor along with it.
TEST_F(IndicatorStatesTest, SleepAndSessionNotificationsSwitchSessionAvailability) {
  makePanel();
  struct Case {
    const char* notification;
    bool available;
  };
  // The rows alternate between going away and coming back, so every post changes availability from
  // the value the previous row left.
  const Case cases[] = {
      {platform::kWorkspaceWillSleepNotification, false},
      {platform::kWorkspaceDidWakeNotification, true},
      {platform::kWorkspaceScreensDidSleepNotification, false},
      {platform::kWorkspaceScreensDidWakeNotification, true},
      {platform::kWorkspaceSessionDidResignActiveNotification, false},
      {platform::kWorkspaceSessionDidBecomeActiveNotification, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notification);
    // Taken fresh for each row, so every single post must advance the generation, whether it goes
    // away or comes back.
    const std::int64_t generation = panel->visibilityRecovery().generation;
    // Posted with the workspace as sender on its own centre, with no userInfo.
    platform::Workspace::shared().notificationCenter().post(c.notification, &platform::Workspace::shared());
    env.runUntilIdle();
    EXPECT_EQ(panel->sessionAvailable(), c.available);
    EXPECT_NE(panel->visibilityRecovery().generation, generation);
    // The geometry monitor runs only while the session is available.
    EXPECT_EQ(panel->screenGeometryMonitor()->isStarted(), c.available);
    // Coming back asks for a check that may resume recovery.
    EXPECT_EQ(panel->visibilityRecovery().pendingCanResumeRecovery, c.available);
  }
}

// Reduce motion follows the simulated accessibility setting after a notification. The panel copies
// the value into the pill view as well, so both switch back and forth.
TEST_F(IndicatorStatesTest, AccessibilityDisplayOptionsReadReduceMotion) {
  makePanel();
  EXPECT_FALSE(panel->reduceMotion());
  AppKitWorld::shared().setReduceMotion(true);
  // The setting change arrives through the accessibility display options notification, so the
  // queue must be drained before the panel sees it.
  env.runUntilIdle();
  EXPECT_TRUE(panel->reduceMotion());
  EXPECT_TRUE(panel->pillView()->reduceMotion());
  AppKitWorld::shared().setReduceMotion(false);
  env.runUntilIdle();
  EXPECT_FALSE(panel->reduceMotion());
}

// Pairs a notification name with the centre it is observed on.
struct StatesObserved {
  // A pointer, because the default centre and the workspace centre are different objects, both
  // long-lived singletons.
  platform::NotificationCenter* centre;
  const char* name;
};

// The notifications the panel observes: eight on the default centre and eleven on the workspace
// centre, nineteen in all, which is the panel's observerCount checked in the second-setup test.
std::vector<StatesObserved> statesNineteenNotifications() {
  auto* defaults = &platform::NotificationCenter::defaultCenter();
  auto* workspace = &platform::Workspace::shared().notificationCenter();
  return {
      {defaults, platform::kApplicationDidChangeScreenParametersNotification},
      {defaults, platform::kWindowDidChangeScreenNotification},
      {defaults, platform::kWindowDidChangeBackingPropertiesNotification},
      {defaults, platform::kWindowDidChangeOcclusionStateNotification},
      {defaults, platform::kWindowDidBecomeKeyNotification},
      {defaults, platform::kApplicationDidBecomeActiveNotification},
      {defaults, platform::kApplicationDidHideNotification},
      {defaults, platform::kApplicationDidUnhideNotification},
      {workspace, platform::kWorkspaceActiveSpaceDidChangeNotification},
      {workspace, platform::kWorkspaceDidActivateApplicationNotification},
      {workspace, platform::kWorkspaceDidHideApplicationNotification},
      {workspace, platform::kWorkspaceDidUnhideApplicationNotification},
      {workspace, platform::kWorkspaceAccessibilityDisplayOptionsDidChangeNotification},
      {workspace, platform::kWorkspaceWillSleepNotification},
      {workspace, platform::kWorkspaceScreensDidSleepNotification},
      {workspace, platform::kWorkspaceSessionDidResignActiveNotification},
      {workspace, platform::kWorkspaceDidWakeNotification},
      {workspace, platform::kWorkspaceScreensDidWakeNotification},
      {workspace, platform::kWorkspaceSessionDidBecomeActiveNotification},
  };
}

// Registers all nineteen observers during setup and removes all of them when the panel is
// destroyed. Notifications posted afterwards must not bring the indicator back on screen.
TEST_F(IndicatorStatesTest, NineteenObserversAreRegisteredAndAllGoWithThePanel) {
  const auto observed = statesNineteenNotifications();
  std::vector<std::size_t> before;
  // Baseline counts are taken first because other objects, such as the fixture's host, may already
  // observe some of these names.
  for (const auto& o : observed) before.push_back(o.centre->observerCount(o.name));
  makePanel();
  for (std::size_t i = 0; i < observed.size(); ++i) {
    SCOPED_TRACE(observed[i].name);
    // Each count must rise by exactly one: no duplicates and none missing.
    EXPECT_EQ(observed[i].centre->observerCount(observed[i].name), before[i] + 1);
  }
  // The weak pointer shows whether dropping the test's only strong reference really destroys the
  // panel.
  std::weak_ptr<GlobalRecordingIndicatorPanel> weak = panel;
  // Keeps the display panel alive after the panel object is gone, so notifications can name it as
  // sender and its visibility can still be read.
  auto displayPanel = panel->panel();
  panel.reset();
  // If the panel had not expired, something such as an observer block would still hold a strong
  // reference to it.
  EXPECT_TRUE(weak.expired());
  for (std::size_t i = 0; i < observed.size(); ++i) {
    SCOPED_TRACE(observed[i].name);
    EXPECT_EQ(observed[i].centre->observerCount(observed[i].name), before[i]);
    // Every notification is posted with the orphaned display panel as sender. Any observer left
    // behind would react to it.
    platform::postObjectNotification(*observed[i].centre, observed[i].name, displayPanel);
  }
  // Two seconds lets any stray timer or scheduled check fire before visibility is read.
  env.fastForwardBy(2);
  EXPECT_FALSE(displayPanel->isVisible());
}

// ---- Rendering and transitions ------------------------------------------------------------

TEST_F(IndicatorStatesTest, ShowStartingIsDrawnAtOnceAndTheShowAfterItAnimatesATenthOfASecond) {
  // With the host window visible, the panel gets established, so a later render may animate.
  makePanel();
  panel->showStarting();
  auto pill = panel->pillView();
  // showStarting is drawn at once, with no animation. The 73 × 30 pill is centred in the 440 pt
  // canvas: (440 − 73) / 2 = 183.5.
  EXPECT_EQ(pill->presentedState(), State::starting);
  EXPECT_TRUE(pill->runningAnimations().empty());
  EXPECT_EQ(pill->frame(), Rect::make(183.5, 0, 73, 30));
  env.fastForwardBy(0.5);

  // Starting to recording is the animated step: one frame animation of 0.1 s.
  panel->show();
  EXPECT_EQ(pill->presentedState(), State::recording);
  const auto running = pill->runningAnimations();
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0].key, "frame");
  EXPECT_DOUBLE_EQ(running[0].duration, 0.1);
  // Same size: the look changes, the pill stays where it is.
  EXPECT_EQ(pill->presentedFrame(), Rect::make(183.5, 0, 73, 30));
  env.fastForwardBy(0.1);
  EXPECT_TRUE(pill->runningAnimations().empty());
  EXPECT_EQ(pill->frame(), Rect::make(183.5, 0, 73, 30));
}

// When the size changes, the model frame jumps straight to the new size while the presented frame
// starts at the old one and follows the state transition curve for 0.1 s. The chrome colour
// follows the same curve.
TEST_F(IndicatorStatesTest, AnimatedChangeGrowsFromTheOldSizeOnTheIndicatorCurve) {
  makePanel();
  panel->show();
  env.fastForwardBy(0.5);
  auto pill = panel->pillView();

  // Notice is 42 × 30, centred at (440 − 42) / 2 = 199, down from recording's 73 pt at 183.5.
  panel->setState(State::notice);
  // The pill starts at its old size, anchored by the edge rule, and shrinks
  // to 42 x 30 over 0.1 s.
  EXPECT_EQ(pill->frame(), Rect::make(199, 0, 42, 30));
  EXPECT_EQ(pill->presentedFrame(), Rect::make(183.5, 0, 73, 30));
  // The chrome turns quiet on the same curve.
  const auto chrome = pill->darkOverlay()->animationForKey("backgroundColor");
  ASSERT_TRUE(chrome);
  EXPECT_DOUBLE_EQ(chrome->duration, 0.1);
  EXPECT_EQ(chrome->timingFunction, indicator_style::kStateTransitionCurve);
  // Half of the 0.1 s duration.
  env.fastForwardBy(0.05);
  // p is the curve's progress at half time, so the presented x is 183.5 + 15.5 × p and the width
  // is 73 − 31 × p, whatever shape the curve has.
  const double p = indicator_style::kStateTransitionCurve.evaluate(0.5);
  const Rect halfway = pill->presentedFrame();
  EXPECT_NEAR(halfway.origin.x, 183.5 + (199 - 183.5) * p, 1e-6);
  EXPECT_NEAR(halfway.size.width, 73 + (42 - 73) * p, 1e-6);
  env.fastForwardBy(0.05);
  EXPECT_EQ(pill->presentedFrame(), Rect::make(199, 0, 42, 30));
}

// Once reduce motion is on, every change from showing, through each state, to hiding is drawn at
// once: no slide, no frame or colour animation, and the presented frame always equals the model
// frame.
TEST_F(IndicatorStatesTest, WithReduceMotionEveryChangeIsDrawnAtOnce) {
  makePanel();
  // Turned on before the first show, and drained so the panel has taken it up.
  AppKitWorld::shared().setReduceMotion(true);
  env.runUntilIdle();
  auto pill = panel->pillView();

  panel->showStarting();
  // Shown at full alpha straight away, at its normal bottom frame, with no slide animation in
  // flight.
  EXPECT_TRUE(panel->panel()->isVisible());
  EXPECT_EQ(panel->panel()->alphaValue(), 1);
  EXPECT_FALSE(panel->slideAnimation());
  EXPECT_EQ(panel->panel()->frame(), Rect::make(500, 8, 440, 510));
  // Recording appears both first and last, so the return into a state already visited is also
  // checked.
  for (State state : {State::recording, State::processing, State::notice, State::failed, State::recording}) {
    SCOPED_TRACE(static_cast<int>(state));
    panel->setState(state);
    EXPECT_EQ(pill->presentedState(), state);
    EXPECT_TRUE(pill->runningAnimations().empty());
    EXPECT_FALSE(pill->darkOverlay()->animationForKey("backgroundColor"));
    EXPECT_EQ(pill->presentedFrame(), pill->frame());
  }
  // Hiding also skips the slide, hides the panel at once, and leaves the pill in the resting state
  // at 42 × 30, x = 199.
  panel->hide();
  EXPECT_FALSE(panel->slideAnimation());
  EXPECT_FALSE(panel->panel()->isVisible());
  EXPECT_EQ(pill->presentedState(), State::resting);
  EXPECT_EQ(pill->frame(), Rect::make(199, 0, 42, 30));
}

// A render animates only when each of its six conditions holds; each row
// breaks one.
struct StatesAnimateCase {
  // The gtest display name of the row.
  const char* name;
  // False means the host window is ordered out before setup, so the panel is never established.
  bool hostWindowVisible;
  // Reduce motion as seen by the panel when the state changes.
  bool reduceMotion;
  // Display panel alpha at the moment of the change. 0 blocks the animation but 0.01 does not, so
  // any positive alpha allows it.
  double alpha;
  // The state rendered after recording. Starting is drawn at once no matter what.
  State next;
  // Whether the pill has running animations right after setState.
  bool animates;
};
// Names the row in gtest failure output.
void PrintTo(const StatesAnimateCase& c, std::ostream* os) { *os << c.name; }

// Runs the animation-condition scenario once per row of the Conditions table.
class IndicatorAnimateTest : public IndicatorStatesTest, public ::testing::WithParamInterface<StatesAnimateCase> {};

TEST_P(IndicatorAnimateTest, StateChangeAnimatesOnlyWhenEveryConditionHolds) {
  const StatesAnimateCase& c = GetParam();
  // Ordered out before makePanel, so setup skips the order-in that establishes the panel.
  if (!c.hostWindowVisible) hostWindow->orderOut(nullptr);
  makePanel();
  // Shows recording first, so every row changes away from the same state.
  panel->show();
  env.fastForwardBy(0.5);
  AppKitWorld::shared().setReduceMotion(c.reduceMotion);
  env.runUntilIdle();
  // Alpha is set last, after the show has settled at 1, so it reflects the row's value at the
  // moment of the change.
  panel->panel()->setAlphaValue(c.alpha);
  panel->setState(c.next);
  // Read before any time passes, while an animated render would still be in flight.
  EXPECT_EQ(!panel->pillView()->runningAnimations().empty(), c.animates);
  // Either way the pill ends at the new state's place.
  env.fastForwardBy(0.5);
  // Animated or not, half a second later the pill presents the new state, so no row loses the
  // change.
  EXPECT_EQ(panel->pillView()->presentedState(), c.next);
}

// AllHold and BarelyVisible animate. The other four rows each break one condition: the panel is
// not established, reduce motion is on, the alpha is zero, or the next state is starting.
INSTANTIATE_TEST_SUITE_P(
    Conditions, IndicatorAnimateTest,
    ::testing::Values(StatesAnimateCase{"AllHold", true, false, 1, State::processing, true},
                      StatesAnimateCase{"NeverEstablished", false, false, 1, State::processing, false},
                      StatesAnimateCase{"ReduceMotion", true, true, 1, State::processing, false},
                      StatesAnimateCase{"Transparent", true, false, 0, State::processing, false},
                      StatesAnimateCase{"BarelyVisible", true, false, 0.01, State::processing, true},
                      StatesAnimateCase{"IntoStarting", true, false, 1, State::starting, false}),
    [](const auto& info) { return std::string(info.param.name); });

// An animated render followed quickly by one drawn at once must not have the first render's
// finishing layout snap the pill back. The pill must end up where the later edge render put it.
TEST_F(IndicatorStatesTest, AnimatedRenderFollowedByAnAtOnceRenderRunsNoFinishingLayout) {
  makePanel();
  panel->show();
  env.fastForwardBy(0.5);
  // Animated, because recording changes to processing with a different size.
  panel->setState(State::processing);
  // The edge step renders at once; the pill stands up on the left.
  panel->setFloatingIndicatorEdge(Edge::left);
  env.fastForwardBy(0.5);
  // On the left edge the pill stands upright as 30 × 42, centred vertically in the 510 pt canvas:
  // (510 − 42) / 2 = 234.
  EXPECT_EQ(panel->pillView()->frame(), Rect::make(0, 234, 30, 42));
  EXPECT_TRUE(panel->pillView()->isVertical());
  // The click panel's frame follows the pill, so it must also show the later layout.
  ASSERT_TRUE(panel->stateInteractionFrameInMainPanel());
  EXPECT_EQ(*panel->stateInteractionFrameInMainPanel(), Rect::make(0, 234, 30, 42));
}

// Two animated renders 0.03 s apart. Only the later render's finishing layout may run, and it must
// leave the failed state's geometry.
TEST_F(IndicatorStatesTest, TwoAnimatedRendersRunOnlyTheNewerFinishingLayout) {
  makePanel();
  panel->show();
  env.fastForwardBy(0.5);
  panel->setState(State::processing);
  env.fastForwardBy(0.03);
  panel->setState(State::failed);
  // Pulled out of place after both renders: only a finishing layout puts the
  // canvas back.
  panel->rootContentView()->setFrame(Rect::make(1, 1, 10, 10));
  env.fastForwardBy(0.5);
  EXPECT_EQ(panel->rootContentView()->frame(), Rect::make(0, 0, 440, 510));
  // The failed pill is 91 × 30, centred at (440 − 91) / 2 = 174.5.
  EXPECT_EQ(panel->pillView()->frame(), Rect::make(174.5, 0, 91, 30));
  ASSERT_TRUE(panel->stateInteractionFrameInMainPanel());
  EXPECT_EQ(*panel->stateInteractionFrameInMainPanel(), Rect::make(174.5, 0, 91, 30));
}

// Calling show again while already recording does not render again. It only puts the panel back at
// its computed frame and restores alpha to 1.
TEST_F(IndicatorStatesTest, ShowWhileRecordingRepositionsAndRestoresAlphaWithoutRedrawing) {
  makePanel();
  panel->show();
  env.fastForwardBy(0.5);
  const std::int64_t generation = panel->stateTransitionGeneration();
  // Moved 20 pt right and 22 pt up from its home of (500, 8).
  panel->panel()->setFrame(Rect::make(520, 30, 440, 510), false);
  panel->panel()->setAlphaValue(0.3);
  panel->show();
  // An unchanged generation shows that no state render ran.
  EXPECT_EQ(panel->stateTransitionGeneration(), generation);
  EXPECT_TRUE(panel->pillView()->runningAnimations().empty());
  EXPECT_EQ(panel->panel()->frame(), Rect::make(500, 8, 440, 510));
  EXPECT_EQ(panel->panel()->alphaValue(), 1);
  EXPECT_TRUE(panel->panel()->isVisible());
}

// Turning the controls flag on while processing changes nothing until the next show. The controls
// also need both the cancel and the stop block before their buttons are shown.
TEST_F(IndicatorStatesTest, ControlsFlagWhileProcessingWaitsForTheNextShow) {
  makePanel();
  // No stop block here, so the buttons stay hidden even after the controls appear.
  panel->configureInteractiveControls("fn", [] {}, [] {}, nullptr);
  panel->show();
  panel->setState(State::processing);
  env.fastForwardBy(0.5);
  const std::int64_t generation = panel->stateTransitionGeneration();
  // Turning the flag on during processing starts no render: same generation, the pill stays
  // processing's 42 × 30, and the cancel button stays hidden.
  panel->setRecordingControlsVisible(true);
  EXPECT_EQ(panel->stateTransitionGeneration(), generation);
  EXPECT_EQ(panel->pillView()->frame(), Rect::make(199, 0, 42, 30));
  EXPECT_TRUE(panel->recordingCancelButton()->isHidden());

  panel->show();
  env.fastForwardBy(0.5);
  // With the controls the pill grows to 125 × 34, centred at (440 − 125) / 2 = 157.5. The click
  // panel sits at 500 + 157.5 = 657.5 on screen.
  EXPECT_EQ(panel->pillView()->frame(), Rect::make(157.5, 0, 125, 34));
  EXPECT_EQ(panel->stateInteractionPanel()->frame(), Rect::make(657.5, 8, 125, 34));
  EXPECT_EQ(panel->recordingCancelButton()->frame(), Rect::make(0, 0, 38, 34));
  // Each button is 38 pt wide: cancel at the left end, stop at 125 − 38 = 87.
  EXPECT_EQ(panel->recordingStopButton()->frame(), Rect::make(87, 0, 38, 34));
  // Without onStop the host could not answer a press on either.
  EXPECT_TRUE(panel->recordingCancelButton()->isHidden());
  EXPECT_TRUE(panel->recordingStopButton()->isHidden());

  // Providing the stop block is enough to reveal both buttons; no new show is needed.
  giveBlocks();
  EXPECT_FALSE(panel->recordingCancelButton()->isHidden());
  EXPECT_FALSE(panel->recordingStopButton()->isHidden());
  panel->setFloatingIndicatorEdge(Edge::left);
  // On the left edge the buttons turn 34 × 38. Cancel moves to the top (y = 87) and stop to the
  // bottom.
  EXPECT_EQ(panel->recordingCancelButton()->frame(), Rect::make(0, 87, 34, 38));
  EXPECT_EQ(panel->recordingStopButton()->frame(), Rect::make(0, 0, 34, 38));

  // The flag falls back: the pill shrinks on its own render.
  panel->setRecordingControlsVisible(false);
  // Turning the flag off renders on its own, unlike turning it on while processing.
  EXPECT_GT(panel->stateTransitionGeneration(), generation);
  env.fastForwardBy(0.5);
  // The vertical recording pill is 30 × 73, centred at (510 − 73) / 2 = 218.5.
  EXPECT_EQ(panel->pillView()->frame(), Rect::make(0, 218.5, 30, 73));
  EXPECT_TRUE(panel->recordingCancelButton()->isHidden());
}

// Moving from an error to processing hides the supplemental card, takes the notice click panel off
// screen, and drops its frame. The pill shows the spinner instead of the error waveform.
TEST_F(IndicatorStatesTest, ProcessingAfterAnErrorHidesTheCardAndSpins) {
  makePanel();
  // No detail text and no action block; the card only needs to be showing.
  panel->showError("Microphone unavailable", std::nullopt, nullptr);
  env.fastForwardBy(0.5);
  ASSERT_FALSE(panel->supplementalView()->isHidden());
  panel->setState(State::processing);
  env.fastForwardBy(0.5);
  EXPECT_TRUE(panel->supplementalView()->isHidden());
  EXPECT_FALSE(panel->noticeInteractionPanel()->isVisible());
  EXPECT_FALSE(panel->noticeInteractionFrameInMainPanel());
  EXPECT_FALSE(panel->pillView()->processingSpinner()->isHidden());
  EXPECT_TRUE(panel->pillView()->errorWaveform()->isHidden());
}

// A warning during processing shows the card and its click panel. Setting the same text again
// starts no new render.
TEST_F(IndicatorStatesTest, WarningWhileProcessingShowsTheCardOnce) {
  makePanel();
  panel->show();
  panel->setState(State::processing);
  env.fastForwardBy(0.5);
  panel->setWarning(std::string("Your earbuds are low on battery"));
  // The supplemental view is created on demand by the warning.
  ASSERT_TRUE(panel->supplementalView());
  EXPECT_FALSE(panel->supplementalView()->isHidden());
  EXPECT_TRUE(panel->noticeInteractionPanel()->isVisible());
  const std::int64_t generation = panel->stateTransitionGeneration();
  panel->setWarning(std::string("Your earbuds are low on battery"));
  // Setting the same warning a second time leaves the generation unchanged, so equal text is
  // recognised and skipped.
  EXPECT_EQ(panel->stateTransitionGeneration(), generation);
}

// The panel writes the phase to the status menu on every call, even when the phase has not
// changed. A menu value changed behind the panel's back is therefore overwritten by the next call.
TEST_F(IndicatorStatesTest, PhaseIsAlwaysWrittenToTheStatusMenu) {
  makePanel();
  auto menu = panel->statusItem()->statusMenu();
  panel->setDictationPhase(DictationPhase::pending);
  EXPECT_EQ(menu->dictationPhase, DictationPhase::pending);
  // The menu is changed directly, so the panel's own stored phase is still pending.
  menu->dictationPhase = DictationPhase::idle;
  panel->setDictationPhase(DictationPhase::pending);
  EXPECT_EQ(menu->dictationPhase, DictationPhase::pending);
  EXPECT_EQ(panel->dictationPhase(), DictationPhase::pending);
}

// ---- Edge menu ------------------------------------------------------------------------------

TEST_F(IndicatorStatesTest, EdgeMenuOffersHidePositionAndQuitWithTheCurrentEdgeChecked) {
  // Shows the panel so that the resting microphone button exists with its menu.
  makePanel();
  panel->show();
  env.fastForwardBy(0.5);
  auto menu = panel->restingMicrophoneButton()->menu();
  ASSERT_TRUE(menu);
  // Auto-enabling is off in both the menu and the submenu, so an item's enabled state is whatever
  // the panel sets.
  EXPECT_FALSE(menu->autoenablesItems());
  // MenuTracking::open lists item titles as shown: the submenu item carries a ">" and the checked
  // edge a "✓ " prefix.
  EXPECT_EQ(MenuTracking::open(menu),
            (std::vector<std::string>{"Hide Floating Orvane Icon", "Floating Icon Position >", "Quit Orvane"}));
  auto submenu = menu->itemAtIndex(1)->submenu();
  EXPECT_FALSE(submenu->autoenablesItems());
  EXPECT_EQ(MenuTracking::open(submenu), (std::vector<std::string>{"✓ Bottom", "Left", "Right"}));
  // The middle item has no action because it only opens the submenu, so its target is not checked.
  const std::vector<std::string> actions{"hideFloatingIconClicked:", "", "quitClicked:"};
  for (std::size_t i = 0; i < menu->items().size(); ++i) {
    const auto& item = menu->items()[i];
    EXPECT_EQ(item->action(), actions[i]);
    EXPECT_EQ(item->keyEquivalent(), "");
    if (!actions[i].empty()) {
      EXPECT_EQ(item->target(), panel);
    }
  }
  // Tags 0, 1 and 2 are Bottom, Left and Right in menu order. All three share a single action,
  // which tells them apart by tag.
  for (long tag = 0; tag < 3; ++tag) {
    const auto& item = submenu->items()[tag];
    EXPECT_EQ(item->tag(), tag);
    EXPECT_EQ(item->action(), "positionEdgeClicked:");
    EXPECT_EQ(item->target(), panel);
    EXPECT_EQ(item->keyEquivalent(), "");
  }
}

// The button's menu is rebuilt on every edge call, even when the edge does not change, and the
// status menu's edge is updated with it.
TEST_F(IndicatorStatesTest, EdgeMenuIsRebuiltOnEveryEdgeAndItsCheckFollowsTheHost) {
  makePanel();
  panel->show();
  env.fastForwardBy(0.5);
  auto button = panel->restingMicrophoneButton();
  auto first = button->menu();
  panel->setFloatingIndicatorEdge(Edge::right);
  auto second = button->menu();
  EXPECT_NE(second, first);
  EXPECT_EQ(MenuTracking::open(second->itemAtIndex(1)->submenu()),
            (std::vector<std::string>{"Bottom", "Left", "✓ Right"}));
  // The same edge a second time still produces a new menu object.
  panel->setFloatingIndicatorEdge(Edge::right);
  EXPECT_NE(button->menu(), second);
  EXPECT_EQ(panel->statusItem()->statusMenu()->floatingEdge, Edge::right);
}

// Choosing an edge only reports it to the host's docking block. The indicator keeps its own edge,
// frames and checkmark until the host sets the edge.
TEST_F(IndicatorStatesTest, ChoosingLeftAsksTheHostAndMovesNothing) {
  makePanel();
  std::vector<Edge> chosen;
  // The second docking block is null, since only the chosen edge matters here.
  panel->configureFloatingIndicatorDocking([&chosen](Edge edge) { chosen.push_back(edge); }, nullptr);
  panel->show();
  env.fastForwardBy(0.5);
  const Rect frame = panel->panel()->frame();
  const Rect pill = panel->pillView()->frame();
  auto submenu = panel->restingMicrophoneButton()->menu()->itemAtIndex(1)->submenu();

  // Index 1 is Left, tag 1.
  EXPECT_TRUE(MenuTracking::choose(submenu->itemAtIndex(1)));
  env.fastForwardBy(0.5);
  EXPECT_EQ(chosen, (std::vector<Edge>{Edge::left}));
  EXPECT_EQ(panel->floatingEdge(), Edge::bottom);
  // The panel and the pill keep their frames, because the edge is still bottom.
  EXPECT_EQ(panel->panel()->frame(), frame);
  EXPECT_EQ(panel->pillView()->frame(), pill);
  EXPECT_EQ(MenuTracking::open(panel->restingMicrophoneButton()->menu()->itemAtIndex(1)->submenu()),
            (std::vector<std::string>{"✓ Bottom", "Left", "Right"}));

  // A tag past the last edge is no edge.
  auto stray = platform::MenuItem::make("Top", "positionEdgeClicked:");
  stray->setTag(3);
  stray->setTarget(panel);
  MenuTracking::choose(stray);
  EXPECT_EQ(chosen.size(), 1u);
}

// The hide item reports false to the host's visibility block and changes nothing itself: the
// always-shown flag stays set and the panel stays on screen. The quit item asks the application to
// terminate once.
TEST_F(IndicatorStatesTest, HideAndQuitItemsOnlyAskTheHostAndTheApplication) {
  makePanel();
  std::vector<bool> visibility;
  // Only the visibility block is given; the first block is null.
  panel->configureMenuBarMenu(nullptr, [&visibility](bool visible) { visibility.push_back(visible); });
  makeRestingIconInteractive();
  auto menu = panel->restingMicrophoneButton()->menu();
  EXPECT_TRUE(MenuTracking::choose(menu->itemAtIndex(0)));
  EXPECT_EQ(visibility, (std::vector<bool>{false}));
  EXPECT_TRUE(panel->alwaysShowsFloatingIcon());
  EXPECT_TRUE(panel->panel()->isVisible());

  // Counted relative to earlier terminations, since the simulated window world keeps its record
  // for the whole run.
  const std::size_t terminations = platform::sim::WindowWorld::terminations().size();
  EXPECT_TRUE(MenuTracking::choose(menu->itemAtIndex(2)));
  EXPECT_EQ(platform::sim::WindowWorld::terminations().size(), terminations + 1);
}

// ---- Interaction buttons ------------------------------------------------------------------

TEST_F(IndicatorStatesTest, InteractionButtonsAreNearlyInvisibleTargetsOfThePanel) {
  // An error is shown so that the notice click panel and its buttons exist beside the pill's.
  makePanel();
  panel->showError("Microphone unavailable", std::nullopt, nullptr);
  env.fastForwardBy(0.5);
  struct Expected {
    std::shared_ptr<HotkeyIndicatorDragButton> button;
    const char* action;
    // The interaction panel the button must live in.
    std::shared_ptr<platform::Panel> window;
  };
  const Expected buttons[] = {
      {panel->restingMicrophoneButton(), "restingMicrophoneClicked:", panel->stateInteractionPanel()},
      {panel->recordingCancelButton(), "recordingCancelClicked:", panel->stateInteractionPanel()},
      {panel->recordingStopButton(), "recordingStopClicked:", panel->stateInteractionPanel()},
      {panel->noticeInteractionButton(), "noticeClicked:", panel->noticeInteractionPanel()},
      {panel->noticeDismissButton(), "messageDismissClicked:", panel->noticeInteractionPanel()},
  };
  for (const Expected& e : buttons) {
    SCOPED_TRACE(e.action);
    ASSERT_TRUE(e.button);
    EXPECT_EQ(e.button->action(), e.action);
    EXPECT_EQ(e.button->target(), panel);
    EXPECT_EQ(e.button->title(), "");
    EXPECT_FALSE(e.button->isBordered());
    EXPECT_EQ(e.button->focusRingType(), platform::FocusRingType::None);
    ASSERT_TRUE(e.button->layer());
    // Each button is borderless, untitled and without a focus ring, and its layer is black at an
    // alpha of 1/255.
    EXPECT_EQ(e.button->layer()->backgroundColor(), platform::Color::black(1.0 / 255.0));
    EXPECT_EQ(e.button->window(), e.window);
    // All three drag callbacks must be set on every button, including the notice buttons, so that
    // any of them can start a docking drag.
    EXPECT_TRUE(e.button->onDragBegan && e.button->onDragMoved && e.button->onDragEnded);
  }
  // In this order inside tracking views with a clear layer.
  auto pillRoot = std::dynamic_pointer_cast<HotkeyIndicatorTrackingView>(panel->stateInteractionPanel()->contentView());
  ASSERT_TRUE(pillRoot);
  EXPECT_EQ(pillRoot->layer()->backgroundColor(), platform::Color::clear());
  EXPECT_EQ(pillRoot->subviews(),
            (std::vector<std::shared_ptr<platform::View>>{panel->restingMicrophoneButton(),
                                                          panel->recordingCancelButton(),
                                                          panel->recordingStopButton()}));
  auto cardRoot = std::dynamic_pointer_cast<HotkeyIndicatorTrackingView>(panel->noticeInteractionPanel()->contentView());
  ASSERT_TRUE(cardRoot);
  EXPECT_EQ(cardRoot->layer()->backgroundColor(), platform::Color::clear());
  EXPECT_EQ(cardRoot->subviews(), (std::vector<std::shared_ptr<platform::View>>{panel->noticeInteractionButton(),
                                                                                panel->noticeDismissButton()}));
}

// Only the display-handoff ghost is left out of the Windows menu. The display panel ignores the
// mouse but stays listed, and both click panels stay listed and take mouse events.
TEST_F(IndicatorStatesTest, OnlyTheHandoffGhostIsLeftOutOfTheWindowsMenu) {
  makePanel();
  makeRestingIconInteractive();
  ASSERT_TRUE(panel->panel()->isVisible());
  auto screens = platform::Screen::screens();
  // Moving the pointer to the second screen while the icon is shown creates the ghost panel.
  panel->displayHandoff().pointerMoved(screens[1]);
  auto ghost = panel->displayHandoff().ghostPanel();
  ASSERT_TRUE(ghost);
  EXPECT_TRUE(ghost->isExcludedFromWindowsMenu());
  EXPECT_TRUE(ghost->ignoresMouseEvents());
  EXPECT_FALSE(panel->panel()->isExcludedFromWindowsMenu());
  EXPECT_TRUE(panel->panel()->ignoresMouseEvents());
  ASSERT_TRUE(panel->stateInteractionPanel());
  EXPECT_FALSE(panel->stateInteractionPanel()->isExcludedFromWindowsMenu());
  EXPECT_FALSE(panel->stateInteractionPanel()->ignoresMouseEvents());
  panel->showError("Oops", std::nullopt, nullptr);
  // A second and a half lets the notice click panel appear before its flags are read.
  env.fastForwardBy(1.5);
  ASSERT_TRUE(panel->noticeInteractionPanel());
  EXPECT_FALSE(panel->noticeInteractionPanel()->isExcludedFromWindowsMenu());
  EXPECT_FALSE(panel->noticeInteractionPanel()->ignoresMouseEvents());
}

// A press that moves only (3, 4) before release counts as a click. It starts dictation once,
// leaves docking inactive, and keeps the panel on screen.
TEST_F(IndicatorStatesTest, ShortPressOnTheRestingIconStartsDictation) {
  makePanel();
  makeRestingIconInteractive();
  auto button = panel->restingMicrophoneButton();
  ASSERT_TRUE(panel->stateInteractionPanel()->isVisible());
  // The 42 × 30 resting click target on screen: the panel's x of 500 plus the pill's 199.
  EXPECT_EQ(panel->stateInteractionPanel()->frame(), Rect::make(699, 8, 42, 30));
  // Pressed at the centre of the 42 × 30 button, released (3, 4) away.
  press(button, {21, 15}, {{EventType::LeftMouseDragged, {24, 19}}, {EventType::LeftMouseUp, {24, 19}}});
  EXPECT_EQ(starts, 1);
  EXPECT_FALSE(panel->dockingController().isActive());
  EXPECT_TRUE(panel->panel()->isVisible());
}

// Once the press moves far enough, it becomes a docking drag rather than a click. Both panels hide
// during the drag, the host hears the edge and display on release, and the indicator moves to the
// display where the drag ended.
TEST_F(IndicatorStatesTest, LongerMoveStartsTheDockingDragInsteadOfAClick) {
  makePanel();
  std::vector<std::string> calls;
  panel->configureFloatingIndicatorDocking(
      [&](Edge edge) {
        // Records the edge as its integer value, along with the display ID the handoff prefers
        // when the callback runs. A missing ID shows as 0.
        calls.push_back("edge " + std::to_string(static_cast<int>(edge)) + " display " +
                        std::to_string(panel->displayHandoff().preferredDisplayID.value_or(0)));
      },
      [&](bool active) { calls.push_back(active ? "active" : "inactive"); });
  makeRestingIconInteractive();
  auto button = panel->restingMicrophoneButton();
  std::vector<bool> visibleDuringDrag;
  // Forwards to the panel's own drag handler first, then samples visibility, so each sample
  // reflects the state after the move was handled.
  button->onDragMoved = [this, &visibleDuringDrag, forward = button->onDragMoved](Point p) {
    forward(p);
    visibleDuringDrag.push_back(panel->panel()->isVisible() || panel->stateInteractionPanel()->isVisible());
  };
  // The pill panel's origin is (699, 8): the release lands on the second
  // display, near its bottom, where the pointer then is.
  ScreenWorld::shared().setMouseLocation(Point{2199, 68});
  press(button, {21, 15},
        {{EventType::LeftMouseDragged, {40, 15}},
         {EventType::LeftMouseDragged, {1500, 60}},
         {EventType::LeftMouseUp, {1500, 60}}});
  EXPECT_EQ(starts, 0);
  // Two drag moves, with both panels hidden after each.
  EXPECT_EQ(visibleDuringDrag, (std::vector<bool>{false, false}));
  // Before any time passes, the host has only heard that docking became active.
  EXPECT_EQ(calls, (std::vector<std::string>{"active"}));
  env.fastForwardBy(0.5);
  // Half a second later, the bottom edge and display 2 are reported before docking goes inactive.
  EXPECT_EQ(calls, (std::vector<std::string>{"active", "edge 0 display 2", "inactive"}));
  // The host has not answered: the indicator keeps its edge, now on the
  // display where the drag ended.
  EXPECT_EQ(panel->floatingEdge(), Edge::bottom);
  EXPECT_TRUE(panel->panel()->isVisible());
  EXPECT_EQ(panel->panel()->frame(), Rect::make(2180, 8, 440, 510));
}

// ---- Resting icon ------------------------------------------------------------------------

TEST_F(IndicatorStatesTest, HoverShowsTheTooltipAboveTheRestingIcon) {
  // Hovering shows the tooltip with the plain hotkey name, centred horizontally in the canvas at y
  // = 38. Moving out hides it and clears the hover flag.
  makePanel();
  makeRestingIconInteractive();
  hoverPill(true);
  EXPECT_TRUE(panel->isRestingMicrophoneHovered());
  EXPECT_TRUE(panel->pillView()->restingMicrophoneHovered());
  auto tooltip = panel->restingTooltipView();
  ASSERT_TRUE(tooltip);
  EXPECT_FALSE(tooltip->isHidden());
  EXPECT_EQ(tooltip->displayedText(), "Press fn to dictate");
  EXPECT_EQ(statesTooltipRow(*tooltip), (std::vector<std::string>{"Press fn to dictate"}));
  const Rect frame = tooltip->frame();
  // The tooltip is centred by its own width, so any text length stays centred.
  EXPECT_EQ(frame.origin, (Point{(440 - frame.size.width) * 0.5, 38}));
  hoverPill(false);
  EXPECT_FALSE(panel->isRestingMicrophoneHovered());
  EXPECT_TRUE(tooltip->isHidden());
}

struct StatesHoverCase {
  // The gtest display name of the row.
  const char* name;
  // Value given to setFloatingIconAlwaysVisible.
  bool alwaysShown;
  // Whether giveBlocks runs, which provides the onStart block.
  bool onStart;
  DictationPhase phase;
  // Whether show() is called, putting the panel into recording.
  bool recording;
  // Expected result: hover reacts, the tooltip shows, and a click starts dictation exactly once.
  bool hoverable;
};
// Names the row in gtest failure output.
void PrintTo(const StatesHoverCase& c, std::ostream* os) { *os << c.name; }

// Runs the hover scenario once per row of the hover Conditions table.
class IndicatorHoverTest : public IndicatorStatesTest, public ::testing::WithParamInterface<StatesHoverCase> {};

// The resting icon reacts only when all four hold: always shown, onStart given, idle phase, not
// recording. Hover, the tooltip and the click handler all follow that same single rule.
TEST_P(IndicatorHoverTest, RestingIconReactsOnlyWhenInteractive) {
  const StatesHoverCase& c = GetParam();
  makePanel();
  if (c.onStart) giveBlocks();
  panel->setFloatingIconAlwaysVisible(c.alwaysShown);
  panel->setDictationPhase(c.phase);
  if (c.recording) panel->show();
  env.fastForwardBy(0.5);
  // Non-interactive rows may have no click panel or no frame for it; hovering is then skipped and
  // the checks below must read false.
  if (panel->stateInteractionPanel() && panel->stateInteractionFrameInMainPanel()) {
    auto root = std::dynamic_pointer_cast<HotkeyIndicatorTrackingView>(panel->stateInteractionPanel()->contentView());
    // The tracking view has a hover callback only while the icon is interactive.
    EXPECT_EQ(bool(root->onHoverChanged), c.hoverable);
    hoverPill(true);
  }
  EXPECT_EQ(panel->isRestingMicrophoneHovered(), c.hoverable);
  EXPECT_EQ(panel->restingTooltipView() && !panel->restingTooltipView()->isHidden(), c.hoverable);
  // Called directly, bypassing the button, so the handler must apply the same gate itself.
  panel->restingMicrophoneClicked();
  EXPECT_EQ(starts, c.hoverable ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, IndicatorHoverTest,
    ::testing::Values(StatesHoverCase{"Interactive", true, true, DictationPhase::idle, false, true},
                      StatesHoverCase{"NotAlwaysShown", false, true, DictationPhase::idle, false, false},
                      StatesHoverCase{"NoOnStart", true, false, DictationPhase::idle, false, false},
                      StatesHoverCase{"Dictating", true, true, DictationPhase::dictating, false, false},
                      StatesHoverCase{"Finishing", true, true, DictationPhase::finishing, false, false},
                      StatesHoverCase{"Recording", true, true, DictationPhase::idle, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Entering dictation clears the hover, hides the tooltip, and removes the hover callback, so a
// press does nothing. Back in idle, the callback returns and a press starts dictation.
TEST_F(IndicatorStatesTest, DictatingClearsTheHoverAndTheClickThenDoesNothing) {
  makePanel();
  makeRestingIconInteractive();
  hoverPill(true);
  ASSERT_TRUE(panel->isRestingMicrophoneHovered());
  panel->setDictationPhase(DictationPhase::dictating);
  EXPECT_FALSE(panel->isRestingMicrophoneHovered());
  EXPECT_FALSE(panel->pillView()->restingMicrophoneHovered());
  EXPECT_TRUE(panel->restingTooltipView()->isHidden());
  auto root = std::dynamic_pointer_cast<HotkeyIndicatorTrackingView>(panel->stateInteractionPanel()->contentView());
  EXPECT_FALSE(root->onHoverChanged);
  // A press released in place would be a click if the icon were interactive.
  press(panel->restingMicrophoneButton(), {21, 15}, {{EventType::LeftMouseUp, {21, 15}}});
  EXPECT_EQ(starts, 0);

  // Back to idle: the hover comes back from where the pointer is.
  hoverPill(false);
  panel->setDictationPhase(DictationPhase::idle);
  EXPECT_TRUE(root->onHoverChanged);
  press(panel->restingMicrophoneButton(), {21, 15}, {{EventType::LeftMouseUp, {21, 15}}});
  EXPECT_EQ(starts, 1);
}

// A JSON chord turns the tooltip into words and keycaps, still centred. Unparsable bytes clear the
// hotkey and fall back to the plain name, and the plain name feeds the text directly.
TEST_F(IndicatorStatesTest, TooltipShowsTheRestingHotkeyAsKeycaps) {
  makePanel();
  makeRestingIconInteractive();
  hoverPill(true);
  auto tooltip = panel->restingTooltipView();
  // A left option modifier with a key code; the row expected below shows how the panel renders it.
  const std::string chord = R"({"modifiers":[{"kind":"option","side":"left"}],"key":{"keyCode":49}})";
  // Passed as raw bytes, so the panel parses the JSON itself.
  panel->setRestingHotkey(std::span(reinterpret_cast<const std::uint8_t*>(chord.data()), chord.size()));
  ASSERT_TRUE(panel->restingHotkey());
  EXPECT_EQ(statesTooltipRow(*tooltip), (std::vector<std::string>{"Press", "left", "[⌥]", "[space]", "to dictate"}));
  EXPECT_EQ(tooltip->frame().origin.x, (440 - tooltip->frame().size.width) * 0.5);

  // Cut off after the first key, so parsing fails.
  const std::string broken = "{\"modifiers\":";
  panel->setRestingHotkey(std::span(reinterpret_cast<const std::uint8_t*>(broken.data()), broken.size()));
  EXPECT_FALSE(panel->restingHotkey());
  // The fallback uses the hotkey name "fn" given by giveBlocks.
  EXPECT_EQ(statesTooltipRow(*tooltip), (std::vector<std::string>{"Press fn to dictate"}));

  // The name is used exactly as given, symbol included.
  panel->setRestingHotkeyName("right ⌥");
  EXPECT_EQ(tooltip->displayedText(), "Press right ⌥ to dictate");
}

}  // namespace
}  // namespace earlink
