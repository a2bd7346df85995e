/*
 * Keeps a tree of views in which each parent holds its children strongly and each child holds its
 * parent weakly, and carries the window pointer, layout and display flags and coordinate
 * conversions through that tree. Layer backing mirrors the same tree into layers, keeping sibling
 * order. Direct setters end a running animation of their key before applying the value; animator
 * setters start one from the presented value and then apply the model value through the same apply
 * step. Most recursive walks loop over a copy of subviews_, so a callback that edits the tree does
 * not invalidate the loop.
 */
#include "platform/appkit/View.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/appkit/TrackingArea.h"
#include "platform/quartz/GraphicsContext.h"
#include "platform/quartz/Layer.h"
#include "platform/quartz/Transaction.h"
#include "platform/runtime/Runtime.h"

namespace platform {

namespace rt = platform::runtime;

namespace {

// Event methods a plain view answers by doing nothing, so a send to any view
// is answered and subclasses override what they handle.
rt::MethodDefinition ignoredEvent(const char* selector) {
  return {selector, rt::implementationWithBlock([](View&, std::shared_ptr<Event>) {}), "v24@0:8@16"};
}

CGFloat scaleOf(CGFloat frameExtent, CGFloat boundsExtent) {
  // An empty bounds extent counts as scale 1; otherwise, for example, a frame width of 200 over a
  // bounds width of 100 scales by 2.
  return boundsExtent == 0 ? 1 : frameExtent / boundsExtent;
}

}  // namespace

const std::shared_ptr<rt::Class>& View::runtimeClass() {
  // The function-local static registers the class once, on the first call; the runtime's init
  // makes a View with an empty frame.
  static const std::shared_ptr<rt::Class> cls = rt::registerClass({
      .name = "NSView",
      .superclass = rt::rootClass(),
      .methods = {ignoredEvent("mouseDown:"), ignoredEvent("mouseUp:"), ignoredEvent("mouseDragged:"),
                  ignoredEvent("mouseEntered:"), ignoredEvent("mouseExited:")},
      .init = [] { return rt::Id(View::make()); },
  });
  return cls;
}

std::shared_ptr<View> View::make(const Rect& frame) { return std::make_shared<View>(runtimeClass(), frame); }

View::View(std::shared_ptr<rt::Class> cls, const Rect& frame)
    : Object(std::move(cls)), frame_(frame), bounds_(Rect::make(0, 0, frame.size.width, frame.size.height)) {}

View::~View() = default;

// ---- Tree ------------------------------------------------------------------

void View::addSubview(const std::shared_ptr<View>& view) { addSubview(view, SubviewPlacement::Above, nullptr); }

void View::addSubview(const std::shared_ptr<View>& view, SubviewPlacement place, const View* relativeTo) {
  // isDescendantOf(*view) is true when this view sits under `view`, so adding it here would make a
  // cycle.
  if (!view || view.get() == this || isDescendantOf(*view)) return;
  // Moving within the same parent only drops the old slot; removeFromSuperview would also clear
  // the superview link and the window.
  if (view->superview().get() == this) {
    subviews_.erase(std::find(subviews_.begin(), subviews_.end(), view));
  } else {
    view->removeFromSuperview();
  }
  auto at = std::find_if(subviews_.begin(), subviews_.end(),
                         [relativeTo](const std::shared_ptr<View>& v) { return v.get() == relativeTo; });
  // Example: with subviews [A,B,C], Below relative to B inserts at B's slot, giving [A,X,B,C];
  // Above steps past B, giving [A,B,X,C].
  if (at == subviews_.end() || !relativeTo) {
    at = place == SubviewPlacement::Above ? subviews_.end() : subviews_.begin();
  } else if (place == SubviewPlacement::Above) {
    ++at;
  }
  subviews_.insert(at, view);
  view->superview_ = std::static_pointer_cast<View>(shared_from_this());
  // In a layer-backed parent, the child's layer is first detached from its old superlayer, then
  // ensureLayerTree creates or reattaches it in sibling order.
  if (layer_) {
    if (view->layer_) view->layer_->removeFromSuperlayer();
    view->ensureLayerTree();
  }
  view->propagateWindow(window_);
  needsLayout_ = true;
}

void View::removeFromSuperview() {
  auto parent = superview();
  if (!parent) return;
  // The superview may hold the last reference to this view.
  auto self = std::static_pointer_cast<View>(shared_from_this());
  auto& siblings = parent->subviews_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
  superview_.reset();
  if (layer_) layer_->removeFromSuperlayer();
  parent->needsLayout_ = true;
  // An empty pointer clears the window of the whole detached subtree.
  propagateWindow({});
}

bool View::isDescendantOf(const View& ancestor) const {
  // The walk starts at the view itself, so a view counts as its own descendant.
  for (const View* v = this; v; v = v->superview_.lock().get()) {
    if (v == &ancestor) return true;
  }
  return false;
}

void View::setWindow(const std::shared_ptr<rt::Object>& window) { propagateWindow(window); }

void View::propagateWindow(const std::weak_ptr<rt::Object>& window) {
  // An expired window locks to null, so it compares equal to having no window.
  const bool changed = window.lock() != window_.lock();
  window_ = window;
  if (changed) {
    viewDidMoveToWindow();
    updateTrackingAreas();
  }
  // The walk always recurses, but only descendants whose window actually changes run the hooks.
  for (const auto& child : std::vector<std::shared_ptr<View>>(subviews_)) child->propagateWindow(window);
}

// ---- Geometry --------------------------------------------------------------

void View::setFrame(const Rect& frame) {
  // A direct set cuts short a running frame animation; the animator calls applyFrame without this
  // step.
  animations_->end("frame");
  applyFrame(frame);
}

void View::applyFrame(const Rect& frame) {
  const Size oldSize = frame_.size;
  frame_ = frame;
  syncLayerGeometry();
  // When only the origin moves, the method stops here: no layout, display, autoresizing or
  // tracking-area update.
  if (oldSize == frame.size) return;
  bounds_.size = frame.size;
  syncLayerGeometry();
  needsLayout_ = true;
  needsDisplay_ = true;
  frameSizeDidChange(oldSize);
  resizeSubviewsWithOldSize(oldSize);
  updateTrackingAreas();
}

void View::setFrameOrigin(const Point& origin) { setFrame(Rect{origin, frame_.size}); }

void View::setFrameSize(const Size& size) { setFrame(Rect{frame_.origin, size}); }

void View::setBounds(const Rect& bounds) {
  // Setting equal bounds does not mark the view for display.
  if (bounds_ == bounds) return;
  bounds_ = bounds;
  needsDisplay_ = true;
}

void View::resizeSubviewsWithOldSize(const Size& oldSize) {
  // Only the width change passes down. Example: a parent going from 300 to 250 gives dw = -50, so
  // a 40-wide sizable child becomes max(0, -10) = 0.
  const CGFloat dw = frame_.size.width - oldSize.width;
  for (const auto& child : std::vector<std::shared_ptr<View>>(subviews_)) {
    if (child->autoresizingMask_ & kViewWidthSizable) {
      child->setFrameSize(Size{std::max<CGFloat>(0, child->frame_.size.width + dw), child->frame_.size.height});
    }
  }
}

// Measures from the bounds origin, scales the result, takes y from the bottom edge in this view's
// flipping, then places it in the parent. Example: an unflipped view with frame (10,20,100,50) in
// a flipped parent maps (5,10) to (15,60).
Point View::toSuperview(Point p) const {
  const CGFloat sx = scaleOf(frame_.size.width, bounds_.size.width);
  const CGFloat sy = scaleOf(frame_.size.height, bounds_.size.height);
  const CGFloat fromLeft = (p.x - bounds_.origin.x) * sx;
  const CGFloat fromBottom =
      isFlipped() ? (bounds_.size.height - (p.y - bounds_.origin.y)) * sy : (p.y - bounds_.origin.y) * sy;
  auto parent = superview_.lock();
  const bool parentFlipped = parent && parent->isFlipped();
  return Point{frame_.origin.x + fromLeft,
               parentFlipped ? frame_.origin.y + frame_.size.height - fromBottom : frame_.origin.y + fromBottom};
}

// Runs the steps of toSuperview in reverse, dividing by the scale instead of multiplying.
Point View::fromSuperview(Point q) const {
  const CGFloat sx = scaleOf(frame_.size.width, bounds_.size.width);
  const CGFloat sy = scaleOf(frame_.size.height, bounds_.size.height);
  auto parent = superview_.lock();
  const bool parentFlipped = parent && parent->isFlipped();
  const CGFloat fromLeft = q.x - frame_.origin.x;
  const CGFloat fromBottom = parentFlipped ? frame_.origin.y + frame_.size.height - q.y : q.y - frame_.origin.y;
  return Point{bounds_.origin.x + fromLeft / sx,
               isFlipped() ? bounds_.origin.y + bounds_.size.height - fromBottom / sy
                           : bounds_.origin.y + fromBottom / sy};
}

Point View::convertPointToView(Point point, const View* other) const {
  // Climbs toward the root and stops early when `other` is an ancestor; otherwise it reaches root
  // coordinates and converts down into `other`.
  for (const View* v = this; v; v = v->superview_.lock().get()) {
    if (v == other) return point;
    point = v->toSuperview(point);
  }
  return other ? other->convertPointFromView(point, nullptr) : point;
}

Point View::convertPointFromView(Point point, const View* other) const {
  // First lifts the point into root coordinates, then walks down from the root to this view, so
  // each view applies fromSuperview to its parent's coordinates.
  if (other) point = other->convertPointToView(point, nullptr);
  std::vector<const View*> chain;
  for (const View* v = this; v; v = v->superview_.lock().get()) chain.push_back(v);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) point = (*it)->fromSuperview(point);
  return point;
}

