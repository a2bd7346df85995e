/*
 * Tests screen enumeration, display geometry, window-list queries, pointer event monitors and the
 * reduce-motion setting against the simulated screen and AppKit worlds. Each test changes the
 * ScreenWorld singleton and then reads the result back through the public Screen, cg, Event and
 * Workspace calls. Both world singletons are shared state between tests, which is why the fixture
 * resets them before and after each one. A standalone test at the end checks that accessibility
 * values keep track of their kind.
 */
#include "platform/appkit/Screen.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/accessibility/Value.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/WindowServer.h"
#include "platform/appkit/Workspace.h"
#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/appkit/sim/ScreenWorld.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/testing/Environment.h"

namespace platform {
namespace {

using sim::ScreenWorld;

class ScreenTest : public ::testing::Test {
 protected:
  // Resetting in both the constructor and the destructor keeps state left by another suite, or by
  // this one, from leaking into the next test.
  ScreenTest() {
    sim::AppKitWorld::shared().reset();
    ScreenWorld::shared().reset();
  }
  ~ScreenTest() override {
    sim::AppKitWorld::shared().reset();
    ScreenWorld::shared().reset();
  }
  testing::Environment env;
};

TEST_F(ScreenTest, ScreensKeepTheirOrderAndIdentityAndTheMainScreenMayBeNone) {
  int changes = 0;
  // Counts the screen-parameter notifications posted by the world changes below.
  auto token = NotificationCenter::defaultCenter().addObserver(kApplicationDidChangeScreenParametersNotification,
                                                               nullptr, nullptr, [&](const Notification&) { ++changes; });
  auto screens = ScreenWorld::shared().setScreens({ScreenWorld::screenValues(7, Rect::make(0, 0, 1440, 900), 24),
                                                   ScreenWorld::screenValues(3, Rect::make(1440, 0, 1920, 1080))});
  ASSERT_EQ(Screen::screens(), screens);
  EXPECT_EQ(Screen::mainScreen(), screens[0]);
  // The trailing 24 given to screenValues comes off the visible height: 900 − 24 = 876.
  EXPECT_EQ(screens[0]->visibleFrame(), Rect::make(0, 0, 1440, 876));
  // The screen number given as the first argument to screenValues appears under kScreenNumberKey.
  EXPECT_EQ(plist::getUInt64(screens[1]->deviceDescription(), kScreenNumberKey), 3u);

  auto moved = ScreenWorld::screenValues(3, Rect::make(-1920, 0, 1920, 1080));
  // Clearing the number should drop the key from the device description entirely, not leave an
  // empty value behind.
  moved.screenNumber = nullptr;
  ScreenWorld::shared().updateScreen(screens[1], moved);
  // An update changes the existing Screen object in place, so callers holding the shared pointer
  // see the new frame.
  EXPECT_EQ(Screen::screens()[1], screens[1]);
  EXPECT_EQ(screens[1]->frame(), Rect::make(-1920, 0, 1920, 1080));
  EXPECT_FALSE(screens[1]->deviceDescription().contains(kScreenNumberKey));

  ScreenWorld::shared().setMainScreen(nullptr);
  // The main screen can be absent even while screens exist, so callers must handle nullptr.
  EXPECT_EQ(Screen::mainScreen(), nullptr);
  ScreenWorld::shared().removeScreen(screens[0]);
  EXPECT_EQ(Screen::screens(), (std::vector<std::shared_ptr<Screen>>{screens[1]}));
  // Only three screen-parameter notifications arrive across the four world changes made above.
  EXPECT_EQ(changes, 3);
  NotificationCenter::defaultCenter().removeObserver(token);
}

// Display bounds use a top-left origin with y pointing down, measured from the top of the first
// screen. Each screen's y becomes 900 − (y + height), where 900 is the first screen's height.
TEST_F(ScreenTest, DisplayBoundsHangFromTheTopLeftOfTheFirstScreen) {
  ScreenWorld::shared().setScreens({ScreenWorld::screenValues(1, Rect::make(0, 0, 1440, 900), 24),
                                    ScreenWorld::screenValues(2, Rect::make(1440, 200, 1920, 1080)),
                                    ScreenWorld::screenValues(4, Rect::make(-800, -600, 800, 600))});
  EXPECT_EQ(cg::displayBounds(1), Rect::make(0, 0, 1440, 900));
  // 900 − (200 + 1080) = −380.
  EXPECT_EQ(cg::displayBounds(2), Rect::make(1440, -380, 1920, 1080));
  // 900 − (−600 + 600) = 900.
  EXPECT_EQ(cg::displayBounds(4), Rect::make(-800, 900, 800, 600));
  // An unknown display number gives an empty rectangle, not a failure.
  EXPECT_EQ(cg::displayBounds(9), Rect{});
}

TEST_F(ScreenTest, WindowListAnswersWhatTheWindowServerHoldsAndRecordsTheOptions) {
  auto entry = ScreenWorld::windowEntry("Dock", 77, 20, Rect::make(0, 0, 1440, 900), 12);
  ScreenWorld::shared().setWindowList(plist::Value::array({entry}));
  auto list = cg::windowListCopyWindowInfo(cg::kWindowListOptionOnScreenOnly | cg::kWindowListExcludeDesktopElements,
                                           cg::kNullWindowID);
  ASSERT_TRUE(list);
  EXPECT_EQ(plist::getString((*list)[0], cg::kWindowOwnerNameKey), "Dock");
  EXPECT_EQ(cg::rectMakeWithDictionaryRepresentation((*list)[0][cg::kWindowBoundsKey]), Rect::make(0, 0, 1440, 900));
  // With no list set, the query returns nothing, which stands for a window server that cannot
  // answer.
  ScreenWorld::shared().setWindowList(std::nullopt);
  EXPECT_FALSE(cg::windowListCopyWindowInfo(cg::kWindowListOptionAll, cg::kNullWindowID));
  // The world records the option bits of each request, one entry per call in call order, whether
  // or not a list was returned.
  EXPECT_EQ(ScreenWorld::shared().windowListRequests(), (std::vector<std::uint32_t>{17, 0}));
  EXPECT_EQ(cg::windowLevelForKey(cg::kDockWindowLevelKey), 20);
  // Window levels come from the world, so a test can override a level per key.
  ScreenWorld::shared().setWindowLevel(cg::kDockWindowLevelKey, 21);
  EXPECT_EQ(cg::windowLevelForKey(cg::kDockWindowLevelKey), 21);
}

TEST_F(ScreenTest, RectangleDictionaryNeedsFourNumbers) {
  EXPECT_EQ(cg::rectMakeWithDictionaryRepresentation(cg::rectCreateDictionaryRepresentation(Rect::make(1, 2, 3, 4))),
            Rect::make(1, 2, 3, 4));
  // Each dictionary lacks a usable Height, either missing or given as text, so both must be
  // rejected.
  plist::Value missing = {{"X", 1}, {"Y", 2}, {"Width", 3}};
  plist::Value text = {{"X", 1}, {"Y", 2}, {"Width", 3}, {"Height", "4"}};
  EXPECT_FALSE(cg::rectMakeWithDictionaryRepresentation(missing));
  EXPECT_FALSE(cg::rectMakeWithDictionaryRepresentation(text));
  // A value that is not a dictionary is rejected as well.
  EXPECT_FALSE(cg::rectMakeWithDictionaryRepresentation(plist::Value::array()));
}

TEST_F(ScreenTest, PointerEventsReachGlobalOrLocalMonitorsByMask) {
  std::vector<std::pair<EventType, Point>> global;
  std::vector<EventType> local;
  // The check below pins this mask to the union of the four pointer event masks.
  constexpr EventMask pointerMask = 0x80000e0;
  EXPECT_EQ(pointerMask, eventMaskFromType(EventType::MouseMoved) | eventMaskFromType(EventType::LeftMouseDragged) |
                             eventMaskFromType(EventType::RightMouseDragged) |
                             eventMaskFromType(EventType::OtherMouseDragged));
  // Global monitors only see events delivered outside the application, and they cannot change or
  // swallow them.
  auto globalToken = Event::addGlobalMonitorForEventsMatchingMask(pointerMask, [&](std::shared_ptr<Event> e) {
    global.emplace_back(e->type, Point{e->locationX, e->locationY});
  });
  // Local monitors see the application's own events and return the event to let it pass on.
  auto localToken = Event::addLocalMonitorForEventsMatchingMask(pointerMask, [&](std::shared_ptr<Event> e) {
    local.push_back(e->type);
    return e;
  });
  ScreenWorld::shared().movePointer(Point{10, 20});
  ScreenWorld::shared().movePointer(Point{30, 40}, EventType::OtherMouseDragged);
  // Mouse-down is not in the mask, so no monitor sees it, but the pointer location still updates.
  ScreenWorld::shared().movePointer(Point{50, 60}, EventType::LeftMouseDown);
  EXPECT_EQ(Event::mouseLocation(), (Point{50, 60}));
  // The local monitor returned the event, so the application still receives it.
  EXPECT_NE(ScreenWorld::shared().movePointerInApplication(Point{1, 2}, EventType::RightMouseDragged), nullptr);
  EXPECT_EQ(global, (std::vector<std::pair<EventType, Point>>{{EventType::MouseMoved, {10, 20}},
                                                              {EventType::OtherMouseDragged, {30, 40}}}));
  EXPECT_EQ(local, (std::vector<EventType>{EventType::RightMouseDragged}));
  // The world records the mask of each global monitor while it is installed.
  EXPECT_EQ(sim::AppKitWorld::shared().globalMonitorMasks(), (std::vector<EventMask>{pointerMask}));

  Event::removeMonitor(globalToken);
  Event::removeMonitor(localToken);
  ScreenWorld::shared().movePointer(Point{70, 80});
  ScreenWorld::shared().movePointerInApplication(Point{1, 2});
  EXPECT_EQ(global.size(), 2u);
  EXPECT_EQ(local.size(), 1u);
  EXPECT_TRUE(sim::AppKitWorld::shared().globalMonitorMasks().empty());
}

TEST_F(ScreenTest, ReduceMotionChangeIsAnnouncedOnTheWorkspaceCentre) {
  int posts = 0;
  auto token = Workspace::shared().notificationCenter().addObserver(
      kWorkspaceAccessibilityDisplayOptionsDidChangeNotification, nullptr, nullptr,
      [&](const Notification&) { ++posts; });
  EXPECT_FALSE(Workspace::shared().accessibilityDisplayShouldReduceMotion());
  sim::AppKitWorld::shared().setReduceMotion(true);
  // Setting the same value again posts nothing, so only real changes are announced.
  sim::AppKitWorld::shared().setReduceMotion(true);
  EXPECT_TRUE(Workspace::shared().accessibilityDisplayShouldReduceMotion());
  EXPECT_EQ(posts, 1);
  Workspace::shared().notificationCenter().removeObserver(token);
}

TEST(AccessibilityValueTest, PointAndSizeValuesKeepTheirType) {
  ax::Value point(Point{1, 2});
  ax::Value size(Size{3, 4});
  EXPECT_EQ(point.point(), (Point{1, 2}));
  // Each accessor returns a value only for the kind that was stored, and nothing for every other
  // kind.
  EXPECT_FALSE(point.size());
  EXPECT_EQ(size.size(), (Size{3, 4}));
  EXPECT_FALSE(size.point());
  EXPECT_FALSE(size.number());
  EXPECT_NE(point, ax::Value(Point{1, 3}));
}

}  // namespace
}  // namespace platform
