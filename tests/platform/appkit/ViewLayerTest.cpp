/*
 * Checks how views drive their backing layers, animation groups and the animator proxy, the
 * display pass, fitting sizes and tracking areas. Each test gets a fresh test environment whose
 * fake clock moves only through fastForwardBy and runUntilIdle, so animations and their completion
 * handlers advance in exact steps. Layer-backed views mirror their frame, alpha and hidden state
 * onto their layers. The animator moves the model value at once and only animates the presented
 * value, and a direct set cancels that animation. Tracking areas react to pointer moves, not to
 * geometry changes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/AnimationContext.h"
#include "platform/appkit/TrackingArea.h"
#include "platform/appkit/View.h"
#include "platform/quartz/GraphicsContext.h"
#include "platform/quartz/Layer.h"
#include "platform/quartz/Transaction.h"
#include "platform/runtime/Runtime.h"
#include "platform/testing/Environment.h"

namespace platform {
namespace {

namespace rt = platform::runtime;

class ViewLayerTest : public ::testing::Test {
 protected:
  // The environment supplies the clock that the animation and completion tests step through.
  testing::Environment env;
};

TEST_F(ViewLayerTest, BackingLayersFollowTheViewTreeAboveHandAddedLayers) {
  auto parent = View::make(Rect::make(0, 0, 100, 40));
  // Turning on layers for the parent makes every view added under it get a backing layer,
  // including the grandchild that was attached to the child first.
  parent->setWantsLayer(true);
  auto handAdded = Layer::make();
  parent->layer()->addSublayer(handAdded);
  auto child = View::make(Rect::make(10, 5, 20, 30));
  auto grandchild = View::make(Rect::make(1, 1, 2, 2));
  child->addSubview(grandchild);
  parent->addSubview(child);
  ASSERT_TRUE(child->layer());
  ASSERT_TRUE(grandchild->layer());
  EXPECT_TRUE(child->layer()->isViewBacking());
  // Backing layers for subviews are placed after any layers added by hand, so hand-added layers
  // stay at the back.
  EXPECT_EQ(parent->layer()->sublayers(), (std::vector<std::shared_ptr<Layer>>{handAdded, child->layer()}));
  EXPECT_EQ(grandchild->layer()->superlayer(), child->layer());
  EXPECT_EQ(child->layer()->frame(), Rect::make(10, 5, 20, 30));

  auto below = View::make();
  // Placing a view below the child puts its layer just before the child's, but still after the
  // hand-added layer.
  parent->addSubview(below, SubviewPlacement::Below, child.get());
  EXPECT_EQ(parent->layer()->sublayers(),
            (std::vector<std::shared_ptr<Layer>>{handAdded, below->layer(), child->layer()}));

  child->setAlphaValue(0.5);
  child->setHidden(true);
  // Alpha and hidden are copied straight onto the layer, without adding an animation.
  EXPECT_EQ(child->layer()->opacity(), 0.5);
  EXPECT_TRUE(child->layer()->isHidden());
  // A view's own layer does not animate by itself.
  EXPECT_TRUE(child->layer()->animationKeys().empty());
  child->removeFromSuperview();
  // Removing the view also detaches its layer from the parent's layer.
  EXPECT_EQ(child->layer()->superlayer(), nullptr);
}

TEST_F(ViewLayerTest, BackingLayerAnimatesOnlyInAGroupThatAllowsIt) {
  auto view = View::make(Rect::make(0, 0, 10, 10));
  view->setWantsLayer(true);
  // Setting a value directly inside a group with a duration still adds no animation unless the
  // group allows implicit animation.
  AnimationContext::runAnimationGroup([&](AnimationContext& context) {
    context.setDuration(0.5);
    view->setAlphaValue(0.25);
  });
  EXPECT_TRUE(view->layer()->animationKeys().empty());
  AnimationContext::runAnimationGroup([&](AnimationContext& context) {
    context.setDuration(0.5);
    context.setAllowsImplicitAnimation(true);
    view->setAlphaValue(1);
  });
  // Once implicit animation is allowed, the opacity change gets an animation that uses the group's
  // duration.
  auto animation = view->layer()->animationForKey("opacity");
  ASSERT_TRUE(animation);
  EXPECT_EQ(animation->duration, 0.5);
}

TEST_F(ViewLayerTest, AnimatorMovesThePresentedValueAndRunsTheCompletionOnce) {
  auto view = View::make(Rect::make(0, 0, 73, 30));
  int completions = 0;
  AnimationContext::runAnimationGroup(
      [&](AnimationContext& context) {
        context.setDuration(0.125);  // binary-exact steps, so the end lands exactly
        context.setTimingFunction(TimingFunction::linear());
        // Frame is set before alpha, so it is the first running animation.
        view->animator().setFrame(Rect::make(0, 0, 125, 34));
        view->animator().setAlphaValue(0);
      },
      [&completions] { ++completions; });
  // The model value jumps to the target straight away; only the presented value starts from the
  // old frame.
  EXPECT_EQ(view->frame(), Rect::make(0, 0, 125, 34));  // the model is the target at once
  EXPECT_EQ(view->presentedFrame(), Rect::make(0, 0, 73, 30));
  ASSERT_EQ(view->runningAnimations().size(), 2u);
  EXPECT_EQ(view->runningAnimations()[0].key, "frame");
  EXPECT_EQ(view->runningAnimations()[0].duration, 0.125);
  env.fastForwardBy(0.0625);
  // Halfway through a linear animation the width is 73 + (125 − 73) × 0.5 = 99, and alpha has gone
  // from 1 to 0.5.
  EXPECT_NEAR(view->presentedFrame().width(), 99, 1e-9);
  EXPECT_NEAR(view->presentedAlphaValue(), 0.5, 1e-9);
  EXPECT_EQ(completions, 0);
  env.fastForwardBy(0.0625);
  // The completion runs once, when both animations have finished; after that the presented and
  // model frames agree.
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(view->runningAnimations().empty());
  EXPECT_EQ(view->presentedFrame(), view->frame());
  // Running the clock further does not call the completion a second time.
  env.fastForwardBy(1);
  EXPECT_EQ(completions, 1);
}

TEST_F(ViewLayerTest, ADirectSetCancelsTheAnimatorAnimationAndReleasesTheGroup) {
  auto view = View::make(Rect::make(0, 0, 10, 10));
  bool completed = false;
  AnimationContext::runAnimationGroup(
      [&](AnimationContext& context) {
        context.setDuration(1);
        view->animator().setFrameOrigin(Point{100, 0});
      },
      [&completed] { completed = true; });
  env.fastForwardBy(0.25);
  // Setting the frame directly removes the running frame animation, so the presented frame jumps
  // to the new value.
  view->setFrame(Rect::make(5, 5, 10, 10));
  EXPECT_EQ(view->presentedFrame(), Rect::make(5, 5, 10, 10));
  EXPECT_TRUE(view->runningAnimations().empty());
  // Cancelling releases the group, so its completion still runs once the pending work is drained.
  env.runUntilIdle();
  EXPECT_TRUE(completed);

  // Outside a group, or with a duration of 0, the animator sets directly.
  view->animator().setAlphaValue(0.3);
  AnimationContext::runAnimationGroup([&](AnimationContext& context) {
    context.setDuration(0);
    view->animator().setFrame(Rect::make(1, 1, 1, 1));
  });
  EXPECT_TRUE(view->runningAnimations().empty());
  // Neither of these sets adds an animation, so the presented values change at once.
  EXPECT_EQ(view->presentedAlphaValue(), 0.3);
  EXPECT_EQ(view->presentedFrame(), Rect::make(1, 1, 1, 1));
}

// Records drawRect calls and the drawing appearance they saw.
class DrawingView final : public View {
 public:
  DrawingView() : View(View::runtimeClass(), Rect::make(0, 0, 20, 10)) {}
  void drawRect(const Rect& dirty) override {
    appearances.push_back(Appearance::currentDrawing().name);
    GraphicsContext::current()->fillRect(dirty);
  }
  std::vector<std::string> appearances;
};

// Shows that the display pass draws only visible views that need it, and with the appearance
// inherited from an ancestor.
TEST_F(ViewLayerTest, DisplayPassDrawsWhatNeedsItWithTheEffectiveAppearance) {
  auto root = View::make(Rect::make(0, 0, 100, 100));
  root->setAppearance(Appearance::named(kAppearanceNameDarkAqua));
  auto drawing = std::make_shared<DrawingView>();
  root->addSubview(drawing);
  root->displayIfNeeded();
  // The subview has no appearance of its own, so it draws with the dark appearance set on the
  // root.
  EXPECT_EQ(drawing->appearances, (std::vector<std::string>{kAppearanceNameDarkAqua}));
  ASSERT_TRUE(drawing->lastDrawing());
  // The first pass draws the whole 20 by 10 bounds.
  EXPECT_EQ(drawing->lastDrawing()->operations().at(0).rect, Rect::make(0, 0, 20, 10));
  root->displayIfNeeded();
  // A second pass with nothing marked draws nothing more.
  EXPECT_EQ(drawing->displayCount(), 1);
  drawing->setNeedsDisplay(true);
  drawing->setHidden(true);
  // A hidden view is skipped even when it is marked as needing display.
  root->displayIfNeeded();
  EXPECT_EQ(drawing->displayCount(), 1);
  // No graphics context is left current after the pass.
  EXPECT_EQ(GraphicsContext::current(), nullptr);
}

TEST_F(ViewLayerTest, FittingSizeUsesTheIntrinsicSizeWhereGiven) {
  class Intrinsic final : public View {
   public:
    Intrinsic() : View(View::runtimeClass(), Rect::make(0, 0, 50, 60)) {}
    // kNoIntrinsicMetric in one dimension makes fittingSize use the frame for that dimension: the
    // width comes from the intrinsic 22, the height from the frame's 60.
    Size intrinsicContentSize() const override { return Size{22, kNoIntrinsicMetric}; }
  };
  EXPECT_EQ(Intrinsic().fittingSize(), (Size{22, 60}));
  // A view with no intrinsic size fits to its frame size.
  EXPECT_EQ(View::make(Rect::make(0, 0, 3, 4))->fittingSize(), (Size{3, 4}));
}

// A view whose runtime class answers the tracking messages.
class HoverView final : public View {
 public:
  // The class is registered once, through a function-local static, and every HoverView shares it.
  // The tracking messages reach the view by runtime dispatch to these blocks, not through C++
  // overrides.
  static const std::shared_ptr<rt::Class>& hoverClass() {
    static const std::shared_ptr<rt::Class> cls = rt::registerClass({
        .name = "ViewLayerTestHoverView",
        .superclass = View::runtimeClass(),
        .methods = {{"mouseEntered:",
                     rt::implementationWithBlock(
                         [](HoverView& self, std::shared_ptr<Event>) { self.events.push_back("entered"); }),
                     "v24@0:8@16"},
                    {"mouseExited:",
                     rt::implementationWithBlock(
                         [](HoverView& self, std::shared_ptr<Event>) { self.events.push_back("exited"); }),
                     "v24@0:8@16"}},
    });
    return cls;
  }
  explicit HoverView(const Rect& frame) : View(hoverClass(), frame) {}
  std::vector<std::string> events;
};

TEST_F(ViewLayerTest, TrackingAreasReportOnlyWhenThePointerMoves) {
  auto root = View::make(Rect::make(0, 0, 200, 100));
  auto hover = std::make_shared<HoverView>(Rect::make(50, 0, 40, 40));
  root->addSubview(hover);
  // The pointer is already inside before the area exists, so adding the area reports nothing by
  // itself.
  root->pointerMovedTo(Point{60, 10});  // inside, but no area yet
  hover->addTrackingArea(TrackingArea::make(Rect{}, 641, hover));
  EXPECT_TRUE(hover->events.empty());
  root->pointerMovedTo(Point{61, 10});
  root->pointerMovedTo(Point{62, 10});
  // Only the first move into the area reports entered; a second move inside adds nothing.
  EXPECT_EQ(hover->events, (std::vector<std::string>{"entered"}));
  // In the visible rect: follows the view's bounds as they change.
  hover->setFrameSize(Size{10, 40});
  // With the width shrunk to 10, the view covers x 50 to 60, so the pointer at 62 is now outside.
  // The move, not the resize, reports exited.
  root->pointerMovedTo(Point{62, 10});
  EXPECT_EQ(hover->events, (std::vector<std::string>{"entered", "exited"}));
  hover->setHidden(true);
  root->pointerMovedTo(Point{55, 10});
  // A hidden view gets no tracking events, even when the pointer moves back over it.
  EXPECT_EQ(hover->events.size(), 2u);
  hover->removeTrackingArea(hover->trackingAreas().at(0).get());
  EXPECT_TRUE(hover->trackingAreas().empty());
}

}  // namespace
}  // namespace platform