Rect View::convertRectToView(const Rect& rect, const View* other) const {
  // Only two corners are converted; min and fabs rebuild a positive rectangle even when a flip
  // swaps top and bottom.
  const Rect r = rect.standardized();
  const Point a = convertPointToView(Point{r.minX(), r.minY()}, other);
  const Point b = convertPointToView(Point{r.maxX(), r.maxY()}, other);
  return Rect::make(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
}

Rect View::convertRectFromView(const Rect& rect, const View* other) const {
  const Rect r = rect.standardized();
  const Point a = convertPointFromView(Point{r.minX(), r.minY()}, other);
  const Point b = convertPointFromView(Point{r.maxX(), r.maxY()}, other);
  return Rect::make(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
}

// ---- Visibility, layout, events --------------------------------------------

void View::setHidden(bool hidden) {
  hidden_ = hidden;
  // Subviews keep their own flags; isHiddenOrHasHiddenAncestor accounts for hidden ancestors.
  if (layer_) layer_->setHidden(hidden);
}

void View::setAlphaValue(CGFloat alpha) {
  animations_->end("alphaValue");
  applyAlpha(alpha);
}

void View::applyAlpha(CGFloat alpha) {
  alpha_ = alpha;
  if (layer_) layer_->setOpacity(alpha);
}

Appearance View::effectiveAppearance() const {
  for (const View* v = this; v; v = v->superview_.lock().get()) {
    if (v->appearance_) return *v->appearance_;
  }
  return Appearance::system();
}

Size View::fittingSize() const {
  const Size intrinsic = intrinsicContentSize();
  return Size{intrinsic.width == kNoIntrinsicMetric ? frame_.size.width : intrinsic.width,
              intrinsic.height == kNoIntrinsicMetric ? frame_.size.height : intrinsic.height};
}

bool View::isHiddenOrHasHiddenAncestor() const {
  for (const View* v = this; v; v = v->superview_.lock().get()) {
    if (v->hidden_) return true;
  }
  return false;
}

void View::layoutSubtreeIfNeeded() {
  // The flag is cleared before layout(), so a layout that marks the view again keeps that request
  // for the next pass.
  if (needsLayout_) {
    needsLayout_ = false;
    layout();
  }
  // Children run after their parent, whose layout may resize them and so mark them as needing
  // layout.
  for (const auto& child : std::vector<std::shared_ptr<View>>(subviews_)) child->layoutSubtreeIfNeeded();
}

std::shared_ptr<View> View::hitTest(Point point) {
  // `point` is in the superview's coordinates; subviews are tested front to back, which is the
  // reverse of their stored order.
  if (hidden_ || !frame_.containsPoint(point)) return nullptr;
  const Point local = fromSuperview(point);
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    if (auto hit = (*it)->hitTest(local)) return hit;
  }
  return std::static_pointer_cast<View>(shared_from_this());
}

void View::sendMouseDown(const std::shared_ptr<Event>& event) { rt::send<void>(*this, "mouseDown:", event); }

// ---- Layer backing ------------------------------------------------------------

std::shared_ptr<Layer> View::makeBackingLayer() { return Layer::make(); }

void View::setWantsLayer(bool wants) {
  wantsLayer_ = wants;
  // Turning the flag off only records it; a layer that already exists stays.
  if (wants) ensureLayerTree();
}

void View::ensureLayerTree() {
  if (!layer_) {
    layer_ = makeBackingLayer();
    // The view-backing mark keeps displayIfNeeded from displaying this layer as a hand-added
    // sublayer.
    layer_->setViewBacking(true);
    // The initial opacity, visibility and geometry are set while this scope is open; it closes at
    // the end of the block.
    ActionsDisabledScope quiet;
    layer_->setOpacity(alpha_);
    layer_->setHidden(hidden_);
    syncLayerGeometry();
  }
  // Attaches only under a layer-backed parent, and only when the layer is not already there, so
  // repeated calls keep the existing order.
  if (auto parent = superview(); parent && parent->layer_ && layer_->superlayer() != parent->layer_) {
    parent->attachLayer(*this);
  }
  for (const auto& child : std::vector<std::shared_ptr<View>>(subviews_)) child->ensureLayerTree();
}

void View::attachLayer(const View& child) {
  // Among the layers of the sibling views, in the order of the subviews.
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&child](const auto& v) { return v.get() == &child; });
  for (auto before = it; before != subviews_.begin();) {
    --before;
    if ((*before)->layer_ && (*before)->layer_->superlayer() == layer_) {
      return layer_->insertSublayerAbove(child.layer_, (*before)->layer_.get());
    }
  }
  // When the child is not among the subviews, this loop does not run.
  for (auto after = it == subviews_.end() ? it : std::next(it); after != subviews_.end(); ++after) {
    if ((*after)->layer_ && (*after)->layer_->superlayer() == layer_) {
      return layer_->insertSublayerBelow(child.layer_, (*after)->layer_.get());
    }
  }
  layer_->addSublayer(child.layer_);
}

