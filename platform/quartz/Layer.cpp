/*
 * Implements a layer whose model values, set through change(), may spawn implicit animations via
 * didChangeValue and addAnimation, and whose on-screen values come from folding those animations
 * over the model. Animations live in keyed entries; finished ones removed on completion are pruned
 * lazily by const queries and by a main-queue timer set for the earliest end in media time.
 * Stopping an animation queues its didStop report and then releases the transaction completion
 * holds it took. Layer time derives from media time through each ancestor's begin time, speed and
 * time offset, so tree and timing changes reschedule the whole subtree.
 */
#include "platform/quartz/Layer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/foundation/Clock.h"
#include "platform/quartz/GraphicsContext.h"
#include "platform/quartz/Transaction.h"

namespace platform {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// A timer that fires at an animation's end may see the layer clock a hair
// short of it after the time conversions.
constexpr double kEndTolerance = 1e-9;

// Sub-paths such as "transform.scale.y" read and animate through the whole "transform" value,
// which rootKeyOf gives as their root key.
bool isTransformSubPath(std::string_view keyPath) { return keyPath.starts_with("transform."); }

std::string_view rootKeyOf(std::string_view keyPath) {
  return isTransformSubPath(keyPath) ? std::string_view("transform") : keyPath;
}

// Reads one scalar out of a transform; plain "transform.scale" and "transform.rotation" mean the x
// scale and the z rotation, translations are the m41 and m42 entries, and any other sub-path
// yields nullopt.
std::optional<CGFloat> transformPart(std::string_view keyPath, const Transform3D& t) {
  if (keyPath == "transform.scale.x" || keyPath == "transform.scale") return t.scaleX();
  if (keyPath == "transform.scale.y") return t.scaleY();
  if (keyPath == "transform.rotation.z" || keyPath == "transform.rotation") return t.rotationAngleZ();
  if (keyPath == "transform.translation.x") return t.m41;
  if (keyPath == "transform.translation.y") return t.m42;
  return std::nullopt;
}

std::optional<Transform3D> withTransformPart(std::string_view keyPath, const Transform3D& t, CGFloat v) {
  if (keyPath == "transform.scale.x") return t.withScaleX(v);
  // Writing plain "transform.scale" sets both axes, though reading it returns only the x scale.
  if (keyPath == "transform.scale") return t.withScaleX(v).withScaleY(v);
  if (keyPath == "transform.scale.y") return t.withScaleY(v);
  if (keyPath == "transform.rotation.z" || keyPath == "transform.rotation") return t.withRotationZ(v);
  Transform3D r = t;
  if (keyPath == "transform.translation.x") {
    r.m41 = v;
    return r;
  }
  if (keyPath == "transform.translation.y") {
    r.m42 = v;
    return r;
  }
  return std::nullopt;
}

// An absent colour reads as clear, so colour keys always yield a value and an animation from an
// absent colour starts at clear.
AnimationValue colorValue(const std::optional<Color>& c) { return c.value_or(Color::clear()); }

}  // namespace

std::shared_ptr<Layer> Layer::make() { return std::make_shared<Layer>(); }

Layer::Layer() = default;

Layer::~Layer() {
  // Only the pending end timer is cancelled and holds released; no didStop reports are queued
  // here.
  if (endTimer_) endTimer_->cancel();
  // Completions waiting for these animations must not wait forever.
  for (auto& entry : animations_) {
    for (auto& hold : entry.animation.completionHolds) hold->release();
  }
}

double Layer::mediaTime() { return uptime(); }

// ---- Tree --------------------------------------------------------------------

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) { insertSublayer(layer, sublayers_.size()); }

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index) {
  // Refuses a null layer, the layer itself and any ancestor, since inserting an ancestor would
  // make a cycle.
  if (!layer || layer.get() == this) return;
  for (auto l = superlayer(); l; l = l->superlayer()) {
    if (l == layer) return;
  }
  // Holds ownership through the call, since removeFromSuperlayer erases the layer from its old
  // parent's list, where the caller's reference may point.
  auto keep = layer;
  layer->removeFromSuperlayer();
  // Clamped after the removal, so an index past the end appends.
  index = std::min(index, sublayers_.size());
  sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), layer);
  layer->superlayer_ = weak_from_this();
  // Its local time now composes new ancestors' timing, so its and its sublayers' end timers are
  // recomputed.
  layer->rescheduleSubtree();
}

