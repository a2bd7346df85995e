/*
 * Checks timing curves, 2D and 3D transforms and animation value interpolation against results
 * worked out by hand. Curves are probed at their clamped ends, at named lookups and at points
 * taken from the cubic Bézier formula. Transforms must read back the scale and rotation they were
 * built with, and must map points as expected. Interpolation must blend numbers, rects and colours
 * per component and must switch values that cannot blend.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/quartz/AnimationValue.h"
#include "platform/quartz/TimingFunction.h"
#include "platform/quartz/Transform.h"

namespace platform {
namespace {

TEST(TimingFunctionTest, CurvesPassThroughTheirEndsAndNamedCurvesAreKnown) {
  for (const auto& curve : {TimingFunction::linear(), TimingFunction::easeInEaseOut(),
                            TimingFunction::controlPoints(0.05, 0.6, 0.4, 0.95)}) {
    EXPECT_EQ(curve.evaluate(0), 0);
    EXPECT_EQ(curve.evaluate(1), 1);
    // Times outside 0..1 clamp to the nearest end, so -3 evaluates as 0 and 7 as 1.
    EXPECT_EQ(curve.evaluate(-3), 0);
    EXPECT_EQ(curve.evaluate(7), 1);
  }
  EXPECT_DOUBLE_EQ(TimingFunction::linear().evaluate(0.3), 0.3);
  // Symmetric curve: half way in time is half way in value.
  EXPECT_NEAR(TimingFunction::easeInEaseOut().evaluate(0.5), 0.5, 1e-9);
  // Easing in starts slower than linear, so at a tenth of the time the value is still below a
  // tenth.
  EXPECT_LT(TimingFunction::easeInEaseOut().evaluate(0.1), 0.1);
  // A fast start: well past half way at a quarter of the time.
  EXPECT_GT(TimingFunction::controlPoints(0.05, 0.6, 0.4, 0.95).evaluate(0.25), 0.6);
  EXPECT_EQ(TimingFunction::named("easeInEaseOut"), TimingFunction::easeInEaseOut());
  // An unknown name falls back to the linear curve rather than failing.
  EXPECT_EQ(TimingFunction::named("nonsense"), TimingFunction::linear());
}

TEST(TimingFunctionTest, MatchesTheCubicAtItsOwnParameter) {
  const auto curve = TimingFunction::controlPoints(0.42, 0, 0.58, 1);
  for (double s : {0.1, 0.37, 0.5, 0.81}) {
    const double u = 1 - s;
    // For parameter s this is the Bézier x with control x values 0.42 and 0.58, and y with control
    // y values 0 and 1. The first y term drops out because its control value is 0. For s = 0.5: x
    // = 0.1575 + 0.2175 + 0.125 = 0.5 and y = 0.375 + 0.125 = 0.5. So evaluate must invert x(s)
    // and return y(s).
    const double x = 3 * u * u * s * 0.42 + 3 * u * s * s * 0.58 + s * s * s;
    const double y = 3 * u * s * s + s * s * s;
    EXPECT_NEAR(curve.evaluate(x), y, 1e-9) << s;
  }
}

TEST(TransformTest, ScaleAndRotationPartsReadAndWriteIndependently) {
  const auto scaled = Transform3D::scale(1, 0.125, 1);
  EXPECT_EQ(scaled.scaleY(), 0.125);
  EXPECT_EQ(scaled.scaleX(), 1);
  // withScaleY replaces only the y scale and leaves x and z as they were.
  EXPECT_EQ(scaled.withScaleY(0.5), Transform3D::scale(1, 0.5, 1));
  const auto turned = Transform3D::identity().withRotationZ(-std::numbers::pi / 2);
  EXPECT_NEAR(turned.rotationAngleZ(), -std::numbers::pi / 2, 1e-12);
  EXPECT_NEAR(turned.scaleX(), 1, 1e-12);
  EXPECT_NEAR(turned.scaleY(), 1, 1e-12);
  // Scale and rotation must compose so that each reads back unchanged, here 2, 3 and 0.5 radians.
  const auto both = Transform3D::scale(2, 3, 1).withRotationZ(0.5);
  EXPECT_NEAR(both.scaleX(), 2, 1e-12);
  EXPECT_NEAR(both.scaleY(), 3, 1e-12);
  EXPECT_NEAR(both.rotationAngleZ(), 0.5, 1e-12);
}

TEST(TransformTest, AffineRotationMapsPointsCounterClockwise) {
  const auto quarter = AffineTransform::rotation(std::numbers::pi / 2);
  const Point p = quarter.apply(Point{1, 0});
  EXPECT_NEAR(p.x, 0, 1e-12);
  EXPECT_NEAR(p.y, 1, 1e-12);
  EXPECT_TRUE(Transform3D::fromAffine(AffineTransform::identity()).isIdentity());
  const auto moved = AffineTransform::scale(2, 2).concat(AffineTransform::translation(1, 0));
  // Scaling comes before the translation: (1,1) becomes (2,2), then (3,2) after moving 1 in x.
  EXPECT_EQ(moved.apply(Point{1, 1}), (Point{3, 2}));
}

TEST(AnimationValueTest, InterpolatesComponentWiseAndSwitchesWhatCannotBlend) {
  // Half way between 2 and 16 is 2 + 0.5 * 14 = 9.
  EXPECT_EQ(valueAs<CGFloat>(interpolate(CGFloat(2), CGFloat(16), 0.5)), 9);
  // Each rect field blends alone: x goes 0 to 10, giving 5, and width goes 10 to 20, giving 15.
  EXPECT_EQ(valueAs<Rect>(interpolate(Rect::make(0, 0, 10, 10), Rect::make(10, 0, 20, 10), 0.5)),
            Rect::make(5, 0, 15, 10));
  EXPECT_NEAR(valueAs<Color>(interpolate(Color::black(0.1), Color::black(0.14), 0.5))->alpha, 0.12, 1e-12);
  const auto colors = valueAs<std::vector<Color>>(
      interpolate(std::vector<Color>{Color::white(1, 0.38)}, std::vector<Color>{Color::white(1, 0.44)}, 0.5));
  EXPECT_NEAR(colors->at(0).alpha, 0.41, 1e-12);
  const Path a = Path::ellipse(Rect::make(0, 0, 1, 1));
  const Path b = Path::ellipse(Rect::make(0, 0, 2, 2));
  // Paths do not blend: the start holds right up to t = 0.99 and the end appears only at t = 1.
  EXPECT_EQ(valueAs<Path>(interpolate(a, b, 0.99)), a);
  EXPECT_EQ(valueAs<Path>(interpolate(a, b, 1)), b);
  // A fade in from no colour moves only the alpha.
  const auto fading = valueAs<Color>(interpolate(Color::clear(), Color::sRGB(1, 0, 0, 1), 0.5));
  EXPECT_EQ(fading, Color::sRGB(1, 0, 0, 0.5));
}

}  // namespace
}  // namespace platform
