/*
 * Checks windows against a shared simulated world: registration with the application, key and main
 * notifications, Spaces, miniaturising, timed full-screen transitions, sheets, screen coordinates,
 * a scripted event queue, weak ownership, delegate-driven closing and the standard title-bar
 * buttons. Both fixtures reset the shared world before each test. After it, they drain pending
 * tasks on the fake clock and reset the world again, so windows, queued events and timers never
 * carry over between tests. Time only moves when a test fast-forwards the environment, so a
 * transition finishes at an exact moment or never.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/appkit/AppKitNotifications.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/Panel.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/sim/EventQueue.h"
#include "platform/appkit/sim/HostDelegate.h"
#include "platform/appkit/sim/WindowWorld.h"
#include "platform/foundation/Clock.h"
#include "platform/runtime/Runtime.h"
#include "tests/platform/appkit/AppKitTestSupport.h"

namespace platform {
namespace {

using sim::WindowWorld;
using testing::NotificationLog;

class WindowTest : public ::testing::Test {
 protected:
  // Draining pending work before the reset lets timers scheduled during the test fire while their
  // windows still exist.
  WindowTest() { sim::AppKitWorld::shared().reset(); }
  ~WindowTest() override {
    env.runUntilIdle();
    sim::AppKitWorld::shared().reset();
  }
  testing::Environment env;
  std::shared_ptr<Application> app = Application::shared();
};

TEST_F(WindowTest, WindowsJoinTheApplicationInOrderAndLeaveWhenClosed) {
  auto first = Window::make(Rect::make(0, 0, 100, 100), kWindowStyleMaskTitled);
  auto second = Panel::make(Rect::make(0, 0, 50, 50), kWindowStyleMaskTitled);
  auto third = Window::make(Rect::make(0, 0, 10, 10), kWindowStyleMaskBorderless);
  // The application lists windows and panels together, in the order they were created.
  EXPECT_EQ(app->windows(), (std::vector<std::shared_ptr<Window>>{first, second, third}));
  EXPECT_FALSE(first->isPanel());
  EXPECT_TRUE(second->isPanel());
  EXPECT_EQ(runtime::className(*second), "NSPanel");
  std::weak_ptr<Window> weak = third;
  third.reset();
  // The application's list holds a strong reference, so the last local reference can go; closing
  // takes the window out of the list, and then it is freed.
  EXPECT_FALSE(weak.expired());  // the application keeps it until it is closed
  second->close();
  EXPECT_TRUE(second->isClosed());
  weak.lock()->close();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(app->windows(), (std::vector<std::shared_ptr<Window>>{first}));
}

TEST_F(WindowTest, KeyAndMainNotificationsCarryTheWindowItself) {
  auto hostClass = sim::registerHostWindowClass(testing::uniqueClassName("UINSWindowTest"));
  auto window = Window::make(Rect::make(0, 0, 100, 100), kWindowStyleMaskTitled, hostClass);
  auto panel = Panel::make(Rect::make(0, 0, 50, 50), kWindowStyleMaskTitled);
  NotificationLog log({kWindowDidBecomeKeyNotification, kWindowDidBecomeMainNotification,
                       kWindowDidResignKeyNotification, kWindowDidChangeOcclusionStateNotification});
  // Making a window key and front posts the occlusion change first, then becoming key, then
  // becoming main. Each entry pairs the notification name with the poster's class name.
  window->makeKeyAndOrderFront(nullptr);
  const std::string name = hostClass->name();
  EXPECT_EQ(log.objects().front(), window);
  EXPECT_EQ(log.take(), (std::vector<std::string>{kWindowDidChangeOcclusionStateNotification + (" " + name),
                                                  kWindowDidBecomeKeyNotification + (" " + name),
                                                  kWindowDidBecomeMainNotification + (" " + name)}));
  // A panel becomes key but never main.
  panel->makeKeyAndOrderFront(nullptr);
  EXPECT_EQ(log.take(), (std::vector<std::string>{"NSWindowDidChangeOcclusionStateNotification NSPanel",
                                                  "NSWindowDidResignKeyNotification " + name,
                                                  "NSWindowDidBecomeKeyNotification NSPanel"}));
  EXPECT_TRUE(window->isMainWindow());
  EXPECT_TRUE(panel->isKeyWindow());
}

TEST_F(WindowTest, ObserversOfOneWindowMatchItsIdentity) {
  auto a = Window::make(Rect{}, kWindowStyleMaskTitled);
  auto b = Window::make(Rect{}, kWindowStyleMaskTitled);
  int seen = 0;
  auto token = NotificationCenter::defaultCenter().addObserver(
      kWindowDidBecomeKeyNotification, notificationIdentity(*b), nullptr, [&](const Notification&) { ++seen; });
  a->makeKeyAndOrderFront(nullptr);
  b->makeKeyAndOrderFront(nullptr);
  NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(seen, 1);
}

TEST_F(WindowTest, SpacesFollowOrderingAndCollectionBehaviour) {
  struct Case {
    const char* name;
    bool visible;
    std::uint64_t behavior;
    bool onActiveSpaceAfter;
  };
  const Case cases[] = {
      {"hidden window comes back on the active Space", false, 0, true},
      {"visible window stays on its Space", true, 0, false},
      {"visible window with move-to-active-Space moves", true, kWindowCollectionBehaviorMoveToActiveSpace, true},
  };
  // Each case takes the window off the active Space and then makes it key. Whether it ends up on
  // the active Space depends on whether it was visible before and on its collection behaviour.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = Window::make(Rect{}, kWindowStyleMaskTitled);
    if (c.visible) window->orderFront(nullptr);
    WindowWorld::setOnActiveSpace(*window, false);
    window->setCollectionBehavior(c.behavior);
    window->makeKeyAndOrderFront(nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->isOnActiveSpace(), c.onActiveSpaceAfter);
  }
}

TEST_F(WindowTest, MiniaturisedWindowsAreOffScreenUntilOrderedFront) {
  auto window = Window::make(Rect{}, kWindowStyleMaskTitled);
  // Miniaturising hides the window and takes away key status. Making it key again brings it back.
  window->makeKeyAndOrderFront(nullptr);
  window->miniaturize(nullptr);
  EXPECT_TRUE(window->isMiniaturized());
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->isKeyWindow());
  window->makeKeyAndOrderFront(nullptr);
  EXPECT_FALSE(window->isMiniaturized());
  EXPECT_TRUE(window->isVisible());
}

TEST_F(WindowTest, FullScreenToggleFinishesAfterItsDelayOrNever) {
  auto window = Window::make(Rect::make(0, 0, 800, 600), kWindowStyleMaskTitled);
  NotificationLog log({kWindowDidEnterFullScreenNotification, kWindowDidExitFullScreenNotification});
  WindowWorld::setFullScreenTransitionDuration(*window, 0.3);
  window->toggleFullScreen(nullptr);
  // A second toggle while the first is still running is ignored, so the window ends up in full
  // screen, not back out of it.
  window->toggleFullScreen(nullptr);  // ignored while the first runs
  env.fastForwardBy(0.29);
  EXPECT_FALSE(window->isFullScreen());
  // With a 0.3 delay, the window is not in full screen at 0.29 and is at 0.30, when the enter
  // notification is posted and the style mask gains the full-screen bit.
  env.fastForwardBy(0.01);
  EXPECT_TRUE(window->isFullScreen());
  EXPECT_EQ(log.take(), (std::vector<std::string>{"NSWindowDidEnterFullScreenNotification NSWindow"}));
  EXPECT_TRUE(window->styleMask() & kWindowStyleMaskFullScreen);

  // With no duration, the exit transition never finishes: the window stays in full screen and in
  // transition, and no exit notification is posted.
  WindowWorld::setFullScreenTransitionDuration(*window, std::nullopt);
  window->toggleFullScreen(nullptr);
  env.fastForwardBy(60);
  EXPECT_TRUE(window->isFullScreen());
  EXPECT_TRUE(window->isInFullScreenTransition());
  EXPECT_TRUE(log.take().empty());
}

TEST_F(WindowTest, AGoneWindowFinishesNoTransition) {
  auto window = Window::make(Rect{}, kWindowStyleMaskTitled);
  NotificationLog log({kWindowDidEnterFullScreenNotification});
  window->toggleFullScreen(nullptr);
  window->close();
  // The window is closed and released while its transition is pending, so the timer finds nothing
  // to finish and posts nothing.
  window.reset();
  env.fastForwardBy(1);
  EXPECT_TRUE(log.take().empty());
}

TEST_F(WindowTest, EndingASheetDetachesItAndPostsWithTheParent) {
  auto parent = Window::make(Rect{}, kWindowStyleMaskTitled);
  auto sheet = Window::make(Rect{}, kWindowStyleMaskTitled);
  auto nested = Window::make(Rect{}, kWindowStyleMaskTitled);
  ASSERT_TRUE(parent->beginSheet(sheet));
  ASSERT_TRUE(sheet->beginSheet(nested));
  // nested is already the sheet of sheet, so a second session for it is refused.
  EXPECT_FALSE(parent->beginSheet(nested));  // one session per sheet
  EXPECT_TRUE(sheet->isSheet());
  EXPECT_EQ(sheet->sheetParent(), parent);
  EXPECT_EQ(parent->attachedSheet(), sheet);
  NotificationLog log({kWindowDidEndSheetNotification});
  // Ending the sheet posts with the parent as the object, hides the sheet and clears its parent.
  // The sheet still reports isSheet.
  parent->endSheet(sheet);
  EXPECT_EQ(log.objects(), (std::vector<runtime::Id>{parent}));
  EXPECT_TRUE(sheet->isSheet());
  EXPECT_EQ(sheet->sheetParent(), nullptr);
  EXPECT_FALSE(sheet->isVisible());
  // Ending a sheet does not end the sheet attached to it.
  EXPECT_EQ(sheet->attachedSheet(), nested);  // left behind
  parent->endSheet(sheet);                     // no longer attached: nothing
  EXPECT_EQ(log.take().size(), 1u);
}

TEST_F(WindowTest, ConvertsBetweenWindowAndScreenCoordinates) {
  auto window = Window::make(Rect::make(100, 200, 400, 300), kWindowStyleMaskTitled);
  // Window-to-screen conversion adds the window's origin, (100, 200), and conversion from the
  // screen subtracts it.
  EXPECT_EQ(window->convertRectToScreen(Rect::make(10, 20, 30, 40)), Rect::make(110, 220, 30, 40));
  EXPECT_EQ(window->convertPointToScreen(Point{1, 2}), (Point{101, 202}));
  EXPECT_EQ(window->convertPointFromScreen(Point{101, 202}), (Point{1, 2}));
}

TEST_F(WindowTest, TrackingLoopReadsTheScriptedQueueAndAnswersNoneWhenItRunsDry) {
  auto window = Panel::make(Rect::make(100, 100, 50, 50), kWindowStyleMaskBorderless);
  window->orderFrontRegardless();
  sim::EventQueue::postMouse(EventType::MouseMoved, window, Point{1, 1});
  sim::EventQueue::postMouse(EventType::LeftMouseDragged, window, Point{2, 2});
  sim::EventQueue::postMouse(EventType::LeftMouseUp, window, Point{3, 3});
  const EventMask dragOrUp =
      eventMaskFromType(EventType::LeftMouseDragged) | eventMaskFromType(EventType::LeftMouseUp);
  // Pins down the mask built from the two event types.
  ASSERT_EQ(dragOrUp, 0x44u);
  // Peeking leaves the event queued.
  auto peeked = window->nextEventMatchingMask(dragOrUp, kDistantFuture, RunLoopMode::EventTracking, false);
  ASSERT_TRUE(peeked);
  EXPECT_EQ(peeked->type, EventType::LeftMouseDragged);
  EXPECT_EQ(sim::EventQueue::count(), 3u);
  auto dragged = window->nextEventMatchingMask(dragOrUp, kDistantFuture, RunLoopMode::EventTracking, true);
  // Dequeuing returns the same event object that was peeked.
  EXPECT_EQ(dragged, peeked);
  EXPECT_EQ(dragged->window, window);
  EXPECT_EQ(dragged->locationInWindow(), (Point{2, 2}));
  // Events keep coming after the window is ordered out.
  window->orderOut(nullptr);
  // The queue keeps giving events to the window after it is ordered out.
  auto up = window->nextEventMatchingMask(dragOrUp, kDistantFuture, RunLoopMode::EventTracking, true);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->type, EventType::LeftMouseUp);
  // Only the unmatched mouse-moved event is left: no answer, at once.
  EXPECT_EQ(window->nextEventMatchingMask(dragOrUp, kDistantFuture, RunLoopMode::EventTracking, true), nullptr);
  EXPECT_EQ(sim::EventQueue::count(), 1u);
  // Resetting the world empties the scripted queue.
  sim::AppKitWorld::shared().reset();
  EXPECT_EQ(sim::EventQueue::count(), 0u);
}

TEST_F(WindowTest, EventsAWindowReceivedDoNotKeepItAlive) {
  auto window = Window::make(Rect::make(0, 0, 100, 100), kWindowStyleMaskTitled);
  std::weak_ptr<Window> weak = window;
  // The window records each event it receives, with its own window number, but the records do not
  // keep it alive.
  EXPECT_NE(WindowWorld::sendMouseEvent(EventType::LeftMouseDown, window, Point{5, 5}), nullptr);
  EXPECT_NE(WindowWorld::sendMouseEvent(EventType::LeftMouseUp, window, Point{5, 5}), nullptr);
  ASSERT_EQ(window->receivedEvents().size(), 2u);
  EXPECT_EQ(window->receivedEvents()[1]->type, EventType::LeftMouseUp);
  EXPECT_EQ(window->receivedEvents()[1]->windowNumber, window->windowNumber());
  // The application lists a window until it is closed.
  window->close();
  window.reset();
  EXPECT_EQ(weak.lock(), nullptr);
}

TEST_F(WindowTest, PerformCloseAsksTheDelegateThroughTheRuntime) {
  auto delegateClass = sim::HostDelegate::registerClass(
      {.name = testing::uniqueClassName("WindowTestDelegate"), .windowShouldClose = true});
  auto delegate = sim::HostDelegate::make(delegateClass);
  auto window = Window::make(Rect{}, kWindowStyleMaskTitled);
  window->setDelegate(delegate);
  window->makeKeyAndOrderFront(nullptr);
  // The delegate's answer to windowShouldClose decides each close. The first time it refuses, so
  // sendAction still reports the action as handled but the window stays visible.
  delegate->shouldClose = false;
  EXPECT_TRUE(app->sendAction("performClose:", window, nullptr));
  EXPECT_TRUE(window->isVisible());
  delegate->shouldClose = true;
  window->performClose(nullptr);
  EXPECT_TRUE(window->isClosed());
  // Both attempts went through the delegate, once by sendAction and once by a direct performClose
  // call.
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"windowShouldClose: NSWindow", "windowShouldClose: NSWindow"}));
  // The delegate is held weakly.
  std::weak_ptr<sim::HostDelegate> weak = delegate;
  delegate.reset();
  // The window holds its delegate weakly, so releasing it clears the window's delegate.
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(window->delegate(), nullptr);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

class WindowButtonsTest : public ::testing::Test {
 protected:
  WindowButtonsTest() { sim::AppKitWorld::shared().reset(); }
  ~WindowButtonsTest() override {
    env.runUntilIdle();
    sim::AppKitWorld::shared().reset();
  }
  testing::Environment env;
  // A style with a title bar and all three buttons enabled.
  static constexpr std::uint64_t kAllButtons =
      kWindowStyleMaskTitled | kWindowStyleMaskClosable | kWindowStyleMaskMiniaturizable | kWindowStyleMaskResizable;
};

TEST_F(WindowButtonsTest, TitledWindowsHaveStandardButtonsEnabledByTheirStyle) {
  auto plain = Window::make(Rect::make(0, 0, 300, 200), kWindowStyleMaskBorderless);
  // A borderless window has no standard buttons.
  EXPECT_EQ(plain->standardWindowButton(WindowButton::close), nullptr);
  auto closableOnly =
      Window::make(Rect::make(0, 0, 300, 200), kWindowStyleMaskTitled | kWindowStyleMaskClosable);
  // Each button exists on a titled window, but it is enabled only when the style includes its
  // capability.
  EXPECT_TRUE(closableOnly->standardWindowButton(WindowButton::close)->isEnabled());
  EXPECT_FALSE(closableOnly->standardWindowButton(WindowButton::miniaturize)->isEnabled());
  EXPECT_FALSE(closableOnly->standardWindowButton(WindowButton::zoom)->isEnabled());
  auto close = closableOnly->standardWindowButton(WindowButton::close);
  EXPECT_EQ(close->window(), closableOnly);
  // The buttons send the window's own actions, so a click goes through the same close path as
  // performClose.
  EXPECT_EQ(close->action(), "performClose:");
  EXPECT_EQ(closableOnly->standardWindowButton(WindowButton::zoom)->action(), "performZoom:");
  // At the top left of the window, in its coordinates and on screen.
  closableOnly->setFrame(Rect::make(100, 50, 300, 200));
  const Rect inWindow = close->convertRectToView(close->bounds(), nullptr);
  // In a 300 by 200 window the close button is 14 by 16 at (7, 178), so its top is 200 − 178 − 16
  // = 6 below the window's top edge. On screen the window origin (100, 50) is added.
  EXPECT_EQ(inWindow, Rect::make(7, 178, 14, 16));
  EXPECT_EQ(closableOnly->convertRectToScreen(inWindow), Rect::make(107, 228, 14, 16));
  // Its click closes the window through the window's own action.
  closableOnly->makeKeyAndOrderFront(nullptr);
  close->performClick();
  EXPECT_TRUE(closableOnly->isClosed());
}

TEST_F(WindowButtonsTest, InFullScreenTheTitleBarHasAWindowOfItsOwn) {
  auto window = Window::make(Rect::make(0, 0, 1440, 900), kAllButtons);
  window->makeKeyAndOrderFront(nullptr);
  sim::WindowWorld::setFullScreenTransitionDuration(*window, 0.5);
  window->toggleFullScreen(nullptr);
  env.fastForwardBy(0.5);
  auto titlebar = window->fullScreenTitlebarWindow();
  ASSERT_NE(titlebar, nullptr);
  // In full screen, the title bar moves to its own window, 28 high at the top of the 900-high
  // screen (y 872), hidden and fully transparent until revealed.
  EXPECT_EQ(titlebar->frame(), Rect::make(0, 872, 1440, 28));
  EXPECT_FALSE(titlebar->isVisible());
  EXPECT_EQ(titlebar->alphaValue(), 0);
  auto zoom = window->standardWindowButton(WindowButton::zoom);
  EXPECT_EQ(zoom->window(), titlebar);
  // The zoom button now belongs to the title-bar window; on screen it sits 6 above the title bar's
  // bottom, at 872 + 6 = 878.
  EXPECT_EQ(titlebar->convertRectToScreen(zoom->convertRectToView(zoom->bounds(), nullptr)),
            Rect::make(47, 878, 14, 16));
  // Revealing the title bar makes its window visible and opaque.
  sim::WindowWorld::revealFullScreenTitlebar(*window, true);
  EXPECT_TRUE(titlebar->isVisible());
  EXPECT_EQ(titlebar->alphaValue(), 1);
  // Leaving full screen brings the title bar home and closes its window.
  window->toggleFullScreen(nullptr);
  env.fastForwardBy(0.5);
  // After the exit transition, the title-bar window is closed and the buttons return to the main
  // window, which is again the only window the application lists.
  EXPECT_EQ(window->fullScreenTitlebarWindow(), nullptr);
  EXPECT_TRUE(titlebar->isClosed());
  EXPECT_EQ(zoom->window(), window);
  EXPECT_EQ(Application::shared()->windows(), (std::vector<std::shared_ptr<Window>>{window}));
}

}  // namespace
}  // namespace platform