void Layer::insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [sibling](const auto& l) { return l.get() == sibling; });
  // An unknown sibling puts the layer at the bottom.
  if (it == sublayers_.end()) return insertSublayer(layer, 0);
  const auto index = static_cast<std::size_t>(it - sublayers_.begin());
  if (layer && layer->superlayer().get() == this) {
    const auto current = static_cast<std::size_t>(
        std::find(sublayers_.begin(), sublayers_.end(), layer) - sublayers_.begin());
    // If the layer already sits in this list, removing it first shifts later siblings down by one.
    // Example: sublayers A, B, C with A inserted below C: C is at 2 and A at 0, so the index
    // becomes 1, giving B, A, C.
    insertSublayer(layer, current < index ? index - 1 : index);
  } else {
    insertSublayer(layer, index);
  }
}

void Layer::insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [sibling](const auto& l) { return l.get() == sibling; });
  // An unknown sibling puts the layer on top.
  if (it == sublayers_.end()) return addSublayer(layer);
  const auto index = static_cast<std::size_t>(it - sublayers_.begin()) + 1;
  if (layer && layer->superlayer().get() == this) {
    const auto current = static_cast<std::size_t>(
        std::find(sublayers_.begin(), sublayers_.end(), layer) - sublayers_.begin());
    insertSublayer(layer, current < index ? index - 1 : index);
  } else {
    insertSublayer(layer, index);
  }
}

void Layer::removeFromSuperlayer() {
  auto parent = superlayer();
  if (!parent) return;
  // Keeps this layer alive while it is erased from the parent's list, which may hold the last
  // strong reference.
  auto self = shared_from_this();
  auto& siblings = parent->sublayers_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
  superlayer_.reset();
  // Detached, its time composes only its own timing, so pending end timers are recomputed.
  rescheduleSubtree();
}

// ---- Geometry and appearance ------------------------------------------------

void Layer::setMask(std::shared_ptr<Layer> mask) {
  // The previous mask stops pointing back here, so it no longer counts as in a tree for implicit
  // animations.
  if (mask_) mask_->maskedLayer_.reset();
  mask_ = std::move(mask);
  if (mask_) mask_->maskedLayer_ = weak_from_this();
}

void Layer::setBounds(const Rect& bounds) {
  // Compared before change() assigns the field; a move of the bounds origin alone does not request
  // display.
  const bool resized = bounds.size != model_.bounds.size;
  change("bounds", model_.bounds, bounds);
  if (resized && needsDisplayOnBoundsChange_) needsDisplay_ = true;
}

void Layer::setPosition(const Point& position) { change("position", model_.position, position); }
void Layer::setAnchorPoint(const Point& anchorPoint) { change("anchorPoint", model_.anchorPoint, anchorPoint); }
void Layer::setTransform(const Transform3D& transform) { change("transform", model_.transform, transform); }
void Layer::setOpacity(CGFloat opacity) { change("opacity", model_.opacity, opacity); }
void Layer::setBackgroundColor(std::optional<Color> color) {
  change("backgroundColor", model_.backgroundColor, color);
}
void Layer::setCornerRadius(CGFloat radius) { change("cornerRadius", model_.cornerRadius, radius); }
void Layer::setBorderWidth(CGFloat width) { change("borderWidth", model_.borderWidth, width); }
void Layer::setBorderColor(std::optional<Color> color) { change("borderColor", model_.borderColor, color); }
void Layer::setShadowOpacity(CGFloat opacity) { change("shadowOpacity", model_.shadowOpacity, opacity); }
void Layer::setShadowRadius(CGFloat radius) { change("shadowRadius", model_.shadowRadius, radius); }
void Layer::setShadowOffset(const Size& offset) { change("shadowOffset", model_.shadowOffset, offset); }
void Layer::setShadowColor(std::optional<Color> color) { change("shadowColor", model_.shadowColor, color); }

