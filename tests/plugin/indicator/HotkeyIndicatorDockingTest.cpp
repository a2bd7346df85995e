/*
 * Tests dragging the floating indicator to dock it at a screen edge. Pure geometry comes first:
 * `dockedFrame` places the pill inside an edge, and `nearestEdge` picks among the bottom, left and
 * right anchors. Next comes the controller. `beginDrag` shows an overlay over the pointer's
 * screen, and `updateDrag` moves the overlay and its ghost across displays and highlights the
 * nearest target. `endDrag` glides the ghost to that target for 0.3 s, then reports the edge and
 * screen, then inactivity. Last comes `HotkeyIndicatorDragButton`, which reads events queued
 * before its mouse-down, tells a click from a drag by a 5-point threshold, and in the final test
 * drives the controller.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/appkit/Application.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/Panel.h"
#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/appkit/sim/EventQueue.h"
#include "platform/appkit/sim/ScreenWorld.h"
#include "platform/appkit/sim/WindowWorld.h"
#include "platform/quartz/GraphicsContext.h"
#include "platform/quartz/Layer.h"
#include "platform/runtime/Runtime.h"
#include "platform/testing/Environment.h"
#include "plugin/indicator/HotkeyIndicatorDockingController.h"
#include "plugin/indicator/HotkeyIndicatorDragButton.h"

namespace earlink {
namespace {

namespace rt = platform::runtime;
using platform::EventType;
using platform::Point;
using platform::Rect;
using platform::sim::EventQueue;
using platform::sim::ScreenWorld;
using Edge = FloatingIndicatorEdge;

// ---- Geometry ---------------------------------------------------------------------------

struct DockedCase {
  const char* name;
  Edge edge;
  Rect expected;
};
// Lets gtest print the case name in failure messages instead of a raw byte dump.
void PrintTo(const DockedCase& c, std::ostream* os) { *os << c.name; }
class DockedFrameTest : public ::testing::TestWithParam<DockedCase> {};

// The usable area has origin (100, 50) and size 1000 × 600. Bottom: x = 100 + (1000 − 120) / 2 =
// 540 and y = 50 + 8 = 58. Left: x = 108 and y = 50 + (600 − 34) / 2 = 333. Right: x = 100 + 1000
// − 8 − 120 = 972.
TEST_P(DockedFrameTest, PillSitsEightPointsInsideItsEdge) {
  const Rect usable = Rect::make(100, 50, 1000, 600);
  EXPECT_EQ(HotkeyIndicatorDockingController::dockedFrame(GetParam().edge, platform::Size{120, 34}, usable),
            GetParam().expected);
}

// The final lambda names each instance after its case, so a failure reports "Left" rather than an
// index.
INSTANTIATE_TEST_SUITE_P(Edges, DockedFrameTest,
                         ::testing::Values(DockedCase{"Bottom", Edge::bottom, Rect::make(540, 58, 120, 34)},
                                           DockedCase{"Left", Edge::left, Rect::make(108, 333, 120, 34)},
                                           DockedCase{"Right", Edge::right, Rect::make(972, 333, 120, 34)}),
                         [](const auto& info) { return std::string(info.param.name); });

struct NearestCase {
  const char* name;
  Point point;
  Edge expected;
};
void PrintTo(const NearestCase& c, std::ostream* os) { *os << c.name; }
class NearestEdgeTest : public ::testing::TestWithParam<NearestCase> {};

// Ties go to the earlier edge in the order bottom, left, right. For example, (577, 23) lies 277
// from both the bottom and the right anchors and yields bottom. (300, 500) lies equally far from
// the left and right anchors and yields left.
TEST_P(NearestEdgeTest, NearestAnchorWinsAndTiesKeepTheEarlierEdge) {
  // A square area: anchors at (300, 23), (23, 300) and (577, 300).
  const Rect usable = Rect::make(0, 0, 600, 600);
  EXPECT_EQ(HotkeyIndicatorDockingController::nearestEdge(GetParam().point, usable), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Points, NearestEdgeTest,
    ::testing::Values(NearestCase{"NearBottom", {300, 40}, Edge::bottom}, NearestCase{"NearLeft", {40, 310}, Edge::left},
                      NearestCase{"NearRight", {560, 310}, Edge::right},
                      // Equidistant from the bottom and left anchors.
                      NearestCase{"BottomLeftTie", {23, 23}, Edge::bottom},
                      // Equidistant from all three.
                      NearestCase{"ThreeWayTie", {300, 300}, Edge::bottom},
                      // Equidistant from left and right, the bottom farther.
                      NearestCase{"LeftRightTie", {300, 500}, Edge::left},
                      NearestCase{"BottomRightTie", {577, 23}, Edge::bottom}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Controller ---------------------------------------------------------------------------

class DockingControllerTest : public ::testing::Test {
 protected:
  // Screen 2 sits to the right of screen 1 and spans x 1440 to 3360. The hooks record edges as
  // their integer values: the tests show 0 for bottom, 1 for left and 2 for right. They record
  // screens as 1 or 2, or 0 for anything else.
  DockingControllerTest() {
    platform::sim::AppKitWorld::shared().reset();
    platform::sim::WindowWorld::reset();
    screens = ScreenWorld::shared().setScreens({ScreenWorld::screenValues(1, Rect::make(0, 0, 1440, 900), 24),
                                                ScreenWorld::screenValues(2, Rect::make(1440, 0, 1920, 1080), 24)});
    controller->onActivityChanged = [this](bool active) { events.push_back(active ? "active" : "inactive"); };
    controller->onSelectEdge = [this](Edge edge, const std::shared_ptr<platform::Screen>& screen) {
      events.push_back("edge " + std::to_string(static_cast<int>(edge)) + " on " +
                       std::to_string(screen == screens[0] ? 1 : screen == screens[1] ? 2 : 0));
    };
  }
  ~DockingControllerTest() override {
    controller.reset();
    platform::sim::AppKitWorld::shared().reset();
    ScreenWorld::shared().reset();
  }

  platform::testing::Environment env;
  std::vector<std::shared_ptr<platform::Screen>> screens;
  std::shared_ptr<HotkeyIndicatorDockingController> controller = HotkeyIndicatorDockingController::make();
  std::vector<std::string> events;
};

// The usable height is 900 − 24 = 876, which matches the last value passed to `screenValues`. The
// ghost is a 30-point square centred on the pointer: 700 − 15 = 685.
TEST_F(DockingControllerTest, OverlayCoversTheScreenUnderThePointerAndFollowsItAcrossDisplays) {
  controller->beginDrag(Point{700, 400});
  EXPECT_TRUE(controller->isActive());
  auto overlay = controller->overlay();
  ASSERT_TRUE(overlay);
  EXPECT_EQ(overlay->frame(), Rect::make(0, 0, 1440, 900));
  EXPECT_TRUE(overlay->isVisible());
  EXPECT_EQ(overlay->level(), 1000);
  EXPECT_TRUE(overlay->ignoresMouseEvents());
  EXPECT_EQ(overlay->collectionBehavior(), 0x111u);
  EXPECT_EQ(overlay->styleMask(), 0x80u);
  EXPECT_FALSE(overlay->isOpaque());
  EXPECT_FALSE(overlay->hasShadow());
  EXPECT_FALSE(overlay->hidesOnDeactivate());
  EXPECT_FALSE(overlay->canHide());
  EXPECT_EQ(overlay->backgroundColor(), platform::Color::clear());
  auto view = controller->overlayView();
  ASSERT_TRUE(view);
  EXPECT_EQ(overlay->contentView(), view);
  EXPECT_EQ(view->usableFrame(), Rect::make(0, 0, 1440, 876));
  EXPECT_EQ(view->ghost()->frame(), Rect::make(685, 385, 30, 30));

  // The same overlay window is moved onto screen 2 rather than replaced. The ghost is placed in
  // overlay coordinates: 1500 − 1440 − 15 = 45 and 100 − 15 = 85. No edge is reported yet, because
  // that happens only after release.
  controller->updateDrag(Point{1500, 100});
  EXPECT_EQ(controller->overlay(), overlay);
  EXPECT_EQ(controller->currentScreen(), screens[1]);
  EXPECT_EQ(overlay->frame(), Rect::make(1440, 0, 1920, 1080));
  EXPECT_EQ(view->usableFrame(), Rect::make(0, 0, 1920, 1056));
  EXPECT_EQ(view->ghost()->frame().origin, (Point{45, 85}));
  EXPECT_EQ(view->selectedEdge(), Edge::left);
  EXPECT_EQ(events, (std::vector<std::string>{"active"}));
}

// Drawing makes one veil fill over the whole overlay, then three rounded target paths in the order
// bottom, left, right. The pointer at (1400, 450) is nearest the right target, which alone is
// drawn at alpha 0.6 instead of 0.25.
TEST_F(DockingControllerTest, OverlayDrawsTheVeilAndHighlightsTheNearestTarget) {
  controller->beginDrag(Point{1400, 450});
  auto view = controller->overlayView();
  view->displayIfNeeded();
  const auto& drawing = view->lastDrawing();
  ASSERT_TRUE(drawing);
  auto fills = drawing->operationsOfKind(platform::DrawOperation::Kind::FillRect);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].rect, Rect::make(0, 0, 1440, 900));
  EXPECT_EQ(fills[0].color, platform::Color::black(0.36));
  EXPECT_EQ(fills[0].blendMode, platform::BlendMode::Normal);
  auto targets = drawing->operationsOfKind(platform::DrawOperation::Kind::FillPath);
  ASSERT_EQ(targets.size(), 3u);
  const Rect u = Rect::make(0, 0, 1440, 876);
  EXPECT_EQ(targets[0].path, platform::Path::roundedRect(Rect::make(u.midX() - 44, 10, 88, 44), 22, 22));
  EXPECT_EQ(targets[1].path, platform::Path::roundedRect(Rect::make(10, u.midY() - 44, 44, 88), 22, 22));
  EXPECT_EQ(targets[2].path, platform::Path::roundedRect(Rect::make(1440 - 54, u.midY() - 44, 44, 88), 22, 22));
  EXPECT_EQ(targets[0].color, platform::Color::white(1, 0.25));
  EXPECT_EQ(targets[1].color, platform::Color::white(1, 0.25));
  EXPECT_EQ(targets[2].color, platform::Color::white(1, 0.6));
}

// While no named image is registered, the ghost shows the mic.fill symbol, inset 5 points inside
// the 30-point ghost and tinted white. Once the named image exists, a new view uses it. The
// registry is reset afterwards so other tests are unaffected.
TEST_F(DockingControllerTest, GhostShowsTheIndicatorImageOrTheMicrophoneSymbol) {
  platform::Image::resetRegistryForTesting();
  platform::Image::registerSystemSymbol("mic.fill", platform::Size{8, 10});
  auto fallback = HotkeyIndicatorDockingOverlayView::make(Rect::make(0, 0, 100, 100));
  auto imageView = std::dynamic_pointer_cast<platform::ImageView>(fallback->ghost()->subviews().at(0));
  ASSERT_TRUE(imageView);
  ASSERT_TRUE(imageView->image());
  EXPECT_TRUE(imageView->image()->symbolConfiguration());
  EXPECT_EQ(imageView->frame(), Rect::make(5, 5, 20, 20));
  EXPECT_EQ(imageView->contentTintColor(), platform::Color::white(1, 1));

  platform::Image::registerNamed("MenuBarQuillpods", platform::Size{20, 20});
  auto named = HotkeyIndicatorDockingOverlayView::make(Rect::make(0, 0, 100, 100));
  auto namedView = std::dynamic_pointer_cast<platform::ImageView>(named->ghost()->subviews().at(0));
  EXPECT_EQ(namedView->image(), platform::Image::named("MenuBarQuillpods"));
  const auto& layer = named->ghost()->layer();
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->cornerRadius(), 15);
  EXPECT_EQ(layer->borderWidth(), 1);
  platform::Image::resetRegistryForTesting();
}

// The release at (3300, 500) on screen 2 is nearest its right anchor. The ghost's target origin is
// that anchor minus half the ghost size, in overlay coordinates.
TEST_F(DockingControllerTest, ReleaseGlidesTheGhostThenReportsTheEdgeAndScreen) {
  controller->beginDrag(Point{1500, 500});
  controller->updateDrag(Point{3300, 500});
  auto overlay = controller->overlay();
  auto ghost = controller->overlayView()->ghost();
  controller->endDrag(Point{3300, 500});
  EXPECT_TRUE(controller->isReturning());
  // Right anchor of the second screen: x = 3360 - 23, y = mid of 0...1056.
  EXPECT_EQ(ghost->frame().origin, (Point{1920 - 23 - 15, 528 - 15}));
  auto running = ghost->runningAnimations();
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0].duration, 0.3);

  // A new drag waits for the glide.
  controller->beginDrag(Point{100, 100});
  controller->updateDrag(Point{100, 100});
  EXPECT_EQ(controller->currentScreen(), screens[1]);

  // The edge report comes at the end of the 0.3 s glide. It has not arrived at 0.29 s and has
  // arrived at 0.31 s, followed by "inactive".
  env.fastForwardBy(0.29);
  EXPECT_EQ(events, (std::vector<std::string>{"active"}));
  env.fastForwardBy(0.02);
  EXPECT_EQ(events, (std::vector<std::string>{"active", "edge 2 on 2", "inactive"}));
  EXPECT_FALSE(controller->isActive());
  EXPECT_EQ(controller->overlay(), nullptr);
  EXPECT_FALSE(overlay->isVisible());
  // The application let go of the overlay.
  for (const auto& window : platform::Application::shared()->windows()) EXPECT_NE(window, overlay);
}

// Cancelling mid-glide reports no edge. The second cancel and the glide's later completion add no
// second "inactive".
TEST_F(DockingControllerTest, CancelDuringTheGlideReportsNoEdgeAndEndsOnce) {
  controller->beginDrag(Point{700, 400});
  controller->endDrag(Point{700, 30});
  env.fastForwardBy(0.1);
  controller->cancel();
  controller->cancel();
  env.fastForwardBy(1);
  EXPECT_EQ(events, (std::vector<std::string>{"active", "inactive"}));
}

// With Reduce Motion on, the ghost is set straight onto the left anchor (y = 876 / 2 = 438) with
// no animation. The edge report waits for a later turn of the run loop, so it is not seen before
// `runUntilIdle`.
TEST_F(DockingControllerTest, WithReduceMotionTheGhostJumpsAndTheEdgeComesOnTheNextTurn) {
  platform::sim::AppKitWorld::shared().setReduceMotion(true);
  controller->beginDrag(Point{700, 400});
  auto ghost = controller->overlayView()->ghost();
  controller->endDrag(Point{30, 400});
  EXPECT_TRUE(ghost->runningAnimations().empty());
  EXPECT_EQ(ghost->frame().origin, (Point{23 - 15, 438 - 15}));
  EXPECT_EQ(events, (std::vector<std::string>{"active"}));
  env.runUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"active", "edge 1 on 1", "inactive"}));
}

// With no screens, no overlay can be built, yet the drag still yields a matching pair of "active"
// and "inactive".
TEST_F(DockingControllerTest, WithoutAnyScreenTheDragEndsWithoutAnEdge) {
  ScreenWorld::shared().setScreens({});
  controller->beginDrag(Point{700, 400});
  EXPECT_EQ(controller->overlay(), nullptr);
  controller->endDrag(Point{700, 400});
  env.fastForwardBy(1);
  EXPECT_EQ(events, (std::vector<std::string>{"active", "inactive"}));
  EXPECT_FALSE(controller->isActive());
}

// An off-screen start with no current screen takes the main screen, which here is 2. After the
// pointer has visited screen 1, going off-screen again keeps screen 1.
TEST_F(DockingControllerTest, OffScreenPointerKeepsTheCurrentScreenThenTheMainOne) {
  ScreenWorld::shared().setMainScreen(screens[1]);
  controller->beginDrag(Point{-500, -500});
  EXPECT_EQ(controller->currentScreen(), screens[1]);
  controller->updateDrag(Point{10, 10});
  controller->updateDrag(Point{-500, -500});
  EXPECT_EQ(controller->currentScreen(), screens[0]);
}

// The hook replaces the usable area: (0, 0, 1440, 900) inset by 100 gives (100, 100, 1240, 700).
// The pointer at y 150 then lies nearest the bottom target.
TEST_F(DockingControllerTest, UsableFrameHookDecidesTheTargets) {
  controller->usableFrame = [](const std::shared_ptr<platform::Screen>& screen) {
    return screen->frame().insetBy(100, 100);
  };
  controller->beginDrag(Point{700, 150});
  EXPECT_EQ(controller->overlayView()->usableFrame(), Rect::make(100, 100, 1240, 700));
  EXPECT_EQ(controller->overlayView()->selectedEdge(), Edge::bottom);
}

// Releasing the controller mid-glide orders its overlay out. The glide's completion later reports
// neither an edge nor "inactive".
TEST_F(DockingControllerTest, ReleasingTheControllerOrdersItsOverlayOut) {
  controller->beginDrag(Point{700, 400});
  auto overlay = controller->overlay();
  controller->endDrag(Point{700, 400});
  controller.reset();
  EXPECT_FALSE(overlay->isVisible());
  env.fastForwardBy(1);
  EXPECT_EQ(events, (std::vector<std::string>{"active"}));
}

// The hook clears itself while it runs, and the test's own copy of the payload is already dropped.
// Seeing 7 shows the closure, and what it captured, stayed alive until the call returned.
TEST_F(DockingControllerTest, ActivityHookMayReplaceItselfWhileRunning) {
  auto payload = std::make_shared<int>(7);
  int seen = 0;
  controller->onActivityChanged = [this, payload, &seen](bool) {
    controller->onActivityChanged = nullptr;
    seen = *payload;
  };
  payload.reset();
  controller->beginDrag(Point{700, 400});
  EXPECT_EQ(seen, 7);
}

// ---- Drag button ------------------------------------------------------------------------

class DragButtonTest : public DockingControllerTest {
 protected:
  // The button occupies window x 10 to 40 and y 5 to 35, and the window's origin is (200, 100).
  // Reported drag points are therefore window points plus (200, 100).
  DragButtonTest() {
    EventQueue::clear();
    window = platform::Panel::make(Rect::make(200, 100, 120, 40), 0x80);
    auto content = platform::View::make();
    window->setContentView(content);
    button->setFrame(Rect::make(10, 5, 30, 30));
    content->addSubview(button);
    button->setTarget(clickTarget());
    button->setAction("clicked:");
    button->onDragBegan = [this](Point p) { record("began", p); };
    button->onDragMoved = [this](Point p) { record("moved", p); };
    button->onDragEnded = [this](Point p) { record("ended", p); };
  }
  ~DragButtonTest() override { EventQueue::clear(); }

  // Scales each coordinate by 100 and truncates it to an int, so fractional points compare as
  // exact strings. For example, 225.001 becomes 22500.
  void record(const char* what, Point p) {
    events.push_back(std::string(what) + " " + std::to_string(static_cast<int>(p.x * 100)) + "," +
                     std::to_string(static_cast<int>(p.y * 100)));
  }
  // The runtime class is registered once through the function-local static. The target object is
  // created on first use and reused, and each `clicked:` bumps the shared counter.
  rt::Id clickTarget() {
    static const auto cls = rt::registerClass({
        .name = "DragButtonClickTarget",
        .superclass = rt::rootClass(),
        .methods = {{"clicked:", rt::implementationWithBlock([](rt::Object&, rt::Id) { ++clicks(); }), "v24@0:8@16"}},
    });
    if (!target) target = std::make_shared<rt::Object>(cls);
    return target;
  }
  static int& clicks() {
    static int count = 0;
    return count;
  }
  // Presses at `at` (window coordinates) after queueing `then`.
  void press(Point at, std::vector<std::pair<EventType, Point>> then) {
    clicks() = 0;
    for (auto& [type, point] : then) EventQueue::postMouse(type, window, point);
    button->sendMouseDown(platform::Event::mouseEvent(EventType::LeftMouseDown, window, at));
  }

  std::shared_ptr<platform::Panel> window;
  std::shared_ptr<HotkeyIndicatorDragButton> button = HotkeyIndicatorDragButton::make();
  rt::Id target;
};

// The drag to (23, 24) is exactly 5 points away (3, 4, 5), which is not past the threshold, so the
// release counts as a click.
TEST_F(DragButtonTest, PressAndReleaseInPlaceIsAClick) {
  press({20, 20}, {{EventType::LeftMouseDragged, {23, 24}}, {EventType::LeftMouseUp, {23, 24}}});
  EXPECT_EQ(clicks(), 1);
  EXPECT_TRUE(events.empty());
}

TEST_F(DragButtonTest, ReleaseOutsideTheButtonWithoutADragDoesNothing) {
  // The button spans x 10...40 of the window; 40 is outside (half-open).
  press({20, 20}, {{EventType::LeftMouseUp, {40, 20}}});
  EXPECT_EQ(clicks(), 0);
  press({20, 20}, {{EventType::LeftMouseUp, {39.5, 20}}});
  EXPECT_EQ(clicks(), 1);
}

// In the second press, the move to 25.001 first crosses the threshold. "began" and the first
// "moved" both report that point in screen coordinates, and the release reports (261, 131).
TEST_F(DragButtonTest, MovingExactlyFivePointsIsNoDragButABitMoreIs) {
  press({20, 20}, {{EventType::LeftMouseDragged, {25, 20}}, {EventType::LeftMouseUp, {25, 20}}});
  EXPECT_EQ(clicks(), 1);
  EXPECT_TRUE(events.empty());

  // 5.001 pt: a squared distance of 25.01.
  press({20, 20}, {{EventType::LeftMouseDragged, {25, 20}},
                   {EventType::LeftMouseDragged, {25.001, 20}},
                   {EventType::LeftMouseDragged, {60, 30}},
                   {EventType::LeftMouseUp, {61, 31}}});
  EXPECT_EQ(clicks(), 0);
  EXPECT_EQ(events, (std::vector<std::string>{"began 22500,12000", "moved 22500,12000", "moved 26000,13000",
                                              "ended 26100,13100"}));
}

// The window is ordered out inside the began callback, yet the later drag and release are still
// delivered and end the drag.
TEST_F(DragButtonTest, EventsKeepReachingTheWindowAfterItIsOrderedOut) {
  window->orderFrontRegardless();
  button->onDragBegan = [this](Point p) {
    record("began", p);
    window->orderOut(nullptr);
  };
  press({20, 20}, {{EventType::LeftMouseDragged, {40, 20}}, {EventType::LeftMouseUp, {50, 20}}});
  EXPECT_EQ(events, (std::vector<std::string>{"began 24000,12000", "moved 24000,12000", "ended 25000,12000"}));
}

// Without a mouse-up, the drag ends at the last dragged point, (245, 125). A 1-point move that
// ends the same way is neither a drag nor a click.
TEST_F(DragButtonTest, QueueRunningDryEndsTheDragAtTheLastPoint) {
  press({20, 20}, {{EventType::LeftMouseDragged, {40, 20}}, {EventType::LeftMouseDragged, {45, 25}}});
  EXPECT_EQ(events, (std::vector<std::string>{"began 24000,12000", "moved 24000,12000", "moved 24500,12500",
                                              "ended 24500,12500"}));
  events.clear();
  press({20, 20}, {{EventType::LeftMouseDragged, {21, 20}}});
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(clicks(), 0);
}

// Without `onDragBegan`, the button behaves as an ordinary button: the click fires and both queued
// events stay unconsumed. A button outside any window also just clicks, even though it has a began
// block.
TEST_F(DragButtonTest, WithoutWindowOrBeganBlockItIsAnOrdinaryButton) {
  button->onDragBegan = nullptr;
  press({20, 20}, {{EventType::LeftMouseDragged, {60, 20}}, {EventType::LeftMouseUp, {60, 20}}});
  EXPECT_EQ(clicks(), 1);
  EXPECT_EQ(EventQueue::count(), 2u);
  EventQueue::clear();

  auto loose = HotkeyIndicatorDragButton::make(Rect::make(0, 0, 30, 30));
  loose->setTarget(clickTarget());
  loose->setAction("clicked:");
  loose->onDragBegan = [this](Point p) { record("began", p); };
  clicks() = 0;
  loose->sendMouseDown(platform::Event::mouseEvent(EventType::LeftMouseDown, nullptr, {5, 5}));
  EXPECT_EQ(clicks(), 1);
}

// The last release, at window point (2000, −50), lands at screen point (2200, 50) on screen 2,
// nearest its bottom target. That gives edge 0 on screen 2 once the 0.3 s glide ends.
TEST_F(DragButtonTest, DragAcrossTwoScreensDocksOnTheSecond) {
  button->onDragBegan = [this](Point p) { controller->beginDrag(p); };
  button->onDragMoved = [this](Point p) { controller->updateDrag(p); };
  button->onDragEnded = [this](Point p) { controller->endDrag(p); };
  // Window origin (200, 100): the release lands at (2200, 50) on screen 2,
  // near its bottom target.
  press({20, 20}, {{EventType::LeftMouseDragged, {300, 20}},
                   {EventType::LeftMouseDragged, {1400, 30}},
                   {EventType::LeftMouseUp, {2000, -50}}});
  EXPECT_TRUE(controller->isReturning());
  env.fastForwardBy(0.3);
  EXPECT_EQ(events, (std::vector<std::string>{"active", "edge 0 on 2", "inactive"}));
}

}  // namespace
}  // namespace earlink
