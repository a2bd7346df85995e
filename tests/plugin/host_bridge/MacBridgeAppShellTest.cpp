/*
 * Tests the app-shell side of MacBridge against simulated AppKit and accessibility worlds: that
 * every host selector resolves through the runtime, that the installing selectors build their
 * helpers only once, that the quit override keeps the first handler, and how Windows-menu
 * exclusion, the home window and app activation behave. Each test gets a fresh bridge from the
 * fixture, and the process-wide simulated worlds are reset around every test so that state cannot
 * leak between tests. In teardown the bridge is dropped and pending work is drained before the
 * worlds are cleared.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/accessibility/sim/AccessibilityWorld.h"
#include "platform/appkit/AppKitNotifications.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/appkit/sim/HostDelegate.h"
#include "platform/appkit/sim/WindowWorld.h"
#include "platform/foundation/Process.h"
#include "platform/runtime/Runtime.h"
#include "platform/testing/Environment.h"
#include "plugin/host_bridge/HomeWindowCloseOverride.h"
#include "plugin/host_bridge/MacBridge.h"
#include "plugin/host_bridge/QuitCommandOverride.h"

namespace earlink {
namespace {

namespace rt = platform::runtime;
using platform::Rect;
using platform::Window;
using platform::sim::AppKitWorld;
using platform::sim::WindowWorld;

class MacBridgeAppShellTest : public ::testing::Test {
 protected:
  // The bridge member is built before this body runs; these resets clear whatever an earlier test
  // left in the shared worlds.
  MacBridgeAppShellTest() {
    AppKitWorld::shared().reset();
    platform::sim::AccessibilityWorld::shared().reset();
  }
  // Releasing the bridge and draining first lets any work it queued, and the observers it removes
  // on release, run against the still-populated worlds before they are cleared.
  ~MacBridgeAppShellTest() override {
    bridge.reset();
    env.runUntilIdle();
    AppKitWorld::shared().reset();
    platform::sim::AccessibilityWorld::shared().reset();
  }
  // Builds an 800x600 titled window at the origin. Passing a registered class makes it an instance
  // of that runtime class, which the home-window tests use so that showHomeWindow and activateApp
  // find it.
  std::shared_ptr<Window> titledWindow(std::shared_ptr<rt::Class> cls = nullptr) {
    return Window::make(Rect::make(0, 0, 800, 600), platform::kWindowStyleMaskTitled, std::move(cls));
  }

  platform::testing::Environment env;
  platform::testing::LogCapture log;
  std::shared_ptr<MacBridge> bridge = MacBridge::make(AccessibilitySupport::make());
};

// Checks through the runtime, not through C++ calls, that instances of the bridge's runtime class
// respond to each selector the host may send by name. Streaming the selector names the missing one
// in the failure message.
TEST_F(MacBridgeAppShellTest, EveryHostSelectorIsAnswered) {
  for (const char* selector :
       {"isAvailable", "frontmostAppPID", "requestAccessibilityPermission",
        "insertTextAtCursor:dictationTargetPID:completion:",
        "startGlobalHotkeyServiceWithConfiguration:eventHandler:healthHandler:", "updateGlobalHotkeyConfiguration:",
        "stopGlobalHotkeyService", "excludeAppWindowsFromWindowsMenu", "activateApp", "overrideQuitCommand:",
        "hideHomeWindowInsteadOfClosing", "closeLeftoverNestedSheets", "forwardFullScreenTitlebarClicks",
        "showHomeWindow", "openDefaultMailApp"}) {
    EXPECT_TRUE(rt::instancesRespondToSelector(*MacBridge::runtimeClass(), selector)) << selector;
  }
}

// Sends each installing selector twice and checks that the second round changes nothing: the same
// helper objects remain, a single local event monitor with mask 0x46 stays registered, and the
// key-window observer count does not grow.
TEST_F(MacBridgeAppShellTest, InstallingSelectorsActOnTheFirstCallOnly) {
  rt::Id made = bridge;
  for (const char* selector : {"hideHomeWindowInsteadOfClosing", "closeLeftoverNestedSheets",
                               "forwardFullScreenTitlebarClicks", "excludeAppWindowsFromWindowsMenu"}) {
    EXPECT_TRUE(rt::send<void>(made, selector)) << selector;
  }
  auto home = bridge->homeWindowCloseOverride();
  auto closer = bridge->leftoverNestedSheetCloser();
  auto forwarder = bridge->fullScreenTitlebarClickForwarder();
  ASSERT_TRUE(home && closer && forwarder);
  auto& center = platform::NotificationCenter::defaultCenter();
  // Snapshot taken after the first round, so the later comparison measures only what the second
  // round adds.
  const auto keyObservers = center.observerCount(platform::kWindowDidBecomeKeyNotification);
  for (const char* selector : {"hideHomeWindowInsteadOfClosing", "closeLeftoverNestedSheets",
                               "forwardFullScreenTitlebarClicks", "excludeAppWindowsFromWindowsMenu"}) {
    rt::send<void>(made, selector);
  }
  EXPECT_EQ(bridge->homeWindowCloseOverride(), home);
  EXPECT_EQ(bridge->leftoverNestedSheetCloser(), closer);
  EXPECT_EQ(bridge->fullScreenTitlebarClickForwarder(), forwarder);
  // A single entry shows that the monitor installed by the first round was not installed again.
  EXPECT_EQ(AppKitWorld::shared().localMonitorMasks(), (std::vector<platform::EventMask>{0x46}));
  EXPECT_EQ(center.observerCount(platform::kWindowDidBecomeKeyNotification), keyObservers);
}

// A null handler installs nothing. The first real handler wins over a later one, whether that one
// arrives by selector or by direct call. Both Cmd-Q and a quit Apple event route to the first
// handler. The Apple event's reply waits until its proceed block runs.
TEST_F(MacBridgeAppShellTest, OverrideQuitCommandKeepsTheFirstBlock) {
  auto menu = platform::Menu::make("Main");
  auto appItem = platform::MenuItem::make("Host");
  auto appMenu = platform::Menu::make("Host");
  appMenu->addItem(platform::MenuItem::make("Quit Host", "terminate:", "q"));
  appItem->setSubmenu(appMenu);
  menu->addItem(appItem);
  // Installs a main menu whose app submenu holds a Quit item with the terminate: action and the
  // "q" key equivalent, which the typed Cmd-Q below reaches.
  platform::Application::shared()->setMainMenu(menu);
  std::vector<std::string> calls;
  std::vector<MacBridgeProtocol::ProceedBlock> proceeds;
  // A missing block installs nothing.
  EXPECT_TRUE(rt::send<void>(bridge, "overrideQuitCommand:", MacBridgeProtocol::QuitRequestHandler()));
  EXPECT_EQ(bridge->quitCommandOverride(), nullptr);
  rt::send<void>(bridge, "overrideQuitCommand:",
                 MacBridgeProtocol::QuitRequestHandler([&](MacBridgeProtocol::ProceedBlock proceed) {
                   calls.push_back("first");
                   proceeds.push_back(std::move(proceed));
                 }));
  // Installed after the first handler, this one is never called, as the expected call list shows.
  bridge->overrideQuitCommand([&](MacBridgeProtocol::ProceedBlock) { calls.push_back("second"); });
  WindowWorld::typeKeyEquivalent("q", platform::kEventModifierFlagCommand);
  auto delivery = WindowWorld::sendQuitAppleEvent();
  // One "first" comes from the key equivalent and one from the Apple event. The second handler
  // never ran.
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "first"}));
  EXPECT_FALSE(delivery->replied);
  // proceeds[1] belongs to the Apple event, so calling it sends the pending reply and leads to
  // exactly one termination.
  proceeds[1]();
  EXPECT_TRUE(delivery->replied);
  EXPECT_EQ(WindowWorld::terminations().size(), 1u);
}

// Windows that exist at the first call are excluded at once. A window created later stays in the
// Windows menu until it becomes key. A window that never becomes key stays listed even after a
// second call, which shows that existing windows are swept only once.
TEST_F(MacBridgeAppShellTest, WindowsStayOutOfTheWindowsMenu) {
  auto app = platform::Application::shared();
  auto existing = titledWindow();
  bridge->excludeAppWindowsFromWindowsMenu();
  EXPECT_TRUE(existing->isExcludedFromWindowsMenu());
  EXPECT_FALSE(app->isInWindowsMenu(*existing));
  auto later = titledWindow();
  auto neverKey = titledWindow();
  EXPECT_TRUE(app->isInWindowsMenu(*later));
  later->makeKeyAndOrderFront(nullptr);
  // The exclusion comes from a notification observer, so it shows only after queued work runs.
  env.runUntilIdle();
  EXPECT_FALSE(app->isInWindowsMenu(*later));
  // A second call does not sweep the windows again.
  bridge->excludeAppWindowsFromWindowsMenu();
  EXPECT_TRUE(app->isInWindowsMenu(*neverKey));
}

// Counts are taken first so that only the bridge's own observers are measured: the key count rises
// by one, and after release both counts are back to where they started.
TEST_F(MacBridgeAppShellTest, ReleasingTheBridgeRemovesItsWindowsMenuObservers) {
  auto& center = platform::NotificationCenter::defaultCenter();
  const auto key = center.observerCount(platform::kWindowDidBecomeKeyNotification);
  const auto main = center.observerCount(platform::kWindowDidBecomeMainNotification);
  bridge->excludeAppWindowsFromWindowsMenu();
  EXPECT_EQ(center.observerCount(platform::kWindowDidBecomeKeyNotification), key + 1);
  bridge.reset();
  EXPECT_EQ(center.observerCount(platform::kWindowDidBecomeKeyNotification), key);
  EXPECT_EQ(center.observerCount(platform::kWindowDidBecomeMainNotification), main);
}

// Without a window of the home class the call does nothing. With one, the window is shown and made
// key. When it sits off the active Space it is moved there only after a delay, and half a second
// is enough here.
TEST_F(MacBridgeAppShellTest, ShowHomeWindowFollowsTheWindowsState) {
  bridge->showHomeWindow();  // no home window: nothing
  auto home = titledWindow(platform::sim::registerHostWindowClass("UINSWindow"));
  bridge->showHomeWindow();
  EXPECT_TRUE(home->isVisible());
  EXPECT_TRUE(home->isKeyWindow());
  WindowWorld::setOnActiveSpace(*home, false);
  bridge->showHomeWindow();
  // Not moved yet, because the move onto the active Space is scheduled rather than done during the
  // call.
  EXPECT_FALSE(home->isOnActiveSpace());
  env.fastForwardBy(0.5);
  EXPECT_TRUE(home->isOnActiveSpace());
  // Visible on the active Space: nothing moves.
  const auto before = log.lines().size();
  bridge->showHomeWindow();
  env.fastForwardBy(1);
  EXPECT_EQ(log.lines().size(), before);
}

// activateApp unhides the process, activates it with option 1, then asks the workspace to open the
// app's own bundle URL with configuration {true, false}. The open's result is handled later, and
// only a failure logs a line that names Launch Services and carries the error text.
TEST_F(MacBridgeAppShellTest, ActivateAppRevealsBringsForwardAndOpensItself) {
  AppKitWorld::shared().setCurrentApplication("co.orvane.companion", "file:///Applications/Orvane.app/");
  auto home = titledWindow(platform::sim::registerHostWindowClass("UINSWindow"));
  // The app starts inactive so that the activation can be observed.
  WindowWorld::setActive(false);
  rt::send<void>(bridge, "activateApp");
  EXPECT_TRUE(home->isVisible());
  EXPECT_TRUE(platform::Application::shared()->isActive());
  const int pid = platform::process::getpid();
  EXPECT_EQ(AppKitWorld::shared().activationRecords(),
            (std::vector<AppKitWorld::ActivationRecord>{{pid, "unhide"}, {pid, "activateWithOptions:1"}}));
  EXPECT_EQ(AppKitWorld::shared().openRecords(),
            (std::vector<AppKitWorld::OpenRecord>{
                {"file:///Applications/Orvane.app/", platform::WorkspaceOpenConfiguration{true, false}}}));
  env.runUntilIdle();
  EXPECT_FALSE(log.contains("Failed to foreground app"));
  // A forced open failure drives the second call down the error path.
  AppKitWorld::shared().setOpenFailure("The operation couldn't be completed.");
  bridge->activateApp();
  env.runUntilIdle();
  EXPECT_TRUE(log.contains(
      "Failed to foreground app through Launch Services: The operation couldn't be completed."));
}

}  // namespace
}  // namespace earlink
