/*
 * Drives two host-bridge helpers inside the simulated AppKit world. LeftoverNestedSheetCloser
 * reacts when a sheet ends and later ends nested sheets that were left attached to an ended,
 * off-screen sheet. FullScreenTitlebarClickForwarder catches mouse events in a revealed
 * full-screen title bar and works the standard window buttons itself, so the window never sees
 * those events. Both fixtures reset the shared AppKitWorld on construction and again after
 * releasing their helper and draining the environment, because windows, observers and monitors
 * live in that shared world. Time moves only through env.runUntilIdle and env.fastForwardBy, so
 * delayed work can be checked at exact offsets.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/AppKitNotifications.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/sim/AppKitWorld.h"
#include "platform/appkit/sim/HostDelegate.h"
#include "platform/appkit/sim/WindowWorld.h"
#include "platform/foundation/Log.h"
#include "platform/runtime/Runtime.h"
#include "platform/testing/Environment.h"
#include "plugin/host_bridge/FullScreenTitlebarClickForwarder.h"
#include "plugin/host_bridge/LeftoverNestedSheetCloser.h"

namespace earlink {
namespace {

using MouseEvent = platform::EventType;
using platform::Point;
using platform::Rect;
using platform::Window;
using platform::WindowButton;
using platform::sim::WindowWorld;

// Every test window is given a title bar and the closable, miniaturizable and resizable styles;
// the title-bar tests look up the window's close, minimise and zoom buttons.
constexpr std::uint64_t kFullStyle = platform::kWindowStyleMaskTitled | platform::kWindowStyleMaskClosable |
                                     platform::kWindowStyleMaskMiniaturizable | platform::kWindowStyleMaskResizable;

class LeftoverNestedSheetCloserTest : public ::testing::Test {
 protected:
  // The reset comes first so that windows or observers left by an earlier test cannot trigger
  // sweeps here.
  LeftoverNestedSheetCloserTest() { platform::sim::AppKitWorld::shared().reset(); }
  ~LeftoverNestedSheetCloserTest() override {
    // The teardown order matters. Releasing the closer removes its observer, running until idle
    // drains any sweep already queued, and only then is the world reset.
    closer.reset();
    env.runUntilIdle();
    platform::sim::AppKitWorld::shared().reset();
  }
  std::shared_ptr<Window> window() { return Window::make(Rect::make(0, 0, 400, 300), kFullStyle); }
  // Keeps only unified-log records in the closer's category, so log lines from other code do not
  // change the counts.
  std::vector<platform::LogRecord> closerRecords() const {
    std::vector<platform::LogRecord> out;
    for (const auto& record : log.records()) {
      if (record.unified && record.category == "LeftoverNestedSheetCloser") out.push_back(record);
    }
    return out;
  }

  platform::testing::Environment env;
  platform::testing::LogCapture log;
  // The closer is built as a member, so it observes sheet ends for the whole test.
  // ReleasedItObservesNothing relies on this when it finds exactly one observer.
  std::shared_ptr<LeftoverNestedSheetCloser> closer = LeftoverNestedSheetCloser::make();
};

TEST_F(LeftoverNestedSheetCloserTest, ANestedSheetLeftBehindIsEndedOnTheNextTurnWithOneErrorLine) {
  auto main = window();
  auto sheet = window();
  auto nested = window();
  main->beginSheet(sheet);
  sheet->beginSheet(nested);
  main->endSheet(sheet);
  // Ending the outer sheet does not detach the nested one at once. The closer acts on a later
  // turn.
  EXPECT_EQ(sheet->attachedSheet(), nested);
  env.runUntilIdle();
  EXPECT_EQ(sheet->attachedSheet(), nullptr);
  EXPECT_FALSE(nested->isVisible());
  // The log line is checked only after a further second, once any delayed sweep has also run, so
  // the count of 1 also proves that nothing is logged twice.
  env.fastForwardBy(1);
  auto records = closerRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].subsystem, "co.orvane.companion");
  EXPECT_EQ(records[0].level, platform::LogLevel::Error);
  EXPECT_EQ(records[0].text, "Ending NSWindow left attached to an ended NSWindow");
}

TEST_F(LeftoverNestedSheetCloserTest, EachSheetEndedGetsItsOwnLine) {
  // Gives the nested windows their own class name, which the log line reports. The ended sheet
  // still reads NSWindow.
  auto panelClass = platform::sim::registerHostWindowClass("SheetCloserTestSheet");
  std::vector<std::shared_ptr<Window>> keep;
  for (int i = 0; i < 2; ++i) {
    auto main = window();
    auto sheet = window();
    auto nested = Window::make(Rect::make(0, 0, 100, 100), kFullStyle, panelClass);
    main->beginSheet(sheet);
    sheet->beginSheet(nested);
    main->endSheet(sheet);
    // The windows are kept alive past the loop so that both leftovers still exist when the sweeps
    // run.
    keep.insert(keep.end(), {main, sheet, nested});
  }
  env.fastForwardBy(1);
  auto records = closerRecords();
  // Two sheet ends with one leftover each give two separate lines, not one combined line.
  ASSERT_EQ(records.size(), 2u);
  for (const auto& record : records) {
    EXPECT_EQ(record.text, "Ending SheetCloserTestSheet left attached to an ended NSWindow");
  }
}

TEST_F(LeftoverNestedSheetCloserTest, ALeftoverThatAppearsLaterIsEndedHalfASecondOn) {
  auto main = window();
  auto sheet = window();
  auto nested = window();
  main->beginSheet(sheet);
  sheet->beginSheet(nested);
  main->endSheet(sheet);
  // Because the sheet is visible at the first sweep, that sweep must leave its nested sheet alone.
  sheet->orderFront(nullptr);  // still on screen at the first sweep
  env.runUntilIdle();
  EXPECT_EQ(sheet->attachedSheet(), nested);
  env.fastForwardBy(0.2);
  sheet->orderOut(nullptr);
  env.fastForwardBy(0.29);
  // The sheet went off screen at 0.2 s, yet at 0.2 + 0.29 = 0.49 s the nested sheet is still
  // attached. At 0.5 s the second sweep ends it, whenever during that wait the sheet was hidden.
  EXPECT_EQ(sheet->attachedSheet(), nested);
  env.fastForwardBy(0.01);
  EXPECT_EQ(sheet->attachedSheet(), nullptr);
  EXPECT_EQ(closerRecords().size(), 1u);
}

TEST_F(LeftoverNestedSheetCloserTest, OnlySheetsWhoseSessionEndedOffScreenWithASheetAreSwept) {
  // Each case switches off one condition for ending. The carrier may be no sheet at all, a sheet
  // whose session is still running, or an ended sheet that is still visible. Only the last case
  // meets them all.
  struct Case {
    const char* name;
    bool isSheet;
    bool hasParent;
    bool visible;
    bool ended;
  };
  const Case cases[] = {
      {"not a sheet", false, false, false, false},
      {"its own session still runs", true, true, false, false},
      {"still on screen", true, false, true, false},
      {"the leftover", true, false, false, true},
  };
  std::vector<std::shared_ptr<Window>> keep;
  std::vector<std::shared_ptr<Window>> carriers;
  for (const Case& c : cases) {
    auto parent = window();
    auto carrier = window();
    auto nested = window();
    if (c.isSheet) parent->beginSheet(carrier);
    carrier->beginSheet(nested);
    if (c.isSheet && !c.hasParent) parent->endSheet(carrier);
    if (c.visible) carrier->orderFront(nullptr);
    // The carrier that is not a sheet is also taken off screen, so being invisible alone is shown
    // not to be enough.
    if (!c.visible && !c.isSheet) carrier->orderOut(nullptr);
    // Parents and nested sheets are kept only to stay alive. The carriers are kept separately
    // because their attachedSheet is the result being checked.
    keep.insert(keep.end(), {parent, nested});
    carriers.push_back(carrier);
  }
  // Any sheet end starts the sweeps.
  auto other = window();
  auto otherSheet = window();
  other->beginSheet(otherSheet);
  other->endSheet(otherSheet);
  env.fastForwardBy(1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Only the leftover case loses its nested sheet, and only it writes a log line.
    EXPECT_EQ(carriers[i]->attachedSheet() == nullptr, cases[i].ended) << cases[i].name;
  }
  EXPECT_EQ(closerRecords().size(), 1u);
}

TEST_F(LeftoverNestedSheetCloserTest, ReleasedItObservesNothing) {
  auto& center = platform::NotificationCenter::defaultCenter();
  // Exactly one observer is registered for sheet ends while the closer lives, and none after it is
  // released.
  EXPECT_EQ(center.observerCount(platform::kWindowDidEndSheetNotification), 1u);
  closer.reset();
  EXPECT_EQ(center.observerCount(platform::kWindowDidEndSheetNotification), 0u);
}

// ---------------------------------------------------------------------------

class FullScreenTitlebarClickForwarderTest : public ::testing::Test {
 protected:
  FullScreenTitlebarClickForwarderTest() {
    platform::sim::AppKitWorld::shared().reset();
    // The window and forwarder members are built before this body runs, because members are
    // initialized before the constructor body. The window is made key, full screen and has its
    // title bar revealed, which is the state every forwarder test starts from.
    window->makeKeyAndOrderFront(nullptr);
    WindowWorld::setFullScreen(*window, true);
    WindowWorld::revealFullScreenTitlebar(*window, true);
    // The monitor holds only a weak pointer, so it does not keep the forwarder alive. After
    // release the handler gives back each event unchanged.
    std::weak_ptr<FullScreenTitlebarClickForwarder> weak = forwarder;
    forwarder->setEventMonitor(platform::Event::addLocalMonitorForEventsMatchingMask(
        0x46, [weak](std::shared_ptr<platform::Event> event) {
          auto live = weak.lock();
          // Whatever handle returns is passed on. A null result keeps the event from the window,
          // which is why send then reports false.
          return live ? live->handle(std::move(event)) : event;
        }));
  }
  ~FullScreenTitlebarClickForwarderTest() override {
    // Same teardown order as the sheet fixture: release the forwarder and its monitor, drain, then
    // reset.
    forwarder.reset();
    env.runUntilIdle();
    platform::sim::AppKitWorld::shared().reset();
  }
  // Sends an event for the full-screen window; whether the window saw it.
  bool send(MouseEvent type, Point location, const std::shared_ptr<Window>& to = nullptr) {
    // sendMouseEvent returns null when the event was swallowed, so true means the window received
    // it. The default target is the full-screen window.
    return WindowWorld::sendMouseEvent(type, to ? to : window, location) != nullptr;
  }
  std::shared_ptr<platform::Button> button(WindowButton kind) { return window->standardWindowButton(kind); }

  // In the window's coordinates: the title bar is the top 28 points.
  static constexpr Point kOnClose{10, 885};
  // With a height of 900, the bar covers y from 872 to 900, so y = 885 is inside it. The x values
  // 10, 30 and 50 fall on the close, minimise and zoom buttons, and 600 is empty bar.
  static constexpr Point kOnMinimise{30, 885};
  static constexpr Point kOnZoom{50, 885};
  static constexpr Point kOnBar{600, 885};
  // y = 400 lies well below 872, outside the bar.
  static constexpr Point kBelowBar{600, 400};

  platform::testing::Environment env;
  std::shared_ptr<Window> window = Window::make(Rect::make(0, 0, 1440, 900), kFullStyle);
  std::shared_ptr<FullScreenTitlebarClickForwarder> forwarder = FullScreenTitlebarClickForwarder::make();
};

TEST_F(FullScreenTitlebarClickForwarderTest, ACloseClickIsPerformedAndNeverSeenByTheWindow) {
  // The press is swallowed, recorded as a title-bar press on the close button, and highlights it.
  // The close itself waits for the release.
  EXPECT_FALSE(send(MouseEvent::LeftMouseDown, kOnClose));
  EXPECT_TRUE(forwarder->isTitlebarPressed());
  EXPECT_EQ(forwarder->pressedButton(), button(WindowButton::close));
  EXPECT_TRUE(button(WindowButton::close)->isHighlighted());
  EXPECT_FALSE(send(MouseEvent::LeftMouseUp, kOnClose));
  EXPECT_FALSE(button(WindowButton::close)->isHighlighted());
  EXPECT_TRUE(window->isClosed());
  // The window received none of the events, even though it ended up closed.
  EXPECT_TRUE(window->receivedEvents().empty());
}

TEST_F(FullScreenTitlebarClickForwarderTest, TheHighlightFollowsTheDragAndAReleaseElsewhereDoesNothing) {
  auto zoom = button(WindowButton::zoom);
  std::vector<bool> highlight;
  send(MouseEvent::LeftMouseDown, kOnZoom);
  highlight.push_back(zoom->isHighlighted());
  // The drag moves off the button onto the bar, back onto it, then below the bar. The highlight
  // follows whether the pointer is over the button. Every drag is still swallowed, even below the
  // bar, because the press began in the bar.
  for (Point at : {kOnBar, kOnZoom, kBelowBar}) {
    EXPECT_FALSE(send(MouseEvent::LeftMouseDragged, at));
    highlight.push_back(zoom->isHighlighted());
  }
  EXPECT_FALSE(send(MouseEvent::LeftMouseUp, kOnBar));
  EXPECT_EQ(highlight, (std::vector<bool>{true, false, true, false}));
  EXPECT_FALSE(zoom->isHighlighted());
  // Releasing away from the button performs nothing, and the pressed state is cleared.
  EXPECT_FALSE(window->isZoomed());
  EXPECT_FALSE(forwarder->isTitlebarPressed());
  // The next click on it zooms.
  send(MouseEvent::LeftMouseDown, kOnZoom);
  send(MouseEvent::LeftMouseUp, kOnZoom);
  EXPECT_TRUE(window->isZoomed());
  EXPECT_TRUE(window->receivedEvents().empty());
}

TEST_F(FullScreenTitlebarClickForwarderTest, PressesInTheBarOnNoUsableButtonAreTakenWithoutEffect) {
  struct Case {
    const char* name;
    Point at;
  };
  // Close is disabled before the loop, so the third case presses a button that cannot be used.
  button(WindowButton::close)->setEnabled(false);
  const Case cases[] = {{"empty bar", kOnBar}, {"minimise is not examined", kOnMinimise}, {"disabled close", kOnClose}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(send(MouseEvent::LeftMouseDown, c.at));
    EXPECT_TRUE(forwarder->isTitlebarPressed());
    // Each press is still taken and swallowed together with its drag and release, but no button is
    // recorded. The minimise button is not one the forwarder picks.
    EXPECT_EQ(forwarder->pressedButton(), nullptr);
    EXPECT_FALSE(send(MouseEvent::LeftMouseDragged, c.at));
    EXPECT_FALSE(send(MouseEvent::LeftMouseUp, c.at));
  }
  EXPECT_FALSE(window->isClosed());
  EXPECT_FALSE(window->isMiniaturized());
  EXPECT_TRUE(window->receivedEvents().empty());
}

TEST_F(FullScreenTitlebarClickForwarderTest, AHiddenButtonOrOneWithoutActionPerformsNothing) {
  // With an empty action, the button highlights on press and clears on release, but nothing is
  // performed.
  button(WindowButton::zoom)->setAction("");
  send(MouseEvent::LeftMouseDown, kOnZoom);
  EXPECT_TRUE(button(WindowButton::zoom)->isHighlighted());
  send(MouseEvent::LeftMouseUp, kOnZoom);
  EXPECT_FALSE(button(WindowButton::zoom)->isHighlighted());
  EXPECT_FALSE(window->isZoomed());
  // A hidden ancestor hides the close button.
  button(WindowButton::close)->superview()->setHidden(true);
  send(MouseEvent::LeftMouseDown, kOnClose);
  EXPECT_EQ(forwarder->pressedButton(), nullptr);
  send(MouseEvent::LeftMouseUp, kOnClose);
  EXPECT_FALSE(window->isClosed());
}

TEST_F(FullScreenTitlebarClickForwarderTest, EventsOutsideARevealedFullScreenTitleBarPassUntouched) {
  auto plain = Window::make(Rect::make(0, 0, 1440, 900), kFullStyle);
  struct Case {
    const char* name;
    std::shared_ptr<Window> to;
    Point at;
    std::function<void()> before;
  };
  // The last case hides the title bar of the shared window. It must stay after "below the title
  // bar", which still needs the bar revealed.
  const Case cases[] = {
      {"below the title bar", window, kBelowBar, [] {}},
      {"not in full screen", plain, kOnClose, [] {}},
      {"title bar not revealed", window, kOnClose, [this] { WindowWorld::revealFullScreenTitlebar(*window, false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    const auto seenBefore = c.to->receivedEvents().size();
    EXPECT_TRUE(send(MouseEvent::LeftMouseDown, c.at, c.to));
    EXPECT_FALSE(forwarder->isTitlebarPressed());
    EXPECT_TRUE(send(MouseEvent::LeftMouseDragged, c.at, c.to));
    EXPECT_TRUE(send(MouseEvent::LeftMouseUp, c.at, c.to));
    // All three events reached the window, so it grew by exactly three.
    EXPECT_EQ(c.to->receivedEvents().size(), seenBefore + 3);
    EXPECT_FALSE(c.to->isClosed());
  }
  // An event without a window passes as it came.
  auto loose = platform::Event::mouseEvent(MouseEvent::LeftMouseDown, nullptr, kOnClose);
  // With no window to check, handle returns the very same event object.
  EXPECT_EQ(forwarder->handle(loose), loose);
}

TEST_F(FullScreenTitlebarClickForwarderTest, ReleasedItRemovesItsMonitor) {
  // The only local monitor is the one the fixture installed, with its mask unchanged. Releasing
  // the forwarder must remove it.
  EXPECT_EQ(platform::sim::AppKitWorld::shared().localMonitorMasks(), (std::vector<platform::EventMask>{0x46}));
  forwarder.reset();
  EXPECT_TRUE(platform::sim::AppKitWorld::shared().localMonitorMasks().empty());
}

}  // namespace
}  // namespace earlink
