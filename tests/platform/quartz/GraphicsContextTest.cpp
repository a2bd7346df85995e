/*
 * Tests that GraphicsContext records drawing calls with the fill color, blend mode and line width
 * in effect. It also checks that CurrentScope makes a context current only inside its scope, and
 * that saves and transparency layers balance. Gradient creation fails on empty colors, on
 * mismatched locations or when failure is forced, and drawing a null gradient records nothing.
 */
#include <gtest/gtest.h>

#include "platform/quartz/Gradient.h"
#include "platform/quartz/GraphicsContext.h"

namespace platform {
namespace {

TEST(GraphicsContextTest, RecordsOperationsWithTheStateInEffect) {
  EXPECT_EQ(GraphicsContext::current(), nullptr);
  GraphicsContext context(Rect::make(0, 0, 30, 20));
  {
    GraphicsContext::CurrentScope scope(&context);
    ASSERT_EQ(GraphicsContext::current(), &context);
    auto* c = GraphicsContext::current();
    c->saveGState();
    c->beginTransparencyLayer();
    c->setFillColor(Color::calibratedRGB(0, 0.2, 0.4, 0.4));
    c->fillRect(c->bounds());
    c->setBlendMode(BlendMode::DestinationIn);
    auto gradient = Gradient::make(ColorSpace::SRGB, {Color::black(1), Color::black(0)}, {});
    ASSERT_TRUE(gradient);
    // With no locations given, two colors get locations 0 and 1.
    EXPECT_EQ(gradient->locations(), (std::vector<CGFloat>{0, 1}));
    c->drawRadialGradient(gradient, Point{15, 10}, 0, Point{15, 10}, 16, kGradientDrawsAfterEndLocation);
    c->endTransparencyLayer();
    c->restoreGState();
    // restoreGState undoes the blend mode that was set after saveGState.
    EXPECT_EQ(c->blendMode(), BlendMode::Normal);
    c->setStrokeColor(Color::white(1, 1));
    c->setLineWidth(0.8);
    c->strokePath(Path::ellipse(Rect::make(0.4, 0.4, 27.2, 27.2)));
  }
  EXPECT_EQ(GraphicsContext::current(), nullptr);
  const auto& ops = context.operations();
  ASSERT_EQ(ops.size(), 7u);
  EXPECT_EQ(ops[2].kind, DrawOperation::Kind::FillRect);
  EXPECT_EQ(ops[2].color, Color::calibratedRGB(0, 0.2, 0.4, 0.4));
  EXPECT_EQ(ops[3].kind, DrawOperation::Kind::RadialGradient);
  // The gradient carries the DestinationIn mode set before it, while the stroke after
  // restoreGState is back to Normal.
  EXPECT_EQ(ops[3].blendMode, BlendMode::DestinationIn);
  EXPECT_EQ(ops[3].options, kGradientDrawsAfterEndLocation);
  EXPECT_EQ(ops[6].kind, DrawOperation::Kind::StrokePath);
  EXPECT_EQ(ops[6].lineWidth, 0.8);
  EXPECT_EQ(ops[6].blendMode, BlendMode::Normal);
  // Saves and layers are balanced, so both depths end at 0.
  EXPECT_EQ(context.saveDepth(), 0);
  EXPECT_EQ(context.transparencyLayerDepth(), 0);
}

TEST(GraphicsContextTest, GradientCreationCanFail) {
  EXPECT_EQ(Gradient::make(ColorSpace::SRGB, {}, {}), nullptr);
  // One color with two locations is refused.
  EXPECT_EQ(Gradient::make(ColorSpace::SRGB, {Color::black()}, {0, 1}), nullptr);
  Gradient::setCreationFailsForTesting(true);
  EXPECT_EQ(Gradient::make(ColorSpace::SRGB, {Color::black(), Color::clear()}, {}), nullptr);
  Gradient::setCreationFailsForTesting(false);
  GraphicsContext context;
  // A null gradient is ignored rather than recorded.
  context.drawLinearGradient(nullptr, Point{}, Point{1, 1}, 0);
  EXPECT_TRUE(context.operations().empty());
}

}  // namespace
}  // namespace platform
