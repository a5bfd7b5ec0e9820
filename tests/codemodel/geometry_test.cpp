#include "codemodel/geometry.h"

#include <gmock/gmock.h>

#include <optional>
#include <tuple>
#include <vector>

#include "platform/imaging/transform.h"

namespace quorvex::qcr {
namespace {

using Segment = QV_LineSegmentEnhanced;

TEST(LineSegmentIntersection, MeetsTheLinesUnroundedAndLeavesThePointForParallelOrPointSegments) {
  const QVPointF untouched{-7.0f, -7.0f};
  const struct {
    Segment first, second;
    bool meets;
    QVPointF at;
  } cases[] = {
      // The segments themselves do not cross; their lines do, between pixels.
      {{{0, 0}, {2, 1}}, {{10, 0}, {10, 3}}, true, {10.0f, 5.0f}},
      {{{0, 0}, {3, 1}}, {{1, 0}, {1, 7}}, true, {1.0f, 1.0f / 3}},
      {{{0, 0}, {4, 1}}, {{0, 1}, {8, 3}}, false, untouched},
      {{{5, 5}, {5, 5}}, {{0, 0}, {0, 9}}, false, untouched},
      // Products of these coordinates overflow 32 bits.
      {{{-90000, 0}, {90000, 1}}, {{60000, -80000}, {60000, 80000}}, true, {60000.0f, 0.8333333f}},
      {{{0, 0}, {100000, 100000}}, {{0, 200000}, {200000, 0}}, true, {100000.0f, 100000.0f}},
  };
  for (const auto& c : cases) {
    QVPointF point = untouched;
    EXPECT_EQ(CalcLineSegmentIntersection(c.first, c.second, point), c.meets);
    EXPECT_FLOAT_EQ(point.x, c.at.x);
    EXPECT_FLOAT_EQ(point.y, c.at.y);
  }
}

TEST(LineSegmentIntersection, TestsTheWidenedImageOnlyWhenBothSizesAreGiven) {
  // Width 100, height 50 and a tenth on each side: x in [-10, 110), y in [-5, 55).
  const auto meetAt = [](float x, float y, int width, int height) {
    // Both lines pass through a fifth of (x5, y5): one through the origin, one a fifth of the way from (1, 0).
    const int x5 = static_cast<int>(x * 5 + (x < 0 ? -0.5f : 0.5f));
    const int y5 = static_cast<int>(y * 5 + (y < 0 ? -0.5f : 0.5f));
    QVPointF point;
    const bool inside = CalcLineSegmentIntersection(Segment({0, 0}, {x5, y5}), Segment({1, 0}, {x5 - 4, y5}), point,
                                                    width, height, 0.1f);
    return std::pair{inside, point};
  };
  const struct {
    float x, y;
    int width, height;
    bool inside;
  } cases[] = {
      {109.8f, 20, 100, 50, true}, {110, 20, 100, 50, false},   {-10, 20, 100, 50, true}, {-10.2f, 20, 100, 50, false},
      {50, -5, 100, 50, true},     {50, -5.2f, 100, 50, false}, {50, 55, 100, 50, false}, {5000, 20, -1, 50, true},
      {5000, 9000, -1, -1, true},  {50, 9000, 100, -1, true},
  };
  for (const auto& c : cases) {
    const auto [inside, point] = meetAt(c.x, c.y, c.width, c.height);
    EXPECT_EQ(inside, c.inside) << c.x << ", " << c.y << " in " << c.width << " x " << c.height;
    EXPECT_FLOAT_EQ(point.x, c.x) << "the point is written whether or not it is inside";
  }
}

// The rounded crossing: halves go away from zero. The bound is tested on the unrounded crossing, which is written
// whether or not it lies inside; parallel lines leave the point as it was.
TEST(LineSegmentIntersection, RoundsAwayFromZeroAndTestsTheUnroundedPointAgainstTheWidenedImage) {
  const Segment level({0, 1}, {10, 1});
  EXPECT_EQ(IntersectLineSegments(Segment({0, 0}, {5, 2}), level), QVPoint(3, 1));
  EXPECT_EQ(IntersectLineSegments(Segment({0, 0}, {-5, 2}), level), QVPoint(-3, 1));
  EXPECT_EQ(IntersectLineSegments(level, Segment({0, 3}, {10, 3})), std::nullopt);

  const struct {
    int tenths;  // where the crossing lies, in tenths of a pixel along x
    float margin;
    bool inside;
    int x;  // of the written point
  } cases[] = {{996, 0, true, 100},     {995, 0, true, 100},     {1000, 0, false, 100},   {0, 0, true, 0},
               {-4, 0, false, 0},       {-6, 0, false, -1},      {1096, 0.1f, true, 110}, {1100, 0.1f, false, 110},
               {-100, 0.1f, true, -10}, {-104, 0.1f, false, -10}};
  for (const auto& c : cases) {
    QVPoint point(-7, -7);
    EXPECT_EQ(IntersectLineSegments(Segment({0, 0}, {c.tenths, 10}), level, point, 100, 50, c.margin), c.inside)
        << c.tenths << " tenths with margin " << c.margin;
    EXPECT_EQ(point, QVPoint(c.x, 1)) << c.tenths << " tenths";
  }
  QVPoint untouched(-7, -7);
  EXPECT_FALSE(IntersectLineSegments(level, Segment({0, 3}, {10, 3}), untouched, 100, 50));
  EXPECT_EQ(untouched, QVPoint(-7, -7));

  // Lines this near to parallel meet some ten billion pixels away, beyond any int: they count as parallel.
  const Segment shallow({0, 0}, {100000, 1});
  const Segment steeper({0, 1}, {99999, 2});
  EXPECT_FALSE(IntersectLineSegments(shallow, steeper, untouched, -1, -1));
  EXPECT_EQ(GetLineSegmentsIntersection(shallow, steeper, untouched), SegmentCrossing::Parallel);
  EXPECT_EQ(untouched, QVPoint(-7, -7));
}

// The length of one x unit: a shift changes nothing, and a scale of y does not count.
TEST(TransformUnitLength, IsTheLengthOfOneXUnitAfterTheTransform) {
  EXPECT_FLOAT_EQ(GetTransformUnitLength(Matrix3::Translation(0, 0)), 1.0f);
  EXPECT_FLOAT_EQ(GetTransformUnitLength(Matrix3::Translation(40, -7)), 1.0f);
  EXPECT_FLOAT_EQ(GetTransformUnitLength(Matrix3::Scaling(2, 5)), 2.0f);
  // A quarter turn that also doubles: the x unit ends up along y, still two long.
  const double turn[] = {0, -2, 10, 2, 0, 3, 0, 0, 1};
  EXPECT_FLOAT_EQ(GetTransformUnitLength(Matrix3::FromValues(turn)), 2.0f);
}

TEST(BoundingRect, SpansThePointsInclusivelyAndIsZeroForNone) {
  const QVPoint points[] = {{4, 9}, {-2, 3}, {7, 5}};
  const QVRect rect = BoundingRectOfPoints(points);
  EXPECT_EQ(std::tuple(rect.x, rect.y, rect.width, rect.height), std::tuple(-2, 3, 10, 7));
  const QVRect none = BoundingRectOfPoints({});
  EXPECT_EQ(std::tuple(none.x, none.y, none.width, none.height), std::tuple(0, 0, 0, 0));

  // The centre adds half the width and height, rounded down.
  const struct {
    std::vector<QVPoint> points;
    int width, height;
    QVPoint centre;
  } kCases[] = {{{{3, 4}}, 1, 1, {3, 4}}, {{{0, 0}, {9, 5}}, 10, 6, {5, 3}}, {{{8, 4}, {0, 0}}, 9, 5, {4, 2}}};
  for (const auto& c : kCases) {
    const QVRect box = BoundingRectOfPoints(c.points);
    EXPECT_EQ(std::tuple(box.width, box.height, box.Centre()), std::tuple(c.width, c.height, c.centre));
  }
}

// The crossing is written, rounded, wherever the lines meet, on the segments or not; parallel lines leave it.
TEST(LineSegmentIntersection, WritesTheCrossingOnlyWhereTheLinesMeet) {
  const Segment level({0, 0}, {10, 0});
  const struct {
    Segment other;
    SegmentCrossing crossing;
    QVPoint point;
  } kCases[] = {
      {{{5, -5}, {5, 5}}, SegmentCrossing::OnBoth, {5, 0}},
      {{{20, -5}, {20, 5}}, SegmentCrossing::OnSecondOnly, {20, 0}},
      {{{5, 1}, {5, 9}}, SegmentCrossing::OnFirstOnly, {5, 0}},
      {{{10, 0}, {12, 4}}, SegmentCrossing::OnBoth, {10, 0}},  // an end point of both
      {{{0, 5}, {10, 5}}, SegmentCrossing::Parallel, {-7, -7}},
      {{{20, 0}, {30, 0}}, SegmentCrossing::Coincident, {-7, -7}},
  };
  for (const auto& c : kCases) {
    QVPoint point(-7, -7);
    EXPECT_EQ(GetLineSegmentsIntersection(level, c.other, point), c.crossing) << c.other.End().x;
    EXPECT_EQ(point, c.point) << c.other.End().x;
  }
}

// The integer form rounds half away from zero and keeps to the image widened by the margin times its size, the far
// edge left out.
TEST(LineSegmentIntersection, RoundsHalfAwayAndKeepsToTheWidenedImage) {
  const Segment level({0, 0}, {10, 0});
  EXPECT_EQ(IntersectLineSegments(level, {{-5, -1}, {0, 1}}), QVPoint(-3, 0));
  EXPECT_EQ(IntersectLineSegments(level, {{0, -1}, {5, 1}}), QVPoint(3, 0));
  EXPECT_EQ(IntersectLineSegments(level, {{0, 5}, {10, 5}}), std::nullopt);

  const Segment falling({0, 0}, {10, 10});
  const Segment rising({0, 10}, {10, 0});
  const Segment across({0, 3}, {10, 3});
  const Segment upright({-2, 0}, {-2, 10});
  const struct {
    const Segment &first, &second;
    int size;
    float margin;
    bool inside;
  } cases[] = {
      {falling, rising, 6, 0, true},    {falling, rising, 5, 0, false},    {falling, rising, 4, 0.25f, false},
      {falling, rising, 4, 0.5f, true}, {across, upright, 10, 0.2f, true}, {across, upright, 10, 0.1f, false},
      {across, upright, 10, 0, false},
  };
  for (const auto& c : cases) {
    QVPoint point;
    EXPECT_EQ(IntersectLineSegments(c.first, c.second, point, c.size, c.size, c.margin), c.inside)
        << c.size << " with margin " << c.margin;
  }
}

// The side to the second corner gives the angle only when it is strictly the longer; otherwise the side to the fourth
// corner less 90 does. The whole degrees plus a half are truncated, so a negative angle comes one degree nearer zero.
TEST(FirstCornerAngle, TakesTheStrictlyLongerSideAndTruncatesTheAddedHalf) {
  const struct {
    QVPoint second, fourth;
    int angle;
  } kCases[] = {
      {{20, 0}, {0, 10}, 0},   {{14, 14}, {0, 10}, 45},
      {{10, 0}, {0, 20}, 0},   {{10, 0}, {6, 8}, -36},  // equal sides: 53 less 90
      {{0, -8}, {12, 0}, -89},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FirstCornerAngle({0, 0}, c.second, c.fourth), c.angle) << c.second.x << "," << c.fourth.x;
    EXPECT_EQ(FirstCornerAngle({5, 7}, c.second + QVPoint(5, 7), c.fourth + QVPoint(5, 7)), c.angle);
  }
}

}  // namespace
}  // namespace quorvex::qcr
