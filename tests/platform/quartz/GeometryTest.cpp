/*
 * Tests Rect and Point arithmetic: half-open containment, standardizing negative sizes, null
 * versus empty intersections, union and inset, and flipping between bottom-left screen coordinates
 * and top-left global coordinates given the main screen's height.
 */
#include "platform/quartz/Geometry.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(GeometryTest, ContainmentIsHalfOpenSoSharedEdgesBelongToOneRectangle) {
  const Rect left = Rect::make(0, 0, 100, 50);
  const Rect right = Rect::make(100, 0, 100, 50);
  const Point onEdge{100, 10};
  EXPECT_FALSE(left.containsPoint(onEdge));
  EXPECT_TRUE(right.containsPoint(onEdge));
  EXPECT_TRUE(left.containsPoint({0, 0}));
  // Max edges are excluded: y 50 lies outside a rect spanning 0 to 50, and a zero-width rect
  // contains nothing.
  EXPECT_FALSE(left.containsPoint({0, 50}));
  EXPECT_FALSE(Rect::make(5, 5, 0, 10).containsPoint({5, 6}));
}

TEST(GeometryTest, NegativeSizesAreStandardized) {
  const Rect r = Rect::make(10, 10, -4, -6);
  // The origin becomes 10 - 4 = 6 and 10 - 6 = 4, with size (4, 6).
  EXPECT_EQ(r.standardized(), Rect::make(6, 4, 4, 6));
  EXPECT_TRUE(r.containsPoint({7, 5}));
}

TEST(GeometryTest, IntersectionOfDisjointRectanglesIsNullAndTouchingIsEmpty) {
  const Rect a = Rect::make(0, 0, 10, 10);
  EXPECT_TRUE(a.intersection(Rect::make(20, 20, 5, 5)).isNull());
  // Sharing the edge x = 10 gives a zero-width rect that is not null but is empty, and intersects
  // reports false for it.
  const Rect touching = a.intersection(Rect::make(10, 0, 5, 5));
  EXPECT_FALSE(touching.isNull());
  EXPECT_TRUE(touching.isEmpty());
  EXPECT_FALSE(a.intersects(Rect::make(10, 0, 5, 5)));
  // x runs from 5 to 10 and y from 0 to 5, the overlap of 0..10 with -5..5.
  EXPECT_EQ(a.intersection(Rect::make(5, -5, 10, 10)), Rect::make(5, 0, 5, 5));
}

TEST(GeometryTest, UnionIgnoresNullAndInsetPastTheMiddleIsNull) {
  const Rect a = Rect::make(0, 0, 10, 10);
  EXPECT_EQ(a.unionWith(Rect::null()), a);
  // The union covers x 0 to 25 and y -5 to 10.
  EXPECT_EQ(a.unionWith(Rect::make(20, -5, 5, 5)), Rect::make(0, -5, 25, 15));
  EXPECT_EQ(a.insetBy(2, 3), Rect::make(2, 3, 6, 4));
  EXPECT_EQ(a.insetBy(-1, -1), Rect::make(-1, -1, 12, 12));
  // Insetting 6 from each side of a width of 10 leaves -2, which yields null.
  EXPECT_TRUE(a.insetBy(6, 0).isNull());
}

TEST(GeometryTest, GlobalTopLeftConversionIsItsOwnInverse) {
  // A 1440 x 900 main screen; a second screen above it.
  const Rect dockStrip = Rect::make(0, 0, 1440, 70);
  // The flipped y is 900 minus (y + height), so 900 - 70 = 830. For the screen above, 900 - 1500 =
  // -600, and a point maps y to 900 - y.
  EXPECT_EQ(globalTopLeftFromScreen(dockStrip, 900), Rect::make(0, 830, 1440, 70));
  EXPECT_EQ(screenFromGlobalTopLeft(Rect::make(0, 830, 1440, 70), 900), dockStrip);
  const Rect above = Rect::make(100, 900, 800, 600);
  EXPECT_EQ(globalTopLeftFromScreen(above, 900), Rect::make(100, -600, 800, 600));
  EXPECT_EQ(globalTopLeftFromScreen(Point{10, 0}, 900), (Point{10, 900}));
  EXPECT_EQ(screenFromGlobalTopLeft(Point{10, 900}, 900), (Point{10, 0}));
}

}  // namespace
}  // namespace platform
