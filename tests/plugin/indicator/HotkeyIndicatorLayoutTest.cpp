/*
 * Table-driven tests pin the pure geometry of the hotkey indicator: the pill's size and place in a
 * 440 × 510 canvas, where the card and tooltip sit beside it, the usable screen region beside the
 * Dock, the panel frame inside that region, and the parked frame just off screen. Each suite takes
 * rows of inputs and an exact expected rectangle or point. Several tests feed one helper's result
 * into another, such as offsetting pillFrame by panelFrame's origin, so the helpers are checked as
 * they are chained in use. Coordinates are bottom-up: y 0 is the bottom edge of the canvas or
 * screen, and larger y is higher.
 */
#include "plugin/indicator/HotkeyIndicatorLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

namespace earlink {
namespace {

using platform::Point;
using platform::Rect;
using platform::Size;
using Edge = FloatingIndicatorEdge;
using State = GlobalRecordingIndicatorState;
using Layout = HotkeyIndicatorLayout;

// Names each instantiated case after its row's name field, so failures and filters read as the row
// name; the names must be unique and use only characters gtest accepts in test names.
template <typename Case>
std::string layoutCaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// ---- Pill size and canvas position ----

struct PillCase {
  std::string name;
  State state;
  Edge edge;
  bool controls;
  Rect expected;  // the pill's frame in the canvas
};
// Prints only the row name, so gtest's failure output stays short instead of dumping the struct's
// bytes.
void PrintTo(const PillCase& c, std::ostream* os) { *os << c.name; }

class LayoutPillTest : public ::testing::TestWithParam<PillCase> {};

// The same size feeds pillFrame, which centres the pill along its edge in the 440 × 510 canvas.
// For resting on the bottom, 42 × 30 gives x = (440 − 42) / 2 = 199. On the right, a 30 × 42 pill
// gets x = 440 − 30 = 410 and y = (510 − 42) / 2 = 234.
TEST_P(LayoutPillTest, SizeFollowsStateEdgeAndControlsFlagAndSitsCentredOnItsEdge) {
  const PillCase& c = GetParam();
  const Size size = Layout::pillSize(c.state, c.edge, c.controls);
  EXPECT_EQ(size, c.expected.size);
  EXPECT_EQ(Layout::pillFrame(c.edge, size), c.expected);
}

// In these rows the controls flag changes only the recording and starting pills, which grow from
// 73 to 125 long and from 30 to 34 thick. Side edges swap width and height. A half-point origin
// such as 183.5 comes from centring an odd length: (440 − 73) / 2.
INSTANTIATE_TEST_SUITE_P(
    Table, LayoutPillTest,
    ::testing::Values(
        PillCase{"restingBottom", State::resting, Edge::bottom, false, Rect::make(199, 0, 42, 30)},
        PillCase{"restingBottomControlsIgnored", State::resting, Edge::bottom, true, Rect::make(199, 0, 42, 30)},
        PillCase{"processingRight", State::processing, Edge::right, false, Rect::make(410, 234, 30, 42)},
        PillCase{"noticeLeft", State::notice, Edge::left, false, Rect::make(0, 234, 30, 42)},
        PillCase{"recordingBottom", State::recording, Edge::bottom, false, Rect::make(183.5, 0, 73, 30)},
        PillCase{"recordingBottomControls", State::recording, Edge::bottom, true, Rect::make(157.5, 0, 125, 34)},
        PillCase{"startingLeft", State::starting, Edge::left, false, Rect::make(0, 218.5, 30, 73)},
        PillCase{"startingLeftControls", State::starting, Edge::left, true, Rect::make(0, 192.5, 34, 125)},
        PillCase{"recordingRightControls", State::recording, Edge::right, true, Rect::make(406, 192.5, 34, 125)},
        PillCase{"failedBottom", State::failed, Edge::bottom, false, Rect::make(174.5, 0, 91, 30)},
        PillCase{"failedRight", State::failed, Edge::right, false, Rect::make(410, 209.5, 30, 91)},
        PillCase{"failedLeftControlsIgnored", State::failed, Edge::left, true, Rect::make(0, 209.5, 30, 91)}),
    layoutCaseName<PillCase>);

// ---- Card and tooltip positions ----

struct PlacementCase {
  std::string name;
  Edge edge;
  Size piece;
  Rect pill;
  Point expected;
};
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class LayoutCardTest : public ::testing::TestWithParam<PlacementCase> {};

// On the bottom edge, cardOrigin centres the card horizontally and places it just above the pill,
// with no clamping. On a side edge it places the card 8 pt off the pill and centres it on the
// pill's midY, then pulls it back inside the canvas.
TEST_P(LayoutCardTest, AboveThePillOnTheBottomEdgeUnclampedBesideItOnTheSidesClamped) {
  const PlacementCase& c = GetParam();
  EXPECT_EQ(Layout::cardOrigin(c.edge, c.piece, c.pill), c.expected);
}

// These are the frames the pill table above expects from pillFrame, so the placement rows start
// from real pill positions.
const Rect kRestingBottomPill = Rect::make(199, 0, 42, 30);
const Rect kControlsBottomPill = Rect::make(157.5, 0, 125, 34);
const Rect kRestingLeftPill = Rect::make(0, 234, 30, 42);
const Rect kRestingRightPill = Rect::make(410, 234, 30, 42);

// Bottom: (440 − 300) / 2 = 70, with y 32 over the 30-pt resting pill and 34 over the 34-pt
// controls pill. Left: x = 30 + 8 = 38 and y = 255 − 60 / 2 = 225. A 420-wide card would end at
// 458, so it is pulled back to 440 − 420 = 20, and anything wider than 440 lands at 0. Right: x =
// 410 − 8 − 300 = 102, while 420 wide would give −18 and is held at 0.
INSTANTIATE_TEST_SUITE_P(
    Table, LayoutCardTest,
    ::testing::Values(
        PlacementCase{"bottomOverRestingPill", Edge::bottom, {300, 60}, kRestingBottomPill, {70, 32}},
        PlacementCase{"bottomOverControlsPill", Edge::bottom, {300, 60}, kControlsBottomPill, {70, 34}},
        PlacementCase{"bottomWiderThanCanvasNotClamped", Edge::bottom, {500, 60}, kRestingBottomPill, {-30, 32}},
        PlacementCase{"bottomTallerThanCanvasNotClamped", Edge::bottom, {300, 600}, kRestingBottomPill, {70, 32}},
        PlacementCase{"left", Edge::left, {300, 60}, kRestingLeftPill, {38, 225}},
        PlacementCase{"leftWidePushedLeft", Edge::left, {420, 60}, kRestingLeftPill, {20, 225}},
        PlacementCase{"leftWiderThanCanvasAtZero", Edge::left, {500, 60}, kRestingLeftPill, {0, 225}},
        PlacementCase{"leftTallerThanCanvasAtZero", Edge::left, {300, 600}, kRestingLeftPill, {38, 0}},
        PlacementCase{"right", Edge::right, {300, 60}, kRestingRightPill, {102, 225}},
        PlacementCase{"rightWideNeverNegative", Edge::right, {420, 60}, kRestingRightPill, {0, 225}}),
    layoutCaseName<PlacementCase>);

class LayoutTooltipTest : public ::testing::TestWithParam<PlacementCase> {};

// tooltipOrigin follows the card's pattern with its own gaps. Bottom: y = 30 + 8 = 38 over the
// resting pill and x = (440 − 150) / 2 = 145. Left: x 38 and y = 255 − 28 / 2 = 241. Right: x =
// 410 − 8 − 150 = 252.
TEST_P(LayoutTooltipTest, AboveThePillOnTheBottomEdgeUnclampedBesideItOnTheSidesClamped) {
  const PlacementCase& c = GetParam();
  EXPECT_EQ(Layout::tooltipOrigin(c.edge, c.piece, c.pill), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LayoutTooltipTest,
    ::testing::Values(
        PlacementCase{"bottom", Edge::bottom, {150, 28}, kRestingBottomPill, {145, 38}},
        PlacementCase{"bottomWiderThanCanvasNotClamped", Edge::bottom, {480, 28}, kRestingBottomPill, {-20, 38}},
        PlacementCase{"left", Edge::left, {150, 28}, kRestingLeftPill, {38, 241}},
        PlacementCase{"leftWidePushedLeft", Edge::left, {420, 28}, kRestingLeftPill, {20, 241}},
        PlacementCase{"right", Edge::right, {150, 28}, kRestingRightPill, {252, 241}},
        PlacementCase{"rightWideNeverNegative", Edge::right, {420, 28}, kRestingRightPill, {0, 241}}),
    layoutCaseName<PlacementCase>);

// The card's width cap depends only on the edge, and left and right share the narrower limit.
TEST(HotkeyIndicatorLayoutTest, CardIsNarrowerOnTheSideEdges) {
  EXPECT_EQ(Layout::cardMaximumWidth(Edge::bottom), 344);
  EXPECT_EQ(Layout::cardMaximumWidth(Edge::left), 310);
  EXPECT_EQ(Layout::cardMaximumWidth(Edge::right), 310);
}

// ---- Usable frame beside the Dock ----

// A 1440 x 900 display with a 24 pt menu bar and a 70 pt Dock at the bottom.
const Rect kScreenFrame = Rect::make(0, 0, 1440, 900);
// The visible frame takes out both bars: it starts at y 70, above the Dock, and is 900 − 70 − 24 =
// 806 high.
const Rect kScreenVisible = Rect::make(0, 70, 1440, 806);
// Display numbers are matched against the Dock state's display; kThisDisplay is the display being
// laid out in most rows.
constexpr std::uint32_t kThisDisplay = 1;
constexpr std::uint32_t kOtherDisplay = 2;

// Builds a Dock state that says the Dock is showing on `display` at `edge` and takes `clearance`
// points from that edge.
HotkeyIndicatorDockState dockOn(std::uint32_t display, HotkeyIndicatorDockEdge edge, double clearance) {
  return HotkeyIndicatorDockState::visible({display, edge, clearance});
}

struct UsableCase {
  std::string name;
  Rect frame;
  Rect visible;
  std::optional<std::uint32_t> displayID;
  HotkeyIndicatorDockState dock;
  Rect expected;
};
void PrintTo(const UsableCase& c, std::ostream* os) { *os << c.name; }

class LayoutUsableFrameTest : public ::testing::TestWithParam<UsableCase> {};

// usableFrame returns the visible frame when the display number is missing or the Dock state is
// unknown. It returns the whole frame when the Dock is hidden or on another display. Otherwise it
// cuts only the clearance from the Dock's edge, so the menu bar is not taken out.
TEST_P(LayoutUsableFrameTest, TakesOutOnlyADockOnThisDisplay) {
  const UsableCase& c = GetParam();
  EXPECT_EQ(Layout::usableFrame(c.frame, c.visible, c.displayID, c.dock), c.expected);
}

// A 70-pt bottom Dock gives y 70 and height 900 − 70 = 830. A 60-pt left Dock gives x 60 and width
// 1380. On the second display the width is 1920 − 80 = 1840. A clearance larger than the frame
// pins the cut edge to the far side with size 0, and a negative or NaN clearance leaves the whole
// frame.
INSTANTIATE_TEST_SUITE_P(
    Table, LayoutUsableFrameTest,
    ::testing::Values(
        UsableCase{"noDisplayNumberUsesVisibleFrame", kScreenFrame, kScreenVisible, std::nullopt,
                   HotkeyIndicatorDockState::hidden(), kScreenVisible},
        UsableCase{"noDisplayNumberEvenWithDockHere", kScreenFrame, kScreenVisible, std::nullopt,
                   dockOn(kThisDisplay, HotkeyIndicatorDockEdge::bottom, 70), kScreenVisible},
        UsableCase{"dockHiddenWholeFrame", kScreenFrame, kScreenVisible, kThisDisplay,
                   HotkeyIndicatorDockState::hidden(), kScreenFrame},
        UsableCase{"dockUnknownVisibleFrame", kScreenFrame, kScreenVisible, kThisDisplay,
                   HotkeyIndicatorDockState::unknown(), kScreenVisible},
        UsableCase{"dockOnOtherDisplayWholeFrame", kScreenFrame, kScreenVisible, kThisDisplay,
                   dockOn(kOtherDisplay, HotkeyIndicatorDockEdge::bottom, 70), kScreenFrame},
        UsableCase{"bottomDock", kScreenFrame, kScreenVisible, kThisDisplay,
                   dockOn(kThisDisplay, HotkeyIndicatorDockEdge::bottom, 70), Rect::make(0, 70, 1440, 830)},
        UsableCase{"leftDock", kScreenFrame, kScreenVisible, kThisDisplay,
                   dockOn(kThisDisplay, HotkeyIndicatorDockEdge::left, 60), Rect::make(60, 0, 1380, 900)},
        UsableCase{"rightDock", kScreenFrame, kScreenVisible, kThisDisplay,
                   dockOn(kThisDisplay, HotkeyIndicatorDockEdge::right, 60), Rect::make(0, 0, 1380, 900)},
        UsableCase{"rightDockOnSecondDisplay", Rect::make(1440, 0, 1920, 1080), Rect::make(1440, 0, 1840, 1056),
                   kOtherDisplay, dockOn(kOtherDisplay, HotkeyIndicatorDockEdge::right, 80),
                   Rect::make(1440, 0, 1840, 1080)},
        UsableCase{"clearanceBeyondHeightLeavesNothing", kScreenFrame, kScreenVisible, kThisDisplay,
                   dockOn(kThisDisplay, HotkeyIndicatorDockEdge::bottom, 1000), Rect::make(0, 900, 1440, 0)},
        UsableCase{"clearanceBeyondWidthLeavesNothing", kScreenFrame, kScreenVisible, kThisDisplay,
                   dockOn(kThisDisplay, HotkeyIndicatorDockEdge::left, 2000), Rect::make(1440, 0, 0, 900)},
        UsableCase{"negativeClearanceCountsAsNone", kScreenFrame, kScreenVisible, kThisDisplay,
                   dockOn(kThisDisplay, HotkeyIndicatorDockEdge::bottom, -5), kScreenFrame},
        UsableCase{"nanClearanceCountsAsNone", kScreenFrame, kScreenVisible, kThisDisplay,
                   dockOn(kThisDisplay, HotkeyIndicatorDockEdge::bottom, std::numeric_limits<double>::quiet_NaN()),
                   kScreenFrame}),
    layoutCaseName<UsableCase>);

// ---- Panel frame on a screen ----

struct PanelCase {
  std::string name;
  Edge edge;
  Rect usable;
  Rect visible;
  Point expected;
};
void PrintTo(const PanelCase& c, std::ostream* os) { *os << c.name; }

class LayoutPanelFrameTest : public ::testing::TestWithParam<PanelCase> {};

// The panel size is fixed at 440 × 510 and its origin is checked exactly. The loop then offsets
// each pill by that origin to confirm the 8-pt gap for every pill size, since each pill sits flush
// on its canvas edge.
TEST_P(LayoutPanelFrameTest, SitsEightPointsInFromTheUsableEdgeCentredAlongIt) {
  const PanelCase& c = GetParam();
  const Rect frame = Layout::panelFrame(c.edge, c.usable, c.visible);
  EXPECT_EQ(frame, Rect::make(c.expected.x, c.expected.y, 440, 510));
  // Whatever the state, the pill then ends 8 pt from the region's edge.
  for (State state : {State::resting, State::recording, State::failed}) {
    for (bool controls : {false, true}) {
      // pillFrame gives canvas coordinates, so adding the panel origin gives the pill's place on
      // screen.
      const Rect pill = Layout::pillFrame(c.edge, Layout::pillSize(state, c.edge, controls))
                            .offsetBy(frame.origin.x, frame.origin.y);
      switch (c.edge) {
        case Edge::bottom:
          EXPECT_EQ(pill.minY(), c.usable.minY() + 8);
          // Only the bottom edge checks centring along the edge. Side panels centre on the region
          // below the menu bar, not on the usable frame, so their pill's midY can differ from the
          // usable frame's.
          EXPECT_EQ(pill.midX(), c.usable.midX());
          break;
        case Edge::left:
          EXPECT_EQ(pill.minX(), c.usable.minX() + 8);
          break;
        case Edge::right:
          EXPECT_EQ(pill.maxX(), c.usable.maxX() - 8);
          break;
      }
    }
  }
}

// The whole display with its 24 pt menu bar taken out of the visible frame.
const Rect kNoDockVisible = Rect::make(0, 0, 1440, 876);

// Bottom: x = (1440 − 440) / 2 = 500 and y = 70 + 8 = 78. Sides: y = 438 − 510 / 2 = 183 from the
// 876-pt region's midY, and on the right x = 1440 − 8 − 440 = 992. A usable midY of 470 gives 215.
// The second display centres to 1440 + (1920 − 440) / 2 = 2180.
INSTANTIATE_TEST_SUITE_P(
    Table, LayoutPanelFrameTest,
    ::testing::Values(
        // 78 pt above the bottom: the 70 pt Dock clearance and the gap.
        PanelCase{"bottomOverDock", Edge::bottom, Rect::make(0, 70, 1440, 830), kScreenVisible, {500, 78}},
        PanelCase{"bottomDockHidden", Edge::bottom, kScreenFrame, kNoDockVisible, {500, 8}},
        // The side edges centre below the menu bar: midY of (0, 0, 1440, 876).
        PanelCase{"leftBelowMenuBar", Edge::left, kScreenFrame, kNoDockVisible, {8, 183}},
        PanelCase{"rightBelowMenuBar", Edge::right, kScreenFrame, kNoDockVisible, {992, 183}},
        PanelCase{"leftBesideLeftDock", Edge::left, Rect::make(60, 0, 1380, 900), Rect::make(60, 0, 1380, 876),
                  {68, 183}},
        // A visible frame whose top is above the usable top changes nothing.
        PanelCase{"rightVisibleTopHigher", Edge::right, Rect::make(0, 70, 1440, 800), kScreenVisible,
                  {992, 215}},
        PanelCase{"secondDisplayBottom", Edge::bottom, Rect::make(1440, 0, 1920, 1080),
                  Rect::make(1440, 0, 1920, 1056), {2180, 8}}),
    layoutCaseName<PanelCase>);

// belowMenuBar keeps the usable rectangle but lowers its top to the visible frame's top when that
// is lower. In the last case the visible top at 300 lies below the usable bottom at 500, so the
// height clamps to 0 instead of going negative.
TEST(HotkeyIndicatorLayoutTest, MenuBarComesOutOnlyWhereTheVisibleTopIsLowerAndNeverBelowZero) {
  EXPECT_EQ(Layout::belowMenuBar(kScreenFrame, kNoDockVisible), Rect::make(0, 0, 1440, 876));
  EXPECT_EQ(Layout::belowMenuBar(Rect::make(0, 70, 1440, 800), kScreenVisible), Rect::make(0, 70, 1440, 800));
  EXPECT_EQ(Layout::belowMenuBar(Rect::make(0, 500, 1440, 400), Rect::make(0, 0, 1440, 300)),
            Rect::make(0, 500, 1440, 0));
}

// ---- Frame tolerance ----

struct ToleranceCase {
  std::string name;
  Rect frame;
  bool differs;
};
void PrintTo(const ToleranceCase& c, std::ostream* os) { *os << c.name; }

class LayoutToleranceTest : public ::testing::TestWithParam<ToleranceCase> {};

// This is the bottom-edge panel frame from the panel table, used as the target every row is
// compared with.
const Rect kTarget = Rect::make(500, 78, 440, 510);

// A component may differ by up to and including 0.5 pt. A difference of 0.6 in any one component,
// up or down, is enough to count, and a NaN x counts as different.
TEST_P(LayoutToleranceTest, OnlyMoreThanHalfAPointInSomeComponentCounts) {
  EXPECT_EQ(Layout::differsBeyondTolerance(GetParam().frame, kTarget), GetParam().differs);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LayoutToleranceTest,
    ::testing::Values(ToleranceCase{"same", kTarget, false},
                      ToleranceCase{"x04", Rect::make(500.4, 78, 440, 510), false},
                      ToleranceCase{"xExactlyHalf", Rect::make(500.5, 78, 440, 510), false},
                      ToleranceCase{"x06", Rect::make(500.6, 78, 440, 510), true},
                      ToleranceCase{"yMinus06", Rect::make(500, 77.4, 440, 510), true},
                      ToleranceCase{"width06", Rect::make(500, 78, 440.6, 510), true},
                      ToleranceCase{"height06", Rect::make(500, 78, 440, 510.6), true},
                      ToleranceCase{"all04", Rect::make(500.4, 77.6, 439.6, 510.4), false},
                      ToleranceCase{"nan", Rect::make(std::numeric_limits<double>::quiet_NaN(), 78, 440, 510), true}),
    layoutCaseName<ToleranceCase>);

// ---- Interaction strips ----

struct StripCase {
  std::string name;
  Edge edge;
  Size pill;
  Layout::ControlStrips expected;
};
void PrintTo(const StripCase& c, std::ostream* os) { *os << c.name; }

class LayoutControlStripTest : public ::testing::TestWithParam<StripCase> {};

TEST_P(LayoutControlStripTest, CancelAndStopCoverTheEndsOfTheLongSide) {
  EXPECT_EQ(Layout::controlStrips(GetParam().edge, GetParam().pill), GetParam().expected);
}

// Each strip spans the pill's thickness and is a third of its length, capped at 38. For 125, a
// third (≈ 41.7) is capped, so the strips start at 0 and 125 − 38 = 87. For 72, a third is 24, so
// the second strip starts at 48. On a side edge the first strip is the top one, at y 87, since y
// grows upward.
INSTANTIATE_TEST_SUITE_P(
    Table, LayoutControlStripTest,
    ::testing::Values(
        StripCase{"bottomControlsPillCappedAt38", Edge::bottom, {125, 34},
                  {Rect::make(0, 0, 38, 34), Rect::make(87, 0, 38, 34)}},
        StripCase{"bottomSmallPillThird", Edge::bottom, {72, 30},
                  {Rect::make(0, 0, 24, 30), Rect::make(48, 0, 24, 30)}},
        StripCase{"sideControlsPillCancelOnTop", Edge::left, {34, 125},
                  {Rect::make(0, 87, 34, 38), Rect::make(0, 0, 34, 38)}},
        StripCase{"rightLikeLeft", Edge::right, {34, 125},
                  {Rect::make(0, 87, 34, 38), Rect::make(0, 0, 34, 38)}}),
    layoutCaseName<StripCase>);

// The control is grown by 3 pt on every side and cut to the card's (0, 0, 300, 60) bounds. (280,
// 40, 24, 24) grows to (277, 37, 30, 30) and loses 7 pt on the right and top. (0, 0, 10, 10) grows
// to (−3, −3, 16, 16) and is cut to 13 × 13.
TEST(HotkeyIndicatorLayoutTest, DismissButtonIsTheControlGrownByThreeAndCutToTheCard) {
  EXPECT_EQ(Layout::dismissButtonFrame(Rect::make(260, 20, 24, 24), {300, 60}), Rect::make(257, 17, 30, 30));
  EXPECT_EQ(Layout::dismissButtonFrame(Rect::make(280, 40, 24, 24), {300, 60}), Rect::make(277, 37, 23, 23));
  EXPECT_EQ(Layout::dismissButtonFrame(Rect::make(0, 0, 10, 10), {300, 60}), Rect::make(0, 0, 13, 13));
  // A control off the card gives nothing to press.
  EXPECT_TRUE(Layout::dismissButtonFrame(Rect::make(400, 100, 10, 10), {300, 60}).isEmpty());
}

// ---- Parking ----

struct ParkedCase {
  std::string name;
  Edge edge;
  Rect screen;
  Rect panel;
  Rect expected;
};
void PrintTo(const ParkedCase& c, std::ostream* os) { *os << c.name; }

class LayoutParkedFrameTest : public ::testing::TestWithParam<ParkedCase> {};

// parkedFrame moves only the coordinate across the edge and keeps the panel's other coordinate.
// Bottom: the pill's top is at parked.y + 30 = −8, so y = −38. Right: the pill starts 410 into the
// canvas, so x = 1440 + 8 − 410 = 1038, and on the second display 3360 + 8 − 410 = 2958.
TEST_P(LayoutParkedFrameTest, PillEndsEightPointsBeyondTheScreenEdge) {
  const ParkedCase& c = GetParam();
  const Rect pill = Layout::pillFrame(c.edge, Layout::pillSize(State::recording, c.edge, false));
  const Rect parked = Layout::parkedFrame(c.edge, c.screen, c.panel, pill);
  EXPECT_EQ(parked, c.expected);
  const Rect pillOnScreen = pill.offsetBy(parked.origin.x, parked.origin.y);
  switch (c.edge) {
    case Edge::bottom:
      EXPECT_EQ(pillOnScreen.maxY(), c.screen.minY() - 8);
      break;
    case Edge::left:
      EXPECT_EQ(pillOnScreen.maxX(), c.screen.minX() - 8);
      break;
    case Edge::right:
      EXPECT_EQ(pillOnScreen.minX(), c.screen.maxX() + 8);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LayoutParkedFrameTest,
    ::testing::Values(
        ParkedCase{"bottom", Edge::bottom, kScreenFrame, Rect::make(500, 78, 440, 510),
                   Rect::make(500, -38, 440, 510)},
        ParkedCase{"left", Edge::left, kScreenFrame, Rect::make(8, 183, 440, 510),
                   Rect::make(-38, 183, 440, 510)},
        ParkedCase{"right", Edge::right, kScreenFrame, Rect::make(992, 183, 440, 510),
                   Rect::make(1038, 183, 440, 510)},
        ParkedCase{"rightOfSecondDisplay", Edge::right, Rect::make(1440, 0, 1920, 1080),
                   Rect::make(2912, 285, 440, 510), Rect::make(2958, 285, 440, 510)}),
    layoutCaseName<ParkedCase>);

struct SlideCase {
  std::string name;
  double full;
  double remaining;
  double expected;
};
void PrintTo(const SlideCase& c, std::ostream* os) { *os << c.name; }

class LayoutSlideDurationTest : public ::testing::TestWithParam<SlideCase> {};

// A full slide lasts 0.22 s, and a partial one takes its share, 58 / 116 × 0.22 = 0.11, with a
// floor of 0.05 in these rows. A zero full distance, a remainder beyond the full one, or NaN all
// give the whole 0.22.
TEST_P(LayoutSlideDurationTest, ShareOfTheFullSlideWithAFloor) {
  EXPECT_DOUBLE_EQ(Layout::slideDuration(GetParam().full, GetParam().remaining), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LayoutSlideDurationTest,
    ::testing::Values(SlideCase{"whole", 116, 116, 0.22}, SlideCase{"half", 116, 58, 0.11},
                      SlideCase{"almostThereFloor", 116, 10, 0.05}, SlideCase{"nothingLeftFloor", 116, 0, 0.05},
                      SlideCase{"noFullDistance", 0, 0, 0.22}, SlideCase{"fartherThanFull", 100, 150, 0.22},
                      SlideCase{"nanRemaining", 116, std::numeric_limits<double>::quiet_NaN(), 0.22}),
    layoutCaseName<SlideCase>);

}  // namespace
}  // namespace earlink
