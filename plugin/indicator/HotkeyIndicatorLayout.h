#pragma once

#include <cstdint>
#include <optional>

#include "platform/quartz/Geometry.h"
#include "plugin/indicator/FloatingIndicatorEdge.h"
#include "plugin/indicator/GlobalRecordingIndicatorState.h"
#include "plugin/indicator/HotkeyIndicatorDockState.h"

namespace earlink {

// Where every piece of the floating indicator goes: the pill's size, the
// positions of pill, card and tooltip in the display panel's canvas, the
// region of a screen the indicator may use beside the Dock, the panel's frame
// on a screen and the frame it slides to when parked. Pure functions of their
// arguments, so the panel's placement steps stay thin and the geometry can be
// checked case by case.
//
// Screen coordinates have their origin at the bottom left, y upwards; the
// canvas is the display panel's content view, (0, 0, 440, 510).
class HotkeyIndicatorLayout final {
 public:
  using CGFloat = platform::CGFloat;

  static constexpr CGFloat kCanvasWidth = 440;
  static constexpr CGFloat kCanvasHeight = 510;
  static constexpr platform::Rect kCanvasRect = platform::Rect::make(0, 0, kCanvasWidth, kCanvasHeight);
  // Pill to screen edge, card to pill on the side edges, tooltip to pill.
  static constexpr CGFloat kGap = 8;
  static constexpr CGFloat kCardMinimumBottomOffset = 32;
  static constexpr CGFloat kCardMaximumWidthBottom = 344;
  static constexpr CGFloat kCardMaximumWidthSide = 310;
  static constexpr CGFloat kControlStripMaximum = 38;
  static constexpr CGFloat kDismissButtonMargin = 3;
  // A display panel frame no further than this from its target in every
  // component is left alone, so that rounding never makes it jitter.
  static constexpr CGFloat kFrameTolerance = 0.5;
  // How far beyond the screen edge a parked pill ends.
  static constexpr CGFloat kParkedOvershoot = 8;
  static constexpr double kFullSlideDuration = 0.22;
  static constexpr double kMinimumSlideDuration = 0.05;

  HotkeyIndicatorLayout() = delete;

  // The pill's size for a state; the side edges stand it upright. The
  // 125 x 34 recording size follows the flag alone, whether or not the host
  // gave the blocks the controls need.
  static platform::Size pillSize(GlobalRecordingIndicatorState state, FloatingIndicatorEdge edge,
                                 bool recordingControlsVisible);
  static bool isVertical(FloatingIndicatorEdge edge) { return edge != FloatingIndicatorEdge::bottom; }

  // The pill centred along its edge of the canvas.
  static platform::Rect pillFrame(FloatingIndicatorEdge edge, platform::Size pill);
  // The card above the pill (bottom edge, never clamped) or beside it (side
  // edges, kept inside the canvas).
  static platform::Point cardOrigin(FloatingIndicatorEdge edge, platform::Size card, const platform::Rect& pill);
  static CGFloat cardMaximumWidth(FloatingIndicatorEdge edge);
  // The resting tooltip above or beside the pill, clamped as the card is.
  static platform::Point tooltipOrigin(FloatingIndicatorEdge edge, platform::Size tooltip,
                                       const platform::Rect& pill);

  // The part of a screen the indicator may use next to the Dock. A screen
  // without a display number cannot be matched with the Dock's display and
  // uses its visible frame. The menu bar stays in (see panelUsableFrame).
  static platform::Rect usableFrame(const platform::Rect& frame, const platform::Rect& visibleFrame,
                                    std::optional<std::uint32_t> displayID, const HotkeyIndicatorDockState& dock);
  // `usable` with its top lowered to the visible frame's top when that is
  // lower, so that an indicator standing on a side edge clears the menu bar;
  // the height never goes below 0.
  static platform::Rect belowMenuBar(const platform::Rect& usable, const platform::Rect& visibleFrame);
  // The display panel's frame for an edge in a screen's usable region (the
  // menu bar taken out for the side edges only): the pill then ends 8 pt from
  // the region's edge, centred along it.
  static platform::Rect panelFrame(FloatingIndicatorEdge edge, const platform::Rect& usable,
                                   const platform::Rect& visibleFrame);
  // True when a frame is further than the tolerance from its target in any
  // of x, y, width and height (NaN counts as further).
  static bool differsBeyondTolerance(const platform::Rect& frame, const platform::Rect& target);

  // The cancel and stop strips over a pill of this size (in the pill's own
  // coordinates): across the ends of the pill's long side.
  struct ControlStrips {
    platform::Rect cancel;
    platform::Rect stop;
    bool operator==(const ControlStrips&) const = default;
  };
  static ControlStrips controlStrips(FloatingIndicatorEdge edge, platform::Size pill);
  // The card's dismiss control grown by the margin, cut to the card.
  static platform::Rect dismissButtonFrame(const platform::Rect& dismissControl, platform::Size card);

  // The panel frame `panel` moved along the edge so that the pill (at `pill`
  // in the canvas) ends 8 pt beyond the screen's edge; the other coordinate
  // stays.
  static platform::Rect parkedFrame(FloatingIndicatorEdge edge, const platform::Rect& screenFrame,
                                    const platform::Rect& panel, const platform::Rect& pill);
  // A slide covers the share of the full 0.22 s that is left of its way,
  // never less than 0.05 s.
  static double slideDuration(CGFloat fullDistance, CGFloat remainingDistance);
};

}  // namespace earlink
