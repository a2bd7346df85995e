/*
 * Tests where the floating recording indicator and its parts sit on screen, using the
 * IndicatorPanelTest fixture and the simulated screen and accessibility worlds. The indicator is a
 * 440 x 510 display panel docked 8 pt inside an edge of a screen's usable region. The panel holds
 * a pill and, at times, a card or a tooltip, and separate click panels are placed over the pill
 * and the card in screen coordinates. Tests drive the panel through the host's calls, then advance
 * the simulated clock by half a second so slides and geometry polls settle, and compare frames
 * with worked numbers. The geometry monitor turns the Dock's window and accessibility list into a
 * DockState that narrows the usable region, and reposition requests are merged within one turn of
 * the main queue.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/accessibility/sim/AccessibilityWorld.h"
#include "platform/appkit/AppKitNotifications.h"
#include "platform/appkit/Screen.h"
#include "platform/appkit/View.h"
#include "platform/appkit/sim/ScreenWorld.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/quartz/Layer.h"
#include "plugin/indicator/HotkeyIndicatorDisplayHandoff.h"
#include "plugin/indicator/HotkeyIndicatorDockingController.h"
#include "plugin/indicator/HotkeyIndicatorDragButton.h"
#include "plugin/indicator/HotkeyIndicatorNoticeView.h"
#include "plugin/indicator/HotkeyIndicatorPillView.h"
#include "plugin/indicator/HotkeyIndicatorScreenGeometryMonitor.h"
#include "plugin/indicator/HotkeyIndicatorStatusItem.h"
#include "plugin/indicator/HotkeyIndicatorStatusMenu.h"
#include "plugin/indicator/HotkeyIndicatorTooltipView.h"
#include "tests/plugin/indicator/IndicatorPanelTest.h"

namespace earlink {
namespace {

using platform::CGFloat;
using platform::Point;
using platform::Rect;
using platform::Size;
using platform::sim::AccessibilityWorld;
using platform::sim::ScreenWorld;
using DockEdge = HotkeyIndicatorDockEdge;
using DockState = HotkeyIndicatorDockState;
using Edge = FloatingIndicatorEdge;
using State = GlobalRecordingIndicatorState;

// The display panel's frame for each edge on the first screen of the shared
// world (1440 x 900, a 24 pt menu bar, no Dock).
Rect layoutDockedPanelFrame(Edge edge) {
  // The usable height is 900 − 24 = 876. A side panel is centred at (876 − 510) / 2 = 183 and the
  // right one starts at 1440 − 8 − 440 = 992; the bottom panel is centred at (1440 − 440) / 2 =
  // 500, 8 pt up.
  switch (edge) {
    case Edge::left:
      return Rect::make(8, 183, 440, 510);
    case Edge::right:
      return Rect::make(992, 183, 440, 510);
    case Edge::bottom:
      break;
  }
  return Rect::make(500, 8, 440, 510);
}

// The pill's size lying on the bottom edge.
Size layoutHorizontalPillSize(State state, bool controls) {
  // Recording and starting share a size that widens with the cancel and stop controls; failed is a
  // middle width; every other state is the small resting size.
  switch (state) {
    case State::recording:
    case State::starting:
      return controls ? Size{125, 34} : Size{73, 30};
    case State::failed:
      return Size{91, 30};
    case State::resting:
    case State::processing:
    case State::notice:
      break;
  }
  return Size{42, 30};
}

// Turns a rect in the display panel's content into screen coordinates by adding the panel's
// origin.
Rect layoutOffset(const Rect& rect, const Rect& by) { return rect.offsetBy(by.origin.x, by.origin.y); }

class IndicatorLayoutTest : public IndicatorPanelTest {
 protected:
  // Gives the shortcut label "fn" and three empty blocks; several checks below depend only on
  // whether blocks were given, not on what they do.
  void giveBlocks() {
    panel->configureInteractiveControls("fn", [] {}, [] {}, [] {});
  }
  // Brings the panel into `state` the way the host does.
  void enter(State state) {
    // Resting needs no call. Processing is reached by showing the panel first and then changing
    // its state, the order the host uses.
    switch (state) {
      case State::resting:
        break;
      case State::recording:
        panel->show();
        break;
      case State::starting:
        panel->showStarting();
        break;
      case State::processing:
        panel->show();
        panel->setState(State::processing);
        break;
      case State::failed:
        panel->showError("Microphone unavailable", std::nullopt, nullptr);
        break;
      case State::notice:
        panel->showNotice("Copied to the clipboard", std::string("Paste it with Command-V"), std::nullopt, nullptr);
        break;
    }
  }
};

// ---- The state-and-layout table -------------------------------------------------------------

// State, recording-controls flag, edge, and whether the host gave its blocks
// (onStart, onCancel, onStop and, for a message, a dismiss block). The icon
// is always shown, so that `resting` is on screen too.
using StateLayoutParam = std::tuple<State, bool, Edge, bool>;

// Builds names such as Failed_Controls_Left_Blocks, so each of the 72 cases can be told apart in
// the output.
std::string layoutStateCaseName(const ::testing::TestParamInfo<StateLayoutParam>& info) {
  const auto [state, controls, edge, blocks] = info.param;
  return indicatorStateName(state) + (controls ? "_Controls_" : "_NoControls_") + std::string(title(edge)) +
         (blocks ? "_Blocks" : "_NoBlocks");
}

class IndicatorStateLayoutTest : public IndicatorLayoutTest, public ::testing::WithParamInterface<StateLayoutParam> {};

TEST_P(IndicatorStateLayoutTest, PillControlsCardAndInteractionPanelsFollowTheTable) {
  const auto [state, controls, edge, blocks] = GetParam();
  makePanel();
  if (blocks) giveBlocks();
  panel->setFloatingIconAlwaysVisible(true);
  panel->setFloatingIndicatorEdge(edge);
  panel->setRecordingControlsVisible(controls);
  enter(state);
  const bool message = state == State::failed || state == State::notice;
  // A message's dismiss block is given only in the cases that have blocks, so the dismiss button's
  // visibility can be tied to `blocks` alone.
  if (blocks && message) panel->setMessageDismiss(0, true, [] {});
  // Half a second lets the show or slide finish, so the frames checked are the final ones.
  env.fastForwardBy(0.5);
  ASSERT_EQ(panel->state(), state);

  // Pill: size by state and flag, stood up on the side edges, centred along
  // its edge of the canvas.
  const bool vertical = edge != Edge::bottom;
  Size size = layoutHorizontalPillSize(state, controls);
  // On a side edge the horizontal size is stood up; for example, recording with controls goes from
  // 125 x 34 to 34 x 125.
  if (vertical) std::swap(size.width, size.height);
  // For example, a 73 x 30 pill on the bottom sits at x = (440 − 73) / 2 = 183.5, which the other
  // tests see as 500 + 183.5 = 683.5 on screen.
  const Point origin = edge == Edge::bottom ? Point{(440 - size.width) * 0.5, 0}
                       : edge == Edge::left ? Point{0, (510 - size.height) * 0.5}
                                            : Point{440 - size.width, (510 - size.height) * 0.5};
  const Rect pillRect{origin, size};
  auto pill = panel->pillView();
  EXPECT_EQ(pill->frame(), pillRect);
  EXPECT_EQ(pill->isVertical(), vertical);

  // What the pill shows.
  EXPECT_EQ(pill->presentedState(), state);
  std::shared_ptr<platform::View> selected;
  if (state == State::recording || state == State::starting) selected = pill->recordingWaveform();
  if (state == State::processing) selected = pill->processingSpinner();
  if (state == State::failed) selected = pill->errorWaveform();
  // At most one state view shows: the one picked above, or none for resting and notice.
  for (const auto& view : pill->stateViews()) EXPECT_EQ(view->isHidden(), view != selected);

  // The display panel at its edge of the first screen.
  const Rect panelFrame = layoutDockedPanelFrame(edge);
  EXPECT_TRUE(panel->panel()->isVisible());
  EXPECT_EQ(panel->panel()->alphaValue(), 1);
  EXPECT_EQ(panel->panel()->frame(), panelFrame);

  // The pill's click panel: wanted off rest, or at rest when the host can
  // start dictation from the icon.
  const bool pillPanelWanted = state != State::resting || blocks;
  if (pillPanelWanted) {
    ASSERT_TRUE(panel->stateInteractionPanel());
    EXPECT_TRUE(panel->stateInteractionPanel()->isVisible());
    EXPECT_EQ(panel->stateInteractionFrameInMainPanel(), std::optional<Rect>(pillRect));
    EXPECT_EQ(panel->stateInteractionPanel()->frame(), layoutOffset(pillRect, panelFrame));
    const Rect bounds{Point{0, 0}, size};
    EXPECT_EQ(panel->stateInteractionPanel()->contentView()->frame(), bounds);
    EXPECT_EQ(panel->restingMicrophoneButton()->frame(), bounds);
    EXPECT_FALSE(panel->restingMicrophoneButton()->isHidden());
    // Cancel and stop lie across the ends of the long side: 38 pt at most.
    const bool shown = controls && blocks && (state == State::recording || state == State::starting);
    EXPECT_EQ(panel->recordingCancelButton()->isHidden(), !shown);
    EXPECT_EQ(panel->recordingStopButton()->isHidden(), !shown);
    if (vertical) {
      // Each end button takes a third of the long side, at most 38 pt. For a 125 pt pill that is
      // 38; for a 73 pt pill it is about 24.3.
      const CGFloat c = std::min<CGFloat>(size.height / 3, 38);
      EXPECT_EQ(panel->recordingCancelButton()->frame(), Rect::make(0, size.height - c, size.width, c));
      EXPECT_EQ(panel->recordingStopButton()->frame(), Rect::make(0, 0, size.width, c));
    } else {
      const CGFloat c = std::min<CGFloat>(size.width / 3, 38);
      EXPECT_EQ(panel->recordingCancelButton()->frame(), Rect::make(0, 0, c, size.height));
      EXPECT_EQ(panel->recordingStopButton()->frame(), Rect::make(size.width - c, 0, c, size.height));
    }
  } else {
    EXPECT_FALSE(panel->stateInteractionFrameInMainPanel());
    EXPECT_FALSE(panel->stateInteractionPanel() && panel->stateInteractionPanel()->isVisible());
  }

  // The card: only the error and the notice have one here, with the dismiss
  // control; its button works only with the host's dismiss block.
  auto card = panel->supplementalView();
  if (message) {
    ASSERT_TRUE(card);
    EXPECT_FALSE(card->isHidden());
    EXPECT_TRUE(card->showsDismissControl());
    // A card beside a side pill may be 310 pt wide; above a bottom pill it may be 344 pt.
    EXPECT_EQ(card->maximumWidth(), vertical ? 310 : 344);
    const Size cardSize = card->frame().size;
    Point cardOrigin;
    if (edge == Edge::bottom) {
      // Above a bottom pill, the card starts 32 pt up, or at the pill's height when that is more,
      // as with the 34 pt pill with controls.
      cardOrigin = Point{(440 - cardSize.width) * 0.5, std::max<CGFloat>(32, size.height)};
    } else {
      // Beside a side pill the card keeps an 8 pt gap, and it is clamped so it never leaves the
      // 440 pt canvas.
      const CGFloat x = edge == Edge::left ? pillRect.maxX() + 8 : pillRect.minX() - 8 - cardSize.width;
      cardOrigin = Point{std::max<CGFloat>(0, std::min(x, 440 - cardSize.width)), (510 - cardSize.height) * 0.5};
    }
    const Rect cardRect{cardOrigin, cardSize};
    EXPECT_EQ(card->frame(), cardRect);
    ASSERT_TRUE(panel->noticeInteractionPanel());
    EXPECT_TRUE(panel->noticeInteractionPanel()->isVisible());
    EXPECT_EQ(panel->noticeInteractionFrameInMainPanel(), std::optional<Rect>(cardRect));
    EXPECT_EQ(panel->noticeInteractionPanel()->frame(), layoutOffset(cardRect, panelFrame));
    EXPECT_EQ(panel->noticeInteractionButton()->frame(), (Rect{Point{0, 0}, cardSize}));
    EXPECT_FALSE(panel->noticeInteractionButton()->isHidden());
    EXPECT_EQ(panel->noticeDismissButton()->isHidden(), !blocks);
    // The dismiss button is the drawn control grown by 3 pt on each side, then cut to the card's
    // bounds.
    EXPECT_EQ(panel->noticeDismissButton()->frame(),
              card->dismissControlFrame().insetBy(-3, -3).intersection(Rect{Point{0, 0}, cardSize}));
  } else {
    EXPECT_TRUE(!card || card->isHidden());
    EXPECT_FALSE(panel->noticeInteractionFrameInMainPanel());
    EXPECT_FALSE(panel->noticeInteractionPanel() && panel->noticeInteractionPanel()->isVisible());
  }
}

// 6 states × 2 control flags × 3 edges × 2 block flags gives 72 cases.
INSTANTIATE_TEST_SUITE_P(
    Table, IndicatorStateLayoutTest,
    ::testing::Combine(::testing::Values(State::resting, State::recording, State::processing, State::failed,
                                         State::notice, State::starting),
                       ::testing::Bool(), ::testing::Values(Edge::bottom, Edge::left, Edge::right), ::testing::Bool()),
    layoutStateCaseName);

// ---- The Dock and the usable region --------------------------------------------------------

constexpr int kLayoutDockPID = 77;

// How each case prepares the Dock: not in the window list, no window list at all, on one of three
// sides of the first screen, at the bottom of the second, or a first screen with no display
// number.
enum class PanelDockSetup { hidden, unknown, bottomOnFirst, leftOnFirst, rightOnFirst, bottomOnSecond, firstHasNoNumber };

struct PanelDockCase {
  const char* name;
  PanelDockSetup dock;
  Edge edge;
  DockState expectedDock;
  Rect expectedPanel;
};
void PrintTo(const PanelDockCase& c, std::ostream* os) { *os << c.name; }

// The first screen's visible frame leaves 50 pt at the bottom, unlike any
// Dock clearance below, so that each case shows which region it used.
class IndicatorDockLayoutTest : public IndicatorLayoutTest, public ::testing::WithParamInterface<PanelDockCase> {
 protected:
  // The second screen is 1920 x 1080 to the right of the first. The first screen's number is
  // cleared only in the case that tests a missing display number.
  IndicatorDockLayoutTest() {
    AccessibilityWorld::shared().reset();
    auto first = ScreenWorld::screenValues(1, Rect::make(0, 0, 1440, 900), 24);
    first.visibleFrame = Rect::make(0, 50, 1440, 826);
    if (GetParam().dock == PanelDockSetup::firstHasNoNumber) first.screenNumber = {};
    ScreenWorld::shared().setScreens({first, ScreenWorld::screenValues(2, Rect::make(1440, 0, 1920, 1080), 24)});
  }
  // The panel is released and the queue drained before the Dock application is cleared from the
  // accessibility world.
  ~IndicatorDockLayoutTest() override {
    panel.reset();
    env.runUntilIdle();
    AccessibilityWorld::shared().reset();
  }

  // A Dock window over `windowBounds` whose list lies at `list` (global
  // coordinates, origin top left of the first display).
  void putDock(Rect list, Rect windowBounds) {
    ScreenWorld::shared().setWindowList(platform::plist::Value::array(
        {ScreenWorld::windowEntry("Dock", kLayoutDockPID, 20, windowBounds)}));
    auto app = AccessibilityWorld::shared().addApplication(kLayoutDockPID);
    auto element = app->makeElement(u"AXList");
    element->setAttribute("AXPosition", platform::ax::Value(list.origin));
    element->setAttribute("AXSize", platform::ax::Value(list.size));
    app->root()->addChild(element);
  }
};

// The warning makes the card and its click panel appear, so both click panels can be checked
// against the expected panel frame.
TEST_P(IndicatorDockLayoutTest, PanelKeepsEightPointsFromTheUsableRegion) {
  const PanelDockCase& c = GetParam();
  const Rect firstDisplay = Rect::make(0, 0, 1440, 900);
  switch (c.dock) {
    case PanelDockSetup::hidden:
    case PanelDockSetup::firstHasNoNumber:
      ScreenWorld::shared().setWindowList(platform::plist::Value::array());
      break;
    case PanelDockSetup::unknown:
      ScreenWorld::shared().setWindowList(std::nullopt);
      break;
    case PanelDockSetup::bottomOnFirst:
      // The list's bottom is 830 + 70 = 900, the bottom of the first display, so the Dock keeps 70
      // pt there.
      putDock(Rect::make(300, 830, 840, 70), firstDisplay);
      break;
    case PanelDockSetup::leftOnFirst:
      putDock(Rect::make(0, 200, 64, 500), firstDisplay);
      break;
    case PanelDockSetup::rightOnFirst:
      putDock(Rect::make(1380, 200, 60, 500), firstDisplay);
      break;
    case PanelDockSetup::bottomOnSecond:
      // The second display's global bounds run from y -180 to 900.
      putDock(Rect::make(1800, 820, 900, 80), Rect::make(1440, -180, 1920, 1080));
      break;
  }
  makePanel();
  panel->setFloatingIndicatorEdge(c.edge);
  panel->show();
  // Shown while recording, with a warning; the card is placed the same way at every edge.
  panel->setWarning(std::string("Your earbuds are low on battery"));
  env.fastForwardBy(0.5);
  EXPECT_EQ(panel->screenGeometryMonitor()->dockState(), c.expectedDock);
  EXPECT_EQ(panel->panel()->frame(), c.expectedPanel);
  ASSERT_TRUE(panel->stateInteractionFrameInMainPanel());
  EXPECT_EQ(panel->stateInteractionPanel()->frame(),
            layoutOffset(*panel->stateInteractionFrameInMainPanel(), c.expectedPanel));
  ASSERT_TRUE(panel->noticeInteractionFrameInMainPanel());
  EXPECT_EQ(*panel->noticeInteractionFrameInMainPanel(), panel->supplementalView()->frame());
  EXPECT_EQ(panel->noticeInteractionPanel()->frame(),
            layoutOffset(*panel->noticeInteractionFrameInMainPanel(), c.expectedPanel));
}

INSTANTIATE_TEST_SUITE_P(
    Docks, IndicatorDockLayoutTest,
    ::testing::Values(
        // Hidden: the whole frame; the side edges still keep below the menu
        // bar (the visible frame's top, 876).
        PanelDockCase{"HiddenBottom", PanelDockSetup::hidden, Edge::bottom, DockState::hidden(), Rect::make(500, 8, 440, 510)},
        PanelDockCase{"HiddenLeft", PanelDockSetup::hidden, Edge::left, DockState::hidden(), Rect::make(8, 183, 440, 510)},
        PanelDockCase{"HiddenRight", PanelDockSetup::hidden, Edge::right, DockState::hidden(), Rect::make(992, 183, 440, 510)},
        // Not probed or unreadable: the visible frame.
        PanelDockCase{"UnknownBottom", PanelDockSetup::unknown, Edge::bottom, DockState::unknown(),
                 Rect::make(500, 58, 440, 510)},
        PanelDockCase{"UnknownLeft", PanelDockSetup::unknown, Edge::left, DockState::unknown(), Rect::make(8, 208, 440, 510)},
        // A 70 pt Dock at the bottom of this display: 78 pt above the bottom.
        PanelDockCase{"BottomDockBottom", PanelDockSetup::bottomOnFirst, Edge::bottom,
                 DockState::visible({1, DockEdge::bottom, 70}), Rect::make(500, 78, 440, 510)},
        PanelDockCase{"BottomDockLeft", PanelDockSetup::bottomOnFirst, Edge::left, DockState::visible({1, DockEdge::bottom, 70}),
                 Rect::make(8, 218, 440, 510)},
        PanelDockCase{"LeftDockLeft", PanelDockSetup::leftOnFirst, Edge::left, DockState::visible({1, DockEdge::left, 64}),
                 Rect::make(72, 183, 440, 510)},
        PanelDockCase{"LeftDockBottom", PanelDockSetup::leftOnFirst, Edge::bottom, DockState::visible({1, DockEdge::left, 64}),
                 Rect::make(532, 8, 440, 510)},
        PanelDockCase{"RightDockRight", PanelDockSetup::rightOnFirst, Edge::right, DockState::visible({1, DockEdge::right, 60}),
                 Rect::make(932, 183, 440, 510)},
        PanelDockCase{"RightDockBottom", PanelDockSetup::rightOnFirst, Edge::bottom,
                 DockState::visible({1, DockEdge::right, 60}), Rect::make(470, 8, 440, 510)},
        // The Dock on the other display: this one's whole frame.
        PanelDockCase{"DockOnOtherDisplayBottom", PanelDockSetup::bottomOnSecond, Edge::bottom,
                 DockState::visible({2, DockEdge::bottom, 80}), Rect::make(500, 8, 440, 510)},
        // A screen without a display number cannot be matched with the Dock:
        // its visible frame.
        PanelDockCase{"NoDisplayNumberBottom", PanelDockSetup::firstHasNoNumber, Edge::bottom, DockState::hidden(),
                 Rect::make(500, 58, 440, 510)}),
    [](const auto& info) { return std::string(info.param.name); });

// A Dock that appears after the panel is shown is found by the monitor's next poll, within half a
// second. The panel then rises by the Dock's 70 pt, and the pill's click panel moves with it to
// 500 + 183.5.
TEST_F(IndicatorLayoutTest, DockAppearingLaterMovesTheShownPanelUp) {
  AccessibilityWorld::shared().reset();
  makePanel();
  panel->show();
  env.fastForwardBy(0.5);
  ASSERT_EQ(panel->panel()->frame(), Rect::make(500, 8, 440, 510));
  ScreenWorld::shared().setWindowList(
      platform::plist::Value::array({ScreenWorld::windowEntry("Dock", kLayoutDockPID, 20, Rect::make(0, 0, 1440, 900))}));
  auto app = AccessibilityWorld::shared().addApplication(kLayoutDockPID);
  auto element = app->makeElement(u"AXList");
  element->setAttribute("AXPosition", platform::ax::Value(Point{300, 830}));
  element->setAttribute("AXSize", platform::ax::Value(Size{840, 70}));
  app->root()->addChild(element);
  // The geometry monitor's next poll sees it.
  env.fastForwardBy(0.5);
  EXPECT_EQ(panel->panel()->frame(), Rect::make(500, 78, 440, 510));
  EXPECT_EQ(panel->stateInteractionPanel()->frame(), Rect::make(683.5, 78, 73, 30));
  panel.reset();
  env.runUntilIdle();
  AccessibilityWorld::shared().reset();
}

// ---- Reposition --------------------------------------------------------------------------------

struct PanelToleranceCase {
  const char* name;
  Rect offFrame;
  bool corrected;
};
void PrintTo(const PanelToleranceCase& c, std::ostream* os) { *os << c.name; }

class IndicatorToleranceTest : public IndicatorLayoutTest, public ::testing::WithParamInterface<PanelToleranceCase> {};

// A frame that differs from its target by 0.5 pt or less on every side is kept; 0.6 on any one
// value is put back. The "Exactly05" case shows that 0.5 itself counts as close enough.
TEST_P(IndicatorToleranceTest, FrameWithinHalfAPointIsLeftAlone) {
  makePanel();
  panel->show();
  env.fastForwardBy(0.5);
  const Rect home = Rect::make(500, 8, 440, 510);
  ASSERT_EQ(panel->panel()->frame(), home);
  panel->panel()->setFrame(GetParam().offFrame, false);
  panel->reposition();
  EXPECT_EQ(panel->panel()->frame(), GetParam().corrected ? home : GetParam().offFrame);
  // The pill's click panel is always put in place.
  EXPECT_EQ(panel->stateInteractionPanel()->frame(), Rect::make(683.5, 8, 73, 30));
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, IndicatorToleranceTest,
    ::testing::Values(PanelToleranceCase{"X04", Rect::make(500.4, 8, 440, 510), false},
                      PanelToleranceCase{"X06", Rect::make(500.6, 8, 440, 510), true},
                      PanelToleranceCase{"Y04", Rect::make(500, 7.6, 440, 510), false},
                      PanelToleranceCase{"Y06", Rect::make(500, 7.4, 440, 510), true},
                      PanelToleranceCase{"Width04", Rect::make(500, 8, 440.4, 510), false},
                      PanelToleranceCase{"Width06", Rect::make(500, 8, 440.6, 510), true},
                      PanelToleranceCase{"Height04", Rect::make(500, 8, 440, 509.6), false},
                      PanelToleranceCase{"Height06", Rect::make(500, 8, 440, 509.4), true},
                      PanelToleranceCase{"Exactly05", Rect::make(500.5, 8.5, 440.5, 510.5), false}),
    [](const auto& info) { return std::string(info.param.name); });

// Two screen-change posts in a row must lead to a single reposition. The observer's first call
// queues a move to `away`, which runs after that reposition; a second reposition would bring the
// frame back home, so ending at `away` proves there was only one.
TEST_F(IndicatorLayoutTest, BurstOfScreenChangesGivesOneReposition) {
  makePanel();
  panel->show();
  env.fastForwardBy(0.5);
  const Rect home = panel->panel()->frame();
  const Rect away = home.offsetBy(0, 20);
  auto& defaults = platform::NotificationCenter::defaultCenter();
  bool first = true;
  // Runs right after the panel's own observer of the first change; what it
  // queues runs after the reposition that change asked for, and before a
  // second one, were there one.
  auto token = defaults.addObserver(platform::kApplicationDidChangeScreenParametersNotification, nullptr,
                                    platform::Queue::main(), [&](const platform::Notification&) {
                                      // std::exchange hands back the old flag and clears it, so
                                      // only the first notification queues the move.
                                      if (!std::exchange(first, false)) return;
                                      platform::Queue::main()->async(
                                          [&] { panel->panel()->setFrame(away, false); });
                                    });
  defaults.post(platform::kApplicationDidChangeScreenParametersNotification);
  defaults.post(platform::kApplicationDidChangeScreenParametersNotification);
  env.runUntilIdle();
  defaults.removeObserver(token);
  EXPECT_FALSE(first);
  EXPECT_EQ(panel->panel()->frame(), away);
  // Once the queue is idle nothing is left scheduled, which is why the next change repositions
  // again.
  EXPECT_FALSE(panel->repositionScheduled());

  // The next change repositions again.
  defaults.post(platform::kApplicationDidChangeScreenParametersNotification);
  env.runUntilIdle();
  EXPECT_EQ(panel->panel()->frame(), home);
}

// The slide starts with the panel at y −38, below its 8 pt target, while the pill's click panel is
// already placed at the target (683.5, 8).
TEST_F(IndicatorLayoutTest, InteractionPanelFollowsTheTargetWhileTheDisplayPanelSlidesIn) {
  makePanel();
  panel->show();
  ASSERT_TRUE(panel->slideAnimation());
  EXPECT_EQ(panel->panel()->frame(), Rect::make(500, -38, 440, 510));
  ASSERT_TRUE(panel->stateInteractionPanel());
  EXPECT_EQ(panel->stateInteractionPanel()->frame(), Rect::make(683.5, 8, 73, 30));
  // Raised only once the panel has arrived.
  EXPECT_FALSE(panel->stateInteractionPanel()->isVisible());
  env.fastForwardBy(0.5);
  EXPECT_TRUE(panel->stateInteractionPanel()->isVisible());
}

// With no screens, reposition leaves the last frame as it is. The click panels lose their frames
// and are hidden, even after a state change.
TEST_F(IndicatorLayoutTest, WithoutAnyScreenNothingMovesAndTheClickPanelsGo) {
  makePanel();
  panel->show();
  panel->setWarning(std::string("Low battery"));
  env.fastForwardBy(0.5);
  ASSERT_TRUE(panel->noticeInteractionPanel()->isVisible());
  const Rect frame = panel->panel()->frame();
  ScreenWorld::shared().setScreens({});
  env.runUntilIdle();
  panel->reposition();
  EXPECT_EQ(panel->panel()->frame(), frame);
  panel->setState(State::processing);
  env.fastForwardBy(0.5);
  EXPECT_EQ(panel->panel()->frame(), frame);
  EXPECT_FALSE(panel->stateInteractionFrameInMainPanel());
  EXPECT_FALSE(panel->stateInteractionPanel()->isVisible());
  EXPECT_FALSE(panel->noticeInteractionFrameInMainPanel());
  EXPECT_FALSE(panel->noticeInteractionPanel()->isVisible());
}

// ---- Warnings beside the pill ----------------------------------------------------------------

struct PanelWarningCase {
  const char* name;
  Edge edge;
  bool controls;
};
void PrintTo(const PanelWarningCase& c, std::ostream* os) { *os << c.name; }

class IndicatorWarningLayoutTest : public IndicatorLayoutTest, public ::testing::WithParamInterface<PanelWarningCase> {};

// A warning has no dismiss control on any edge, and its click panel is placed over the card in
// screen coordinates.
TEST_P(IndicatorWarningLayoutTest, WarningCardSitsAboveOrBesideThePill) {
  const PanelWarningCase& c = GetParam();
  makePanel();
  panel->setFloatingIndicatorEdge(c.edge);
  panel->setRecordingControlsVisible(c.controls);
  panel->show();
  panel->setWarning(std::string("Your earbuds are low on battery"));
  env.fastForwardBy(0.5);
  auto card = panel->supplementalView();
  ASSERT_TRUE(card);
  EXPECT_FALSE(card->isHidden());
  EXPECT_FALSE(card->showsDismissControl());
  const Size size = card->frame().size;
  const Rect pill = panel->pillView()->frame();
  Point expected;
  switch (c.edge) {
    case Edge::bottom:
      // Above the pill: 32 pt up, or the pill's height when that is more.
      expected = Point{(440 - size.width) * 0.5, c.controls ? 34.0 : 32.0};
      break;
    case Edge::left:
      expected = Point{pill.maxX() + 8, (510 - size.height) * 0.5};
      break;
    case Edge::right:
      expected = Point{pill.minX() - 8 - size.width, (510 - size.height) * 0.5};
      break;
  }
  EXPECT_EQ(card->frame().origin, expected);
  const Rect panelFrame = layoutDockedPanelFrame(c.edge);
  EXPECT_EQ(panel->noticeInteractionPanel()->frame(), layoutOffset(card->frame(), panelFrame));
  EXPECT_TRUE(panel->noticeInteractionPanel()->isVisible());
  // No dismiss control on a warning.
  EXPECT_TRUE(panel->noticeDismissButton()->isHidden());
}

INSTANTIATE_TEST_SUITE_P(Edges, IndicatorWarningLayoutTest,
                         ::testing::Values(PanelWarningCase{"Bottom", Edge::bottom, false},
                                           PanelWarningCase{"BottomWithControls", Edge::bottom, true},
                                           PanelWarningCase{"Left", Edge::left, false},
                                           PanelWarningCase{"RightWithControls", Edge::right, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// On the right edge the 30 pt pill starts at 410; the 28 pt tooltip keeps 8 pt to its left and is
// centred at (510 − 28) / 2 = 241.
TEST_F(IndicatorLayoutTest, TooltipStandsBesideASidePill) {
  makePanel();
  panel->configureInteractiveControls("fn", [] {}, nullptr, nullptr);
  panel->setFloatingIconAlwaysVisible(true);
  panel->setFloatingIndicatorEdge(Edge::right);
  env.fastForwardBy(0.5);
  panel->stateInteractionPanel()->contentView()->pointerMovedTo(Point{5, 5});
  auto tooltip = panel->restingTooltipView();
  ASSERT_TRUE(tooltip && !tooltip->isHidden());
  const Size size = tooltip->frame().size;
  EXPECT_EQ(size.height, 28);
  // The pill is 30 x 42 at the canvas's right side.
  EXPECT_EQ(tooltip->frame().origin, (Point{410 - 8 - size.width, (510 - 28) * 0.5}));
}

// ---- Edge step and docking hooks ----------------------------------------------------------------

TEST_F(IndicatorLayoutTest, EdgeStepMovesTheShownPanelWithoutASlide) {
  makePanel();
  panel->show();
  env.fastForwardBy(0.5);
  panel->setFloatingIndicatorEdge(Edge::left);
  EXPECT_FALSE(panel->slideAnimation());
  EXPECT_EQ(panel->statusItem()->statusMenu()->floatingEdge, Edge::left);
  EXPECT_EQ(panel->pillView()->frame(), Rect::make(0, 218.5, 30, 73));
  EXPECT_TRUE(panel->pillView()->isVertical());
  EXPECT_TRUE(panel->pillView()->recordingWaveform()->isVertical());
  EXPECT_TRUE(panel->pillView()->errorWaveform()->isVertical());
  // The move itself is queued with any other reposition of this turn.
  EXPECT_TRUE(panel->repositionScheduled());
  env.runUntilIdle();
  EXPECT_FALSE(panel->slideAnimation());
  EXPECT_TRUE(panel->panel()->isVisible());
  EXPECT_EQ(panel->panel()->alphaValue(), 1);
  EXPECT_EQ(panel->panel()->frame(), Rect::make(8, 183, 440, 510));
  EXPECT_EQ(panel->stateInteractionPanel()->frame(), Rect::make(8, 401.5, 30, 73));
}

// The pointer at x 2000 lies on the second screen, which spans 1440 to 3360, so leaving rest picks
// display 2. The panel lands at 1440 + (1920 − 440) / 2 = 2180, and its pill panel at 2180 +
// 183.5.
TEST_F(IndicatorLayoutTest, LeavingRestShowsOnTheDisplayUnderThePointer) {
  makePanel();
  // Moved without an event: only leaving rest looks where the pointer is.
  ScreenWorld::shared().setMouseLocation(Point{2000, 500});
  panel->show();
  env.fastForwardBy(0.5);
  EXPECT_EQ(panel->displayHandoff().preferredDisplayID, std::optional<std::uint32_t>(2));
  EXPECT_EQ(panel->panel()->frame(), Rect::make(2180, 8, 440, 510));
  EXPECT_EQ(panel->stateInteractionPanel()->frame(), Rect::make(2363.5, 8, 73, 30));

  // Between states nothing looks again.
  ScreenWorld::shared().setMouseLocation(Point{700, 400});
  panel->setState(State::processing);
  env.fastForwardBy(0.5);
  EXPECT_EQ(panel->panel()->frame(), Rect::make(2180, 8, 440, 510));

  // From rest with the pointer on no screen: no preferred display, so the
  // main screen.
  panel->hide();
  env.fastForwardBy(0.5);
  ScreenWorld::shared().setMouseLocation(Point{-900, -900});
  panel->show();
  env.fastForwardBy(0.5);
  EXPECT_EQ(panel->panel()->frame(), Rect::make(500, 8, 440, 510));
}

// The tooltip and card move with the pill as soon as the edge changes. On the bottom the tooltip
// sits 30 + 8 = 38 up; on the left it sits at x 38 and centred at y 241.
TEST_F(IndicatorLayoutTest, CardAndTooltipFollowThePillToANewEdge) {
  makePanel();
  panel->configureInteractiveControls("fn", [] {}, nullptr, nullptr);
  panel->setFloatingIconAlwaysVisible(true);
  env.fastForwardBy(0.5);
  panel->stateInteractionPanel()->contentView()->pointerMovedTo(Point{5, 5});
  auto tooltip = panel->restingTooltipView();
  ASSERT_TRUE(tooltip && !tooltip->isHidden());
  const CGFloat width = tooltip->frame().size.width;
  EXPECT_EQ(tooltip->frame().origin, (Point{(440 - width) * 0.5, 38}));
  panel->setFloatingIndicatorEdge(Edge::left);
  EXPECT_FALSE(tooltip->isHidden());
  EXPECT_EQ(tooltip->frame().origin, (Point{38, 241}));

  panel->showError("Microphone unavailable", std::nullopt, nullptr);
  env.fastForwardBy(0.5);
  EXPECT_TRUE(tooltip->isHidden());
  auto card = panel->supplementalView();
  const Size size = card->frame().size;
  // Beside the 30 x 91 pill.
  EXPECT_EQ(card->frame().origin, (Point{38, (510 - size.height) * 0.5}));
  panel->setFloatingIndicatorEdge(Edge::right);
  // On the right the card sits 8 pt left of the pill at x 410. Its click panel follows only after
  // the queued move, offset by the right-edge panel frame.
  EXPECT_EQ(card->frame().origin, (Point{410 - 8 - size.width, (510 - size.height) * 0.5}));
  env.runUntilIdle();
  EXPECT_EQ(panel->noticeInteractionPanel()->frame(), layoutOffset(card->frame(), Rect::make(992, 183, 440, 510)));
}

// Display 1 is scale 2 and display 2 scale 1. Choosing the edge with the second screen sets the
// preferred display, but the redraw at that moment still happens on the first display; the queued
// move to 2180 brings the pill's gradient down to scale 1.
TEST_F(IndicatorLayoutTest, MovingToADisplayOfAnotherScaleRedrawsThePillAtThatScale) {
  auto second = ScreenWorld::screenValues(2, Rect::make(1440, 0, 1920, 1080), 24);
  second.backingScaleFactor = 1;
  ScreenWorld::shared().setScreens({ScreenWorld::screenValues(1, Rect::make(0, 0, 1440, 900), 24), second});
  makePanel();
  panel->show();
  env.fastForwardBy(0.5);
  auto splash = panel->pillView()->recordingGradient();
  ASSERT_EQ(splash->contentsScale(), 2);
  // The edge step renders while the panel is still on the first display;
  // only the move that follows reaches the second.
  panel->dockingController().onSelectEdge(Edge::bottom, platform::Screen::screens()[1]);
  panel->setFloatingIndicatorEdge(Edge::bottom);
  EXPECT_EQ(splash->contentsScale(), 2);
  env.runUntilIdle();
  EXPECT_EQ(panel->panel()->frame(), Rect::make(2180, 8, 440, 510));
  EXPECT_EQ(splash->contentsScale(), 1);
}

// Hiding, changing edge and controls, showing and then showing a notice must reuse the same
// panels, content views, buttons, card and pill, only moving them.
TEST_F(IndicatorLayoutTest, InteractionPanelsAndButtonsAreMadeOnceThenOnlyMoved) {
  makePanel();
  panel->showError("Microphone unavailable", std::nullopt, nullptr);
  env.fastForwardBy(0.5);
  const auto pillPanel = panel->stateInteractionPanel();
  const auto cardPanel = panel->noticeInteractionPanel();
  const auto pillContent = pillPanel->contentView();
  const auto cardContent = cardPanel->contentView();
  const std::vector<std::shared_ptr<HotkeyIndicatorDragButton>> buttons{
      panel->restingMicrophoneButton(), panel->recordingCancelButton(), panel->recordingStopButton(),
      panel->noticeInteractionButton(), panel->noticeDismissButton()};
  const auto card = panel->supplementalView();
  const auto pill = panel->pillView();
  panel->hide();
  env.fastForwardBy(0.5);
  panel->setFloatingIndicatorEdge(Edge::right);
  panel->setRecordingControlsVisible(true);
  panel->show();
  env.fastForwardBy(0.5);
  panel->showNotice("Copied to the clipboard", std::nullopt, std::nullopt, nullptr);
  env.fastForwardBy(0.5);
  EXPECT_EQ(panel->stateInteractionPanel(), pillPanel);
  EXPECT_EQ(panel->noticeInteractionPanel(), cardPanel);
  EXPECT_EQ(pillPanel->contentView(), pillContent);
  EXPECT_EQ(cardPanel->contentView(), cardContent);
  EXPECT_EQ((std::vector<std::shared_ptr<HotkeyIndicatorDragButton>>{
                panel->restingMicrophoneButton(), panel->recordingCancelButton(), panel->recordingStopButton(),
                panel->noticeInteractionButton(), panel->noticeDismissButton()}),
            buttons);
  EXPECT_EQ(panel->supplementalView(), card);
  EXPECT_EQ(panel->pillView(), pill);
  EXPECT_TRUE(cardPanel->isVisible());
}

// Before setup the usable frame is the screen's visible frame, 900 − 24 = 876 high. After setup
// the second screen gives 1080 − 24 = 1056.
TEST_F(IndicatorLayoutTest, DockingUsableFrameIsTheVisibleFrameBeforeSetup) {
  panel = GlobalRecordingIndicatorPanel::make();
  const auto screens = platform::Screen::screens();
  EXPECT_EQ(panel->dockingController().usableFrame(screens[0]), Rect::make(0, 0, 1440, 876));
  panel->setup();
  env.runUntilIdle();
  EXPECT_EQ(panel->dockingController().usableFrame(screens[1]), Rect::make(1440, 0, 1920, 1056));
}

// Choosing an edge by drag sets the preferred display before the host's block runs, so the block
// already sees display 2. The panel's own edge stays bottom until the host answers with
// setFloatingIndicatorEdge.
TEST_F(IndicatorLayoutTest, EdgeChosenByADragSetsThePreferredDisplayBeforeAskingTheHost) {
  makePanel();
  const auto screens = platform::Screen::screens();
  std::vector<std::string> calls;
  panel->configureFloatingIndicatorDocking(
      [&](Edge edge) {
        calls.push_back(std::string(title(edge)) + " on " +
                        std::to_string(panel->displayHandoff().preferredDisplayID.value_or(0)));
      },
      nullptr);
  panel->show();
  env.fastForwardBy(0.5);
  panel->dockingController().onSelectEdge(Edge::left, screens[1]);
  EXPECT_EQ(calls, (std::vector<std::string>{"Left on 2"}));
  EXPECT_EQ(panel->floatingEdge(), Edge::bottom);

  // The host answers; every placement now uses the second display.
  panel->setFloatingIndicatorEdge(Edge::left);
  env.runUntilIdle();
  // On the second screen a left panel sits at 1440 + 8 = 1448 and is centred at (1056 − 510) / 2 =
  // 273.
  EXPECT_EQ(panel->panel()->frame(), Rect::make(1448, 273, 440, 510));

  // Without the host's block the display is still taken.
  panel->configureFloatingIndicatorDocking(nullptr, nullptr);
  // With the docking block removed, the choice still sets the preferred display but calls nothing.
  panel->dockingController().onSelectEdge(Edge::right, screens[0]);
  EXPECT_EQ(panel->displayHandoff().preferredDisplayID, std::optional<std::uint32_t>(1));
  EXPECT_EQ(calls.size(), 1u);
}

}  // namespace
}  // namespace earlink
