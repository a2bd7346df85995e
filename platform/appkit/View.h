#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/Appearance.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/ValueAnimations.h"
#include "platform/quartz/Geometry.h"
#include "platform/runtime/Object.h"

namespace platform::runtime {
class Class;
}

namespace platform {

class GraphicsContext;
class Layer;
class Menu;
class TrackingArea;

enum AutoresizingMask : unsigned {
  kViewNotSizable = 0,
  kViewWidthSizable = 1u << 1,
};

// Where addSubview puts a view relative to a sibling.
enum class SubviewPlacement { Below, Above };

// Whether a view draws the keyboard focus ring around itself.
enum class FocusRingType { Default = 0, None = 1, Exterior = 2 };

// A view of the window server's widget tree: a rectangle in its superview,
// its subviews in back-to-front order, and what it draws. Views are runtime
// objects so that the simulated window server reaches event methods
// ("mouseDown:", ...) through a send by selector, and a method replaced at
// run time reaches every view; layout, drawing and hit testing are C++
// virtuals that the system's view classes override.
//
// Views live on the main thread; nothing here locks.
class View : public runtime::Object {
 public:
  static constexpr CGFloat kNoIntrinsicMetric = -1;

  // The runtime class "NSView".
  static const std::shared_ptr<runtime::Class>& runtimeClass();
  static std::shared_ptr<View> make(const Rect& frame = {});

  // `cls` is the runtime class of the object: runtimeClass() or a class
  // registered with it as an ancestor.
  View(std::shared_ptr<runtime::Class> cls, const Rect& frame);
  ~View() override;

  // ---- Tree ----------------------------------------------------------------
  std::shared_ptr<View> superview() const { return superview_.lock(); }
  // Back to front.
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  // A view already elsewhere leaves its former superview first; adding a view
  // to itself or to one of its own descendants is refused.
  void addSubview(const std::shared_ptr<View>& view);
  // Puts the view just above or below `relativeTo` (a null or foreign
  // relative: on top for Above, at the back for Below).
  void addSubview(const std::shared_ptr<View>& view, SubviewPlacement place, const View* relativeTo);
  void removeFromSuperview();
  bool isDescendantOf(const View& ancestor) const;

  // The window the view is in, held weakly: the window side sets it on its
  // content view and it passes down to every subview, also to views added
  // later.
  std::shared_ptr<runtime::Object> window() const { return window_.lock(); }
  void setWindow(const std::shared_ptr<runtime::Object>& window);

  // ---- Geometry ------------------------------------------------------------
  // In the superview's coordinates.
  const Rect& frame() const { return frame_; }
  // A size change moves the bounds' size with it, resizes width-sizable
  // subviews and marks the view as needing layout.
  void setFrame(const Rect& frame);
  void setFrameOrigin(const Point& origin);
  void setFrameSize(const Size& size);
  // The view's own coordinates: origin (0, 0) and the frame's size unless
  // set.
  const Rect& bounds() const { return bounds_; }
  void setBounds(const Rect& bounds);
  // Whether y grows downwards in this view's own coordinates.
  virtual bool isFlipped() const { return false; }

  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }

  // A point in this view's coordinates into `other`'s, or into the
  // coordinates of the tree's root (the window's) when `other` is null.
  Point convertPointToView(Point point, const View* other) const;
  Point convertPointFromView(Point point, const View* other) const;
  Rect convertRectToView(const Rect& rect, const View* other) const;
  Rect convertRectFromView(const Rect& rect, const View* other) const;

  // ---- Visibility ----------------------------------------------------------
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  bool isHiddenOrHasHiddenAncestor() const;
  // Empty for none.
  const std::string& toolTip() const { return toolTip_; }
  void setToolTip(std::string toolTip) { toolTip_ = std::move(toolTip); }
  // The menu a secondary click on the view opens; null for none.
  const std::shared_ptr<Menu>& menu() const { return menu_; }
  void setMenu(std::shared_ptr<Menu> menu) { menu_ = std::move(menu); }
  FocusRingType focusRingType() const { return focusRingType_; }
  void setFocusRingType(FocusRingType type) { focusRingType_ = type; }
  CGFloat alphaValue() const { return alpha_; }
  // A direct set ends a running animator animation of the alpha.
  void setAlphaValue(CGFloat alpha);

  // ---- Appearance ----------------------------------------------------------
  const std::optional<Appearance>& appearance() const { return appearance_; }
  void setAppearance(std::optional<Appearance> appearance) { appearance_ = std::move(appearance); }
  // Its own, else the nearest ancestor's, else the system's.
  Appearance effectiveAppearance() const;

  // ---- Layer backing -------------------------------------------------------
  // A layer-backed view has a backing layer that follows its frame, alpha and
  // visibility; its subviews become layer-backed too and their layers are
  // sublayers of its layer, above the sublayers added by hand before them.
  bool wantsLayer() const { return wantsLayer_; }
  void setWantsLayer(bool wants);
  // Null unless layer-backed.
  const std::shared_ptr<Layer>& layer() const { return layer_; }

