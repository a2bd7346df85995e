/*
 * Tests drive HomeWindowCloseOverride and HomeWindowMotion inside a simulated AppKit world. The
 * fixture resets the simulation and records the "reason" of every macHomeWindowCloseOverrideFailed
 * notification. It also keeps the log lines that carry the override's tag. Each test builds
 * host-like delegates and a window of the registered home class, calls install(), then runs the
 * event loop with env.runUntilIdle or fastForwardBy. It then checks visibility, closed state,
 * calls the host's methods received, the reported reasons and the logged lines. The paths covered
 * are: installing at once or on a later window notification; reporting unrecognised windows and
 * missing methods; hiding instead of closing, which first leaves full screen within a 5 s limit;
 * Dock-click reveal; and delayed moves to the active Space.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/AppKitNotifications.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/DelegateSignatures.h"
#include "platform/appkit/Panel.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/appkit/sim/HostDelegate.h"
#include "platform/appkit/sim/WindowWorld.h"
#include "platform/runtime/Runtime.h"
#include "platform/testing/Environment.h"
#include "plugin/host_bridge/HomeWindowCloseOverride.h"
#include "plugin/host_bridge/HomeWindowMotion.h"
#include "plugin/host_bridge/MacBridgeNotifications.h"

namespace earlink {
namespace {

namespace rt = platform::runtime;
using platform::Rect;
using platform::Window;
using platform::sim::HostDelegate;
using platform::sim::WindowWorld;

// Appends a counter that rises on each call, so runtime classes registered by different tests
// never share a name. For example, two calls with "HostWindowDelegate" give "...1" then "...2".
// The counter is static and survives AppKitWorld resets.
std::string uniqueName(const std::string& stem) {
  static int next = 0;
  return stem + std::to_string(++next);
}

// Only compared as a prefix, because the installed line ends with the delegate's class name.
constexpr char kInstalledPrefix[] = "[HomeWindowCloseOverride] Installed on ";
constexpr char kExitTimeoutLine[] = "[HomeWindowCloseOverride] Home window did not leave full screen within 5.0 s";
constexpr char kSpaceLine[] =
    "[HomeWindowCloseOverride] Home window is on no visible Space; moving it to the current one";

class HomeWindowCloseOverrideTest : public ::testing::Test {
 protected:
  // The world is reset before observing, so no window or delegate left by an earlier test can
  // satisfy the override. Notifications without a "reason" entry are recorded as "?", and each
  // must carry no object.
  HomeWindowCloseOverrideTest() {
    platform::sim::AppKitWorld::shared().reset();
    failureObserver = platform::NotificationCenter::defaultCenter().addObserver(
        macHomeWindowCloseOverrideFailed, nullptr, nullptr, [this](const platform::Notification& n) {
          reasons.push_back(n.userInfo.value("reason", std::string("?")));
          EXPECT_EQ(n.object, nullptr);
        });
  }
  // Order matters here. The override is released first so its own observers go away. The queue is
  // then drained while the failure observer still records, and the world is reset last.
  ~HomeWindowCloseOverrideTest() override {
    override.reset();
    env.runUntilIdle();
    platform::NotificationCenter::defaultCenter().removeObserver(failureObserver);
    platform::sim::AppKitWorld::shared().reset();
  }

  // A delegate of a class of its own, with or without `windowShouldClose:`.
  // Windows hold their delegates weakly; the test keeps them, as the host does.
  std::shared_ptr<HostDelegate> windowDelegate(bool withMethod = true, const std::string& stem = "HostWindowDelegate") {
    // The class gets a fresh name on every call, so toggling windowShouldClose: never affects a
    // class that an earlier delegate already uses.
    auto delegate =
        HostDelegate::make(HostDelegate::registerClass({.name = uniqueName(stem), .windowShouldClose = withMethod}));
    delegates.push_back(delegate);
    return delegate;
  }
  // Becomes the application's delegate. withReopen decides whether the class has a reopen handler
  // for the override to wrap.
  std::shared_ptr<HostDelegate> applicationDelegate(bool withReopen = true) {
    auto delegate = HostDelegate::make(
        HostDelegate::registerClass({.name = uniqueName("HostAppDelegate"), .reopenHandler = withReopen}));
    app->setDelegate(delegate);
    delegates.push_back(delegate);
    return delegate;
  }
  // Passing visible = false leaves the window ordered out, so an installed override can find it
  // only through a later window notification. A nullptr delegate gives a home window that is not
  // yet usable.
  std::shared_ptr<Window> homeWindow(const std::shared_ptr<HostDelegate>& delegate, bool visible = true) {
    auto window = Window::make(Rect::make(0, 0, 800, 600), platform::kWindowStyleMaskTitled, homeClass);
    window->setDelegate(delegate);
    if (visible) window->makeKeyAndOrderFront(nullptr);
    return window;
  }
  // Calling this again replaces the override, which releases the previous one and its observers.
  void install() { override = HomeWindowCloseOverride::make(); }
  // rfind(prefix, 0) == 0 is a prefix test, so only lines starting with the override's tag are
  // kept, in logging order.
  std::vector<std::string> overrideLines() const {
    std::vector<std::string> out;
    for (const auto& line : log.lines()) {
      if (line.rfind("[HomeWindowCloseOverride]", 0) == 0) out.push_back(line);
    }
    return out;
  }

  platform::testing::Environment env;
  platform::testing::LogCapture log;
  std::shared_ptr<platform::Application> app = platform::Application::shared();
  // Registered once per fixture. Every homeWindow() uses this class, so it is the class the
  // override treats as the home window.
  std::shared_ptr<rt::Class> homeClass = platform::sim::registerHostWindowClass("UINSWindow");
  std::shared_ptr<HomeWindowCloseOverride> override;
  platform::NotificationCenter::Token failureObserver = 0;
  std::vector<std::string> reasons;
  std::vector<std::shared_ptr<HostDelegate>> delegates;
};

// The application delegate and a visible home window already exist, so install() succeeds at once.
// It logs exactly one line, naming the window delegate's class.
TEST_F(HomeWindowCloseOverrideTest, InstalledOnTheHomeWindowClosingHidesIt) {
  applicationDelegate();
  auto delegate = windowDelegate();
  auto window = homeWindow(delegate);
  install();
  EXPECT_TRUE(override->isInstalled());
  EXPECT_EQ(overrideLines(), (std::vector<std::string>{kInstalledPrefix + rt::className(*delegate)}));
  window->performClose(nullptr);
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->isClosed());
  EXPECT_TRUE(delegate->calls.empty());  // the host's own method is not asked for the home window
  EXPECT_TRUE(reasons.empty());
}

TEST_F(HomeWindowCloseOverrideTest, ALateHomeWindowIsConsideredOnOcclusionKeyOrMain) {
  // Each trigger gets a fresh world and a fresh override, and the window starts hidden so
  // install() cannot find it right away.
  for (const char* trigger : {platform::kWindowDidChangeOcclusionStateNotification,
                              platform::kWindowDidBecomeKeyNotification, platform::kWindowDidBecomeMainNotification}) {
    SCOPED_TRACE(trigger);
    platform::sim::AppKitWorld::shared().reset();
    install();
    EXPECT_FALSE(override->isInstalled());
    auto window = homeWindow(windowDelegate(), false);
    platform::postObjectNotification(platform::NotificationCenter::defaultCenter(), trigger, window);
    EXPECT_FALSE(override->isInstalled());  // delivered on the main queue
    env.runUntilIdle();
    EXPECT_TRUE(override->isInstalled());
  }
}

// While waiting, the override adds one observer per window notification. Once the home window
// becomes key and the queue runs, the counts fall back, and the occlusion count drops to zero.
TEST_F(HomeWindowCloseOverrideTest, OnceInstalledItStopsObservingWindows) {
  auto& center = platform::NotificationCenter::defaultCenter();
  const auto before = center.observerCount(platform::kWindowDidBecomeKeyNotification);
  install();
  EXPECT_EQ(center.observerCount(platform::kWindowDidBecomeKeyNotification), before + 1);
  auto window = homeWindow(windowDelegate());
  env.runUntilIdle();
  EXPECT_TRUE(override->isInstalled());
  EXPECT_EQ(center.observerCount(platform::kWindowDidBecomeKeyNotification), before);
  EXPECT_EQ(center.observerCount(platform::kWindowDidChangeOcclusionStateNotification), 0u);
}

// The panel and the borderless window exist at install time yet cause no report. Only the titled
// window of the other class does, once it becomes key.
TEST_F(HomeWindowCloseOverrideTest, OnlyATitledNonPanelWindowIsReportedAsUnrecognisedAndOnce) {
  auto other = platform::sim::registerHostWindowClass(uniqueName("OtherWindow"));
  auto panel = platform::Panel::make(Rect{}, platform::kWindowStyleMaskTitled);
  auto borderless = Window::make(Rect{}, platform::kWindowStyleMaskBorderless, other);
  install();
  EXPECT_TRUE(reasons.empty());
  auto titled = Window::make(Rect{}, platform::kWindowStyleMaskTitled, other);
  titled->makeKeyAndOrderFront(nullptr);
  env.runUntilIdle();
  // A home-class window with no delegate is neither reported nor used. The failure list stays at
  // its single entry.
  auto homeWithoutDelegate = homeWindow(nullptr);
  env.runUntilIdle();
  EXPECT_EQ(reasons, (std::vector<std::string>{"window_class_unrecognized"}));
  EXPECT_EQ(overrideLines(),
            (std::vector<std::string>{"[HomeWindowCloseOverride] Not installed when " + other->name() +
                                      " appeared; if that is the home window, closing it will quit Orvane"}));
  // Still waiting: the home window's delegate arrives later.
  homeWithoutDelegate->setDelegate(windowDelegate());
  // Ordering out posts an occlusion change, and that notification is what lets the override
  // re-examine the window, now that it has a delegate.
  homeWithoutDelegate->orderOut(nullptr);
  env.runUntilIdle();
  EXPECT_TRUE(override->isInstalled());
}

// Ordering the window out and in again posts more notifications, yet the reason is reported and
// logged a single time.
TEST_F(HomeWindowCloseOverrideTest, ADelegateWithoutWindowShouldCloseIsReportedOnceAndKeepsClosing) {
  auto delegate = windowDelegate(false, "NoCloseDelegate");
  auto window = homeWindow(delegate);
  install();
  window->orderOut(nullptr);
  window->makeKeyAndOrderFront(nullptr);
  env.runUntilIdle();
  EXPECT_FALSE(override->isInstalled());
  EXPECT_EQ(reasons, (std::vector<std::string>{"window_should_close_missing"}));
  EXPECT_EQ(overrideLines(), (std::vector<std::string>{"[HomeWindowCloseOverride] " + rt::className(*delegate) +
                                                       " has no windowShouldClose; closing the home window will "
                                                       "quit Orvane"}));
  // Without the override, closing really closes the window.
  window->performClose(nullptr);
  EXPECT_TRUE(window->isClosed());
}

TEST_F(HomeWindowCloseOverrideTest, ReopenHandlerMissingOrNoApplicationDelegate) {
  // No application delegate: nothing wrapped and nothing reported.
  auto first = homeWindow(windowDelegate());
  install();
  EXPECT_TRUE(override->isInstalled());
  EXPECT_TRUE(reasons.empty());
  // The world is reset and install() is called again, so the second override sees an application
  // delegate whose class lacks a reopen handler. The window override is still installed, and only
  // the missing handler is reported.
  platform::sim::AppKitWorld::shared().reset();
  auto appDelegate = applicationDelegate(false);
  auto second = homeWindow(windowDelegate());
  install();
  EXPECT_EQ(reasons, (std::vector<std::string>{"reopen_handler_missing"}));
  EXPECT_TRUE(log.contains("[HomeWindowCloseOverride] " + rt::className(*appDelegate) +
                           " has no reopen handler to wrap; a Dock click will not show a closed home window"));
}

// A method the runtime holds without a type encoding cannot be replaced by
// one of the same signature: it counts as missing.
TEST_F(HomeWindowCloseOverrideTest, MethodsWithoutATypeEncodingCountAsMissing) {
  // Registers a class whose single method has an empty type-encoding string.
  const auto unencoded = [](const std::string& stem, const std::string& selector) {
    return rt::registerClass({.name = uniqueName(stem),
                              .methods = {{selector, rt::implementationWithBlock([](rt::Object&) {}), ""}}});
  };
  auto appDelegate =
      HostDelegate::make(unencoded("UnencodedAppDelegate", "applicationShouldHandleReopen:hasVisibleWindows:"));
  app->setDelegate(appDelegate);
  auto unencodedDelegate = HostDelegate::make(unencoded("UnencodedWindowDelegate", "windowShouldClose:"));
  auto window = homeWindow(unencodedDelegate);
  install();
  // An unencoded windowShouldClose: counts as missing, so nothing is installed.
  EXPECT_FALSE(override->isInstalled());
  EXPECT_EQ(reasons, (std::vector<std::string>{"window_should_close_missing"}));
  // Its delegate is swapped for one whose method can be replaced: installed,
  // and the application delegate's unencoded reopen handler is reported.
  window->setDelegate(windowDelegate());
  // The new delegate has an encoded method, and the occlusion change lets the override try again.
  // Installation succeeds, and the application delegate's unencoded reopen handler is reported as
  // a second reason.
  window->orderOut(nullptr);
  env.runUntilIdle();
  EXPECT_TRUE(override->isInstalled());
  EXPECT_EQ(reasons, (std::vector<std::string>{"window_should_close_missing", "reopen_handler_missing"}));
}

TEST_F(HomeWindowCloseOverrideTest, ReleasedWhileWaitingItObservesNothing) {
  auto& center = platform::NotificationCenter::defaultCenter();
  const auto occlusion = center.observerCount(platform::kWindowDidChangeOcclusionStateNotification);
  const auto key = center.observerCount(platform::kWindowDidBecomeKeyNotification);
  const auto main = center.observerCount(platform::kWindowDidBecomeMainNotification);
  // Each of the three window notifications gains one observer while the override waits.
  install();
  EXPECT_EQ(center.observerCount(platform::kWindowDidChangeOcclusionStateNotification), occlusion + 1);
  EXPECT_EQ(center.observerCount(platform::kWindowDidBecomeMainNotification), main + 1);
  // Releasing the override alone must take all three observers away again.
  override.reset();
  EXPECT_EQ(center.observerCount(platform::kWindowDidChangeOcclusionStateNotification), occlusion);
  EXPECT_EQ(center.observerCount(platform::kWindowDidBecomeKeyNotification), key);
  EXPECT_EQ(center.observerCount(platform::kWindowDidBecomeMainNotification), main);
  // A home window arriving now finds nobody to install anything.
  auto lateWindow = homeWindow(windowDelegate());
  env.runUntilIdle();
  EXPECT_TRUE(overrideLines().empty());
}

// A 0.7 s transition means the window stays visible while it leaves full screen. It is hidden only
// when the exit ends, and it is never closed.
TEST_F(HomeWindowCloseOverrideTest, ClosingInFullScreenLeavesFullScreenThenHides) {
  auto window = homeWindow(windowDelegate());
  WindowWorld::setFullScreen(*window, true);
  WindowWorld::setFullScreenTransitionDuration(*window, 0.7);
  install();
  window->performClose(nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isInFullScreenTransition());
  env.fastForwardBy(0.69);
  EXPECT_TRUE(window->isVisible());
  env.fastForwardBy(0.01);
  EXPECT_FALSE(window->isFullScreen());
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->isClosed());
  // After the exit ends, the 5 s limit passes without adding a timeout line; the install line
  // stays the only one.
  env.fastForwardBy(5);  // the limit passes: the exit is over, nothing more
  EXPECT_EQ(overrideLines().size(), 1u);
}

TEST_F(HomeWindowCloseOverrideTest, AnExitThatTimesOutKeepsTheWindowAndLogs) {
  auto window = homeWindow(windowDelegate());
  WindowWorld::setFullScreen(*window, true);
  // A 6 s transition exceeds the 5 s limit, so the timeout fires first.
  WindowWorld::setFullScreenTransitionDuration(*window, 6.0);
  install();
  window->performClose(nullptr);
  env.fastForwardBy(5.0);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(overrideLines().back(), kExitTimeoutLine);
  // The late did-exit is stale: the window stays.
  env.fastForwardBy(1.0);
  EXPECT_FALSE(window->isFullScreen());
  EXPECT_TRUE(window->isVisible());
  // A later close works.
  window->performClose(nullptr);
  EXPECT_FALSE(window->isVisible());
}

// Timeline: exit one starts at 0 s, ends at 1 s, and its limit falls at 5 s. Exit two starts at 2
// s and never ends. At 5.5 s exit one's timer has passed with no effect, so the last line is still
// the install line. At 7 s exit two's own limit logs the timeout.
TEST_F(HomeWindowCloseOverrideTest, AStaleTimerDoesNotEndALaterExit) {
  auto window = homeWindow(windowDelegate());
  WindowWorld::setFullScreen(*window, true);
  WindowWorld::setFullScreenTransitionDuration(*window, 1.0);
  install();
  window->performClose(nullptr);  // exit one: done at +1 s, its timer still due at +5 s
  env.fastForwardBy(2.0);
  EXPECT_FALSE(window->isVisible());
  window->makeKeyAndOrderFront(nullptr);
  WindowWorld::setFullScreen(*window, true);
  WindowWorld::setFullScreenTransitionDuration(*window, std::nullopt);
  window->performClose(nullptr);  // exit two never finishes
  env.fastForwardBy(3.5);         // exit one's timer passes
  EXPECT_TRUE(overrideLines().back().rfind(kInstalledPrefix, 0) == 0);
  env.fastForwardBy(1.5);  // exit two's own limit
  EXPECT_EQ(overrideLines().back(), kExitTimeoutLine);
  EXPECT_TRUE(window->isVisible());
}

// After a close has hidden the window, a Dock click shows it and makes it key without calling the
// host's reopen handler.
TEST_F(HomeWindowCloseOverrideTest, DockClickOnAHiddenHomeWindowShowsItWithoutTheHostsHandler) {
  auto appDelegate = applicationDelegate();
  auto window = homeWindow(windowDelegate());
  install();
  window->performClose(nullptr);
  EXPECT_FALSE(WindowWorld::clickDockIcon());
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_TRUE(appDelegate->calls.empty());
}

// With the window on another Space, the Dock click goes to the host's handler. The override
// schedules a move 0.5 s later.
TEST_F(HomeWindowCloseOverrideTest, DockClickOnAnotherSpaceRunsTheHostsHandlerAndMovesTheWindowLater) {
  auto appDelegate = applicationDelegate();
  auto window = homeWindow(windowDelegate());
  window->setCollectionBehavior(platform::kWindowCollectionBehaviorCanJoinAllSpaces);
  install();
  WindowWorld::setOnActiveSpace(*window, false);
  // Records the collection behaviour at the moment the window becomes key, to show which behaviour
  // was in force during the move.
  std::vector<std::uint64_t> behaviourWhenKey;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      platform::kWindowDidBecomeKeyNotification, nullptr, nullptr,
      [&](const platform::Notification&) { behaviourWhenKey.push_back(window->collectionBehavior()); });
  EXPECT_TRUE(WindowWorld::clickDockIcon());
  EXPECT_EQ(appDelegate->calls, (std::vector<std::string>{"reopen YES"}));
  // At 0.49 s the move has not happened yet; at 0.5 s it has.
  env.fastForwardBy(0.49);
  EXPECT_FALSE(window->isOnActiveSpace());
  env.fastForwardBy(0.01);
  platform::NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_TRUE(window->isOnActiveSpace());
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(overrideLines().back(), kSpaceLine);
  // Moved with move-to-active-Space, then given its own behaviour back on the next turn.
  EXPECT_EQ(behaviourWhenKey, (std::vector<std::uint64_t>{platform::kWindowCollectionBehaviorMoveToActiveSpace}));
  EXPECT_EQ(window->collectionBehavior(), platform::kWindowCollectionBehaviorCanJoinAllSpaces);
  EXPECT_FALSE(HomeWindowMotion::shared()->isSpaceMoveScheduled());
}

// Requests come at 0 s, 0.2 s and 0.4 s while a move is pending. The result is a single key change
// and a single logged line.
TEST_F(HomeWindowCloseOverrideTest, SeveralMoveRequestsWithinHalfASecondGiveOneMove) {
  auto window = homeWindow(windowDelegate());
  WindowWorld::setOnActiveSpace(*window, false);
  int keys = 0;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      platform::kWindowDidBecomeKeyNotification, nullptr, nullptr, [&](const platform::Notification&) { ++keys; });
  for (int i = 0; i < 3; ++i) {
    HomeWindowCloseOverride::scheduleMoveToActiveSpace(window);
    env.fastForwardBy(0.2);
  }
  env.fastForwardBy(1);
  platform::NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(keys, 1);
  EXPECT_EQ(overrideLines(), (std::vector<std::string>{kSpaceLine}));
}

TEST_F(HomeWindowCloseOverrideTest, NoMoveWhileTheApplicationIsInactiveAndALaterRequestTriesAgain) {
  auto window = homeWindow(windowDelegate());
  WindowWorld::setOnActiveSpace(*window, false);
  // While the application is inactive, the move due at 0.5 s does nothing but clear the scheduled
  // flag. A later request can therefore schedule afresh.
  WindowWorld::setActive(false);
  HomeWindowCloseOverride::scheduleMoveToActiveSpace(window);
  env.fastForwardBy(0.5);
  EXPECT_FALSE(window->isOnActiveSpace());
  EXPECT_FALSE(HomeWindowMotion::shared()->isSpaceMoveScheduled());
  WindowWorld::setActive(true);
  HomeWindowCloseOverride::scheduleMoveToActiveSpace(window);
  env.fastForwardBy(0.5);
  EXPECT_TRUE(window->isOnActiveSpace());
}

// The Dock click schedules a move for 0.5 s, and that move starts a 1.0 s exit ending at 1.5 s.
// The close at 0.8 s joins that exit instead of starting another. Its completion is seen during
// the final 0.7 s.
TEST_F(HomeWindowCloseOverrideTest, ACloseAndASpaceMoveSharingOneExitCompleteInRequestOrder) {
  applicationDelegate();
  auto window = homeWindow(windowDelegate());
  WindowWorld::setFullScreen(*window, true);
  WindowWorld::setFullScreenTransitionDuration(*window, 1.0);
  install();
  WindowWorld::setOnActiveSpace(*window, false);
  WindowWorld::clickDockIcon();  // a move, due at +0.5 s, which starts the exit
  env.fastForwardBy(0.8);
  EXPECT_TRUE(window->isInFullScreenTransition());
  window->performClose(nullptr);  // joins the running exit
  std::vector<bool> visibility;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      platform::kWindowDidChangeOcclusionStateNotification, nullptr, nullptr,
      [&](const platform::Notification&) { visibility.push_back(window->isVisible()); });
  env.fastForwardBy(0.7);
  platform::NotificationCenter::defaultCenter().removeObserver(token);
  // Moved (out, then in on the active Space), then hidden.
  EXPECT_EQ(visibility, (std::vector<bool>{false, true, false}));
  EXPECT_TRUE(window->isOnActiveSpace());
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(HomeWindowMotion::shared()->isSpaceMoveScheduled());
}

// Faults mended beyond the first design.

TEST_F(HomeWindowCloseOverrideTest, OtherWindowsSharingTheDelegateClassKeepTheirBehaviour) {
  // The other window's delegate shares the home delegate's class, so both use the same class
  // method.
  auto delegate = windowDelegate();
  auto home = homeWindow(delegate);
  auto otherClass = platform::sim::registerHostWindowClass(uniqueName("InspectorWindow"));
  auto other = Window::make(Rect{}, platform::kWindowStyleMaskTitled, otherClass);
  auto otherDelegate = HostDelegate::make(delegate->getClass());
  other->setDelegate(otherDelegate);
  other->makeKeyAndOrderFront(nullptr);
  install();
  // The replaced method still passes non-home windows to the host's own behaviour. The call is
  // recorded with the other window's class name, and the window closes.
  other->performClose(nullptr);
  EXPECT_TRUE(other->isClosed());
  EXPECT_EQ(otherDelegate->calls,
            (std::vector<std::string>{"windowShouldClose: " + otherClass->name()}));
  home->performClose(nullptr);
  EXPECT_FALSE(home->isClosed());
  EXPECT_TRUE(delegate->calls.empty());
}

// The derived class only inherits windowShouldClose:.
TEST_F(HomeWindowCloseOverrideTest, AnInheritedMethodIsAddedOnTheDelegateClassLeavingTheSuperclass) {
  auto base = HostDelegate::registerClass({.name = uniqueName("BaseDelegate"), .windowShouldClose = true});
  auto derived = HostDelegate::registerClass({.name = uniqueName("DerivedDelegate"), .superclass = base});
  const rt::Imp baseBefore = rt::methodGetImplementation(*rt::getInstanceMethod(*base, "windowShouldClose:"));
  auto derivedDelegate = HostDelegate::make(derived);
  auto home = homeWindow(derivedDelegate);
  install();
  ASSERT_TRUE(override->isInstalled());
  // The base class's implementation is unchanged, while the derived class now has its own method
  // with a different implementation.
  EXPECT_EQ(rt::methodGetImplementation(*rt::getInstanceMethod(*base, "windowShouldClose:")), baseBefore);
  EXPECT_NE(rt::methodGetImplementation(*rt::getInstanceMethod(*derived, "windowShouldClose:")), baseBefore);
  // A second home-class window whose delegate is of the superclass closes as before.
  auto baseDelegate = HostDelegate::make(base);
  // A home-class window whose delegate is of the base class keeps the host's closing: one recorded
  // call, and the window closes.
  auto second = homeWindow(baseDelegate);
  second->performClose(nullptr);
  EXPECT_TRUE(second->isClosed());
  EXPECT_EQ(baseDelegate->calls.size(), 1u);
  home->performClose(nullptr);
  EXPECT_FALSE(home->isVisible());
  EXPECT_FALSE(home->isClosed());
}

TEST_F(HomeWindowCloseOverrideTest, TheReplacedMethodsOutliveTheOverride) {
  auto appDelegate = applicationDelegate();
  auto window = homeWindow(windowDelegate());
  install();
  // The replaced methods must work after the override object is gone, which shows they hold no
  // strong reference to it.
  std::weak_ptr<HomeWindowCloseOverride> weak = override;
  override.reset();
  EXPECT_TRUE(weak.expired());  // nothing the replacements hold keeps it
  window->performClose(nullptr);
  EXPECT_FALSE(window->isVisible());
  WindowWorld::clickDockIcon();
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(appDelegate->calls.empty());
}

TEST_F(HomeWindowCloseOverrideTest, AWindowGoneDuringAnExitGivesFalseAndClearsTheMoveFlag) {
  auto window = homeWindow(windowDelegate());
  WindowWorld::setFullScreen(*window, true);
  // With a transition that never ends, only the 5 s limit can finish the exit.
  WindowWorld::setFullScreenTransitionDuration(*window, std::nullopt);
  WindowWorld::setOnActiveSpace(*window, false);
  install();
  HomeWindowCloseOverride::scheduleMoveToActiveSpace(window);
  env.fastForwardBy(0.5);  // the move starts the exit
  bool result = true;
  // A second caller of exitFullScreen joins the running exit; its callback receives the outcome.
  HomeWindowMotion::shared()->exitFullScreen(window, [&result](bool success) { result = success; });
  std::weak_ptr<Window> weak = window;
  // Closing and releasing the window mid-exit: the weak pointer expiring shows that pending timers
  // and callbacks hold the window weakly.
  window->close();
  window.reset();
  EXPECT_TRUE(weak.expired());  // nothing pending holds the window
  EXPECT_TRUE(HomeWindowMotion::shared()->isSpaceMoveScheduled());
  // At the limit the callback gets false, the move flag is cleared and the timeout is logged.
  env.fastForwardBy(5.0);
  EXPECT_FALSE(result);
  EXPECT_FALSE(HomeWindowMotion::shared()->isSpaceMoveScheduled());
  EXPECT_EQ(overrideLines().back(), kExitTimeoutLine);
}

// The window is released before its 0.5 s move runs. The due move then only clears the flag and
// logs nothing.
TEST_F(HomeWindowCloseOverrideTest, AWindowGoneBeforeTheMoveClearsTheFlag) {
  auto window = homeWindow(windowDelegate());
  WindowWorld::setOnActiveSpace(*window, false);
  HomeWindowCloseOverride::scheduleMoveToActiveSpace(window);
  window->close();
  window.reset();
  env.fastForwardBy(0.5);
  EXPECT_FALSE(HomeWindowMotion::shared()->isSpaceMoveScheduled());
  EXPECT_TRUE(overrideLines().empty());
}

// Returns true only when it actually showed the window. It returns false with no home window, and
// false when the window is already visible on the active Space.
TEST_F(HomeWindowCloseOverrideTest, RevealAnswersWhetherItShowedTheWindow) {
  EXPECT_FALSE(HomeWindowCloseOverride::revealHomeWindow());  // no home window
  auto window = homeWindow(windowDelegate(), false);
  EXPECT_TRUE(HomeWindowCloseOverride::revealHomeWindow());
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_FALSE(HomeWindowCloseOverride::revealHomeWindow());  // visible on the active Space: nothing
  EXPECT_FALSE(HomeWindowMotion::shared()->isSpaceMoveScheduled());
  // On another Space the result is still false, but a move to the active Space gets scheduled
  // instead.
  WindowWorld::setOnActiveSpace(*window, false);
  EXPECT_FALSE(HomeWindowCloseOverride::revealHomeWindow());
  EXPECT_TRUE(HomeWindowMotion::shared()->isSpaceMoveScheduled());
}

}  // namespace
}  // namespace earlink