void View::syncLayerGeometry() {
  if (!layer_) return;
  Rect f = frame_;
  if (auto parent = superview(); parent && parent->isFlipped()) {
    // Flipped parent example: parent bounds height 200, frame y 10 and height 50 give a layer y of
    // 140.
    f.origin.y = parent->bounds_.size.height - frame_.origin.y - frame_.size.height;
  }
  // The backing layer follows the view; it animates only through the rules
  // of its own changes (inside a group that allows implicit animation).
  layer_->setFrame(f);
  // Only the bounds origin is copied; the layer keeps its own bounds size.
  if (layer_->bounds().origin != bounds_.origin) layer_->setBounds(Rect{bounds_.origin, layer_->bounds().size});
}

// ---- Display pass -------------------------------------------------------------

void View::displayIfNeeded() {
  // A hidden view skips its whole subtree, hand-added layers included.
  if (hidden_) return;
  if (needsDisplay_) {
    auto context = std::make_shared<GraphicsContext>(bounds_);
    // The flag is cleared before drawRect, so drawing can ask for another display.
    needsDisplay_ = false;
    {
      GraphicsContext::CurrentScope current(context.get());
      Appearance::DrawingScope drawing(effectiveAppearance());
      drawRect(bounds_);
    }
    lastDrawing_ = std::move(context);
    ++displayCount_;
  }
  if (layer_) {
    for (const auto& sublayer : std::vector<std::shared_ptr<Layer>>(layer_->sublayers())) {
      // View-backing layers are skipped here because their views display in the subview loop
      // below.
      if (!sublayer->isViewBacking()) sublayer->displayIfNeeded();
    }
  }
  for (const auto& child : std::vector<std::shared_ptr<View>>(subviews_)) child->displayIfNeeded();
}

