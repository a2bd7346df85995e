/*
 * Tests Application::shared against the simulated window world. Covered cases are actions along
 * the responder chain, recorded terminations, finishing launch, refused activation, dock-icon
 * reopen, Windows menu membership, local mouse-event monitors, and key equivalents through nested
 * menus. Responder is a runtime-registered class whose doIt: action records each sender. The
 * fixture resets the shared world before and after each test. Before the final reset it drains
 * pending work, so that tasks a test queued run against the world they were queued for.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/AppKitNotifications.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/DelegateSignatures.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/Workspace.h"
#include "platform/appkit/sim/HostDelegate.h"
#include "platform/appkit/sim/WindowWorld.h"
#include "platform/runtime/Runtime.h"
#include "tests/platform/appkit/AppKitTestSupport.h"

namespace platform {
namespace {

using sim::WindowWorld;
using testing::NotificationLog;

class ApplicationTest : public ::testing::Test {
 protected:
  ApplicationTest() { sim::AppKitWorld::shared().reset(); }
  // Queued work runs first, while the test's own world still exists, and only then is the world
  // reset.
  ~ApplicationTest() override {
    env.runUntilIdle();
    sim::AppKitWorld::shared().reset();
  }
  testing::Environment env;
  std::shared_ptr<Application> app = Application::shared();
};

// A responder that records the actions it gets.
class Responder : public runtime::Object {
 public:
  static std::shared_ptr<runtime::Class> cls() {
    // The class is registered once, and every test reuses it. kActionTypeEncoding declares doIt:
    // as an action that takes one sender.
    static const auto made = runtime::registerClass({
        .name = "ApplicationTestResponder",
        .methods = {{"doIt:", runtime::implementationWithBlock([](Responder& self, runtime::Id sender) {
                       self.senders.push_back(sender);
                     }),
                     std::string(kActionTypeEncoding)}},
    });
    return made;
  }
  Responder() : Object(cls()) {}
  std::vector<runtime::Id> senders;
};

// A named target gets the action directly. A nil target makes the application search the chain,
// which ends at its delegate.
TEST_F(ApplicationTest, SendActionGoesToTheTargetOrUpTheChain) {
  auto responder = std::make_shared<Responder>();
  auto sender = std::make_shared<Responder>();
  EXPECT_TRUE(app->sendAction("doIt:", responder, sender));
  EXPECT_EQ(responder->senders, (std::vector<runtime::Id>{sender}));
  // An object built with a null class implements nothing, so the action is not sent.
  EXPECT_FALSE(app->sendAction("doIt:", std::make_shared<runtime::Object>(nullptr), sender));
  EXPECT_FALSE(app->sendAction("doIt:", nullptr, sender));  // nobody in the chain responds
  // An empty selector is refused even when the target would respond.
  EXPECT_FALSE(app->sendAction("", responder, sender));
  // The application's delegate ends the chain.
  app->setDelegate(responder);
  // Once the delegate is set, the nil-target action reaches it, adding a second sender.
  EXPECT_TRUE(app->sendAction("doIt:", nullptr, sender));
  EXPECT_EQ(responder->senders.size(), 2u);
}

// With no responder given, terminate: is recorded by the world with the current time. It has no
// current Apple event, because it runs outside any handler.
TEST_F(ApplicationTest, TerminateIsRecordedWithTheCurrentAppleEvent) {
  EXPECT_TRUE(app->sendAction("terminate:", nullptr, nullptr));
  auto terminations = WindowWorld::terminations();
  ASSERT_EQ(terminations.size(), 1u);
  EXPECT_EQ(terminations[0].time, env.now());
  EXPECT_EQ(terminations[0].currentAppleEvent, nullptr);
}

// Before launch finishes, no quit handler exists, so the quit event gets the not-handled error. A
// second finishLaunching posts nothing more. The installed default handler terminates while the
// quit event is current.
TEST_F(ApplicationTest, FinishLaunchingInstallsTheDefaultQuitHandlerOnce) {
  NotificationLog log({kApplicationDidFinishLaunchingNotification});
  EXPECT_EQ(WindowWorld::sendQuitAppleEvent()->replyError, kAEEventNotHandledError);
  app->finishLaunching();
  app->finishLaunching();
  // The entry names the notification and the class of its object, as NotificationLog formats it.
  EXPECT_EQ(log.take(), (std::vector<std::string>{"NSApplicationDidFinishLaunchingNotification NSApplication"}));
  auto delivery = WindowWorld::sendQuitAppleEvent();
  EXPECT_TRUE(delivery->handled);
  EXPECT_TRUE(delivery->replied);
  auto terminations = WindowWorld::terminations();
  ASSERT_EQ(terminations.size(), 1u);
  EXPECT_EQ(terminations[0].currentAppleEvent, delivery->event);
}

// A refused activation leaves the application inactive and posts nothing. The single notification
// comes from the second, accepted activation.
TEST_F(ApplicationTest, ActivationCanBeRefused) {
  NotificationLog log({kApplicationDidBecomeActiveNotification});
  WindowWorld::setActive(false);
  WindowWorld::setActivationRefused(true);
  app->activate();
  EXPECT_FALSE(app->isActive());
  WindowWorld::setActivationRefused(false);
  app->activate();
  EXPECT_TRUE(app->isActive());
  EXPECT_EQ(log.take().size(), 1u);
}

TEST_F(ApplicationTest, DockClickAsksTheDelegateWithTheVisibleWindowsFlag) {
  // The class gets a unique name because runtime classes outlive each test. reopenHandler makes
  // the delegate implement the reopen selector.
  auto delegate = sim::HostDelegate::make(sim::HostDelegate::registerClass(
      {.name = testing::uniqueClassName("ApplicationTestDelegate"), .reopenHandler = true}));
  // clickDockIcon reports whether default reopen handling ran. With no delegate it always runs.
  EXPECT_TRUE(WindowWorld::clickDockIcon());  // no delegate: default handling
  app->setDelegate(delegate);
  // The window is titled but not yet ordered front, so the delegate is first asked with no visible
  // windows, recorded as "reopen NO".
  auto window = Window::make(Rect{}, kWindowStyleMaskTitled);
  delegate->shouldHandleReopen = false;
  EXPECT_FALSE(WindowWorld::clickDockIcon());
  window->orderFront(nullptr);
  delegate->shouldHandleReopen = true;
  WindowWorld::setActive(false);
  // After orderFront the flag is YES. Because the delegate agrees, default handling runs and also
  // makes the inactive application active.
  EXPECT_TRUE(WindowWorld::clickDockIcon());
  EXPECT_TRUE(app->isActive());
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"reopen NO", "reopen YES"}));
  // Default reopen ran on the first click (no delegate) and the third (the delegate said yes), but
  // not the second.
  EXPECT_EQ(WindowWorld::defaultReopenCount(), 2);
}

// Window a is removed explicitly and b is excluded. Window c is made after both, showing that new
// windows still join the menu.
TEST_F(ApplicationTest, WindowsMenuListsWindowsUntilRemovedOrExcluded) {
  auto a = Window::make(Rect{}, kWindowStyleMaskTitled);
  auto b = Window::make(Rect{}, kWindowStyleMaskTitled);
  app->removeWindowsItem(a);
  b->setExcludedFromWindowsMenu(true);
  auto c = Window::make(Rect{}, kWindowStyleMaskTitled);
  EXPECT_FALSE(app->isInWindowsMenu(*a));
  EXPECT_FALSE(app->isInWindowsMenu(*b));
  EXPECT_TRUE(app->isInWindowsMenu(*c));
}

TEST_F(ApplicationTest, LocalMonitorsSeeMouseEventsFirstAndMaySwallowThem) {
  auto window = Window::make(Rect::make(0, 0, 200, 100), kWindowStyleMaskTitled);
  std::vector<std::string> seen;
  // The mask covers only left-down and left-dragged. The monitor swallows an event by returning
  // null and passes one on by returning it.
  auto token = Event::addLocalMonitorForEventsMatchingMask(
      eventMaskFromType(EventType::LeftMouseDown) | eventMaskFromType(EventType::LeftMouseDragged),
      [&](std::shared_ptr<Event> event) -> std::shared_ptr<Event> {
        // Each entry is the event type's numeric value, an "@", then the x position inside the
        // window.
        seen.push_back(std::to_string(static_cast<int>(event->type)) + "@" +
                       std::to_string(static_cast<int>(event->locationInWindow().x)));
        return event->type == EventType::LeftMouseDown ? nullptr : event;
      });
  // The swallowed mouse-down yields a null result and never reaches the window.
  EXPECT_EQ(WindowWorld::sendMouseEvent(EventType::LeftMouseDown, window, Point{5, 6}), nullptr);
  auto dragged = WindowWorld::sendMouseEvent(EventType::LeftMouseDragged, window, Point{7, 6});
  ASSERT_NE(dragged, nullptr);
  EXPECT_EQ(dragged->window, window);
  // Left-up is outside the mask, so the monitor never sees it, and it goes through unchanged.
  EXPECT_NE(WindowWorld::sendMouseEvent(EventType::LeftMouseUp, window, Point{7, 6}), nullptr);  // not monitored
  Event::removeMonitor(token);
  EXPECT_EQ(seen, (std::vector<std::string>{"1@5", "6@7"}));
  // The window got the dragged and up events, in that order, but never the swallowed down.
  ASSERT_EQ(window->receivedEvents().size(), 2u);
  EXPECT_EQ(window->receivedEvents()[0]->type, EventType::LeftMouseDragged);
}

// The item sits three menus deep, under Main, Host and More. Only Command alone matches its
// default modifier mask, so no modifiers or Command plus Option both fail.
TEST_F(ApplicationTest, KeyEquivalentsReachTheMatchingItemAtAnyDepth) {
  auto responder = std::make_shared<Responder>();
  auto mainMenu = Menu::make("Main");
  auto appItem = MenuItem::make("Host");
  auto appMenu = Menu::make("Host");
  auto nested = MenuItem::make("More");
  auto nestedMenu = Menu::make("More");
  auto deep = MenuItem::make("Deep", "doIt:", "d");
  deep->setTarget(responder);
  nestedMenu->addItem(deep);
  nested->setSubmenu(nestedMenu);
  appMenu->addItem(nested);
  appItem->setSubmenu(appMenu);
  mainMenu->addItem(appItem);
  app->setMainMenu(mainMenu);
  EXPECT_FALSE(WindowWorld::typeKeyEquivalent("d", 0));
  EXPECT_FALSE(WindowWorld::typeKeyEquivalent("d", kEventModifierFlagCommand | kEventModifierFlagOption));
  EXPECT_TRUE(WindowWorld::typeKeyEquivalent("d", kEventModifierFlagCommand));
  // The item itself is the sender of its action.
  EXPECT_EQ(responder->senders, (std::vector<runtime::Id>{deep}));
}

}  // namespace
}  // namespace platform