Rect Layer::frame() const {
  const Rect& b = model_.bounds;
  // The anchor as an offset within the bounds. Example: bounds 100 by 50, anchor (0.5, 0.5) and
  // position (60, 40) give the frame (10, 15, 100, 50).
  const Point anchor{b.size.width * model_.anchorPoint.x, b.size.height * model_.anchorPoint.y};
  if (model_.transform.isIdentity()) {
    return Rect::make(model_.position.x - anchor.x, model_.position.y - anchor.y, b.size.width, b.size.height);
  }
  // The bounds' corners, relative to the anchor, through the transform.
  const AffineTransform t = model_.transform.affine();
  // The frame is the box around the four corners, each taken as an offset from the anchor through
  // the affine part of the transform, then placed at the position.
  Rect box = Rect::null();
  for (const Point corner : {Point{0, 0}, Point{b.size.width, 0}, Point{0, b.size.height},
                             Point{b.size.width, b.size.height}}) {
    const Point p = t.apply(Point{corner.x - anchor.x, corner.y - anchor.y});
    box = box.unionWith(Rect::make(model_.position.x + p.x, model_.position.y + p.y, 0, 0));
  }
  return box;
}

void Layer::setFrame(const Rect& frame) {
  const Rect f = frame.standardized();
  // The position is the frame's point at the anchor fraction, so frame (10, 15, 100, 50) with
  // anchor (0.5, 0.5) gives (60, 40); the bounds keep their origin and take the size, and each
  // setter may add its own implicit animation.
  setPosition(Point{f.origin.x + f.size.width * model_.anchorPoint.x, f.origin.y + f.size.height * model_.anchorPoint.y});
  setBounds(Rect{model_.bounds.origin, f.size});
}

// ---- Drawing ----------------------------------------------------------------

void Layer::displayIfNeeded() {
  if (needsDisplay_) display();
  // Walks a copy of the sublayer list, so drawing that adds or removes sublayers does not disturb
  // the loop.
  for (const auto& sub : std::vector<std::shared_ptr<Layer>>(sublayers_)) sub->displayIfNeeded();
}

void Layer::display() {
  auto context = std::make_shared<GraphicsContext>(model_.bounds);
  // Cleared before drawing, so a setNeedsDisplay made during drawInContext stays set for the next
  // pass.
  needsDisplay_ = false;
  drawInContext(*context);
  lastDrawing_ = std::move(context);
  ++displayCount_;
}

// ---- Actions ----------------------------------------------------------------

void Layer::disableActions(std::initializer_list<const char*> keys) {
  for (const char* key : keys) actions_[key] = std::nullopt;
}

void Layer::didChangeValue(std::string_view key, const AnimationValue& old) {
  if (!isAnimatableKey(key) || Transaction::disableActions()) return;
  Animation animation;
  if (auto it = actions_.find(key); it != actions_.end()) {
    // A null entry suppresses the animation; a stored one is copied, aimed at this key, and starts
    // from the old on-screen value unless it names its own start.
    if (!it->second) return;
    animation = *it->second;
    animation.keyPath = std::string(key);
    if (!animation.fromValue) animation.fromValue = old;
  } else {
    // A layer outside any tree has nothing on screen to animate from.
    if (!viewBacking_ && superlayer_.expired() && maskedLayer_.expired()) return;
    if (viewBacking_ && !Transaction::allowsImplicitAnimationOfViewLayers()) return;
    const double duration = Transaction::animationDuration();
    // Written as a negation so a NaN duration also adds nothing.
    if (!(duration > 0)) return;
    animation = Animation::basic(std::string(key), old, std::nullopt, duration);
    animation.timingFunction = Transaction::animationTimingFunction().value_or(TimingFunction::defaultCurve());
  }
  addAnimation(std::move(animation), std::string(key));
}

// ---- Time -------------------------------------------------------------------

void Layer::setBeginTime(double t) {
  // Each timing setter reschedules the subtree, since descendants' local times compose this
  // layer's timing.
  beginTime_ = t;
  rescheduleSubtree();
}

void Layer::setSpeed(double speed) {
  speed_ = speed;
  rescheduleSubtree();
}

void Layer::setTimeOffset(double offset) {
  timeOffset_ = offset;
  rescheduleSubtree();
}