// ---- Animator -------------------------------------------------------------------

void View::Animator::setFrame(const Rect& frame) {
  if (!ValueAnimations::shouldAnimate()) return view_.setFrame(frame);
  // The start value is read before applyFrame; with no animation running, the presented frame is
  // the model frame, so applying first would make the animation start from its own target.
  view_.animations_->start("frame", view_.presentedFrame(), frame);
  view_.applyFrame(frame);
}

// The size kept is the model size, not the presented one.
void View::Animator::setFrameOrigin(const Point& origin) { setFrame(Rect{origin, view_.frame_.size}); }

void View::Animator::setAlphaValue(CGFloat alpha) {
  if (!ValueAnimations::shouldAnimate()) return view_.setAlphaValue(alpha);
  view_.animations_->start("alphaValue", view_.presentedAlphaValue(), alpha);
  view_.applyAlpha(alpha);
}

Rect View::presentedFrame() const {
  // A presented value of another type falls back to the model frame.
  if (auto v = animations_->presented("frame")) return valueAs<Rect>(*v).value_or(frame_);
  return frame_;
}

CGFloat View::presentedAlphaValue() const {
  if (auto v = animations_->presented("alphaValue")) return valueAs<CGFloat>(*v).value_or(alpha_);
  return alpha_;
}

