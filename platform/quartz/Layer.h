#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/quartz/Animation.h"
#include "platform/quartz/AnimationValue.h"
#include "platform/quartz/Color.h"
#include "platform/quartz/Geometry.h"
#include "platform/quartz/Transform.h"

namespace platform {

class GraphicsContext;

// A layer of the render tree. It holds model values; what is on screen at a
// moment (the presentation) is computed from them and the animations added
// under keys, at the layer's own time, which composes speed, time offset and
// begin time through the superlayers down from media time (the uptime of
// the clock, virtual under test). Nothing is rendered to pixels: drawing
// goes into a recording context that tests read.
//
// Setting an animatable property adds its implicit animation under the
// property's name, with the open transaction's duration and curve, unless
// the transaction disables actions, the actions dictionary holds a null
// entry for it, the layer is in no layer tree, neither a sublayer nor a
// mask (so a layer being built does not animate), or the layer is a view's
// own backing layer outside an animation group that allows implicit
// animation.
//
// Layers live on the main thread.
class Layer : public std::enable_shared_from_this<Layer> {
 public:
  static std::shared_ptr<Layer> make();
  Layer();
  virtual ~Layer();
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  // ---- Tree ----------------------------------------------------------------
  std::shared_ptr<Layer> superlayer() const { return superlayer_.lock(); }
  const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
  void addSublayer(const std::shared_ptr<Layer>& layer);
  void insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index);
  void insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling);
  void insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling);
  void removeFromSuperlayer();

  // ---- Geometry ------------------------------------------------------------
  const Rect& bounds() const { return model_.bounds; }
  void setBounds(const Rect& bounds);
  const Point& position() const { return model_.position; }
  void setPosition(const Point& position);
  const Point& anchorPoint() const { return model_.anchorPoint; }
  void setAnchorPoint(const Point& anchorPoint);
  // Derived from bounds, position, anchor point and transform.
  Rect frame() const;
  void setFrame(const Rect& frame);
  const Transform3D& transform() const { return model_.transform; }
  void setTransform(const Transform3D& transform);
  AffineTransform affineTransform() const { return model_.transform.affine(); }
  void setAffineTransform(const AffineTransform& transform) { setTransform(Transform3D::fromAffine(transform)); }

  // ---- Appearance ----------------------------------------------------------
  CGFloat opacity() const { return model_.opacity; }
  void setOpacity(CGFloat opacity);
  bool isHidden() const { return model_.hidden; }
  void setHidden(bool hidden) { model_.hidden = hidden; }
  const std::optional<Color>& backgroundColor() const { return model_.backgroundColor; }
  void setBackgroundColor(std::optional<Color> color);
  CGFloat cornerRadius() const { return model_.cornerRadius; }
  void setCornerRadius(CGFloat radius);
  bool masksToBounds() const { return model_.masksToBounds; }
  void setMasksToBounds(bool masks) { model_.masksToBounds = masks; }
  // A mask belongs to the tree of the layer it masks.
  const std::shared_ptr<Layer>& mask() const { return mask_; }
  void setMask(std::shared_ptr<Layer> mask);
  CGFloat borderWidth() const { return model_.borderWidth; }
  void setBorderWidth(CGFloat width);
  const std::optional<Color>& borderColor() const { return model_.borderColor; }
  void setBorderColor(std::optional<Color> color);
  CGFloat shadowOpacity() const { return model_.shadowOpacity; }
  void setShadowOpacity(CGFloat opacity);
  CGFloat shadowRadius() const { return model_.shadowRadius; }
  void setShadowRadius(CGFloat radius);
  const Size& shadowOffset() const { return model_.shadowOffset; }
  void setShadowOffset(const Size& offset);
  const std::optional<Color>& shadowColor() const { return model_.shadowColor; }
  void setShadowColor(std::optional<Color> color);
  CGFloat contentsScale() const { return model_.contentsScale; }
  void setContentsScale(CGFloat scale) { model_.contentsScale = scale; }

  // ---- Drawing -------------------------------------------------------------
  bool needsDisplayOnBoundsChange() const { return needsDisplayOnBoundsChange_; }
  void setNeedsDisplayOnBoundsChange(bool needs) { needsDisplayOnBoundsChange_ = needs; }
  bool needsDisplay() const { return needsDisplay_; }
  void setNeedsDisplay() { needsDisplay_ = true; }
  // Draws this layer and its sublayers that need it.
  void displayIfNeeded();
  // Records drawInContext into a fresh context.
  void display();
  // What the last display recorded, or null before the first.
  const std::shared_ptr<GraphicsContext>& lastDrawing() const { return lastDrawing_; }
  int displayCount() const { return displayCount_; }
  virtual void drawInContext(GraphicsContext& context) { (void)context; }

  // ---- Actions -------------------------------------------------------------
  // A null entry (nullopt) disables the implicit animation of that key; an
  // animation is used in place of the default one.
  const std::map<std::string, std::optional<Animation>, std::less<>>& actions() const { return actions_; }
  void setActions(std::map<std::string, std::optional<Animation>, std::less<>> actions) {
    actions_ = std::move(actions);
  }
  void disableActions(std::initializer_list<const char*> keys);
  // Set by the view that owns this layer as its backing layer.
  bool isViewBacking() const { return viewBacking_; }
  void setViewBacking(bool backing) { viewBacking_ = backing; }

  // ---- Time ----------------------------------------------------------------
  double beginTime() const { return beginTime_; }
  void setBeginTime(double t);
  double speed() const { return speed_; }
  void setSpeed(double speed);
  double timeOffset() const { return timeOffset_; }
  void setTimeOffset(double offset);
  // `t` in `from`'s time (media time when null) into this layer's time.
  double convertTimeFromLayer(double t, const Layer* from) const;
  // This layer's time now.
  double localTime() const { return convertTimeFromLayer(mediaTime(), nullptr); }
  static double mediaTime();

  // ---- Animations ----------------------------------------------------------
  // A copy is kept; a begin time of 0 becomes the layer's time now. An
  // animation already under the key is replaced (it stops unfinished).
  void addAnimation(Animation animation, const std::string& key);
  // Animations in force, in the order they were added; finished ones that
  // are removed on completion are gone.
  std::vector<std::string> animationKeys() const;
  std::optional<Animation> animationForKey(std::string_view key) const;
  void removeAnimationForKey(std::string_view key);
  void removeAllAnimations();

  // ---- Model and presentation ----------------------------------------------
  // Key-value access of animatable properties ("bounds", "opacity",
  // "transform.scale.y", ...); nothing for an unknown key.
  std::optional<AnimationValue> valueForKeyPath(std::string_view keyPath) const;
  // Sets a model value without any implicit animation; false for an unknown
  // key or a value of the wrong type.
  bool setValueForKeyPath(std::string_view keyPath, const AnimationValue& value);
  // The value on screen now.
  std::optional<AnimationValue> presentationValue(std::string_view keyPath) const;
  template <class T>
  T presentation(std::string_view keyPath) const {
    return valueAs<T>(*presentationValue(keyPath)).value();
  }
  // A copy of this layer (no sublayers, no animations) holding the values on
  // screen now.
  std::shared_ptr<Layer> presentationLayer() const;

 protected:
  // Subclasses extend key-value access with their own properties.
  virtual std::optional<AnimationValue> ownValue(std::string_view key) const;
  virtual bool setOwnValue(std::string_view key, const AnimationValue& value);
  virtual bool isAnimatableKey(std::string_view key) const;
  // A new layer of the same class holding this layer's model values.
  virtual std::shared_ptr<Layer> makeModelCopy() const;
  void copyModelInto(Layer& other) const;

  // Called by setters after a model value changed from `old`.
  void didChangeValue(std::string_view key, const AnimationValue& old);
  // Sets `field` and raises the change.
  template <class T>
  void change(std::string_view key, T& field, const T& value) {
    if (field == value) return;
    auto old = presentationValue(key);
    field = value;
    if (old) didChangeValue(key, *old);
  }

 private:
  struct Model {
    Rect bounds;
    Point position;
    Point anchorPoint{0.5, 0.5};
    Transform3D transform;
    CGFloat opacity = 1;
    bool hidden = false;
    std::optional<Color> backgroundColor;
    CGFloat cornerRadius = 0;
    bool masksToBounds = false;
    CGFloat borderWidth = 0;
    std::optional<Color> borderColor = Color::black();
    CGFloat shadowOpacity = 0;
    CGFloat shadowRadius = 3;
    Size shadowOffset{0, -3};
    std::optional<Color> shadowColor = Color::black();
    CGFloat contentsScale = 1;
  };
  struct Entry {
    std::string key;
    Animation animation;
  };

  double mediaTimeFromLocal(double t) const;
  void stop(Entry& entry, bool finished) const;
  void pruneFinished() const;
  void scheduleNextEnd() const;
  void rescheduleSubtree() const;

  Model model_;
  std::weak_ptr<Layer> superlayer_;
  std::vector<std::shared_ptr<Layer>> sublayers_;
  std::shared_ptr<Layer> mask_;
  std::weak_ptr<Layer> maskedLayer_;
  std::map<std::string, std::optional<Animation>, std::less<>> actions_;
  bool viewBacking_ = false;
  bool needsDisplayOnBoundsChange_ = false;
  bool needsDisplay_ = false;
  std::shared_ptr<GraphicsContext> lastDrawing_;
  int displayCount_ = 0;
  double beginTime_ = 0;
  double speed_ = 1;
  double timeOffset_ = 0;
  // Pruned lazily by const queries, as the clock moves on under them.
  mutable std::vector<Entry> animations_;
  mutable std::shared_ptr<WorkItem> endTimer_;
  mutable double endTimerDue_ = 0;  // media time
};

}  // namespace platform
