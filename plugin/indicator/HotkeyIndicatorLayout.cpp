/*
 * Computes the floating indicator's geometry as stateless functions: the pill's size for each
 * state, where pill, card and tooltip sit in the 440 x 510 canvas, which part of a screen is
 * usable beside the Dock, the panel's frame there, the frame it parks at past the edge, and how
 * long a slide takes. The results chain: pillSize feeds pillFrame, whose rect anchors cardOrigin,
 * tooltipOrigin and parkedFrame, while usableFrame feeds panelFrame.
 */
#include "plugin/indicator/HotkeyIndicatorLayout.h"

#include <algorithm>
#include <cmath>

#include "plugin/indicator/HotkeyIndicatorDockingController.h"

namespace earlink {

using platform::CGFloat;
using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

// Negative and NaN amounts count as none.
CGFloat layoutNonNegative(CGFloat value) { return value > 0 ? value : 0; }

// Keeps a beside-the-pill position inside the canvas; a piece larger than
// the canvas starts at its origin.
Point layoutClampedToCanvas(Point origin, Size size) {
  // Each axis takes the smaller of the wanted origin and the last origin that still fits: x 400
  // with width 100 becomes 440 - 100 = 340, and a 500-wide piece gives -60, raised to 0 below.
  const CGFloat x = std::min(origin.x, HotkeyIndicatorLayout::kCanvasWidth - size.width);
  const CGFloat y = std::min(origin.y, HotkeyIndicatorLayout::kCanvasHeight - size.height);
  return Point{layoutNonNegative(x), layoutNonNegative(y)};
}

// Beside the pill on a side edge, centred vertically in the canvas.
Point layoutBesidePill(FloatingIndicatorEdge edge, Size size, const Rect& pill) {
  // On the left edge the piece starts 8 pt right of the pill, e.g. pill maxX 30 gives x 38; on the
  // right it ends 8 pt left of it, e.g. pill minX 410 and width 310 give 92.
  const CGFloat x = edge == FloatingIndicatorEdge::left ? pill.maxX() + HotkeyIndicatorLayout::kGap
                                                        : pill.minX() - HotkeyIndicatorLayout::kGap - size.width;
  return layoutClampedToCanvas(Point{x, (HotkeyIndicatorLayout::kCanvasHeight - size.height) * 0.5}, size);
}

}  // namespace

Size HotkeyIndicatorLayout::pillSize(GlobalRecordingIndicatorState state, FloatingIndicatorEdge edge,
                                     bool recordingControlsVisible) {
  Size size{42, 30};
  switch (state) {
    case GlobalRecordingIndicatorState::resting:
    case GlobalRecordingIndicatorState::processing:
    case GlobalRecordingIndicatorState::notice:
      break;
    case GlobalRecordingIndicatorState::recording:
    case GlobalRecordingIndicatorState::starting:
      size = recordingControlsVisible ? Size{125, 34} : Size{73, 30};
      break;
    case GlobalRecordingIndicatorState::failed:
      size = Size{91, 30};
      break;
  }
  // Side edges stand the pill upright by swapping its sides, so 125 x 34 becomes 34 x 125.
  if (isVertical(edge)) std::swap(size.width, size.height);
  return size;
}

Rect HotkeyIndicatorLayout::pillFrame(FloatingIndicatorEdge edge, Size pill) {
  switch (edge) {
    case FloatingIndicatorEdge::left:
      // Side pills sit flush with their canvas edge and centred vertically; a bottom pill sits at
      // y 0, centred across, e.g. 42 wide gives x 199.
      return Rect::make(0, (kCanvasHeight - pill.height) * 0.5, pill.width, pill.height);
    case FloatingIndicatorEdge::right:
      return Rect::make(kCanvasWidth - pill.width, (kCanvasHeight - pill.height) * 0.5, pill.width, pill.height);
    case FloatingIndicatorEdge::bottom:
      break;
  }
  return Rect::make((kCanvasWidth - pill.width) * 0.5, 0, pill.width, pill.height);
}

Point HotkeyIndicatorLayout::cardOrigin(FloatingIndicatorEdge edge, Size card, const Rect& pill) {
  if (edge == FloatingIndicatorEdge::bottom) {
    // The pill starts at y 0, so its height is its top; the card starts there but never lower than
    // 32, so a 30-high pill gives 32 and a 34-high one 34.
    return Point{(kCanvasWidth - card.width) * 0.5, std::max(kCardMinimumBottomOffset, pill.height())};
  }
  return layoutBesidePill(edge, card, pill);
}

CGFloat HotkeyIndicatorLayout::cardMaximumWidth(FloatingIndicatorEdge edge) {
  return edge == FloatingIndicatorEdge::bottom ? kCardMaximumWidthBottom : kCardMaximumWidthSide;
}

Point HotkeyIndicatorLayout::tooltipOrigin(FloatingIndicatorEdge edge, Size tooltip, const Rect& pill) {
  if (edge == FloatingIndicatorEdge::bottom) {
    return Point{(kCanvasWidth - tooltip.width) * 0.5, pill.maxY() + kGap};
  }
  return layoutBesidePill(edge, tooltip, pill);
}

