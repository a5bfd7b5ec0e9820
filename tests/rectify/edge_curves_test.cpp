#include <gmock/gmock.h>

#include <random>
#include <vector>

#include "rectify/deformation_resister.h"

namespace quorvex::qcr {

// Reaches the steps of the edge curve fit on an object made for the outer-quad road over a blank image.
struct EdgeCurveProbe {
  static constexpr int kSize = 200;

  explicit EdgeCurveProbe(float moduleSize)
      : image(kSize, kSize, 255),
        area(kSize, kSize),
        resister(image, area, 1, {.mode = DRM_BROAD_WARP}, nullptr, moduleSize) {}

  bool Prune(std::vector<QVPoint>& points, CurveSide side, bool strict, int& mid, CurveModel model) {
    resister.m_edgeModels[static_cast<int>(side)] = model;
    return resister.PruneEdgePoints(points, side, strict, mid);
  }
  CurveModel Model(CurveSide side) const { return resister.m_edgeModels[static_cast<int>(side)]; }

  void SetCurve(CurveSide side, CurveModel model, CurveCoefficients c) {
    resister.m_edgeModels[static_cast<int>(side)] = model;
    resister.m_edgeCurves[static_cast<int>(side)] = c;
  }
  void SetAreaCorners(const QuadPoints& corners) { resister.m_areaCorners = corners; }
  bool CalcEdgeCorners() { return resister.CalcEdgeCorners(); }
  const QuadPoints& FittedCorners() const { return resister.m_fittedCorners; }

  // The strip grid between curve corners (top-left, top-right, bottom-right, bottom-left) with a margin `em`.
  bool BuildStripGrid(std::array<QVPoint_<double>, 4> corners, float em) {
    resister.m_edgeCorners = corners;
    resister.m_edgeModuleSize = em;
    return resister.BuildStripGrid();
  }
  int StripLeft() const { return resister.m_stripLeft; }
  // The column offsets and row heights of the grid's target nodes.
  std::vector<int> StripCuts() const {
    std::vector<int> cuts;
    for (int j = 0; j < resister.m_stripColumnCount; ++j) cuts.push_back(resister.m_stripTargetPoints[j].x);
    return cuts;
  }
  std::vector<int> StripRows() const {
    std::vector<int> rows;
    for (int r = 0; r < resister.m_stripRowCount; ++r) {
      rows.push_back(resister.m_stripTargetPoints[r * resister.m_stripColumnCount].y);
    }
    return rows;
  }
  const QVMatrix& StripImage() const { return resister.m_stripImage; }
  // The x of the first grid row's target nodes, as the warp laid them along the curve.
  std::vector<int> TopRowTargets() const {
    std::vector<int> xs;
    for (int j = 0; j < resister.m_stripColumnCount; ++j) xs.push_back(resister.m_stripTargetPoints[j].x);
    return xs;
  }

  // Both warps, carrying the four curve corners; the final image and where the corners landed in it.
  bool Rectify(bool square) {
    resister.m_formatFamily = 4;
    resister.m_squareOutput = square;
    return resister.RectifyByEdgeCurves();
  }
  const QVMatrix& FinalImage() const { return resister.m_outerRectifiedImage; }
  const QuadPoints& Corners() const { return resister.m_outerCorners4; }

