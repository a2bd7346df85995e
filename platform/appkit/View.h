#pragma once

#include <memory>
#include <vector>

#include "platform/appkit/Event.h"
#include "platform/quartz/Geometry.h"
#include "platform/runtime/Object.h"

namespace platform::runtime {
class Class;
}

namespace platform {

enum AutoresizingMask : unsigned {
  kViewNotSizable = 0,
  kViewWidthSizable = 1u << 1,
};

// Where addSubview puts a view relative to a sibling.
enum class SubviewPlacement { Below, Above };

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
  void setHidden(bool hidden) { hidden_ = hidden; }
  bool isHiddenOrHasHiddenAncestor() const;
  CGFloat alphaValue() const { return alpha_; }
  void setAlphaValue(CGFloat alpha) { alpha_ = alpha; }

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

 private:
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
  CGFloat alpha_ = 1;
  bool needsLayout_ = true;
  bool needsDisplay_ = true;
};

}  // namespace platform