double Layer::convertTimeFromLayer(double t, const Layer* from) const {
  // Takes `t` back to media time first, then applies each layer's timing from the root down to
  // this one.
  double media = from ? from->mediaTimeFromLocal(t) : t;
  std::vector<const Layer*> chain;
  for (const Layer* l = this; l; l = l->superlayer_.lock().get()) chain.push_back(l);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    // Example: a root with begin time 10 and speed 2 maps media time 15 to (15 - 10) * 2 + 0 = 10.
    media = (media - (*it)->beginTime_) * (*it)->speed_ + (*it)->timeOffset_;
  }
  return media;
}

double Layer::mediaTimeFromLocal(double t) const {
  for (const Layer* l = this; l; l = l->superlayer_.lock().get()) {
    // A paused layer never reaches a later local time, so its end times map to infinity and get no
    // timer.
    if (l->speed_ == 0) return kInfinity;
    // Inverts convertTimeFromLayer one layer at a time going up: with begin time 10 and speed 2,
    // local time 10 maps back to 10 / 2 + 10 = 15.
    t = (t - l->timeOffset_) / l->speed_ + l->beginTime_;
  }
  return t;
}

// ---- Animations -------------------------------------------------------------

void Layer::addAnimation(Animation animation, const std::string& key) {
  if (animation.beginTime == 0) animation.beginTime = localTime();
  // Holds carried in by the caller are dropped, and the animation instead holds every completion
  // open in the current transaction, so those completions wait for it to stop.
  for (const auto& hold : animation.completionHolds) hold->release();
  animation.completionHolds = Transaction::openCompletions();
  for (const auto& hold : animation.completionHolds) hold->hold();
  // An empty key never replaces anything, so several unkeyed animations can run; animationKeys
  // leaves them out.
  if (!key.empty()) {
    auto it = std::find_if(animations_.begin(), animations_.end(), [&](const Entry& e) { return e.key == key; });
    if (it != animations_.end()) {
      stop(*it, false);
      animations_.erase(it);
    }
  }
  animations_.push_back(Entry{key, std::move(animation)});
  scheduleNextEnd();
}

std::vector<std::string> Layer::animationKeys() const {
  // Drops animations that have ended before answering, so keys vanish as the clock advances even
  // if no timer has fired.
  pruneFinished();
  std::vector<std::string> keys;
  for (const auto& entry : animations_) {
    if (!entry.key.empty()) keys.push_back(entry.key);
  }
  return keys;
}

std::optional<Animation> Layer::animationForKey(std::string_view key) const {
  pruneFinished();
  for (const auto& entry : animations_) {
    if (entry.key == key) {
      Animation copy = entry.animation;
      // The copy carries no holds: addAnimation releases holds on what it is given, so re-adding
      // the copy must not release those this entry still owns.
      copy.completionHolds.clear();
      return copy;
    }
  }
  return std::nullopt;
}

void Layer::removeAnimationForKey(std::string_view key) {
  auto it = std::find_if(animations_.begin(), animations_.end(), [&](const Entry& e) { return e.key == key; });
  if (it == animations_.end()) return;
  stop(*it, false);
  animations_.erase(it);
  scheduleNextEnd();
}

void Layer::removeAllAnimations() {
  // Moved out first, so the list is already empty while each stop runs.
  auto removed = std::move(animations_);
  animations_.clear();
  for (auto& entry : removed) stop(entry, false);
  scheduleNextEnd();
}

void Layer::stop(Entry& entry, bool finished) const {
  // Taking the holds out leaves the entry with none, so nothing releases them a second time.
  auto holds = std::move(entry.animation.completionHolds);
  entry.animation.completionHolds.clear();
  if (entry.animation.didStop) {
    // The report runs later on the main queue with a copy of the callback, so it can run after the
    // entry is gone.
    Queue::main()->async([didStop = entry.animation.didStop, finished] { didStop(finished); });
  }
  // Released after the stop report is queued, so a delegate hears of its
  // animation before the transaction's completion runs.
  for (const auto& hold : holds) hold->release();
}

