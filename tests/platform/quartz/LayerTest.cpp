/*
 * Tests the Layer model on the simulated clock. The areas covered are frames derived from bounds,
 * position, anchor point and transform, sublayer ordering, and implicit animations from setters
 * and transactions. It also covers sampling animations through presentation values as env advances
 * time, composed layer time for pausing and resuming, completion callbacks, presentation copies
 * and redrawing on resize. Advancing env moves the time at which animations are sampled.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/quartz/GradientLayer.h"
#include "platform/quartz/GraphicsContext.h"
#include "platform/quartz/Layer.h"
#include "platform/quartz/ShapeLayer.h"
#include "platform/quartz/Transaction.h"
#include "platform/testing/Environment.h"

namespace platform {
namespace {

class LayerTest : public ::testing::Test {
 protected:
  testing::Environment env;
};

TEST_F(LayerTest, FrameFollowsBoundsPositionAnchorAndTransform) {
  auto layer = Layer::make();
  // Keeps the setters in this test from adding implicit animations.
  ActionsDisabledScope quiet;
  layer->setFrame(Rect::make(10, 20, 40, 16));
  EXPECT_EQ(layer->bounds(), Rect::make(0, 0, 40, 16));
  // Under the default anchor, position is the frame's centre: 10 + 20 = 30 and 20 + 8 = 28.
  EXPECT_EQ(layer->position(), (Point{30, 28}));
  EXPECT_EQ(layer->frame(), Rect::make(10, 20, 40, 16));
  layer->setAnchorPoint(Point{0, 0});
  // An anchor of (0, 0) puts the origin at the unchanged position (30, 28).
  EXPECT_EQ(layer->frame(), Rect::make(30, 28, 40, 16));
  layer->setAnchorPoint(Point{0.5, 0.5});
  layer->setTransform(Transform3D::scale(1, 0.5, 1));
  // Scaling y by 0.5 about the centre 28 halves the height to 8 and moves the top to 24.
  EXPECT_EQ(layer->frame(), Rect::make(10, 24, 40, 8));
  layer->setAffineTransform(AffineTransform::rotation(std::numbers::pi / 2));
  // The rotation replaces the scale and turns 40 x 16 into 16 x 40 about the same centre x of 30.
  const Rect turned = layer->frame();
  EXPECT_NEAR(turned.width(), 16, 1e-9);
  EXPECT_NEAR(turned.height(), 40, 1e-9);
  EXPECT_NEAR(turned.midX(), 30, 1e-9);
}

TEST_F(LayerTest, SublayersKeepOrder) {
  auto root = Layer::make();
  auto a = Layer::make();
  auto b = Layer::make();
  auto c = Layer::make();
  root->addSublayer(a);
  root->addSublayer(c);
  // b goes just below c, between a and c.
  root->insertSublayerBelow(b, c.get());
  EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<Layer>>{a, b, c}));
  // Inserting a layer that is already a sublayer moves it, so a goes above c, to the end.
  root->insertSublayerAbove(a, c.get());
  EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<Layer>>{b, c, a}));
  // Index 0 moves a back to the front.
  root->insertSublayer(a, 0);
  EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<Layer>>{a, b, c}));
  b->removeFromSuperlayer();
  EXPECT_EQ(b->superlayer(), nullptr);
  EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<Layer>>{a, c}));
  a->addSublayer(root);  // a cycle is refused
  EXPECT_TRUE(a->sublayers().empty());
}

TEST_F(LayerTest, SettingAPropertyAddsItsImplicitAnimationUnlessDisabled) {
  auto layer = Layer::make();
  layer->setOpacity(0.5);  // not in a tree yet: nothing to animate from
  EXPECT_TRUE(layer->animationKeys().empty());
  auto root = Layer::make();
  root->addSublayer(layer);
  // Now that the layer is in a tree, the setter adds an implicit animation from 0.5, lasting 0.25
  // s on the default curve.
  layer->setOpacity(0);
  auto implicit = layer->animationForKey("opacity");
  ASSERT_TRUE(implicit);
  EXPECT_EQ(implicit->duration, 0.25);
  EXPECT_EQ(implicit->timingFunction, TimingFunction::defaultCurve());
  EXPECT_EQ(layer->opacity(), 0);
  // The model takes the new value at once, while the presentation still shows the old one.
  EXPECT_EQ(layer->presentation<CGFloat>("opacity"), 0.5);
  env.fastForwardBy(0.125);
  const double halfway = layer->presentation<CGFloat>("opacity");
  EXPECT_GT(halfway, 0);
  EXPECT_LT(halfway, 0.5);
  // At 0.25 s the animation ends at 0 and is removed.
  env.fastForwardBy(0.125);
  EXPECT_EQ(layer->presentation<CGFloat>("opacity"), 0);
  EXPECT_TRUE(layer->animationKeys().empty());

  {
    ActionsDisabledScope quiet;
    layer->setOpacity(1);
  }
  EXPECT_TRUE(layer->animationKeys().empty());

  // Disables actions for opacity on this layer only, so cornerRadius still animates.
  layer->disableActions({"opacity"});
  layer->setOpacity(0.5);
  layer->setCornerRadius(4);
  EXPECT_EQ(layer->animationKeys(), (std::vector<std::string>{"cornerRadius"}));
}

TEST_F(LayerTest, TransactionDurationCurveAndViewBackingRule) {
  auto root = Layer::make();
  auto layer = Layer::make();
  root->addSublayer(layer);
  Transaction::begin();
  // The open transaction's duration and curve replace the 0.25 s default for the animation created
  // inside it.
  Transaction::setAnimationDuration(0.1);
  Transaction::setAnimationTimingFunction(TimingFunction::controlPoints(0.05, 0.6, 0.4, 0.95));
  layer->setBackgroundColor(Color::black(0.14));
  Transaction::commit();
  auto animation = layer->animationForKey("backgroundColor");
  ASSERT_TRUE(animation);
  EXPECT_EQ(animation->duration, 0.1);
  EXPECT_EQ(animation->timingFunction, TimingFunction::controlPoints(0.05, 0.6, 0.4, 0.95));

  auto backing = Layer::make();
  // A view-backing layer gets no implicit animation unless the transaction allows it for view
  // layers.
  backing->setViewBacking(true);
  backing->setOpacity(0.5);
  EXPECT_TRUE(backing->animationKeys().empty());
  Transaction::begin();
  Transaction::setAllowsImplicitAnimationOfViewLayers(true);
  backing->setOpacity(0.25);
  Transaction::commit();
  EXPECT_EQ(backing->animationKeys(), (std::vector<std::string>{"opacity"}));
}

TEST_F(LayerTest, KeyframeAnimationOnASubPathWithStaggeredBeginAndRepeat) {
  auto bar = Layer::make();
  {
    ActionsDisabledScope quiet;
    bar->setTransform(Transform3D::scale(1, 0.125, 1));
  }
  const double now = Layer::mediaTime();
  // Keyframes 0.125, 1 and 0.125 sit at 0, 0.5 and 1 over a 1 s cycle.
  auto wave = Animation::keyframe("transform.scale.y", {CGFloat(0.125), CGFloat(1.0), CGFloat(0.125)}, {0, 0.5, 1}, 1);
  wave.timingFunctions = {TimingFunction::easeInEaseOut(), TimingFunction::easeInEaseOut()};
  wave.repeatCount = Animation::kRepeatForever;
  wave.removedOnCompletion = false;
  wave.beginTime = now - 0.5;  // began half a cycle ago
  bar->addAnimation(wave, "wave");
  // Half a cycle in, the middle keyframe, 1.0, shows.
  EXPECT_NEAR(bar->presentation<CGFloat>("transform.scale.y"), 1.0, 1e-9);
  env.fastForwardBy(0.5);
  // At a full cycle the repeat starts over at 0.125.
  EXPECT_NEAR(bar->presentation<CGFloat>("transform.scale.y"), 0.125, 1e-9);
  env.fastForwardBy(10.25);
  // At 11.25 s, phase 0.25 lies midway between the first two keyframes. Eased symmetrically, the
  // midpoint stays at half, giving 0.125 + 0.5 × 0.875 = 0.5625.
  EXPECT_NEAR(bar->presentation<CGFloat>("transform.scale.y"), 0.5625, 1e-9);
  // Repeating forever with removedOnCompletion false keeps the animation on the layer.
  EXPECT_EQ(bar->animationKeys(), (std::vector<std::string>{"wave"}));

  auto late = Layer::make();
  wave.beginTime = Layer::mediaTime() + 0.3;  // not begun: the model shows
  late->addAnimation(wave, "wave");
  // Before the begin time the model transform shows, and its y scale is 1.
  EXPECT_EQ(late->presentation<CGFloat>("transform.scale.y"), 1);
}

TEST_F(LayerTest, LayerTimeComposesThroughSuperlayersSoAPauseFreezesSublayers) {
  auto root = Layer::make();
  auto middle = Layer::make();
  auto leaf = Layer::make();
  root->addSublayer(middle);
  middle->addSublayer(leaf);
  auto spin = Animation::basic("transform.rotation.z", CGFloat(0), CGFloat(-2 * std::numbers::pi), 0.85);
  spin.repeatCount = Animation::kRepeatForever;
  spin.removedOnCompletion = false;
  leaf->addAnimation(spin, "spin");
  env.fastForwardBy(0.25);
  const double before = leaf->presentation<Transform3D>("transform").rotationAngleZ();

  // Pause: freeze the root's clock at its current time.
  const double t = root->convertTimeFromLayer(Layer::mediaTime(), nullptr);
  root->setSpeed(0);
  root->setTimeOffset(t);
  env.fastForwardBy(3);
  EXPECT_NEAR(leaf->presentation<Transform3D>("transform").rotationAngleZ(), before, 1e-9);

  // Resume: continue from the same phase.
  const double paused = root->timeOffset();
  root->setSpeed(1);
  root->setTimeOffset(0);
  // beginTime is cleared first so the next conversion is not shifted by it. It is then set so that
  // the root's local time now equals the paused time.
  root->setBeginTime(0);
  root->setBeginTime(root->convertTimeFromLayer(Layer::mediaTime(), nullptr) - paused);
  EXPECT_NEAR(leaf->presentation<Transform3D>("transform").rotationAngleZ(), before, 1e-9);
  EXPECT_NEAR(leaf->localTime(), paused, 1e-9);
  env.fastForwardBy(0.85);
  // One full 0.85 s period later, the angle comes round to the same value.
  EXPECT_NEAR(leaf->presentation<Transform3D>("transform").rotationAngleZ(), before, 1e-9);
}

TEST_F(LayerTest, FinishedAnimationsAreRemovedWithTheirStopReportAndTransactionCompletion) {
  auto ring = ShapeLayer::make();
  std::vector<std::string> events;
  Transaction::begin();
  Transaction::setCompletionBlock([&events] { events.push_back("completion"); });
  auto run = Animation::basic("strokeStart", CGFloat(0.5), CGFloat(1), 2);
  run.didStop = [&events](bool finished) { events.push_back(finished ? "finished" : "cut"); };
  ring->addAnimation(run, "message-timeout");
  Transaction::commit();
  // Linear from 0.5 to 1 over 2 s, so at 1 s the value is 0.75.
  env.fastForwardBy(1);
  EXPECT_NEAR(ring->presentation<CGFloat>("strokeStart"), 0.75, 1e-9);
  EXPECT_TRUE(events.empty());
  env.fastForwardBy(1);
  // On finishing, didStop(true) runs before the transaction's completion, and the animation is
  // removed.
  EXPECT_EQ(events, (std::vector<std::string>{"finished", "completion"}));
  EXPECT_TRUE(ring->animationKeys().empty());

  events.clear();
  Transaction::begin();
  Transaction::setCompletionBlock([&events] { events.push_back("completion"); });
  ring->addAnimation(run, "message-timeout");
  Transaction::commit();
  // Removing the animation early reports didStop(false), and the completion still follows it.
  ring->removeAnimationForKey("message-timeout");
  env.runUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"cut", "completion"}));

  // Without animations the completion runs on the next turn.
  events.clear();
  Transaction::begin();
  Transaction::setCompletionBlock([&events] { events.push_back("completion"); });
  Transaction::commit();
  EXPECT_TRUE(events.empty());
  env.runUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"completion"}));
}

TEST_F(LayerTest, AnAnimationReplacedEveryFrameEndsAtTheLastOnesEnd) {
  auto bar = Layer::make();
  int finished = 0;
  int cut = 0;
  // Each replacement cuts the one before it, so seven are cut. The last one, added at 0.875 s,
  // runs its full 0.25 s to 1.125 s. The loop leaves the clock at 1.0, so that animation ends
  // after the two further 0.0625 s steps.
  for (int frame = 0; frame < 8; ++frame) {
    auto level = Animation::basic("opacity", CGFloat(0), CGFloat(1), 0.25);
    level.didStop = [&finished, &cut](bool done) { ++(done ? finished : cut); };
    bar->addAnimation(level, "level");
    env.fastForwardBy(0.125);  // each one replaced half way
  }
  EXPECT_EQ(bar->animationKeys(), (std::vector<std::string>{"level"}));
  env.fastForwardBy(0.0625);
  EXPECT_EQ(bar->animationKeys(), (std::vector<std::string>{"level"}));
  env.fastForwardBy(0.0625);
  EXPECT_TRUE(bar->animationKeys().empty());
  EXPECT_EQ(cut, 7);
  EXPECT_EQ(finished, 1);
}

TEST_F(LayerTest, PresentationLayerIsACopyOfTheValuesOnScreen) {
  auto shape = ShapeLayer::make();
  EXPECT_EQ(shape->lineWidth(), 1);
  EXPECT_EQ(shape->fillColor(), Color::black());
  // ShapeLayer defaults are a line width of 1, a black fill and no stroke color.
  EXPECT_EQ(shape->strokeColor(), std::nullopt);
  shape->addAnimation(Animation::basic("strokeStart", CGFloat(0), CGFloat(1), 1), "run");
  env.fastForwardBy(0.5);
  // This is a copy of the layer holding the presentation values at 0.5 s, while the model keeps 0.
  auto presented = std::dynamic_pointer_cast<ShapeLayer>(shape->presentationLayer());
  ASSERT_TRUE(presented);
  EXPECT_NEAR(presented->strokeStart(), 0.5, 1e-9);
  EXPECT_EQ(shape->strokeStart(), 0);

  auto gradient = GradientLayer::make();
  shape->addSublayer(gradient);
  gradient->setColors({Color::white(1, 0.38), Color::white(1, 0.11)});
  // Lists of different lengths do not blend: the old one shows until the end.
  EXPECT_TRUE(valueAs<std::vector<Color>>(*gradient->presentationValue("colors"))->empty());
  // After the 0.25 s default duration, the new two-color list shows.
  env.fastForwardBy(0.25);
  auto copy = std::dynamic_pointer_cast<GradientLayer>(gradient->presentationLayer());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->colors().size(), 2u);
}

TEST_F(LayerTest, RedrawsOnBoundsChangeOnlyWhenAsked) {
  class Counting final : public Layer {
   public:
    void drawInContext(GraphicsContext& context) override {
      context.setFillColor(Color::black());
      context.fillRect(bounds());
    }
  };
  auto layer = std::make_shared<Counting>();
  ActionsDisabledScope quiet;
  layer->setBounds(Rect::make(0, 0, 10, 10));
  layer->displayIfNeeded();
  // Without needsDisplayOnBoundsChange, a resize does not mark the layer for display.
  EXPECT_EQ(layer->displayCount(), 0);
  layer->setNeedsDisplayOnBoundsChange(true);
  layer->setBounds(Rect::make(0, 0, 20, 10));
  layer->setPosition(Point{5, 5});
  // The resize marks the layer for display, and the single drawing fills the new 20 x 10 bounds.
  layer->displayIfNeeded();
  EXPECT_EQ(layer->displayCount(), 1);
  ASSERT_TRUE(layer->lastDrawing());
  EXPECT_EQ(layer->lastDrawing()->operationsOfKind(DrawOperation::Kind::FillRect).at(0).rect,
            Rect::make(0, 0, 20, 10));
  layer->setBounds(Rect::make(3, 3, 20, 10));  // moved, not resized
  layer->displayIfNeeded();
  EXPECT_EQ(layer->displayCount(), 1);
}

}  // namespace
}  // namespace platform