std::vector<View::RunningAnimation> View::runningAnimations() const { return animations_->running(); }

// ---- Tracking areas ---------------------------------------------------------------

void View::addTrackingArea(const std::shared_ptr<TrackingArea>& area) {
  // Null is ignored; the same area added twice is stored twice.
  if (area) trackingAreas_.push_back(area);
}

void View::removeTrackingArea(const TrackingArea* area) {
  trackingAreas_.erase(std::remove_if(trackingAreas_.begin(), trackingAreas_.end(),
                                      [area](const auto& a) { return a.get() == area; }),
                       trackingAreas_.end());
}

void View::pointerMovedTo(Point point) { pointerMoved(point, true); }

void View::pointerMoved(Point local, bool ancestorsVisible) {
  // Visibility accumulates downward, so areas under a hidden view count as outside and send
  // "mouseExited:" on the next move.
  const bool visible = ancestorsVisible && !hidden_;
  for (const auto& area : std::vector<std::shared_ptr<TrackingArea>>(trackingAreas_)) {
    const Rect region = (area->options() & kTrackingInVisibleRect) ? bounds_ : area->rect();
    const bool inside = visible && region.containsPoint(local);
    // Only a change of the inside state sends an event; the new state is stored before the send,
    // even when the owner is gone.
    if (inside == area->pointerInside()) continue;
    area->setPointerInside(inside);
    auto event = std::make_shared<Event>();
    event->type = EventType::MouseMoved;
    event->locationX = local.x;
    event->locationY = local.y;
    if (auto owner = area->owner()) rt::send<void>(owner, inside ? "mouseEntered:" : "mouseExited:", event);
  }
  for (const auto& child : std::vector<std::shared_ptr<View>>(subviews_)) {
    // Each child gets the point in its own superview's coordinates, that is, this view's.
    child->pointerMoved(child->fromSuperview(local), visible);
  }
}

}  // namespace platform