  // ---- Sizes ---------------------------------------------------------------
  // kNoIntrinsicMetric in a dimension the content does not define.
  virtual Size intrinsicContentSize() const { return Size{kNoIntrinsicMetric, kNoIntrinsicMetric}; }
  // The size the view needs: its intrinsic size where it has one, its
  // frame's elsewhere.
  virtual Size fittingSize() const;

  // ---- Layout and drawing --------------------------------------------------
  bool needsLayout() const { return needsLayout_; }
  void setNeedsLayout(bool needsLayout) { needsLayout_ = needsLayout; }
  // Lays out this view if it needs it, then its subviews, top down.
  void layoutSubtreeIfNeeded();
  // Places the subviews. The base does nothing (autoresizing already ran
  // when the frame changed).
  virtual void layout() {}

  bool needsDisplay() const { return needsDisplay_; }
  void setNeedsDisplay(bool needsDisplay) { needsDisplay_ = needsDisplay; }
  virtual void drawRect(const Rect& dirtyRect) { (void)dirtyRect; }
  // The display pass: every visible view of the subtree that needs display
  // draws into a recording context of its bounds, made current with the
  // view's effective appearance as the drawing appearance; the hand-added
  // layers of layer-backed views display too.
  void displayIfNeeded();
  // What the last drawRect recorded, or null before the first.
  const std::shared_ptr<GraphicsContext>& lastDrawing() const { return lastDrawing_; }
  int displayCount() const { return displayCount_; }

  // ---- Animator --------------------------------------------------------------
  // Changes made through the animator inside an animation group of positive
  // duration animate over the group's duration and curve: the model value is
  // the target at once, and the presented value moves there on the clock.
  // Outside a group, or in a group of duration 0, they are direct sets.
  class Animator {
   public:
    explicit Animator(View& view) : view_(view) {}
    void setFrame(const Rect& frame);
    void setFrameOrigin(const Point& origin);
    void setAlphaValue(CGFloat alpha);

   private:
    View& view_;
  };
  Animator animator() { return Animator(*this); }
  // The values on screen now.
  Rect presentedFrame() const;
  CGFloat presentedAlphaValue() const;
  // A running animator animation, as host_sim prints them; its key is
  // "frame" or "alphaValue".
  using RunningAnimation = ValueAnimations::Running;
  std::vector<RunningAnimation> runningAnimations() const;

  // ---- Tracking areas ----------------------------------------------------------
  const std::vector<std::shared_ptr<TrackingArea>>& trackingAreas() const { return trackingAreas_; }
  void addTrackingArea(const std::shared_ptr<TrackingArea>& area);
  void removeTrackingArea(const TrackingArea* area);
  // Called when the view's size or window changes; subclasses replace their
  // areas here. The base does nothing.
  virtual void updateTrackingAreas() {}
  // Simulation: the pointer moved to `point` in this (root) view's
  // coordinates: every tracking area of the subtree whose inside state
  // changes sends "mouseEntered:" or "mouseExited:" to its owner.
  void pointerMovedTo(Point point);

  // The deepest visible view under `point` (in the superview's
  // coordinates), this view itself when no subview takes it, or null when
  // the point is outside the frame or the view is hidden.
  virtual std::shared_ptr<View> hitTest(Point point);

  // Sends "mouseDown:" to this view through the runtime, as the window
  // server does, so a replaced method answers.
  void sendMouseDown(const std::shared_ptr<Event>& event);

 protected:
  // Called after the frame's size changed, before subviews are resized.
  virtual void frameSizeDidChange(const Size& oldSize) { (void)oldSize; }
  virtual void viewDidMoveToWindow() {}
  // The backing layer a layer-backed view of this class gets.
  virtual std::shared_ptr<Layer> makeBackingLayer();

 private:
  void applyFrame(const Rect& frame);
  void applyAlpha(CGFloat alpha);
  void ensureLayerTree();
  void attachLayer(const View& child);
  void syncLayerGeometry();
  void pointerMoved(Point local, bool ancestorsVisible);

  void resizeSubviewsWithOldSize(const Size& oldSize);
  // From this view's coordinates into its superview's, and back.
  Point toSuperview(Point point) const;
  Point fromSuperview(Point point) const;
  void propagateWindow(const std::weak_ptr<runtime::Object>& window);

  std::weak_ptr<View> superview_;
  std::vector<std::shared_ptr<View>> subviews_;
  std::weak_ptr<runtime::Object> window_;
  Rect frame_;
  Rect bounds_;
  unsigned autoresizingMask_ = kViewNotSizable;
  bool hidden_ = false;
  std::string toolTip_;
  CGFloat alpha_ = 1;
  bool needsLayout_ = true;
  bool needsDisplay_ = true;
  std::optional<Appearance> appearance_;
  bool wantsLayer_ = false;
  std::shared_ptr<Menu> menu_;
  FocusRingType focusRingType_ = FocusRingType::Default;
  std::shared_ptr<Layer> layer_;
  std::shared_ptr<GraphicsContext> lastDrawing_;
  int displayCount_ = 0;
  std::vector<std::shared_ptr<TrackingArea>> trackingAreas_;
  std::shared_ptr<ValueAnimations> animations_ = ValueAnimations::make();
};

}  // namespace platform
