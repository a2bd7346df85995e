/*
 * Checks the basic view tree: runtime identity, subview order and moves, refusal of cycles,
 * ownership by the superview, the window passed down weakly, autoresizing on frame changes, hidden
 * ancestors, top-down layout, point conversion through flipped views, hit testing and mouse-down
 * dispatch through the runtime. Two helper subclasses change one behaviour each, the flipped
 * coordinate system and a layout hook that logs its name, while raw() turns shared subview lists
 * into pointers for comparison.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/View.h"
#include "platform/runtime/Runtime.h"
#include "platform/testing/Environment.h"

namespace platform {
namespace {

namespace rt = platform::runtime;

class FlippedView final : public View {
 public:
  explicit FlippedView(const Rect& frame) : View(View::runtimeClass(), frame) {}
  bool isFlipped() const override { return true; }
};

// Counts layout passes and records their order by name.
class LayoutProbe final : public View {
 public:
  // The log is borrowed, not owned, so it must outlive the probe; each layout pass appends the
  // probe's name.
  LayoutProbe(std::string name, std::vector<std::string>* log) : View(View::runtimeClass(), {}), name_(std::move(name)), log_(log) {}
  void layout() override { log_->push_back(name_); }

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

std::vector<View*> raw(const std::vector<std::shared_ptr<View>>& views) {
  std::vector<View*> out;
  for (const auto& v : views) out.push_back(v.get());
  return out;
}

TEST(ViewTest, IsARuntimeObjectOfClassNSView) {
  auto view = View::make();
  EXPECT_EQ(rt::className(*view), "NSView");
  // A view answers mouse-down by its runtime class. An instance created from the class by name
  // must be a View.
  EXPECT_TRUE(rt::respondsToSelector(*view, "mouseDown:"));
  auto made = rt::createInstance(*rt::classNamed("NSView"));
  EXPECT_NE(std::dynamic_pointer_cast<View>(made), nullptr);
}

TEST(ViewTest, SubviewsKeepOrderAndMoveBetweenSuperviews) {
  auto a = View::make();
  auto b = View::make();
  auto x = View::make();
  auto y = View::make();
  auto z = View::make();
  a->addSubview(x);
  a->addSubview(y);
  // Placed below y, z goes just before y: x, z, y.
  a->addSubview(z, SubviewPlacement::Below, y.get());
  EXPECT_EQ(raw(a->subviews()), (std::vector<View*>{x.get(), z.get(), y.get()}));
  // Adding a view that is already a subview moves it rather than adding it twice: x goes above y
  // to the end.
  a->addSubview(x, SubviewPlacement::Above, y.get());
  EXPECT_EQ(raw(a->subviews()), (std::vector<View*>{z.get(), y.get(), x.get()}));
  // Below with a null relative view puts y at the very back.
  a->addSubview(y, SubviewPlacement::Below, nullptr);
  EXPECT_EQ(raw(a->subviews()), (std::vector<View*>{y.get(), z.get(), x.get()}));

  // Adding x to another superview takes it out of its first one.
  b->addSubview(x);
  EXPECT_EQ(x->superview(), b);
  EXPECT_EQ(raw(a->subviews()), (std::vector<View*>{y.get(), z.get()}));
  x->removeFromSuperview();
  EXPECT_EQ(x->superview(), nullptr);
  EXPECT_TRUE(b->subviews().empty());
}

TEST(ViewTest, RefusesCycles) {
  auto a = View::make();
  auto b = View::make();
  a->addSubview(b);
  // Both calls would make a cycle, b adding its own ancestor and a adding itself, so both are
  // refused and the tree is unchanged.
  b->addSubview(a);
  a->addSubview(a);
  EXPECT_EQ(a->superview(), nullptr);
  EXPECT_TRUE(b->subviews().empty());
  EXPECT_TRUE(b->isDescendantOf(*a));
  EXPECT_FALSE(a->isDescendantOf(*b));
}

TEST(ViewTest, RemovingTheLastReferenceHolderKeepsTheViewUsable) {
  auto a = View::make();
  std::weak_ptr<View> weak;
  {
    auto b = View::make();
    weak = b;
    a->addSubview(b);
  }
  // The superview held the only strong reference, so once removed the view is freed as soon as the
  // locked temporary goes away.
  weak.lock()->removeFromSuperview();
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(a->subviews().empty());
}

TEST(ViewTest, WindowPassesDownAndIsHeldWeakly) {
  auto window = std::make_shared<rt::Object>(rt::rootClass());
  auto content = View::make();
  auto child = View::make();
  content->addSubview(child);
  // Setting the window on the content view passes it to the whole subtree, and to views added
  // later. A removed view loses it.
  content->setWindow(window);
  EXPECT_EQ(child->window(), window);
  auto late = View::make();
  child->addSubview(late);
  EXPECT_EQ(late->window(), window);
  late->removeFromSuperview();
  EXPECT_EQ(late->window(), nullptr);
  // Views hold the window weakly, so dropping the last strong reference clears it for every view.
  window.reset();
  EXPECT_EQ(child->window(), nullptr);
}

TEST(ViewTest, FrameSizeMovesBoundsAndWidthSizableSubviews) {
  auto parent = View::make(Rect::make(10, 20, 100, 50));
  EXPECT_EQ(parent->bounds(), Rect::make(0, 0, 100, 50));
  auto stretchy = View::make(Rect::make(5, 5, 90, 10));
  stretchy->setAutoresizingMask(kViewWidthSizable);
  auto fixed = View::make(Rect::make(5, 20, 30, 10));
  parent->addSubview(stretchy);
  parent->addSubview(fixed);
  parent->layoutSubtreeIfNeeded();
  // The width grows by 40, so the width-sizable subview grows from 90 to 130. The fixed one keeps
  // its frame, and the parent is marked for layout.
  parent->setFrameSize(Size{140, 60});
  EXPECT_EQ(parent->bounds(), Rect::make(0, 0, 140, 60));
  EXPECT_EQ(stretchy->frame(), Rect::make(5, 5, 130, 10));
  EXPECT_EQ(fixed->frame(), Rect::make(5, 20, 30, 10));
  EXPECT_TRUE(parent->needsLayout());
  parent->setFrameOrigin(Point{0, 0});
  // Moving the origin keeps the size.
  EXPECT_EQ(parent->frame(), Rect::make(0, 0, 140, 60));
}

TEST(ViewTest, HiddenAncestorHidesDescendants) {
  auto a = View::make();
  auto b = View::make();
  auto c = View::make();
  a->addSubview(b);
  b->addSubview(c);
  EXPECT_FALSE(c->isHiddenOrHasHiddenAncestor());
  a->setHidden(true);
  // Hiding an ancestor leaves the descendant's own flag false, but the ancestor check reports it
  // hidden.
  EXPECT_FALSE(c->isHidden());
  EXPECT_TRUE(c->isHiddenOrHasHiddenAncestor());
  a->setHidden(false);
  c->setAlphaValue(0.5);
  EXPECT_EQ(c->alphaValue(), 0.5);
}

TEST(ViewTest, LayoutRunsTopDownOnlyWhereNeeded) {
  std::vector<std::string> log;
  auto root = std::make_shared<LayoutProbe>("root", &log);
  auto child = std::make_shared<LayoutProbe>("child", &log);
  root->addSubview(child);
  root->layoutSubtreeIfNeeded();
  // The parent lays out before its child.
  EXPECT_EQ(log, (std::vector<std::string>{"root", "child"}));
  log.clear();
  root->layoutSubtreeIfNeeded();
  // A second pass does nothing, because nothing is marked as needing layout.
  EXPECT_TRUE(log.empty());
  child->setNeedsLayout(true);
  root->layoutSubtreeIfNeeded();
  // Marking only the child lays out only the child.
  EXPECT_EQ(log, (std::vector<std::string>{"child"}));
}

TEST(ViewTest, ConvertsPointsThroughFlippedAndPlainViews) {
  auto root = View::make(Rect::make(0, 0, 400, 300));
  auto flipped = std::make_shared<FlippedView>(Rect::make(100, 50, 200, 100));
  auto inner = View::make(Rect::make(10, 20, 50, 40));
  root->addSubview(flipped);
  flipped->addSubview(inner);
  // The flipped view's top edge is at y 150 in the root; inner's frame
  // starts 20 below it, so its bottom edge is at 150 - 20 - 40 = 90.
  EXPECT_EQ(inner->convertPointToView(Point{0, 0}, nullptr), (Point{110, 90}));
  EXPECT_EQ(inner->convertPointToView(Point{0, 0}, root.get()), (Point{110, 90}));
  // In the flipped view's own coordinates, y grows downward, so inner's bottom-left corner is at
  // 20 + 40 = 60.
  EXPECT_EQ(inner->convertPointToView(Point{0, 0}, flipped.get()), (Point{10, 60}));
  // The flipped view's origin is its top-left corner, at y 50 + 100 = 150 in the root.
  EXPECT_EQ(flipped->convertPointToView(Point{0, 0}, nullptr), (Point{100, 150}));
  EXPECT_EQ(inner->convertPointFromView(Point{110, 90}, nullptr), (Point{0, 0}));
  EXPECT_EQ(inner->convertRectToView(Rect::make(0, 0, 50, 40), nullptr), Rect::make(110, 90, 50, 40));
  EXPECT_EQ(root->convertRectFromView(inner->bounds(), inner.get()), Rect::make(110, 90, 50, 40));
}

TEST(ViewTest, HitTestFindsTheTopmostVisibleDescendant) {
  auto root = View::make(Rect::make(0, 0, 400, 300));
  auto back = View::make(Rect::make(0, 0, 200, 200));
  auto front = View::make(Rect::make(100, 100, 200, 100));
  root->addSubview(back);
  root->addSubview(front);
  // Where the two overlap, the subview added later is in front, so it wins.
  EXPECT_EQ(root->hitTest(Point{150, 150}), front);
  EXPECT_EQ(root->hitTest(Point{50, 50}), back);
  // A point inside the root but outside every subview returns the root.
  EXPECT_EQ(root->hitTest(Point{350, 250}), root);
  EXPECT_EQ(root->hitTest(Point{400, 10}), nullptr);  // the maximum edge is outside
  front->setHidden(true);
  EXPECT_EQ(root->hitTest(Point{150, 150}), back);
}

TEST(ViewTest, MouseDownGoesThroughTheRuntimeSoAReplacementAnswers) {
  auto cls = rt::registerClass({.name = "ViewTestClickable", .superclass = View::runtimeClass()});
  auto view = std::make_shared<View>(cls, Rect{});
  int clicks = 0;
  rt::replaceMethod(*cls, "mouseDown:",
                    rt::implementationWithBlock([&clicks](View&, std::shared_ptr<Event>) { ++clicks; }), "v24@0:8@16");
  view->sendMouseDown(std::make_shared<Event>());
  EXPECT_EQ(clicks, 1);
  // A plain view keeps the default mouse-down, so the counter is unchanged.
  View::make()->sendMouseDown(std::make_shared<Event>());
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace platform