Rect HotkeyIndicatorLayout::usableFrame(const Rect& frame, const Rect& visibleFrame,
                                        std::optional<std::uint32_t> displayID,
                                        const HotkeyIndicatorDockState& dock) {
  if (!displayID) return visibleFrame;
  // A hidden Dock frees the whole frame, an unknown one falls back to the visible frame, and only
  // a visible Dock goes on to be cut out.
  switch (dock.kind()) {
    case HotkeyIndicatorDockState::Kind::hidden:
      return frame;
    case HotkeyIndicatorDockState::Kind::unknown:
      return visibleFrame;
    case HotkeyIndicatorDockState::Kind::visible:
      break;
  }
  const HotkeyIndicatorDockPlacement& placement = *dock.placement();
  // A Dock on another display leaves this screen's whole frame usable.
  if (placement.displayID != *displayID) return frame;
  const CGFloat clearance = layoutNonNegative(placement.clearance);
  Rect usable = frame.standardized();
  switch (placement.edge) {
    case HotkeyIndicatorDockEdge::bottom: {
      // The cut is capped at the height, so the height stops at 0; e.g. height 900 and clearance
      // 70 give origin y + 70 and height 830.
      const CGFloat cut = std::min(usable.size.height, clearance);
      usable.origin.y += cut;
      usable.size.height -= cut;
      break;
    }
    case HotkeyIndicatorDockEdge::left: {
      const CGFloat cut = std::min(usable.size.width, clearance);
      usable.origin.x += cut;
      usable.size.width -= cut;
      break;
    }
    case HotkeyIndicatorDockEdge::right:
      usable.size.width -= std::min(usable.size.width, clearance);
      break;
  }
  return usable;
}

Rect HotkeyIndicatorLayout::belowMenuBar(const Rect& usable, const Rect& visibleFrame) {
  Rect lowered = usable.standardized();
  // Only a visible top lower than the usable top lowers it, keeping the bottom: usable 0 to 900
  // with visible top 875 gives height 875.
  if (visibleFrame.maxY() < lowered.maxY()) {
    lowered.size.height = layoutNonNegative(visibleFrame.maxY() - lowered.minY());
  }
  return lowered;
}

Rect HotkeyIndicatorLayout::panelFrame(FloatingIndicatorEdge edge, const Rect& usable, const Rect& visibleFrame) {
  // The canvas docks by the rule of a docked pill; the pill lies on the
  // canvas's edge, so it too ends the gap from the region's edge.
  const Rect region = isVertical(edge) ? belowMenuBar(usable, visibleFrame) : usable;
  // The bottom edge gets the usable region unchanged, menu bar included; the whole canvas size is
  // what gets docked.
  return HotkeyIndicatorDockingController::dockedFrame(edge, kCanvasRect.size, region);
}

bool HotkeyIndicatorLayout::differsBeyondTolerance(const Rect& frame, const Rect& target) {
  // A NaN difference compares false, so NaN counts as differing; x 100.4 against 100 is within,
  // 100.6 is not.
  const auto within = [](CGFloat a, CGFloat b) { return std::fabs(a - b) <= kFrameTolerance; };
  return !(within(frame.origin.x, target.origin.x) && within(frame.origin.y, target.origin.y) &&
           within(frame.size.width, target.size.width) && within(frame.size.height, target.size.height));
}

HotkeyIndicatorLayout::ControlStrips HotkeyIndicatorLayout::controlStrips(FloatingIndicatorEdge edge, Size pill) {
  if (isVertical(edge)) {
    // Each strip is a third of the long side, at most 38: a 34 x 125 pill gives cancel (0, 87, 34,
    // 38) at the top, since y runs up, and stop (0, 0, 34, 38).
    const CGFloat c = std::min(pill.height / 3, kControlStripMaximum);
    return ControlStrips{Rect::make(0, pill.height - c, pill.width, c), Rect::make(0, 0, pill.width, c)};
  }
  const CGFloat c = std::min(pill.width / 3, kControlStripMaximum);
  return ControlStrips{Rect::make(0, 0, c, pill.height), Rect::make(pill.width - c, 0, c, pill.height)};
}

Rect HotkeyIndicatorLayout::dismissButtonFrame(const Rect& dismissControl, Size card) {
  const Rect grown = dismissControl.insetBy(-kDismissButtonMargin, -kDismissButtonMargin);
  const Rect cut = grown.intersection(Rect::make(0, 0, card.width, card.height));
  // A control outside the card leaves nothing to press.
  if (cut.isNull()) return Rect{};
  return cut;
}

Rect HotkeyIndicatorLayout::parkedFrame(FloatingIndicatorEdge edge, const Rect& screenFrame, const Rect& panel,
                                        const Rect& pill) {
  switch (edge) {
    case FloatingIndicatorEdge::right:
      // panel.minX + pill.minX is the pill's left edge on screen; the shift puts it 8 pt past the
      // right edge, e.g. screen maxX 1440, panel minX 1000, pill minX 410 give 1448 - 1410 = 38.
      return panel.offsetBy((screenFrame.maxX() + kParkedOvershoot) - (panel.minX() + pill.minX()), 0);
    case FloatingIndicatorEdge::left:
      return panel.offsetBy((screenFrame.minX() - kParkedOvershoot) - (panel.minX() + pill.maxX()), 0);
    case FloatingIndicatorEdge::bottom:
      break;
  }
  return panel.offsetBy(0, (screenFrame.minY() - kParkedOvershoot) - (panel.minY() + pill.maxY()));
}

double HotkeyIndicatorLayout::slideDuration(CGFloat fullDistance, CGFloat remainingDistance) {
  // A full distance of 0 or less, or a share of 1 or more or NaN, keeps 0.22 s; 50 left of 200
  // gives 0.055 s, while 20 of 200 gives 0.022 s, raised to 0.05 s.
  double duration = kFullSlideDuration;
  if (fullDistance > 0) {
    const double share = remainingDistance / fullDistance;
    if (share < 1) duration = kFullSlideDuration * share;
  }
  return duration >= kMinimumSlideDuration ? duration : kMinimumSlideDuration;
}

}  // namespace earlink