  // The line index level and the peak distance that the module size gives.
  int LineIndexLevel() const { return resister.m_lineIndexLevel; }
  int PeakDistance() const { return resister.m_peakDistance; }
  // The road that the line angles inside the tiles of the area choose, for these lines and area corners.
  bool ChoosesOuterQuad(std::vector<QV_ContourLine> lines, const QuadPoints& corners) {
    resister.m_lines = std::move(lines);
    resister.m_lineIndex.emplace(kSize, kSize, resister.m_lines, resister.m_lineIndexLevel);
    resister.m_areaCorners = corners;
    resister.ChooseWarpRoad();
    return resister.m_useOuterQuad;
  }
  // One side's fit from these outer edge points on this binary image, starting with `model`.
  bool FitSide(CurveSide side, const QVMatrix& binary, std::vector<QVPoint> points, CurveModel model, int extent) {
    const int s = static_cast<int>(side);
    resister.m_binaryImage = binary;
    resister.m_edgePoints[s] = std::move(points);
    resister.m_edgeModels[s] = model;
    resister.m_extents[s] = extent;
    std::mt19937 generator(static_cast<std::mt19937::result_type>(resister.m_moduleSizeRounded));
    std::vector<const std::uint8_t*> rows(binary.GetRows());
    for (int y = 0; y < binary.GetRows(); ++y) rows[y] = resister.m_binaryImage.ptr(y);
    return resister.FitSide(side, rows, generator);
  }
  const CurveCoefficients& Curve(CurveSide side) const { return resister.m_edgeCurves[static_cast<int>(side)]; }
  // The whole extraction on this binary image from these area corners, and the outer edge points it sampled.
  bool Extract(const QVMatrix& binary, const QuadPoints& corners) {
    resister.m_binaryImage = binary;
    resister.m_areaCorners = corners;
    return resister.ExtractEdgeCurves();
  }
  const std::vector<QVPoint>& EdgePoints(CurveSide side) const { return resister.m_edgePoints[static_cast<int>(side)]; }

