/*
 * Runs the indicator's docking drag as a small state machine. beginDrag opens a new generation and
 * reports activity; updateDrag finds the screen under the pointer, builds the overlay on first use
 * and moves the ghost and the highlighted target; endDrag picks the nearest edge, glides the ghost
 * there and schedules finish after the glide. finish reports the edge through onSelectEdge, then
 * tearDown closes the overlay and clears the drag state; cancel tears down without a report. The
 * generation counter ties each delayed finish to the drag that scheduled it, so a finish left from
 * a cancelled or restarted drag does nothing.
 */
#include "plugin/indicator/HotkeyIndicatorDockingController.h"

#include "platform/appkit/AnimationContext.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/Dispatch.h"

namespace earlink {

using platform::CGFloat;
using platform::Point;
using platform::Rect;

namespace {

// Squared distances order points the same way true distances do, so nearestEdge can compare them
// without a square root.
CGFloat squaredDistance(Point a, Point b) {
  const CGFloat dx = a.x - b.x;
  const CGFloat dy = a.y - b.y;
  return dx * dx + dy * dy;
}

}  // namespace

std::shared_ptr<HotkeyIndicatorDockingController> HotkeyIndicatorDockingController::make() {
  return std::make_shared<HotkeyIndicatorDockingController>(Key());
}

HotkeyIndicatorDockingController::~HotkeyIndicatorDockingController() {
  // The pending finish is cancelled, and unlike tearDown no inactive report is sent here.
  if (finishItem_) finishItem_->cancel();
  // Closed rather than only ordered out, so the application lets go of it.
  if (overlay_) overlay_->close();
}

// ---- Geometry ---------------------------------------------------------------------

Rect HotkeyIndicatorDockingController::dockedFrame(FloatingIndicatorEdge edge, platform::Size size, const Rect& u) {
  // Centres the pill along the chosen edge, kEdgeGap in from it; e.g. the bottom edge of usable
  // (0, 0, 1440, 900) with a 100 x 40 pill gives origin (670, 8).
  switch (edge) {
    case FloatingIndicatorEdge::bottom:
      return Rect{Point{u.midX() - size.width * 0.5, u.minY() + kEdgeGap}, size};
    case FloatingIndicatorEdge::left:
      return Rect{Point{u.minX() + kEdgeGap, u.midY() - size.height * 0.5}, size};
    case FloatingIndicatorEdge::right:
      return Rect{Point{u.maxX() - kEdgeGap - size.width, u.midY() - size.height * 0.5}, size};
  }
  // Reached only for a value outside the three cases; the pill then sits at the usable origin.
  return Rect{u.origin, size};
}

// Each anchor is the centre of a ghost resting at that edge; with kTargetAnchorInset 8 + 15 = 23,
// the bottom anchor of (0, 0, 1440, 900) is (720, 23).
Point HotkeyIndicatorDockingController::targetAnchor(FloatingIndicatorEdge edge, const Rect& u) {
  switch (edge) {
    case FloatingIndicatorEdge::bottom: return Point{u.midX(), u.minY() + kTargetAnchorInset};
    case FloatingIndicatorEdge::left: return Point{u.minX() + kTargetAnchorInset, u.midY()};
    case FloatingIndicatorEdge::right: return Point{u.maxX() - kTargetAnchorInset, u.midY()};
  }
  return Point{u.midX(), u.midY()};
}

FloatingIndicatorEdge HotkeyIndicatorDockingController::nearestEdge(Point point, const Rect& usable) {
  FloatingIndicatorEdge best = FloatingIndicatorEdge::bottom;
  CGFloat bestDistance = squaredDistance(point, targetAnchor(best, usable));
  // Bottom is the starting best and a candidate replaces it only when strictly closer, which is
  // what makes ties keep the earlier edge. E.g. in (0, 0, 1440, 900) the point (100, 450) is 77
  // from the left anchor (23, 450) and much farther from the others, so left wins.
  for (FloatingIndicatorEdge candidate : {FloatingIndicatorEdge::left, FloatingIndicatorEdge::right}) {
    const CGFloat distance = squaredDistance(point, targetAnchor(candidate, usable));
    if (distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

Rect HotkeyIndicatorDockingController::usableFrameOf(const std::shared_ptr<platform::Screen>& screen) const {
  // The hook is called through a copy; without a hook the screen's visible frame is used.
  if (auto block = usableFrame) return block(screen);
  return screen->visibleFrame();
}

// ---- Drag -------------------------------------------------------------------------

void HotkeyIndicatorDockingController::beginDrag(Point point) {
  // A second beginDrag during a drag or its return glide is ignored; the new generation makes any
  // older finish stale.
  if (isActive_) return;
  ++generation_;
  isActive_ = true;
  isReturning_ = false;
  reportActivity(true);
  // Places the overlay and ghost at the start point at once.
  updateDrag(point);
}

void HotkeyIndicatorDockingController::updateDrag(Point point) {
  if (!isActive_ || isReturning_) return;
  std::shared_ptr<platform::Screen> screen;
  // Prefers the screen whose frame holds the pointer, then the screen of the previous update, then
  // the main screen; with none, the update is dropped.
  for (const auto& candidate : platform::Screen::screens()) {
    if (candidate->frame().containsPoint(point)) {
      screen = candidate;
      break;
    }
  }
  if (!screen) screen = currentScreen_;
  if (!screen) screen = platform::Screen::mainScreen();
  if (!screen) return;

  // The overlay is made once per drag and afterwards only moved to the current screen by setFrame.
  if (!overlay_) makeOverlay(screen);
  currentScreen_ = screen;
  const Rect screenFrame = screen->frame();
  overlay_->setFrame(screenFrame, true);

  // Overlay view coordinates start at the screen's origin, so the usable frame and pointer are
  // shifted by it; e.g. a pointer at (1500, 300) on a screen at (1440, 0) becomes (60, 300).
  const Rect usable = usableFrameOf(screen).offsetBy(-screenFrame.origin.x, -screenFrame.origin.y);
  const Point local{point.x - screenFrame.origin.x, point.y - screenFrame.origin.y};
  overlayView_->setUsableFrame(usable);
  overlayView_->setSelectedEdge(nearestEdge(local, usable));
  constexpr CGFloat half = HotkeyIndicatorDockingOverlayView::kGhostSize / 2;
  overlayView_->ghost()->setFrameOrigin(Point{local.x - half, local.y - half});
  overlayView_->setNeedsDisplay(true);
  // Ordered front even when the application is not active.
  overlay_->orderFrontRegardless();
}

void HotkeyIndicatorDockingController::makeOverlay(const std::shared_ptr<platform::Screen>& screen) {
  const Rect frame = screen->frame();
  overlay_ = platform::Panel::make(frame, kNonactivatingPanelStyle);
  overlay_->setBackgroundColor(platform::Color::clear());
  overlay_->setOpaque(false);
  overlay_->setHasShadow(false);
  overlay_->setLevel(kOverlayLevel);
  overlay_->setHidesOnDeactivate(false);
  overlay_->setCanHide(false);
  overlay_->setIgnoresMouseEvents(true);
  overlay_->setCollectionBehavior(kOverlayCollectionBehavior);
  overlayView_ = HotkeyIndicatorDockingOverlayView::make(Rect::make(0, 0, frame.width(), frame.height()));
  overlay_->setContentView(overlayView_);
}

void HotkeyIndicatorDockingController::endDrag(Point point) {
  // Ignored once the release has been handled and the glide is running.
  if (!isActive_ || isReturning_) return;
  updateDrag(point);
  // The final update settles currentScreen_; if no screen was ever found, the drag ends without an
  // edge.
  if (!currentScreen_) {
    cancel();
    return;
  }
  const std::shared_ptr<platform::Screen> screen = currentScreen_;
  const Rect usable = usableFrameOf(screen);
  // Chosen in screen coordinates; this matches the highlighted target, since updateDrag shifted
  // point and usable frame by the same origin.
  const FloatingIndicatorEdge edge = nearestEdge(point, usable);
  isReturning_ = true;
  // Captured so finish can tell whether this drag is still the current one when the delayed block
  // runs.
  const std::uint64_t generation = generation_;
  // With reduced motion the ghost jumps and finish is queued with no delay.
  const double glide =
      platform::Workspace::shared().accessibilityDisplayShouldReduceMotion() ? 0.0 : kGlideDuration;

  if (overlayView_) {
    const Rect screenFrame = screen->frame();
    const Point anchor = targetAnchor(edge, usable);
    constexpr CGFloat half = HotkeyIndicatorDockingOverlayView::kGhostSize / 2;
    // The ghost's new origin centres it on the anchor, converted into overlay-view coordinates.
    const Point origin{anchor.x - screenFrame.origin.x - half, anchor.y - screenFrame.origin.y - half};
    auto ghost = overlayView_->ghost();
    platform::AnimationContext::runAnimationGroup([&](platform::AnimationContext& context) {
      context.setDuration(glide);
      context.setTimingFunction(kGlideCurve);
      ghost->animator().setFrameOrigin(origin);
    });
  }

  std::weak_ptr<HotkeyIndicatorDockingController> weak = weak_from_this();
  // The block holds only a weak pointer, so a pending finish neither keeps the controller alive
  // nor runs after it is gone; the screen is captured because tearDown clears currentScreen_.
  finishItem_ = platform::WorkItem::make([weak, generation, edge, screen] {
    if (auto self = weak.lock()) self->finish(generation, edge, screen);
  });
  platform::Queue::main()->asyncAfter(glide, finishItem_);
}

void HotkeyIndicatorDockingController::finish(std::uint64_t generation, FloatingIndicatorEdge edge,
                                              std::shared_ptr<platform::Screen> screen) {
  // Drops a finish whose drag was cancelled, torn down or replaced.
  if (!isActive_ || generation != generation_) return;
  if (auto select = onSelectEdge) select(edge, screen);
  // The report may have cancelled or restarted the drag.
  if (generation != generation_) return;
  tearDown();
}

void HotkeyIndicatorDockingController::cancel() {
  // Outside a drag this does nothing; the generation bump makes this drag's finish stale even if
  // its work item still runs.
  if (!isActive_) return;
  ++generation_;
  tearDown();
}

// Shared by finish and cancel; the inactive report comes last, so the hook sees the cleared state.
void HotkeyIndicatorDockingController::tearDown() {
  if (finishItem_) finishItem_->cancel();
  finishItem_.reset();
  if (overlay_) overlay_->close();
  overlay_.reset();
  overlayView_.reset();
  currentScreen_.reset();
  isActive_ = false;
  isReturning_ = false;
  reportActivity(false);
}

void HotkeyIndicatorDockingController::reportActivity(bool active) {
  // A copy: the block may replace itself while it runs.
  if (auto report = onActivityChanged) report(active);
}

}  // namespace earlink
