#include "platform/appkit/View.h"

#include <algorithm>
#include <utility>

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
  return boundsExtent == 0 ? 1 : frameExtent / boundsExtent;
}

}  // namespace

const std::shared_ptr<rt::Class>& View::runtimeClass() {
  static const std::shared_ptr<rt::Class> cls = rt::registerClass({
      .name = "NSView",
      .superclass = rt::rootClass(),
      .methods = {ignoredEvent("mouseDown:"), ignoredEvent("mouseUp:"), ignoredEvent("mouseDragged:")},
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
  if (!view || view.get() == this || isDescendantOf(*view)) return;
  if (view->superview().get() == this) {
    subviews_.erase(std::find(subviews_.begin(), subviews_.end(), view));
  } else {
    view->removeFromSuperview();
  }
  auto at = std::find_if(subviews_.begin(), subviews_.end(),
                         [relativeTo](const std::shared_ptr<View>& v) { return v.get() == relativeTo; });
  if (at == subviews_.end() || !relativeTo) {
    at = place == SubviewPlacement::Above ? subviews_.end() : subviews_.begin();
  } else if (place == SubviewPlacement::Above) {
    ++at;
  }
  subviews_.insert(at, view);
  view->superview_ = std::static_pointer_cast<View>(shared_from_this());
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
  parent->needsLayout_ = true;
  propagateWindow({});
}

bool View::isDescendantOf(const View& ancestor) const {
  for (const View* v = this; v; v = v->superview_.lock().get()) {
    if (v == &ancestor) return true;
  }
  return false;
}

void View::setWindow(const std::shared_ptr<rt::Object>& window) { propagateWindow(window); }

void View::propagateWindow(const std::weak_ptr<rt::Object>& window) {
  const bool changed = window.lock() != window_.lock();
  window_ = window;
  if (changed) viewDidMoveToWindow();
  for (const auto& child : std::vector<std::shared_ptr<View>>(subviews_)) child->propagateWindow(window);
}

// ---- Geometry --------------------------------------------------------------

void View::setFrame(const Rect& frame) {
  const Size oldSize = frame_.size;
  frame_ = frame;
  if (oldSize == frame.size) return;
  bounds_.size = frame.size;
  needsLayout_ = true;
  needsDisplay_ = true;
  frameSizeDidChange(oldSize);
  resizeSubviewsWithOldSize(oldSize);
}

void View::setFrameOrigin(const Point& origin) { setFrame(Rect{origin, frame_.size}); }

void View::setFrameSize(const Size& size) { setFrame(Rect{frame_.origin, size}); }

void View::setBounds(const Rect& bounds) {
  if (bounds_ == bounds) return;
  bounds_ = bounds;
  needsDisplay_ = true;
}

void View::resizeSubviewsWithOldSize(const Size& oldSize) {
  const CGFloat dw = frame_.size.width - oldSize.width;
  for (const auto& child : std::vector<std::shared_ptr<View>>(subviews_)) {
    if (child->autoresizingMask_ & kViewWidthSizable) {
      child->setFrameSize(Size{std::max<CGFloat>(0, child->frame_.size.width + dw), child->frame_.size.height});
    }
  }
}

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
  for (const View* v = this; v; v = v->superview_.lock().get()) {
    if (v == other) return point;
    point = v->toSuperview(point);
  }
  return other ? other->convertPointFromView(point, nullptr) : point;
}

Point View::convertPointFromView(Point point, const View* other) const {
  if (other) point = other->convertPointToView(point, nullptr);
  std::vector<const View*> chain;
  for (const View* v = this; v; v = v->superview_.lock().get()) chain.push_back(v);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) point = (*it)->fromSuperview(point);
  return point;
}

Rect View::convertRectToView(const Rect& rect, const View* other) const {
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

bool View::isHiddenOrHasHiddenAncestor() const {
  for (const View* v = this; v; v = v->superview_.lock().get()) {
    if (v->hidden_) return true;
  }
  return false;
}

void View::layoutSubtreeIfNeeded() {
  if (needsLayout_) {
    needsLayout_ = false;
    layout();
  }
  for (const auto& child : std::vector<std::shared_ptr<View>>(subviews_)) child->layoutSubtreeIfNeeded();
}

std::shared_ptr<View> View::hitTest(Point point) {
  if (hidden_ || !frame_.containsPoint(point)) return nullptr;
  const Point local = fromSuperview(point);
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    if (auto hit = (*it)->hitTest(local)) return hit;
  }
  return std::static_pointer_cast<View>(shared_from_this());
}

void View::sendMouseDown(const std::shared_ptr<Event>& event) { rt::send<void>(*this, "mouseDown:", event); }

}  // namespace platform