  QVMatrix image;
  QCR_CodeArea area;
  ResistDeformationByLines resister;
};

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

// Points along the top side v = 10, one module of 6 pixels apart, with the given outliers.
std::vector<QVPoint> TopPoints(int count, std::vector<std::pair<int, int>> outliers = {}) {
  std::vector<QVPoint> points;
  for (int i = 0; i < count; ++i) points.emplace_back(20 + 6 * i, 10);
  for (const auto& [index, v] : outliers) points[index].y = v;
  return points;
}

TEST(EdgeCurvePruning, DropsTheWorstPointUntilTheRestFitAndKeepsTheMiddleInStep) {
  EdgeCurveProbe probe(6);
  struct Case {
    const char* name;
    std::vector<QVPoint> points;
    bool strict;
    int mid;
    int dropped;  // -1 for none
    int midAfter;
  };
  const std::vector<Case> cases{
      // A point well inside the code goes, whatever the pruning; the middle beyond it moves down with it.
      {"inward", TopPoints(10, {{2, 22}}), false, 5, 2, 4},
      {"inward strict", TopPoints(10, {{2, 22}}), true, 5, 2, 4},
      // Outside the code only the plain pruning drops it: the strict one weighs deviations toward the inside.
      {"outward", TopPoints(10, {{2, 0}}), false, 5, 2, 4},
      {"outward strict", TopPoints(10, {{2, 0}}), true, 5, -1, 5},
      // A point beyond the middle leaves it where it is; a middle of zero or below is not kept in step.
      {"at the middle", TopPoints(10, {{5, 22}}), false, 5, 5, 4},
      {"beyond the middle", TopPoints(10, {{7, 22}}), false, 5, 7, 5},
      {"middle handed over negative", TopPoints(10, {{2, 22}}), false, -5, 2, 5},
      // A deviation of two pixels is no outlier at this module size.
      {"small deviation", TopPoints(10, {{2, 12}}), false, 5, -1, 5},
      // Fewer than five points lose nothing.
      {"four points", TopPoints(4, {{1, 30}}), false, 2, -1, 2},
      // Points alternating 2.5 pixels either side of the line: a mean square of 6.25 is below the limit of 9, and
      // no single point stands out from it.
      {"evenly spread", TopPoints(10, {{1, 15}, {3, 15}, {5, 15}, {7, 15}, {9, 15}}), false, 5, -1, 5},
  };
  for (const Case& c : cases) {
    std::vector<QVPoint> points = c.points;
    int mid = c.mid;
    EXPECT_TRUE(probe.Prune(points, CurveSide::Top, c.strict, mid, CurveModel::Line)) << c.name;
    std::vector<QVPoint> kept = c.points;
    if (c.dropped >= 0) kept.erase(kept.begin() + c.dropped);
    EXPECT_THAT(points, ElementsAreArray(kept)) << c.name;
    EXPECT_EQ(mid, c.midAfter) << c.name;
  }
}

TEST(EdgeCurvePruning, ACircleThatMissesMostPointsIsPrunedAsAParabolaWithoutChangingTheSidesModel) {
  EdgeCurveProbe probe(6);
  // Points on a parabola with one far outlier: a circle through them cannot follow the outlier's pull, so the
  // pruning goes on with the parabola, drops the outlier and stops.
  std::vector<QVPoint> points;
  for (int i = 0; i < 12; ++i) points.emplace_back(20 + 10 * i, 40 + (i - 6) * (i - 6) / 2);
  points[3].y += 25;
  int mid = 6;
  EXPECT_TRUE(probe.Prune(points, CurveSide::Top, false, mid, CurveModel::Circle));
  EXPECT_EQ(points.size(), 11u);
  EXPECT_EQ(mid, 5);
  EXPECT_EQ(probe.Model(CurveSide::Top), CurveModel::Circle);
}

TEST(EdgeCurveCorners, CrossesTheFittedCurvesNearTheAreaCorners) {
  EdgeCurveProbe probe(6);
  const int s = EdgeCurveProbe::kSize;
  probe.SetAreaCorners({QVPoint(30, 20), QVPoint(170, 20), QVPoint(170, 180), QVPoint(30, 180)});
  // Top y = 20 + 0.05 x, bottom y = 180, left x = 30.2, right x = 170 - 0.05 y (left and right as x of y).
  probe.SetCurve(CurveSide::Top, CurveModel::Line, {20, 0.05, 0, 0});
  probe.SetCurve(CurveSide::Bottom, CurveModel::Line, {180, 0, 0, 0});
  probe.SetCurve(CurveSide::Left, CurveModel::Line, {30.2, 0, 0, 0});
  probe.SetCurve(CurveSide::Right, CurveModel::Line, {170, -0.05, 0, 0});
  ASSERT_TRUE(probe.CalcEdgeCorners());
  EXPECT_THAT(probe.FittedCorners(),
              ElementsAre(QVPoint(30, 22), QVPoint(169, 28), QVPoint(161, 180), QVPoint(30, 180)));

  // A circle must reach across the whole image along its side: a left edge bowing out to x = 30 at y = 100 as an
  // arc of radius 100.5 reaches from y = 0 to y = 199, one of radius 99.5 falls short at both ends.
  probe.SetCurve(CurveSide::Left, CurveModel::Circle, {100, 130.5, 100.5 * 100.5, -1});
  EXPECT_TRUE(probe.CalcEdgeCorners());
  probe.SetCurve(CurveSide::Left, CurveModel::Circle, {100, 129.5, 99.5 * 99.5, -1});
  EXPECT_FALSE(probe.CalcEdgeCorners());

  // Curves that do not meet before the walk leaves the image leave the corner unset.
  probe.SetCurve(CurveSide::Top, CurveModel::Line, {20, 0, 0, 0});
  probe.SetCurve(CurveSide::Left, CurveModel::Line, {static_cast<double>(s + 50), 0, 0, 0});
  EXPECT_FALSE(probe.CalcEdgeCorners());
}

TEST(EdgeCurveCorners, TakeEveryCurveValueInSinglePrecision) {
  struct Case {
    const char* name;
    CurveModel model;
    CurveCoefficients top;
    int cornerY;  // of the top-left corner
  };
  constexpr double kRadius = 2345678.9;
  const Case cases[] = {
      // A hair below a half is a half in single precision, and the half pixel added makes it the next row.
      {"line", CurveModel::Line, {40.49999999, 0, 0, 0}, 41},
      // A nearly straight top as an arc of a huge radius, about 40.55 where the corner is: the root taken in single
      // precision puts it at 40.45.
      {"arc", CurveModel::Circle, {100, kRadius + 40.55, kRadius * kRadius, -1}, 40},
  };
  for (const Case& c : cases) {
    EdgeCurveProbe probe(6);
    probe.SetAreaCorners({QVPoint(30, 20), QVPoint(170, 20), QVPoint(170, 180), QVPoint(30, 180)});
    probe.SetCurve(CurveSide::Top, c.model, c.top);
    probe.SetCurve(CurveSide::Bottom, CurveModel::Line, {180, 0, 0, 0});
    probe.SetCurve(CurveSide::Left, CurveModel::Line, {30.2, 0, 0, 0});
    probe.SetCurve(CurveSide::Right, CurveModel::Line, {170, 0, 0, 0});
    ASSERT_TRUE(probe.CalcEdgeCorners()) << c.name;
    EXPECT_EQ(probe.FittedCorners()[0], QVPoint(30, c.cornerY)) << c.name;
  }
}

TEST(EdgeCurveStrip, CutsColumnsAtATenthOfTheWidthAndRowsAtATenthOfTheHeight) {
  EdgeCurveProbe probe(6);
  // Straight sides: top y = 20, bottom y = 180, left x = 30, right x = 180 (x of y); a margin of 5 pixels.
  probe.SetCurve(CurveSide::Top, CurveModel::Line, {20, 0, 0, 0});
  probe.SetCurve(CurveSide::Bottom, CurveModel::Line, {180, 0, 0, 0});
  probe.SetCurve(CurveSide::Left, CurveModel::Line, {30, 0, 0, 0});
  probe.SetCurve(CurveSide::Right, CurveModel::Line, {180, 0, 0, 0});
  ASSERT_TRUE(probe.BuildStripGrid({{{30, 20}, {180, 20}, {180, 180}, {30, 180}}}, 5));
  // W = 150: a cut every 16 pixels from x = 25 to 185, the last one where more than 10 pixels remain.
  EXPECT_EQ(probe.StripLeft(), 25);
  EXPECT_THAT(probe.StripCuts(), ElementsAre(0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160));
  // H = 160 with 170 rows out: rows every 16, and one more clamped to 170 as it lies less than 14 beyond.
  EXPECT_THAT(probe.StripRows(), ElementsAre(0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 170));
  EXPECT_EQ(probe.StripImage().GetRows(), 170);
  EXPECT_EQ(probe.StripImage().GetCols(), 161);

  // W = 50: the first cut, 6 pixels in, is closer than 10 and ends the cutting.
  probe.SetCurve(CurveSide::Right, CurveModel::Line, {80, 0, 0, 0});
  ASSERT_TRUE(probe.BuildStripGrid({{{30, 20}, {80, 20}, {80, 180}, {30, 180}}}, 5));
  EXPECT_THAT(probe.StripCuts(), ElementsAre(6, 60));

  // A left side bowing out to x = 20 at y = 100 moves the strip's left end out with it.
  probe.SetCurve(CurveSide::Left, CurveModel::Quadratic, {20 + 10000.0 / 640, -200.0 / 640, 1.0 / 640, 0});
  ASSERT_TRUE(probe.BuildStripGrid({{{30, 20}, {80, 20}, {80, 180}, {30, 180}}}, 5));
  EXPECT_EQ(probe.StripLeft(), 15);

  // Corners less than 20 pixels apart across give no grid.
  EXPECT_FALSE(probe.BuildStripGrid({{{30, 20}, {49, 20}, {49, 180}, {30, 180}}}, 5));
}

TEST(EdgeCurveStrip, RectifiesSoTheBordersLandAModuleInsideAndASquareStretchesOnlyPastAFivePercentGain) {
  struct Case {
    const char* name;
    double right;   // x of the right side
    double bottom;  // y of the bottom side
    bool square;
    int finalRows, finalCols;
    QuadPoints corners;  // where the curve corners land in the final image
  };
  // Sides top y = 20, left x = 30, margin 5. The borders land 5 pixels inside the final image's left and right edges;
  // the top one s x 5 and the bottom one s x (5 + int(strip rows - 10)) from its top, s the square's stretch.
  const Case cases[] = {
      // A strip of 97 rows and 102 columns: the square's gain of 1.052 stretches the rows.
      {"stretched square", 121, 107, true, 102, 102, {QVPoint(5, 5), QVPoint(97, 5), QVPoint(97, 96), QVPoint(5, 96)}},
      // 98 rows: a gain of 1.041 is not worth it, the rows keep their height.
      {"square kept unstretched",
       121,
       108,
       true,
       102,
       102,
       {QVPoint(5, 5), QVPoint(97, 5), QVPoint(97, 93), QVPoint(5, 93)}},
      {"wide square", 150, 110, true, 131, 131, {QVPoint(5, 6), QVPoint(126, 6), QVPoint(126, 124), QVPoint(5, 124)}},
      {"the strip's shape",
       150,
       110,
       false,
       100,
       131,
       {QVPoint(5, 5), QVPoint(126, 5), QVPoint(126, 95), QVPoint(5, 95)}},
  };
  for (const Case& c : cases) {
    EdgeCurveProbe probe(6);
    probe.SetCurve(CurveSide::Top, CurveModel::Line, {20, 0, 0, 0});
    probe.SetCurve(CurveSide::Bottom, CurveModel::Line, {c.bottom, 0, 0, 0});
    probe.SetCurve(CurveSide::Left, CurveModel::Line, {30, 0, 0, 0});
    probe.SetCurve(CurveSide::Right, CurveModel::Line, {c.right, 0, 0, 0});
    ASSERT_TRUE(probe.BuildStripGrid({{{30, 20}, {c.right, 20}, {c.right, c.bottom}, {30, c.bottom}}}, 5)) << c.name;
    ASSERT_TRUE(probe.Rectify(c.square)) << c.name;
    EXPECT_EQ(probe.FinalImage().GetRows(), c.finalRows) << c.name;
    EXPECT_EQ(probe.FinalImage().GetCols(), c.finalCols) << c.name;
    EXPECT_THAT(probe.Corners(), ElementsAreArray(c.corners)) << c.name;
  }
}

TEST(EdgeCurveStrip, ColumnsOfTheStripFollowTheArcLengthOfTheTopCurve) {
  EdgeCurveProbe probe(6);
  // y = 20 + (x - 150)^2 / 500 for the top, falling steeply at the left and flat at the right.
  probe.SetCurve(CurveSide::Top, CurveModel::Quadratic, {20 + 150.0 * 150 / 500, -300.0 / 500, 1.0 / 500, 0});
  probe.SetCurve(CurveSide::Bottom, CurveModel::Line, {150, 0, 0, 0});
  probe.SetCurve(CurveSide::Left, CurveModel::Line, {30, 0, 0, 0});
  probe.SetCurve(CurveSide::Right, CurveModel::Line, {150, 0, 0, 0});
  ASSERT_TRUE(probe.BuildStripGrid({{{30, 48.8}, {150, 20}, {150, 150}, {30, 150}}}, 5));
  EXPECT_THAT(probe.StripCuts(), ElementsAre(0, 13, 26, 39, 52, 65, 78, 91, 104, 117, 130));
  // The strip is as wide as the curve is long; its steep first columns take more of it than their 13 pixels across.
  EXPECT_EQ(probe.StripImage().GetCols(), 136);
  ASSERT_TRUE(probe.Rectify(true));
  EXPECT_THAT(probe.TopRowTargets(), ElementsAre(0, 14, 28, 41, 54, 67, 80, 93, 106, 119, 132));
}

TEST(ResisterSetup, TheModuleSizeSetsTheLineIndexLevelAndThePeakDistance) {
  struct Case {
    float moduleSize;
    int level;
    int peakDistance;
  };
  // Cells of 32 pixels below a rounded module of 32, doubling up to 256; half a module, rounded, within 1 to 4.
  for (const Case& c : {Case{0.5f, 5, 1}, Case{3, 5, 2}, Case{5, 5, 3}, Case{31.4f, 5, 4}, Case{31.5f, 6, 4},
                        Case{63.4f, 6, 4}, Case{64, 7, 4}, Case{127.4f, 7, 4}, Case{127.5f, 8, 4}, Case{600, 8, 4}}) {
    const EdgeCurveProbe probe(c.moduleSize);
    EXPECT_EQ(probe.LineIndexLevel(), c.level) << c.moduleSize;
    EXPECT_EQ(probe.PeakDistance(), c.peakDistance) << c.moduleSize;
  }
}

// Two lines of one family crossing at +-angle in a tile, as a bent row boundary gives them.
void AddCrossingLines(std::vector<QV_ContourLine>& lines, int tileX, int tileY, int dx, int dy) {
  // The tiles of a 140-pixel area of 10-pixel modules are 70 pixels a side; these lines stay inside the index cells
  // that only their own tile covers.
  const int x = tileX == 0 ? 2 : 98;
  const int y = tileY == 0 ? 30 : 126;
  lines.emplace_back(QVPoint(x, y - dy / 2), QVPoint(x + dx, y + dy - dy / 2));
  lines.emplace_back(QVPoint(x, y + dy - dy / 2), QVPoint(x + dx, y - dy / 2));
}

TEST(RoadChoice, TilesWhoseLinesScatterChooseTheOuterQuad) {
  const QuadPoints area{QVPoint(0, 0), QVPoint(140, 0), QVPoint(140, 140), QVPoint(0, 140)};  // 2 x 2 tiles
  struct Tile {
    int x, y, dx, dy;
  };
  // About 17 degrees either way is a strong scatter (variance above 150), about 9.5 a medium one (above 75).
  constexpr int kStrong = 18, kMedium = 10, kLong = 60;
  struct Case {
    const char* name;
    std::vector<Tile> tiles;
    bool outerQuad;
  };
  const std::vector<Case> cases{
      {"strong in two of four tiles", {{0, 0, kLong, kStrong}, {1, 1, kLong, kStrong}}, true},
      {"strong in one of four tiles", {{0, 0, kLong, kStrong}}, false},
      {"medium in three of four tiles", {{0, 0, kLong, kMedium}, {1, 0, kLong, kMedium}, {0, 1, kLong, kMedium}}, true},
      {"medium in two of four tiles", {{0, 0, kLong, kMedium}, {1, 1, kLong, kMedium}}, false},
      // Below 20 tiles, lines under 0.6 modules do not count.
      {"short lines", {{0, 0, 4, 1}, {1, 0, 4, 1}, {0, 1, 4, 1}}, false},
  };
  for (const Case& c : cases) {
    EdgeCurveProbe probe(10);
    std::vector<QV_ContourLine> lines;
    for (const Tile& t : c.tiles) AddCrossingLines(lines, t.x, t.y, t.dx, t.dy);
    EXPECT_EQ(probe.ChoosesOuterQuad(lines, area), c.outerQuad) << c.name;
  }
}

TEST(RoadChoice, CornersOutsideTheImageAreTakenAtTheImageCorners) {
  // Lines scattered 17 degrees either way all over the image: 3 x 3 tiles of the image are all strongly scattered.
  // Tiles of the unclamped area, 800 pixels a side, would mostly lie off the image and hold nothing.
  std::vector<QV_ContourLine> lines;
  for (int y = 10; y < 180; y += 20) {
    for (int x = 10; x < 180; x += 20) {
      lines.emplace_back(QVPoint(x, y), QVPoint(x + 16, y + 5));
      lines.emplace_back(QVPoint(x, y + 5), QVPoint(x + 16, y));
    }
  }
  EdgeCurveProbe probe(10);
  EXPECT_TRUE(
      probe.ChoosesOuterQuad(lines, {QVPoint(-300, -300), QVPoint(500, -300), QVPoint(500, 500), QVPoint(-300, 500)}));
}

// A dark square on light, as the binary image has it: 255 for the code.
QVMatrix DarkSquare(int from, int to) {
  QVMatrix binary(EdgeCurveProbe::kSize, EdgeCurveProbe::kSize, 0);
  for (int y = from; y <= to; ++y) {
    for (int x = from; x <= to; ++x) binary.at(x, y) = 255;
  }
  return binary;
}

TEST(EdgeCurveSampling, SamplesEveryThirdOfAModuleOrEveryFortiethOfTheTopWhicheverIsLess) {
  struct Case {
    float moduleSize;
    int from, to;  // the square
    int step;
  };
  // A top under 40 pixels, or a module under 3 pixels, samples every column.
  for (const Case& c : {Case{9, 60, 140, 2}, Case{9, 60, 96, 1}, Case{2.5f, 60, 140, 1}, Case{12, 30, 170, 3},
                        Case{4.5f, 30, 170, 1}}) {
    EdgeCurveProbe probe(c.moduleSize);
    probe.Extract(DarkSquare(c.from, c.to),
                  {QVPoint(c.from, c.from), QVPoint(c.to, c.from), QVPoint(c.to, c.to), QVPoint(c.from, c.to)});
    const std::vector<QVPoint>& top = probe.EdgePoints(CurveSide::Top);
    ASSERT_GE(top.size(), 20u) << c.moduleSize;
    EXPECT_EQ(top[1].x - top[0].x, c.step) << c.moduleSize << " " << c.to;
    EXPECT_EQ(top[0].y, c.from) << c.moduleSize;
  }
}

TEST(EdgeCurveSampling, FailsBeforeSamplingWhenASideLiesWithinFiveModulesOfTheFarBorder) {
  // Modules of 12 pixels look 60 pixels inward: from a top at 150 that reaches past the bottom of the image.
  EdgeCurveProbe probe(12);
  EXPECT_FALSE(probe.Extract(DarkSquare(150, 190),
                             {QVPoint(150, 150), QVPoint(190, 150), QVPoint(190, 190), QVPoint(150, 190)}));
  EXPECT_TRUE(probe.EdgePoints(CurveSide::Top).empty());
}

// The code's top edge, a dark row one module deep above a light one, bows down toward its ends; the sampled points
// jitter by a pixel and two of them stray.
struct BowedTop {
  static int EdgeAt(int x) { return 40 + (x - 100) * (x - 100) / 700; }
  QVMatrix binary = QVMatrix(EdgeCurveProbe::kSize, EdgeCurveProbe::kSize, 0);
  std::vector<QVPoint> points;
  BowedTop() {
    for (int x = 20; x <= 180; ++x) {
      for (int y = EdgeAt(x); y < EdgeAt(x) + 6; ++y) binary.at(x, y) = 255;
    }
    constexpr int kJitter[] = {0, 1, 0, -1, 1, 0, 0, -1};
    for (int x = 20, i = 0; x <= 180; x += 2, ++i) points.emplace_back(x, EdgeAt(x) + kJitter[i % 8]);
    points[20].y += 9;  // a speck inside the code
    points[55].y -= 4;  // a speck in the quiet zone
  }
};

TEST(EdgeCurveFit, ASeededFitOfABowedEdgeFollowsItAndRepeats) {
  const BowedTop top;
  EdgeCurveProbe first(6);
  ASSERT_TRUE(first.FitSide(CurveSide::Top, top.binary, top.points, CurveModel::Line, 161));
  EdgeCurveProbe second(6);
  ASSERT_TRUE(second.FitSide(CurveSide::Top, top.binary, top.points, CurveModel::Line, 161));
  // The same module size draws the same samples: the same curve, coefficient for coefficient.
  EXPECT_EQ(first.Curve(CurveSide::Top), second.Curve(CurveSide::Top));
  for (int x = 30; x <= 170; x += 10) {
    EXPECT_NEAR(EvaluateCurve(first.Curve(CurveSide::Top), first.Model(CurveSide::Top), x), BowedTop::EdgeAt(x), 1.5)
        << x;
  }
  // The straight line reads the dark row's lower border at a spread of depths, so the side goes on as a parabola. The
  // seeded trials, the pruning and the scores give this fixture these worked values.
  EXPECT_EQ(first.Model(CurveSide::Top), CurveModel::Quadratic);
  EXPECT_THAT(first.Curve(CurveSide::Top),
              ElementsAre(testing::DoubleNear(52.819732723, 1e-6), testing::DoubleNear(-0.277392416, 1e-8),
                          testing::DoubleNear(0.001392801, 1e-9), 0.0));
}

}  // namespace
}  // namespace quorvex::qcr