void Layer::pruneFinished() const {
  if (animations_.empty()) return;
  const double now = localTime();
  for (auto it = animations_.begin(); it != animations_.end();) {
    // Only animations removed on completion are pruned; with kEndTolerance, a check a nanosecond
    // short of the end still counts as finished.
    if (it->animation.removedOnCompletion && now + kEndTolerance >= it->animation.endTime()) {
      // Erased before stop, so the list no longer holds the entry when its holds are released.
      Entry entry = std::move(*it);
      it = animations_.erase(it);
      stop(entry, true);
    } else {
      ++it;
    }
  }
}

void Layer::scheduleNextEnd() const {
  double next = kInfinity;
  for (const auto& entry : animations_) {
    // The earliest end among prunable animations, converted to media time, which the timer is
    // measured in.
    if (entry.animation.removedOnCompletion) next = std::min(next, mediaTimeFromLocal(entry.animation.endTime()));
  }
  // Nothing to wait for, including paused layers whose ends are infinite, so the timer is dropped.
  if (std::isinf(next) || std::isnan(next)) {
    if (endTimer_) endTimer_->cancel();
    endTimer_.reset();
    return;
  }
  // A timer due no later than the next end stays: when it fires early it
  // prunes nothing and sets the next one. So an animation replaced every
  // frame does not make a timer every frame.
  if (endTimer_ && !endTimer_->isCancelled() && endTimerDue_ <= next) return;
  if (endTimer_) endTimer_->cancel();
  std::weak_ptr<const Layer> weak = weak_from_this();
  // Captures a weak reference, so a pending timer does not keep the layer alive; when it fires it
  // prunes and sets the next timer.
  endTimer_ = WorkItem::make([weak] {
    if (auto layer = weak.lock()) {
      layer->endTimer_.reset();
      layer->pruneFinished();
      layer->scheduleNextEnd();
    }
  });
  endTimerDue_ = next;
  // An end already past gets a zero delay.
  Queue::main()->asyncAfter(std::max(next - mediaTime(), 0.0), endTimer_);
}

void Layer::rescheduleSubtree() const {
  pruneFinished();
  scheduleNextEnd();
  for (const auto& sub : sublayers_) sub->rescheduleSubtree();
}

// ---- Key-value access and presentation ---------------------------------------

std::optional<AnimationValue> Layer::ownValue(std::string_view key) const {
  const Model& m = model_;
  if (key == "bounds") return m.bounds;
  if (key == "position") return m.position;
  if (key == "anchorPoint") return m.anchorPoint;
  if (key == "transform") return m.transform;
  if (key == "opacity") return m.opacity;
  if (key == "backgroundColor") return colorValue(m.backgroundColor);
  if (key == "cornerRadius") return m.cornerRadius;
  if (key == "borderWidth") return m.borderWidth;
  if (key == "borderColor") return colorValue(m.borderColor);
  if (key == "shadowOpacity") return m.shadowOpacity;
  if (key == "shadowRadius") return m.shadowRadius;
  if (key == "shadowOffset") return m.shadowOffset;
  if (key == "shadowColor") return colorValue(m.shadowColor);
  if (key == "contentsScale") return m.contentsScale;
  return std::nullopt;
}

bool Layer::setOwnValue(std::string_view key, const AnimationValue& value) {
  Model& m = model_;
  auto assign = [&value](auto& field) {
    using T = std::decay_t<decltype(field)>;
    // Optional colour fields accept a Color, so setting by key can give a colour but never clear
    // one.
    if constexpr (std::is_same_v<T, std::optional<Color>>) {
      if (auto v = valueAs<Color>(value)) {
        field = *v;
        return true;
      }
    } else {
      if (auto v = valueAs<T>(value)) {
        field = *v;
        return true;
      }
    }
    // A value of another type leaves the field unchanged and reports false.
    return false;
  };
  if (key == "bounds") return assign(m.bounds);
  if (key == "position") return assign(m.position);
  if (key == "anchorPoint") return assign(m.anchorPoint);
  if (key == "transform") return assign(m.transform);
  if (key == "opacity") return assign(m.opacity);
  if (key == "backgroundColor") return assign(m.backgroundColor);
  if (key == "cornerRadius") return assign(m.cornerRadius);
  if (key == "borderWidth") return assign(m.borderWidth);
  if (key == "borderColor") return assign(m.borderColor);
  if (key == "shadowOpacity") return assign(m.shadowOpacity);
  if (key == "shadowRadius") return assign(m.shadowRadius);
  if (key == "shadowOffset") return assign(m.shadowOffset);
  if (key == "shadowColor") return assign(m.shadowColor);
  if (key == "contentsScale") return assign(m.contentsScale);
  return false;
}

// contentsScale can be read and set by key but never animates.
bool Layer::isAnimatableKey(std::string_view key) const { return key != "contentsScale" && ownValue(key).has_value(); }

std::optional<AnimationValue> Layer::valueForKeyPath(std::string_view keyPath) const {
  if (isTransformSubPath(keyPath)) {
    // Sub-paths read from the model transform; an unknown one yields nothing rather than the whole
    // transform.
    if (auto part = transformPart(keyPath, model_.transform)) return *part;
    return std::nullopt;
  }
  return ownValue(keyPath);
}

bool Layer::setValueForKeyPath(std::string_view keyPath, const AnimationValue& value) {
  if (isTransformSubPath(keyPath)) {
    auto v = valueAs<CGFloat>(value);
    if (!v) return false;
    auto t = withTransformPart(keyPath, model_.transform, *v);
    if (!t) return false;
    model_.transform = *t;
    return true;
  }
  return setOwnValue(keyPath, value);
}

std::optional<AnimationValue> Layer::presentationValue(std::string_view keyPath) const {
  const std::string_view root = rootKeyOf(keyPath);
  auto value = ownValue(root);
  if (!value) return std::nullopt;
  // Starts from the model value of the root key and applies each animation on that root in the
  // order added, so a later one overrides or composes onto an earlier one.
  if (!animations_.empty()) {
    const double now = localTime();
    for (const auto& entry : animations_) {
      const Animation& a = entry.animation;
      if (rootKeyOf(a.keyPath) != root) continue;
      if (a.keyPath == root) {
        // A whole-key animation replaces the value only if it yields the same type as the model.
        if (auto v = a.valueAt(now, *value); v && v->index() == value->index()) value = *v;
        continue;
      }
      // A sub-path animation reads its part of the transform composed so far, evaluates it and
      // writes it back: a "transform.scale.y" animation evaluating to 2 over an identity transform
      // gives y scale 2.
      const auto transform = valueAs<Transform3D>(*value);
      auto part = transform ? transformPart(a.keyPath, *transform) : std::nullopt;
      if (!part) continue;
      auto v = a.valueAt(now, *part);
      if (!v) continue;
      if (auto scalar = valueAs<CGFloat>(*v)) {
        if (auto t = withTransformPart(a.keyPath, *transform, *scalar)) value = *t;
      }
    }
  }
  // A sub-path asks only for its part of the composed transform.
  if (keyPath == root) return value;
  auto transform = valueAs<Transform3D>(*value);
  if (auto part = transform ? transformPart(keyPath, *transform) : std::nullopt) return *part;
  return std::nullopt;
}

std::shared_ptr<Layer> Layer::makeModelCopy() const {
  auto copy = std::make_shared<Layer>();
  copyModelInto(*copy);
  return copy;
}

void Layer::copyModelInto(Layer& other) const {
  // Copies model values, actions, flags and timing; the tree, mask, animations and last drawing
  // stay with this layer.
  other.model_ = model_;
  other.actions_ = actions_;
  other.viewBacking_ = viewBacking_;
  other.needsDisplayOnBoundsChange_ = needsDisplayOnBoundsChange_;
  other.beginTime_ = beginTime_;
  other.speed_ = speed_;
  other.timeOffset_ = timeOffset_;
}

std::shared_ptr<Layer> Layer::presentationLayer() const {
  auto copy = makeModelCopy();
  std::vector<std::string_view> roots;
  for (const auto& entry : animations_) {
    const auto root = rootKeyOf(entry.animation.keyPath);
    // Each root key once, so all transform sub-path animations are composed by a single
    // presentationValue call.
    if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
  }
  for (const auto root : roots) {
    // setValueForKeyPath writes the model directly, so the copy starts no implicit animation.
    if (auto v = presentationValue(root)) copy->setValueForKeyPath(root, *v);
  }
  return copy;
}

}  // namespace platform
