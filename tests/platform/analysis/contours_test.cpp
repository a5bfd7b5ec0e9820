#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <opencv2/imgproc.hpp>
#include <random>
#include <set>
#include <span>

#include "platform/analysis/area_rejudge.h"
#include "platform/analysis/contour_edges.h"
#include "platform/analysis/line_set.h"
#include "platform/analysis/predetect_regions.h"
#include "platform/analysis/text_filter.h"
#include "platform/analysis/texture.h"
#include "platform/core/quad.h"
#include "platform/imaging/image_process.h"
#include "platform/imaging/transform.h"
#include "quorvex/barcode_format.h"
#include "support/corners.h"
#include "support/symbols.h"

namespace quorvex {
namespace {

const std::string kText = "The quick brown fox jumps over the lazy dog";

cv::Mat View(QVMatrix& image) {
  return {image.GetRows(), image.GetCols(), CV_8U, image.ptr(0), static_cast<size_t>(image.GetWidthStep())};
}

QVMatrix PageOfText() {
  QVMatrix page(400, 700);
  cv::Mat canvas = View(page);
  for (int y = 40; y < page.GetRows(); y += 45) {
    cv::putText(canvas, "Some ordinary words, FEED 0816 zones", {10, y}, cv::FONT_HERSHEY_SIMPLEX, 1, kInk, 2);
  }
  return page;
}

int InkCount(QVMatrix image) { return cv::countNonZero(View(image)); }

QVContourImg Classified(const QVMatrix& image) {
  QVContourImg contours(image);
  contours.SetOptionBarcodeFormat(BF_ALL);
  contours.ClassifyContours();
  return contours;
}

std::vector<CodeConnBlock> DataMatrixBlocks(const QVContourImg& contours) {
  std::vector<CodeConnBlock> blocks;
  for (int contour : contours.GetDataMatrixCandidates()) {
    if (const auto block = contours.RejudgeDataMatrix(contour)) blocks.push_back(*block);
  }
  return blocks;
}

TEST(Contours, AgreeWithOpenCvOnNoise) {
  std::mt19937 random(1);
  for (const unsigned inkPercent : {20, 50, 75}) {
    // Wider than one batch of pixels that the runs are found in; ink is any value but paper's.
    QVMatrix image(37, 53);
    for (int i = 0; i < 37 * 53; ++i) {
      image.at(i % 53, i / 53) = random() % 100 < inkPercent ? static_cast<uint8_t>(1 + random() % kInk) : kPaper;
    }
    std::vector<std::vector<cv::Point>> traced;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(View(image), traced, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_NONE);

    using Outline = std::pair<int, std::multiset<std::pair<int, int>>>;
    std::multiset<Outline> expected, found;
    for (size_t i = 0; i < traced.size(); ++i) {
      Outline outline;
      for (int parent = hierarchy[i][3]; parent >= 0; parent = hierarchy[parent][3]) ++outline.first;
      for (const cv::Point& point : traced[i]) outline.second.emplace(point.x, point.y);
      expected.insert(outline);
    }
    const ContourptsAndHierarchySet contours(image);
    for (int i = 0; i < contours.size(); ++i) {
      Outline outline{contours.Info(i).level, {}};
      for (QVPoint point : contours.Points(i)) outline.second.emplace(point.x, point.y);
      found.insert(outline);
    }
    EXPECT_EQ(found, expected);
  }
}

// The boundary as a plain walk finds it, one neighbour at a time, clockwise around ink from the paper passed last.
std::vector<QVPoint> FollowedPixelByPixel(const QVMatrix& image, QVPoint start, bool hole) {
  constexpr QVPoint kSteps[] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
  const auto firstInkAfter = [&](QVPoint point, int paper) {
    int turn = 1;
    while (turn < 8 && !image.IsInk(point + kSteps[(paper + turn) % 8])) ++turn;
    return turn < 8 ? (paper + turn) % 8 : -1;
  };
  const auto paperBehind = [](int step) { return (step + 6 - step % 2) % 8; };
  std::vector<QVPoint> points{start};
  const int first = firstInkAfter(start, hole ? 0 : 4);
  if (first < 0) return points;
  QVPoint point = start + kSteps[first];
  int direction = firstInkAfter(point, paperBehind(first));
  while (point != start || direction != first) {
    points.push_back(point);
    point += kSteps[direction];
    direction = firstInkAfter(point, paperBehind(direction));
  }
  return points;
}

// Each boundary starts where its patch or hole begins and goes on, point by point, as the plain walk does; near the
// image's edge, in an image that is a view into a wider one, and in images of one pixel too.
TEST(Contours, FollowEachBoundaryPointByPoint) {
  struct Case {
    int rows, cols, inkPercent;
  };
  const Case kCases[] = {{1, 1, 100},  {1, 1, 0},     {1, 7, 60},  {9, 1, 60},   {2, 2, 75},
                         {3, 31, 50},  {4, 32, 50},   {7, 33, 30}, {9, 63, 70},  {40, 64, 50},
                         {37, 65, 20}, {17, 129, 90}, {64, 96, 5}, {50, 97, 95}, {33, 200, 50}};
  std::mt19937 random(7);
  for (const Case& c : kCases) {
    // A view one pixel in from each side of a wider image, whose rows are longer than the view's.
    QVMatrix wide(c.rows + 2, c.cols + 40);
    for (int y = 0; y < wide.GetRows(); ++y) {
      for (int x = 0; x < wide.GetCols(); ++x) {
        wide.at(x, y) = random() % 100 < static_cast<unsigned>(c.inkPercent) ? 1 + random() % kInk : kPaper;
      }
    }
    const QVMatrix image = wide.View({1, 1, c.cols, c.rows});
    const ContourptsAndHierarchySet contours(image);
    SCOPED_TRACE(testing::Message() << c.rows << " x " << c.cols << ", " << c.inkPercent << " % ink");
    int points = 0;
    for (int i = 0; i < contours.size(); ++i) {
      const ContourInfo& info = contours.Info(i);
      const std::span<const QVPoint> found = contours.Points(i);
      ASSERT_FALSE(found.empty());
      const QVPoint start = found.front();
      // A patch begins with paper to its west; the boundary of a hole begins at the ink to the west of the hole.
      EXPECT_TRUE(image.IsInk(start));
      EXPECT_FALSE(image.IsInk(start + QVPoint(info.IsHole() ? 1 : -1, 0)));
      const std::vector<QVPoint> expected = FollowedPixelByPixel(image, start, info.IsHole());
      ASSERT_TRUE(std::ranges::equal(found, expected)) << "contour " << i;
      points += static_cast<int>(found.size());
    }
    EXPECT_EQ(points == 0, c.inkPercent == 0);
  }
}

TEST(LineSet, HasTheInkToTheRightAndPassesOverANick) {
  QVMatrix image(100, 120);
  image.Fill({10, 10, 100, 80}, kInk);
  image.Fill({30, 30, 60, 40}, kPaper);
  image.Fill({50, 10, 3, 4}, kPaper);
  const QVImgLineSet lineSet{QVContourImg(image)};
  ASSERT_EQ(lineSet.GetLinesVec().size(), 8u);
  for (const QV_ContourLine& line : lineSet.GetLinesVec()) {
    EXPECT_TRUE(image.IsInk(line.CalcTranslatedPoint(line.GetMidPoint(), Direction::Right, 6)));
    EXPECT_FALSE(image.IsInk(line.CalcTranslatedPoint(line.GetMidPoint(), Direction::Left, 2)));
    EXPECT_LE(line.End().DistanceTo(lineSet.GetLinesVec()[line.next].Start()), 2);
  }
}

// The ends filed by cell are those of the entries that hold them, cell by cell and in the same order, on traced
// lines of text and on drawn lines that run off the image.
TEST(LineSet, FilesEachEndWhereItsEntryHoldsIt) {
  const QVImgLineSet traced(QVContourImg(PageOfText()), {}, LineDetail::Exact);
  const QVImgLineSet drawn(50, 40, {{{-5, 3}, {60, 30}}, {{10, 10}, {10, 11}}, {{30, 39}, {2, 0}}}, 3);
  for (const QVImgLineSet* lineSet : {&traced, &drawn}) {
    const QVSpatialIndexOfLines& index = lineSet->GetSpatialIndexOfLines();
    size_t filed = 0;
    for (int y = 0; y < index.CellRows(); ++y) {
      for (int x = 0; x < index.CellColumns(); ++x) {
        for (int end = 0; end < 2; ++end) {
          std::vector<std::pair<int, QVPoint>> expected, listed;
          for (const QVSpatialIndexOfLines::Entry& entry : index.EntriesInCell({x, y})) {
            if (end == 0 ? entry.holdsStart : entry.holdsEnd) {
              expected.emplace_back(entry.line, lineSet->GetLinesVec()[entry.line].GetVertex(end));
            }
          }
          for (const auto& [line, point] : index.EndsInCell({x, y}, end)) listed.emplace_back(line, point);
          EXPECT_EQ(listed, expected) << x << "," << y << " end " << end;
          filed += listed.size();
        }
      }
    }
    EXPECT_EQ(filed, 2 * lineSet->GetLinesVec().size());
    EXPECT_TRUE(index.EndsInCell({index.CellColumns(), 0}, 1).empty());
  }
}

// Blocks of ink below an edge that climbs one pixel in every three, each seven pixels wide: their tops are short lines
// between pixels of the stairs. Where each of them lies follows the edge, where their ends lie does not. A drawn line
// lies along its chord.
TEST(LineSet, TellsWhereALineLiesBetweenItsPixelEnds) {
  QVMatrix image(60, 90);
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 90; ++x) {
      if (3 * y >= x + 30 && x % 10 < 7 && y < 55) image.Fill({x, y, 1, 1}, kInk);
    }
  }
  const QVContourImg contours(image);
  const QVImgLineSet lineSet(contours, {}, LineDetail::Exact);
  const Axis edge{{0, 10}, QVPointF{3, 1} / std::hypot(3.0f, 1.0f)};
  std::vector<float> axisOffsets, chordOffsets;
  for (const QV_ContourLine& line : lineSet.GetLinesVec()) {
    if (line.End().x - line.Start().x < 6 || line.End().y <= line.Start().y) continue;  // not the top of a block
    const Axis axis = ContourLineAxis(line, contours.GetContourSet().Points(line.contourIndex));
    EXPECT_GT(Dot(axis.direction, ToFloat(line.End() - line.Start())), 0);
    axisOffsets.push_back(edge.Across(axis.origin));
    chordOffsets.push_back(edge.Across(ToFloat(line.Start() + line.End()) * 0.5f));
  }
  ASSERT_EQ(axisOffsets.size(), 9u);
  const auto spread = [](const std::vector<float>& values) {
    const auto [low, high] = std::ranges::minmax(values);
    return high - low;
  };
  EXPECT_LT(spread(axisOffsets), 0.2f) << testing::PrintToString(axisOffsets);
  EXPECT_GT(spread(chordOffsets), 0.5f) << testing::PrintToString(chordOffsets);

  const Axis drawn = ContourLineAxis(QV_ContourLine({2, 2}, {8, 10}), {});
  EXPECT_EQ(drawn.origin, QVPointF(5, 6));
  EXPECT_EQ(drawn.direction, QVPointF(0.6f, 0.8f));
}

// A block with a square hole, a one-module bump on its right side and a two-pixel step in its bottom side, beside a
// lone module of 3 x 3 pixels.
TEST(LineSet, TracesSingleModulesStepsAndCornersInExactDetail) {
  QVMatrix image(80, 80);
  image.Fill({10, 10, 30, 40}, kInk);
  image.Fill({17, 17, 16, 16}, kPaper);
  image.Fill({40, 20, 3, 3}, kInk);
  image.Fill({25, 50, 15, 2}, kInk);
  image.Fill({60, 60, 3, 3}, kInk);
  const QVContourImg contours(image);
  const auto has = [](const ContourLines& lines, auto&& wanted) { return std::ranges::count_if(lines, wanted); };
  const auto along = [](int x0, int y0, int x1, int y1) {
    return [=](const QV_ContourLine& line) {
      const auto [low, high] = std::minmax(
          {line.Start(), line.End()}, [](QVPoint a, QVPoint b) { return std::tie(a.x, a.y) < std::tie(b.x, b.y); });
      return low == QVPoint(x0, y0) && high == QVPoint(x1, y1);
    };
  };
  const ContourLines exact = QVImgLineSet(contours, {}, LineDetail::Exact).GetLinesVec();
  const ContourLines smoothed = QVImgLineSet(contours).GetLinesVec();
  struct Case {
    const char* what;
    std::function<bool(const QV_ContourLine&)> wanted;
    long exactCount;
    long smoothedCount;
  };
  const Case cases[] = {
      {"the bump's outer side", along(42, 20, 42, 22), 1, 0},
      {"the bottom side left of the step", along(10, 49, 24, 49), 1, 0},
      {"the bottom side right of the step", along(25, 51, 39, 51), 1, 0},
      {"a side of the lone module", [](const QV_ContourLine& line) { return line.Start().x >= 60 && line.length == 2; },
       4, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has(exact, c.wanted), c.exactCount) << c.what;
    EXPECT_EQ(has(smoothed, c.wanted), c.smoothedCount) << c.what;
  }
  // The hole's sides end where they meet, each a full side long.
  std::vector<QV_ContourLine> hole;
  std::ranges::copy_if(exact, std::back_inserter(hole), &QV_ContourLine::bordersHole);
  ASSERT_EQ(hole.size(), 4u);
  for (const QV_ContourLine& line : hole) {
    EXPECT_FLOAT_EQ(line.length, 17) << line.Start().x << "," << line.Start().y;
    EXPECT_EQ(line.End(), exact[line.next].Start());
  }
}

// A square hole turned a little: the contour cuts its corners by a diagonal pixel or two, on either side of the
// corner, and the hole's sides still end where they meet.
TEST(LineSet, EndsTheSidesOfATurnedHoleAtTheirCorners) {
  for (const double degrees : {2.0, 3.0, 5.0}) {
    SCOPED_TRACE(testing::Message() << degrees << " degrees");
    const double turn = degrees * std::numbers::pi / 180;
    QVMatrix image(80, 80);
    image.Fill({10, 10, 60, 60}, kInk);
    for (int y = 0; y < 80; ++y) {
      for (int x = 0; x < 80; ++x) {
        const double dx = x - 39.5;
        const double dy = y - 39.5;
        const double along = dx * std::cos(turn) + dy * std::sin(turn);
        const double across = dy * std::cos(turn) - dx * std::sin(turn);
        if (std::abs(along) < 13 && std::abs(across) < 13) image.at(x, y) = kPaper;
      }
    }
    std::vector<QV_ContourLine> hole;
    std::ranges::copy_if(QVImgLineSet(QVContourImg(image), {}, LineDetail::Exact).GetLinesVec(),
                         std::back_inserter(hole), &QV_ContourLine::bordersHole);
    ASSERT_EQ(hole.size(), 4u);
    for (size_t i = 0; i < hole.size(); ++i) {
      EXPECT_EQ(hole[i].End(), hole[(i + 1) % hole.size()].Start()) << hole[i].End().x << "," << hole[i].End().y;
      EXPECT_NEAR(hole[i].length, 26, 1.5);
    }
  }
}

// Two small symbols of two-pixel modules. On the first, a lone module on the right side sits beside a two-module
// bump, so that the chord of the contour's edge slants with the step; on the second, the side of the lone module on
// top and the step beside it make one short edge between the contour's corners. Each module's outer side is a line.
TEST(LineSet, GivesTheOuterSidesOfTwoPixelModulesALineInExactDetail) {
  struct Case {
    std::array<const char*, 11> modules;
    QVPoint from, to;
  };
  const Case cases[] = {
      {{"XX......XX.", ".XXXXXXXXX.", ".X.......X.", ".X.XXXXX.X.", "XX.X...X.XX", "XX.X.X.X.X.", "XX.X...X.X.",
        ".X.XXXXX.XX", ".X.......XX", "XXXXXXXXXX.", "XX..X...X.."},
       {29, 16},
       {29, 17}},
      {{"....X......", "XXXXXXXXXXX", ".X.......XX", "XX.XXXXX.XX", ".X.X...X.XX", ".X.X.X.X.X.", "XX.X...X.XX",
        "XX.XXXXX.XX", "XX.......X.", "XXXXXXXXXXX", "X...X..XXXX"},
       {16, 8},
       {17, 8}},
  };
  for (const Case& c : cases) {
    QVMatrix image(38, 38);
    for (int row = 0; row < 11; ++row) {
      for (int column = 0; column < 11; ++column) {
        if (c.modules[row][column] == 'X') image.Fill({8 + 2 * column, 8 + 2 * row, 2, 2}, kInk);
      }
    }
    const ContourLines exact = QVImgLineSet(QVContourImg(image), {}, LineDetail::Exact).GetLinesVec();
    EXPECT_EQ(std::ranges::count_if(exact,
                                    [&](const QV_ContourLine& line) {
                                      return (line.Start() == c.from && line.End() == c.to) ||
                                             (line.Start() == c.to && line.End() == c.from);
                                    }),
              1)
        << c.from.x << "," << c.from.y;
  }
}

QV_ContourLine PieceOf(QVPoint start, QVPoint end, int contour, int firstPoint, int pointCount) {
  QV_ContourLine line(start, end);
  line.contourIndex = contour;
  line.firstPoint = firstPoint;
  line.pointCount = pointCount;
  line.length = line.GetRealLength();
  line.angle = line.GetAngle();
  return line;
}

TEST(MergeLines, JoinsPiecesOfOneContourThatContinueEachOther) {
  // One contour: a straight edge cut in three (the middle piece a little off its line), a corner, then a bend of
  // 10 degrees that stays apart; a second contour whose edge goes on from the first is joined only across contours.
  const std::vector<QV_ContourLine> lines = {
      PieceOf({0, 0}, {20, 0}, 0, 0, 21),      PieceOf({20, 0}, {40, 1}, 0, 20, 21),
      PieceOf({40, 1}, {60, 1}, 0, 40, 21),    PieceOf({60, 1}, {60, 40}, 0, 60, 40),
      PieceOf({60, 40}, {60, 80}, 0, 100, 41), PieceOf({60, 80}, {67, 120}, 0, 141, 41),
      PieceOf({62, 1}, {90, 1}, 1, 0, 29)};
  const std::vector<QV_ContourLine> merged = MergeLines(lines, -1, 6, false);
  ASSERT_EQ(merged.size(), 4u);
  EXPECT_EQ(
      MergeLines(std::vector{PieceOf({0, 0}, {20, 0}, 0, 0, 21), PieceOf({22, 0}, {40, 0}, 0, 22, 19)}, -1, 6, false)
          .size(),
      2u);  // a gap along the contour
  EXPECT_EQ(merged[0].GetVertices(), (std::array<QVPoint, 2>{QVPoint{0, 0}, QVPoint{60, 1}}));
  EXPECT_EQ(merged[0].pointCount, 61);
  EXPECT_EQ(merged[1].GetVertices(), (std::array<QVPoint, 2>{QVPoint{60, 1}, QVPoint{60, 80}}));
  EXPECT_EQ(merged[1].firstPoint, 60);
  EXPECT_EQ(merged[1].pointCount, 81);
  EXPECT_EQ(merged[2].Start(), (QVPoint{60, 80}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(merged[merged[i].next].previous, i);
  EXPECT_EQ(merged[3].contourIndex, 1);

  const std::vector<QV_ContourLine> across = MergeLines(lines, 2, 6, true);
  ASSERT_EQ(across.size(), 3u);
  EXPECT_EQ(across[0].GetVertices(), (std::array<QVPoint, 2>{QVPoint{0, 0}, QVPoint{90, 1}}));
  EXPECT_EQ(across[0].contourIndex, -1);
}

TEST(MergeLines, JoinsDrawnEdgesThatTouchAndContinueEachOther) {
  struct Case {
    QVPoint secondStart, secondEnd;
    int maxGap;
    size_t lines;
  };
  const Case cases[] = {
      {{20, 0}, {41, 0}, -1, 1},  // abutting
      {{41, 0}, {20, 0}, -1, 2},  // abutting with the ink on the other side
      {{21, 0}, {41, 1}, -1, 1},  // a gap of a pixel
      {{22, 0}, {41, 0}, -1, 2},  // a gap too wide, as between the rows of a stacked symbol
      {{24, 0}, {41, 0}, 4, 1},   // unless a wider one is allowed
      {{21, 3}, {41, 3}, -1, 2},  // a parallel edge beside it
      {{21, 0}, {40, 5}, -1, 2},  // a turn of 15 degrees
  };
  for (const Case& c : cases) {
    const std::vector<QV_ContourLine> lines = {PieceOf({0, 0}, {20, 0}, -1, 0, 0),
                                               PieceOf(c.secondStart, c.secondEnd, -1, 0, 0)};
    SCOPED_TRACE(testing::Message() << c.secondStart.x << "," << c.secondStart.y);
    const std::vector<QV_ContourLine> merged = MergeLines(lines, c.maxGap, 9, true);
    ASSERT_EQ(merged.size(), c.lines);
    if (c.lines == 1) {
      EXPECT_NEAR(merged[0].length, 41, 0.1);
    }
    EXPECT_EQ(MergeLines(lines, c.maxGap, 9, false).size(), 2u);
  }
}

// A contour walked in single steps along a polygon's sides, and where each corner lies on it.
std::pair<std::vector<QVPoint>, std::vector<int>> PolygonContour(std::span<const QVPoint> polygon, QVPoint offset,
                                                                 int scale) {
  std::vector<QVPoint> contour;
  std::vector<int> corners;
  for (std::size_t side = 0; side < polygon.size(); ++side) {
    const QVPoint from = polygon[side] * scale, to = polygon[(side + 1) % polygon.size()] * scale;
    const int steps = std::max(std::abs(to.x - from.x), std::abs(to.y - from.y));
    corners.push_back(static_cast<int>(contour.size()));
    for (int k = 0; k < steps; ++k) {
      contour.push_back(offset + from +
                        QVPoint(MathUtils::round(static_cast<double>(to.x - from.x) * k / steps),
                                MathUtils::round(static_cast<double>(to.y - from.y) * k / steps)));
    }
  }
  return {contour, corners};
}

// A slanted rectangle whose long side bends outward in its middle: a little, which the side takes in, or so much
// that the bend makes three more corners. Small, far out in the picture, and too large for short coordinates.
TEST(SplitIntoEdges, BreaksAPolygonAtItsCornersOnly) {
  const std::vector<QVPoint> kSlightBend = {{0, 0}, {60, 25}, {150, 60}, {240, 100}, {300, 125}, {260, 221}, {-40, 96}};
  const std::vector<QVPoint> kSharpBend = {{0, 0}, {60, 25}, {150, 40}, {240, 100}, {300, 125}, {260, 221}, {-40, 96}};
  for (const auto& [offset, scale] :
       {std::pair{QVPoint(3, 5), 1}, {QVPoint(90000, 70000), 2}, {QVPoint(-7, 11), 120}}) {
    for (const bool sharp : {false, true}) {
      SCOPED_TRACE(testing::Message() << "scale " << scale << (sharp ? ", sharp" : ", slight"));
      const auto [contour, vertices] = PolygonContour(sharp ? kSharpBend : kSlightBend, offset, scale);
      std::vector<int> corners = vertices;
      if (!sharp) corners = {vertices[0], vertices[4], vertices[5], vertices[6]};
      const int count = static_cast<int>(contour.size());
      for (const int start : {0, 17, count / 2}) {
        std::vector<QVPoint> turned(contour.begin() + start, contour.end());
        turned.insert(turned.end(), contour.begin(), contour.begin() + start);
        const std::vector<ContourEdge> edges = SplitIntoEdges(turned);
        ASSERT_EQ(edges.size(), corners.size()) << "from " << start;
        // The pixel steps may leave a corner a step or two beside the polygon's.
        for (const ContourEdge& edge : edges) {
          const int found = (edge.first + start) % count;
          const auto stepsAway = [&](int corner) {
            return std::min(std::abs(corner - found), count - std::abs(corner - found));
          };
          EXPECT_LE(stepsAway(std::ranges::min(corners, {}, stepsAway)), 2) << "from " << start << ", at " << found;
        }
      }
    }
  }
}

// The fast walk for narrow contours finds the same point as the plain one, for edges of every length and across the
// contour's end, also where many points tie: points on a small grid, and lines whose points all lie on the chord.
TEST(SplitIntoEdges, StraysFromAChordAsThePlainWalkFinds) {
  std::mt19937 random(5);
  for (const int count : {2, 5, 9, 23, 64}) {
    for (const int spread : {2, 9, 4000}) {
      std::vector<QVPoint> contour(count);
      for (QVPoint& point : contour) {
        point = {static_cast<int>(random() % spread) - spread / 2, static_cast<int>(random() % spread)};
      }
      if (spread == 2) {
        std::ranges::generate(contour, [k = 0]() mutable {
          const int step = k++;
          return QVPoint(3 * step, -2 * step);
        });
      }
      for (int first = 0; first < count; ++first) {
        for (int last = first + 1; last <= first + count; ++last) {
          const ChordStray fast = FarthestFromChord(contour, {first, last, 1}, true);
          const ChordStray plain = FarthestFromChord(contour, {first, last, 1}, false);
          ASSERT_EQ(fast.position, plain.position) << count << " " << spread << " " << first << " " << last;
          ASSERT_EQ(fast.distance, plain.distance) << count << " " << spread << " " << first << " " << last;
        }
      }
    }
  }
}

// Seen at a slant, a square's longest chord may be one of its sides rather than a diagonal.
TEST(FitQuad, FindsEveryCornerOfASlantedSquareAndKnowsAnEllipse) {
  const std::vector<std::vector<cv::Point>> kShapes = {{{10, 10}, {40, 10}, {40, 40}, {10, 40}},
                                                       {{10, 30}, {50, 28}, {44, 40}, {22, 41}},
                                                       {{14, 12}, {20, 12}, {44, 26}, {10, 24}},
                                                       {{12, 20}, {48, 10}, {42, 30}, {16, 26}}};
  for (const std::vector<cv::Point>& shape : kShapes) {
    SCOPED_TRACE(testing::Message() << "corner " << shape[1].x << "," << shape[1].y);
    QVMatrix image(60, 60);
    cv::Mat canvas = View(image);
    cv::fillConvexPoly(canvas, shape, kInk);
    const ContourptsAndHierarchySet contours(image);
    const auto quad = FitQuad(contours.Points(0));
    ASSERT_TRUE(quad);
    EXPECT_FALSE(quad->isRound);
    for (const cv::Point corner : shape) {
      const auto nearest = std::ranges::min(quad->corners, {}, [&](QVPointF found) {
        return found.DistanceTo(QVPointF(static_cast<float>(corner.x), static_cast<float>(corner.y)));
      });
      EXPECT_NEAR(nearest.x, corner.x, 1.5);
      EXPECT_NEAR(nearest.y, corner.y, 1.5);
    }
  }
  QVMatrix image(60, 60);
  cv::Mat canvas = View(image);
  cv::ellipse(canvas, {30, 30}, {22, 9}, 20, 0, 360, kInk, cv::FILLED);
  const auto quad = FitQuad(ContourptsAndHierarchySet(image).Points(0));
  ASSERT_TRUE(quad);
  EXPECT_TRUE(quad->isRound);
}

TEST(ClassifyContours, FindsEachFamilyAtAnyAngleAndNoOther) {
  const struct {
    int symbology;
    std::string data;
    size_t finders, aztec, maxiCode, dataMatrix;
  } kCases[] = {{BARCODE_QRCODE, kText, 3, 0, 0, 0},     {BARCODE_MICROQR, "12345", 1, 0, 0, 0},
                {BARCODE_AZTEC, "compact", 0, 1, 0, 0},  {BARCODE_AZTEC, kText + kText + kText, 0, 1, 0, 0},
                {BARCODE_MAXICODE, kText, 0, 0, 1, 0},   {BARCODE_DATAMATRIX, "123", 0, 0, 0, 1},
                {BARCODE_DATAMATRIX, kText, 0, 0, 0, 1}, {BARCODE_CODE128, "linear", 0, 0, 0, 0}};
  for (const auto& [symbology, data, finders, aztec, maxiCode, dataMatrix] : kCases) {
    for (const double degrees : {0, 20, 135, 253}) {
      SCOPED_TRACE(testing::Message() << "symbology " << symbology << ", " << data << ", " << degrees << " degrees");
      const test::Picture picture = test::Turned(test::DrawSymbol({.symbology = symbology, .data = data}, 4), degrees);
      const QVContourImg contours = Classified(test::Binary(picture));
      const std::vector<CodeConnBlock> shapes = DataMatrixBlocks(contours);
      EXPECT_EQ(contours.GetQRConnBlockSet().size(), finders);
      EXPECT_EQ(contours.GetMaxiCodeConnBlockSet().size(), maxiCode);
      EXPECT_EQ(contours.GetAztecConnBlockSet().size(), aztec);
      EXPECT_EQ(shapes.size(), dataMatrix);
      for (const CodeConnBlock& block : contours.GetAztecConnBlockSet()) {
        EXPECT_EQ(block.isCompact, data == "compact");
        EXPECT_NEAR(block.moduleSize, 4, 0.2);
      }
      for (const CodeConnBlock& block : shapes) {
        test::ExpectCorners(block.vertices, picture.corners, 3);
      }
    }
  }
}

// Close up, a compact symbol on a slip of paper: the paper, one or two modules round the symbol on a dark desk, is a
// light ring round the bullseye too, but wider than the second light ring of a full-range one.
TEST(ClassifyContours, KeepsARuneOnASlipOfPaperCompact) {
  constexpr int kModule = 4;
  const struct {
    int paperModules;
    double degrees;
  } kCases[] = {{1, 20}, {1, 35}, {2, 20}};
  for (const auto& [paperModules, degrees] : kCases) {
    SCOPED_TRACE(testing::Message() << paperModules << " modules of paper, " << degrees << " degrees");
    test::Picture drawn = test::DrawSymbol({.symbology = BARCODE_AZRUNE, .data = "76"}, kModule);
    const int paper = paperModules * kModule;
    const int left = drawn.corners[0].x - paper;
    const int top = drawn.corners[0].y - paper;
    const int right = drawn.corners[2].x + paper + 1;
    const int bottom = drawn.corners[2].y + paper + 1;
    QVMatrix& gray = drawn.gray;
    constexpr std::uint8_t kDesk = 40;
    gray.Fill({0, 0, gray.GetCols(), top}, kDesk);
    gray.Fill({0, bottom, gray.GetCols(), gray.GetRows() - bottom}, kDesk);
    gray.Fill({0, top, left, bottom - top}, kDesk);
    gray.Fill({right, top, gray.GetCols() - right, bottom - top}, kDesk);
    const QVContourImg contours = Classified(test::Binary(test::Turned(drawn, degrees)));
    ASSERT_EQ(contours.GetAztecConnBlockSet().size(), 1U);
    const CodeConnBlock& block = contours.GetAztecConnBlockSet().front();
    EXPECT_TRUE(block.isCompact);
    // The bullseye's 9 modules, not the 13 of a full-range one.
    EXPECT_LT(block.vertices[0].DistanceTo(block.vertices[1]), 10 * kModule);
  }
}

// Seen at a slant a symbol is no parallelogram: its far corner lies beyond where the arms of its L point, or short of
// that, in the quiet zone. Where light modules part the timing patterns by that corner from the rest, the symbol's ink
// stops short of the corner.
TEST(ClassifyContours, PlacesTheFarCornerOfASlantedDataMatrixOnTheSymbol) {
  const test::Picture drawn = test::DrawSymbol({.symbology = BARCODE_DATAMATRIX, .data = kText}, 4);
  const QuadPoints& c = drawn.corners;
  const struct {
    QVPoint shift;
    bool parted;
  } kCases[] = {{{24, -16}, false}, {{-20, 20}, false}, {{-20, 20}, true}};
  for (const auto& [shift, parted] : kCases) {
    SCOPED_TRACE(testing::Message() << "far corner moved by " << shift.x << ", " << shift.y
                                    << (parted ? ", parted" : ""));
    QVMatrix upright = drawn.gray.Clone();
    // Six by six modules inside the far corner, top right, turn light: the timing modules there touch no other ink.
    if (parted) upright.Fill({c[1].x - 4 * 7, c[1].y + 4, 4 * 6, 4 * 6}, 255);
    const QuadPoints slanted = {c[0], c[1] + shift, c[2] + QVPoint(8, 0), c[3]};
    const auto map = QVTransform::GetPerspectiveTransform(ToFloat(c), ToFloat(slanted));
    ASSERT_TRUE(map);
    const test::Picture picture{QVTransform::QVWarpPerspective(upright, *map, upright.GetCols() + 40, upright.GetRows(),
                                                               Interpolation::Linear, 255),
                                map->Map(c)};
    const QVMatrix image = test::Binary(picture);
    const std::vector<CodeConnBlock> shapes = DataMatrixBlocks(Classified(image));
    ASSERT_EQ(shapes.size(), 1u);
    test::ExpectCorners(shapes[0].vertices, picture.corners, 8);
    if (shift.x > 0 || parted) continue;
    // The quiet zone ends a few modules beyond the corner the arms point to: there the label meets a dark table, or
    // the label's edge passes beside that corner, or a table whose edge a thin light line parts from the rest.
    const QVPoint pointed = c[1] + QVPoint(8, 0);
    const struct {
      QVRect ink, crack;
    } kSurroundings[] = {
        {{pointed.x - 6, 0, image.GetCols() - pointed.x + 6, pointed.y + 6}, {}},
        {{pointed.x - 10, pointed.y - 6, 20, 2}, {}},
        {{pointed.x - 12, 0, image.GetCols() - pointed.x + 12, pointed.y + 12}, {pointed.x - 5, 0, 2, pointed.y + 6}},
    };
    for (const auto& [beyond, crack] : kSurroundings) {
      QVMatrix surrounded = image.Clone();
      surrounded.Fill(beyond, kInk);
      surrounded.Fill(crack, kPaper);
      const std::vector<CodeConnBlock> found = DataMatrixBlocks(Classified(surrounded));
      ASSERT_EQ(found.size(), 1u);
      test::ExpectCorners(found[0].vertices, picture.corners, 8);
    }
  }
}

// A rubbed-off stretch of one side of the L leaves a short arm by the corner, while the modules beyond the gap belong
// to the symbol: the arm reaches as far as they do. Sizes in modules; the rub starts that far from the corner of the L,
// and a slanted rub's border reaches that many pixels nearer to it along the side's outer edge than along its inner
// one.
TEST(ClassifyContours, FindsADataMatrixWhoseLIsRubbedOffAlongOneSide) {
  const struct {
    int version, scale;
    double degrees;
    bool upright;
    int start, length, slant;
    float minRatio;
  } kCases[] = {
      {26, 2, 180, false, 6, 10, 0, 0},   // 8 x 32: the long foot by the corner, then a gap
      {26, 3, 90, true, 5, 3, 0, 0.25f},  // the short upright, shorter than the proportion allows a side
      {4, 4, 0, true, 4, 6, 0, 0},        // 16 x 16: the upright's middle
      {4, 4, 20, false, 5, 6, 0, 0},      // the foot, turned
      {30, 4, 0, false, 17, 20, 56, 0},   // 16 x 48: the edge by the corner bends along the rub
  };
  for (const auto& [version, scale, degrees, upright, start, length, slant, minRatio] : kCases) {
    SCOPED_TRACE(testing::Message() << "version " << version << ", " << degrees << " degrees, "
                                    << (upright ? "upright" : "foot") << " rubbed from module " << start);
    test::Picture drawn =
        test::DrawSymbol({.symbology = BARCODE_DATAMATRIX, .data = "X54M", .option2 = version}, scale);
    const QuadPoints& c = drawn.corners;
    // Along the side from the corner of the L, and across it inward.
    const QVPoint along = upright ? QVPoint(0, -1) : QVPoint(1, 0), inward = upright ? QVPoint(1, 0) : QVPoint(0, -1);
    const QVPoint near = c[3] + along * (start * scale), far = c[3] + along * ((start + length) * scale);
    const std::vector<cv::Point> rub = {{near.x - along.x * slant, near.y - along.y * slant},
                                        {far.x, far.y},
                                        {far.x + inward.x * scale, far.y + inward.y * scale},
                                        {near.x + inward.x * scale, near.y + inward.y * scale}};
    cv::fillConvexPoly(View(drawn.gray), rub, 255);
    const test::Picture picture = test::Turned(drawn, degrees);
    QVContourImg contours(test::Binary(picture));
    contours.SetOptionBarcodeFormat(BF_ALL);
    contours.ClassifyContours({.minDataMatrixRatio = minRatio});
    const std::vector<CodeConnBlock> shapes = DataMatrixBlocks(contours);
    ASSERT_EQ(shapes.size(), 1u);
    test::ExpectCorners(shapes[0].vertices, picture.corners, 3);
  }
}

// Where the module above the end of the foot, beside the light bottom of the timing column, is light too, the foot
// ends in a thin tip, and the contour runs round it and back along the foot's inner side to the next dark module. The
// edge along the foot may take in that way back: the arm still ends at the tip.
TEST(ClassifyContours, EndsAnArmOfADataMatrixAtTheTipOfItsSolidSide) {
  const struct {
    int copies, scale;
    double degrees;
  } kCases[] = {{3, 4, 0}, {3, 6, 25}, {5, 4, 10}, {5, 6, 0}};
  for (const auto& [copies, scale, degrees] : kCases) {
    SCOPED_TRACE(testing::Message() << copies << " texts, " << scale << " pixels a module, turned by " << degrees
                                    << " degrees");
    std::string data;
    for (int i = 0; i < copies; ++i) data += kText;
    test::Picture drawn = test::DrawSymbol({.symbology = BARCODE_DATAMATRIX, .data = data}, scale);
    const QuadPoints& c = drawn.corners;
    const int modules = (c[1].x - c[0].x + 1) / scale;
    const QVPoint aboveFoot = c[0] + QVPoint(modules - 3, modules - 2) * scale;
    drawn.gray.Fill({aboveFoot.x + scale, aboveFoot.y, scale, scale}, 255);
    drawn.gray.Fill({aboveFoot.x, aboveFoot.y, scale, scale}, 0);
    const test::Picture picture = test::Turned(drawn, degrees);
    const std::vector<CodeConnBlock> shapes = DataMatrixBlocks(Classified(test::Binary(picture)));
    ASSERT_EQ(shapes.size(), 1u);
    test::ExpectCorners(shapes[0].vertices, picture.corners, 3);
  }
}

// The gray symbol moved by a homography onto a quadrilateral given in symbol sizes from the L corner, clockwise from
// the top left, in a picture that leaves a margin round it; what the symbol's picture does not cover is `surface`.
test::Picture SeenOnQuad(const test::Picture& drawn, const std::array<QVPointF, 4>& quad, float margin,
                         std::uint8_t surface) {
  const QuadPoints& c = drawn.corners;
  const auto size = static_cast<float>(c[2].x - c[3].x);
  QuadPointsF target;
  for (int i = 0; i < 4; ++i) target[i] = quad[i] * size;
  const auto left = std::ranges::min(target, {}, &QVPointF::x).x, top = std::ranges::min(target, {}, &QVPointF::y).y;
  for (QVPointF& corner : target) corner = corner + QVPointF(margin - left, margin - top);
  const auto map = QVTransform::GetPerspectiveTransform(ToFloat(c), target);
  EXPECT_TRUE(map);
  if (!map) return {};
  const int width = MathUtils::round(std::ranges::max(target, {}, &QVPointF::x).x + margin);
  const int height = MathUtils::round(std::ranges::max(target, {}, &QVPointF::y).y + margin);
  return {QVTransform::QVWarpPerspective(drawn.gray, *map, width, height, Interpolation::Linear, surface), map->Map(c)};
}

// Seen steeply, the arms of the L meet at anything from 45 to 135 degrees, and the far corner lies well beyond the
// parallelogram on the arms. A parted symbol has light modules all along the inside of its timing patterns, which then
// touch no other ink.
TEST(ClassifyContours, FindsTheLOfADataMatrixSeenSteeply) {
  constexpr float kMargin = 40;
  constexpr int kModule = 4;
  const struct {
    const char* view;
    std::string data;
    std::array<QVPointF, 4> quad;
    double blur;
    bool parted = false;
  } kCases[] = {
      {"arms at 45 degrees", kText, {QVPointF{0.75f, -0.75f}, {1.6f, -0.8f}, {1, 0}, {0, 0}}, 0},
      // The contour runs on from the end of the solid side into the symbol between light timing modules, and the
      // edge along that side takes in part of that way.
      {"arms at 45 degrees, blurred", kText, {QVPointF{0.75f, -0.75f}, {1.6f, -0.8f}, {1, 0}, {0, 0}}, 0.8},
      {"arms at 135 degrees", kText, {QVPointF{-0.6f, -0.6f}, {0.5f, -0.75f}, {0.8f, 0}, {0, 0}}, 0},
      {"far side nearer", kText, {QVPointF{0, -0.7f}, {1.28f, -0.7f}, {0.8f, 0}, {0, 0}}, 0},
      {"far side nearer, large",
       kText + kText + kText,
       {QVPointF{0.1f, -0.75f}, {1.3f, -0.95f}, {0.85f, 0}, {0, 0}},
       0},
      {"upside down, large", kText + kText + kText, {QVPointF{0.005f, 1}, {-0.88f, 1.215f}, {-0.7f, 0.42f}, {0, 0}}, 0},
      {"far side wider, parted", kText, {QVPointF{-0.1f, -0.8f}, {1.25f, -0.85f}, {0.9f, 0}, {0, 0}}, 0, true},
  };
  for (const auto& [view, data, quad, blur, parted] : kCases) {
    SCOPED_TRACE(view);
    test::Picture drawn = test::DrawSymbol({.symbology = BARCODE_DATAMATRIX, .data = data}, kModule);
    const QuadPoints& c = drawn.corners;
    if (parted) {
      const int width = c[1].x - c[0].x + 1, height = c[3].y - c[0].y + 1;
      drawn.gray.Fill({c[0].x + kModule, c[0].y + kModule, width - 2 * kModule, kModule}, 255);
      drawn.gray.Fill({c[1].x + 1 - 2 * kModule, c[0].y + kModule, kModule, height - 2 * kModule}, 255);
    }
    if (blur > 0) drawn = test::Blurred(drawn, blur);
    const test::Picture picture = SeenOnQuad(drawn, quad, kMargin, 255);
    const std::vector<CodeConnBlock> shapes = DataMatrixBlocks(Classified(test::Binary(picture)));
    ASSERT_EQ(shapes.size(), 1u);
    test::ExpectCorners(shapes[0].vertices, picture.corners, 8);
  }
}

// A label cut a module or two from its symbol lies on a dark table: the quiet zone is the strip of label beside the
// arms, and the table beyond it is no module of the symbol.
TEST(ClassifyContours, FindsADataMatrixOnALabelCutCloseToIt) {
  constexpr int kModule = 4;
  const struct {
    const char* view;
    int version;
    std::array<QVPointF, 4> quad;
  } kCases[] = {
      {"square, seen steeply", 0, {QVPointF{0.1f, -0.75f}, {1.3f, -0.95f}, {0.85f, 0}, {0, 0}}},
      // The far corner short of the parallelogram on the arms, which lies on the table.
      {"square, far side shorter", 0, {QVPointF{0.1f, -0.9f}, {0.8f, -0.8f}, {1, 0}, {0, 0}}},
      {"square, far sides shorter", 0, {QVPointF{0.05f, -0.85f}, {0.75f, -0.75f}, {0.9f, -0.05f}, {0, 0}}},
      {"16 x 48, slanted", 30, {QVPointF{0.1f, -0.4f}, {1.05f, -0.3f}, {1, 0.1f}, {0, 0}}},
  };
  for (const auto& [view, version, quad] : kCases) {
    for (const int label : {1, 2}) {
      SCOPED_TRACE(testing::Message() << view << ", label " << label << " modules beyond the symbol");
      const test::Picture drawn =
          test::DrawSymbol({.symbology = BARCODE_DATAMATRIX, .data = kText, .option2 = version}, kModule, label);
      const test::Picture picture = SeenOnQuad(drawn, quad, 60, 40);
      const std::vector<CodeConnBlock> shapes = DataMatrixBlocks(Classified(test::Binary(picture)));
      ASSERT_EQ(shapes.size(), 1u);
      test::ExpectCorners(shapes[0].vertices, picture.corners, 2 * kModule);
    }
  }
}

// Blurred, a label cut a module from its symbol and seen at a slant on a grey table binarises with the light modules by
// the far end of a solid side joined to the label's margin: the contour runs round the side's tip and a long way back
// into the symbol. That way back does not turn the side off the symbol's edge, and the symbol is found.
TEST(ClassifyContours, FitsTheSolidSideOfABlurredDataMatrixUpToItsTip) {
  constexpr int kModule = 4;
  const test::Picture drawn =
      test::DrawSymbol({.symbology = BARCODE_DATAMATRIX, .data = kText + kText + kText}, kModule, 1);
  for (const double blur : {1.6, 2.2}) {
    SCOPED_TRACE(testing::Message() << "blurred by " << blur << " pixels");
    const test::Picture picture =
        SeenOnQuad(test::Blurred(drawn, blur), {QVPointF{-0.05f, -1}, {1.1f, -1.2f}, {1.05f, 0.05f}, {0, 0}}, 60, 90);
    const std::vector<CodeConnBlock> shapes =
        DataMatrixBlocks(Classified(QV_ImageProcess::BinarizeImage(picture.gray)));
    const auto onSymbol = [&](const CodeConnBlock& block) {
      for (int i = 0; i < 4; ++i) {
        if (block.vertices[i].DistanceTo(picture.corners[i]) > 2 * kModule) return false;
      }
      return true;
    };
    EXPECT_TRUE(std::ranges::any_of(shapes, onSymbol));
  }
}

// A light table's grain seen through a margin of label thinner than the gaps inside the symbol joins the symbol's
// light area, and its specks lie within reach of the L: where the contour reaches the far corner itself, at or beyond
// the parallelogram on the arms, the specks do not move that corner onto the table. Seen at a slant, that corner lies
// short of the parallelogram; grain that lines only the label's far edges, with a light patch of table by the label's
// corner, does not move it to where those edges meet either.
TEST(ClassifyContours, KeepsTheFarCornerOfADataMatrixOffAGrainyTable) {
  constexpr int kModule = 4;
  const test::Picture drawn =
      test::DrawSymbol({.symbology = BARCODE_DATAMATRIX, .data = kText + kText + kText}, kModule, 1);
  const struct {
    const char* view;
    std::array<QVPointF, 4> quad;
    bool alongFarEdges;
  } kCases[] = {
      {"far side longer", {QVPointF{0.1f, -0.95f}, {1.2f, -1.1f}, {1, 0}, {0, 0}}, false},
      {"far sides longer, turned", {QVPointF{-0.05f, -1}, {1.1f, -1.2f}, {1.05f, 0.05f}, {0, 0}}, false},
      {"far sides shorter", {QVPointF{0.05f, -0.95f}, {0.9f, -0.85f}, {1, 0}, {0, 0}}, true},
      {"far side shorter, turned", {QVPointF{-0.1f, -1}, {0.85f, -0.95f}, {1.05f, 0.1f}, {0, 0}}, true},
  };
  for (const auto& [view, quad, alongFarEdges] : kCases) {
    SCOPED_TRACE(view);
    test::Picture picture = SeenOnQuad(drawn, quad, 60, 255);
    const QuadPoints& c = picture.corners;
    // Outside the symbol by more than a module and a half: beyond the line through one of its sides, going round the
    // quad; along the far edges, beyond one of the two far sides only, by no more than six modules.
    const auto isOnTable = [&](QVPointF p) {
      const double turn = Cross(ToFloat(c[1]) - ToFloat(c[0]), ToFloat(c[2]) - ToFloat(c[1]));
      int beyond = 0;
      bool near = true;
      for (int i = 0; i < 4; ++i) {
        const QVPointF a = ToFloat(c[i]), side = ToFloat(c[(i + 1) % 4]) - a;
        const double outward = (turn > 0 ? -1 : 1) * Cross(side, p - a) / std::hypot(side.x, side.y);
        if (outward <= 1.5 * kModule) continue;
        if (!alongFarEdges) return true;
        beyond += 1 + (i >= 2);
        near = outward <= 6 * kModule;
      }
      return beyond == 1 && near;
    };
    for (int y = 1; y + 2 < picture.gray.GetRows(); y += 6) {
      for (int x = 1 + (y / 6 % 2) * 3; x + 2 < picture.gray.GetCols(); x += 6) {
        if (isOnTable(QVPointF(static_cast<float>(x), static_cast<float>(y)))) picture.gray.Fill({x, y, 2, 2}, 0);
      }
    }
    const std::vector<CodeConnBlock> shapes = DataMatrixBlocks(Classified(test::Binary(picture)));
    ASSERT_EQ(shapes.size(), 1u);
    test::ExpectCorners(shapes[0].vertices, picture.corners, 2 * kModule);
  }
}

// Seen at a slant, the far corner lies short of the parallelogram on the arms. A blotch of a table there, beyond a gap
// that parts it from the symbol but is narrower than a quiet zone, shares the light area of the symbol's contour when
// that area is the whole picture's, but is no module of the symbol: the far corner stays on the symbol.
TEST(ClassifyContours, KeepsTheFarCornerOfADataMatrixOffABlotchBeyondIt) {
  constexpr int kModule = 4;
  const test::Picture drawn = test::DrawSymbol({.symbology = BARCODE_DATAMATRIX, .data = kText + kText}, kModule, 1);
  for (const float gapModules : {2.3f, 2.6f}) {
    SCOPED_TRACE(testing::Message() << "gap of " << gapModules << " modules");
    test::Picture picture = SeenOnQuad(drawn, {QVPointF{0.05f, -0.95f}, {0.9f, -0.85f}, {1, 0}, {0, 0}}, 80, 255);
    const QuadPoints& c = picture.corners;
    // A disc on the way from the far corner to the parallelogram, round that point.
    const QVPointF corner = ToFloat(c[1]), away = ToFloat(c[0] + c[2] - c[3]) - corner;
    const float radius = 1.5f * kModule;
    const QVPointF centre = corner + away * ((gapModules * kModule + radius) / std::hypot(away.x, away.y));
    cv::circle(View(picture.gray), {MathUtils::round(centre.x), MathUtils::round(centre.y)}, MathUtils::round(radius),
               0, cv::FILLED);
    const std::vector<CodeConnBlock> shapes = DataMatrixBlocks(Classified(test::Binary(picture)));
    ASSERT_EQ(shapes.size(), 1u);
    test::ExpectCorners(shapes[0].vertices, picture.corners, 2 * kModule);
  }
}

// Seen from close by, the contour of a symbol may stop far short of its far corner, while the timing patterns there
// and the sparse modules between them and the rest are parted from it. Where the timing modules by the corner itself
// are lost too, the outer sides of those patches meet beyond all of their ink, but near it: the far corner is there.
TEST(ClassifyContours, TakesTheFarCornerOfADataMatrixFromPatchesThatMeetNearTheirInk) {
  constexpr int kModule = 4;
  constexpr int kBand = 9;  // modules inside the timing patterns, with one module in four dark
  test::Picture drawn = test::DrawSymbol({.symbology = BARCODE_DATAMATRIX, .data = kText + kText + kText}, kModule);
  const QuadPoints& c = drawn.corners;
  const int modules = (c[1].x - c[0].x + 1) / kModule;
  const auto fill = [&](int row, int column, int rows, int columns, std::uint8_t shade) {
    drawn.gray.Fill({c[0].x + column * kModule, c[0].y + row * kModule, columns * kModule, rows * kModule}, shade);
  };
  fill(1, 1, kBand, modules - 2, 255);
  fill(1, modules - 1 - kBand, modules - 2, kBand, 255);
  for (int row = 2; row < modules - 1; row += 2) {
    for (int column = 2; column < modules - 1; column += 2) {
      if (row <= kBand || column >= modules - 1 - kBand) fill(row, column, 1, 1, 0);
    }
  }
  fill(0, modules - 4, 1, 4, 255);
  fill(0, modules - 1, 4, 1, 255);
  fill(1, modules - 4, 3, 3, 255);
  const test::Picture picture = SeenOnQuad(drawn, {QVPointF{0.05f, -0.95f}, {0.9f, -0.85f}, {1, 0}, {0, 0}}, 60, 255);
  const std::vector<CodeConnBlock> shapes = DataMatrixBlocks(Classified(test::Binary(picture)));
  ASSERT_EQ(shapes.size(), 1u);
  test::ExpectCorners(shapes[0].vertices, picture.corners, 2 * kModule);
}

// Turned near 45 degrees, the contour of a small symbol with few modules on its L takes one boundary pixel for each
// diagonal step round a box half as large again: it is still ragged enough for a DataMatrix.
TEST(ClassifyContours, FindsASmallDataMatrixTurnedByHalfARightAngle) {
  constexpr int kModule = 10;
  const struct {
    std::string data;
    int version;
    double degrees;
  } kCases[] = {{"AB", 1, 45}, {"AB", 2, 45}, {"DVT-V:K", 0, 40}, {"L7J8", 0, 45}};
  for (const auto& [data, version, degrees] : kCases) {
    SCOPED_TRACE(testing::Message() << data << ", version " << version << ", turned by " << degrees << " degrees");
    const test::Picture picture = test::Turned(
        test::DrawSymbol({.symbology = BARCODE_DATAMATRIX, .data = data, .option2 = version}, kModule, 2), degrees);
    const std::vector<CodeConnBlock> shapes = DataMatrixBlocks(Classified(test::Binary(picture)));
    ASSERT_EQ(shapes.size(), 1u);
    test::ExpectCorners(shapes[0].vertices, picture.corners, kModule);
  }
}

TEST(ClassifyContours, FindsAMaxiCodeBullseyeThatModulesTouch) {
  QVMatrix image = test::Binary(test::DrawSymbol({.symbology = BARCODE_MAXICODE, .data = kText}, 2));
  const CodeConnBlock intact = Classified(image).GetMaxiCodeConnBlockSet().at(0);
  const int reach = MathUtils::round(0.66 * intact.bullseyeRadius);
  for (const QVPoint corner :
       {QVPoint{-reach - 12, -reach - 12}, {reach, -reach - 12}, {reach, reach}, {-reach - 12, reach}}) {
    image.Fill({intact.center.x + corner.x, intact.center.y + corner.y, 12, 12}, kInk);
  }
  const std::vector<CodeConnBlock> blocks = Classified(image).GetMaxiCodeConnBlockSet();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_NEAR(blocks[0].bullseyeRadius, intact.bullseyeRadius, 2);
}

// A sure bullseye is measured along its row and column, where such a module would pass for part of the ring.
TEST(ClassifyContours, DoubtsAMaxiCodeBullseyeWithOneModuleOnItsAxis) {
  QVMatrix image = test::Binary(test::DrawSymbol({.symbology = BARCODE_MAXICODE, .data = kText}, 2));
  const CodeConnBlock intact = Classified(image).GetMaxiCodeConnBlockSet().at(0);
  image.Fill({intact.center.x - 2, intact.center.y + MathUtils::trunc(intact.bullseyeRadius) - 1, 5, 8}, kInk);
  EXPECT_EQ(intact.ringEdgeCount, 5);
  EXPECT_EQ(Classified(image).GetMaxiCodeConnBlockSet().at(0).ringEdgeCount, 4);
}

// Zones grow from the codeword columns before the bars, each kind in the order of its contours.
TEST(ClassifyContours, PutsTheColumnsBeforeTheBarsInContourOrder) {
  const QVContourImg contours =
      Classified(test::Binary(test::DrawSymbol({.symbology = BARCODE_PDF417, .data = "12345"}, 3)));
  const WorkVector<CodeConnBlock>& blocks = contours.GetOnedPdf417ConnBlockSet();
  const auto columns = std::ranges::count_if(blocks, &CodeConnBlock::IsComposite);
  ASSERT_GT(columns, 0);
  ASSERT_LT(columns, std::ssize(blocks));
  EXPECT_TRUE(std::ranges::all_of(blocks.begin(), blocks.begin() + columns, &CodeConnBlock::IsComposite));
  for (const auto& group : {std::span(blocks).first(columns), std::span(blocks).subspan(columns)}) {
    EXPECT_TRUE(std::ranges::is_sorted(group, {}, &CodeConnBlock::contourIndex));
  }
}

TEST(ClassifyContours, FindsAFinderPatternWhoseCoreTouchesItsRing) {
  const test::Picture picture = test::DrawSymbol({.symbology = BARCODE_MICROQR, .data = "12345"}, 3);
  QVMatrix image = test::Binary(picture);
  image.Fill({picture.corners[0].x + 3, picture.corners[0].y + 9, 3, 3}, kInk);
  const std::vector<CodeConnBlock> blocks = Classified(image).GetQRConnBlockSet();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].center, picture.corners[0] + QVPoint(10, 10));
  EXPECT_NEAR(blocks[0].length, 21, 1);
}

// A contour is looked at more closely as a DataMatrix only from 70 points and 11 pixels across on each side. A solid
// block of 18 by 19 pixels has a boundary of 70 points; with a corner pixel cut off it has 69.
TEST(ClassifyContours, TakesDataMatrixCandidatesFromSeventyPointsAndElevenPixels) {
  const struct {
    const char* what;
    int width, height;
    bool cutCorner;
    bool candidate;
  } kCases[] = {
      {"seventy points", 18, 19, false, true},
      {"sixty-nine points", 18, 19, true, false},
      {"eleven pixels across", 11, 30, false, true},
      {"ten pixels across", 10, 31, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    QVMatrix image(60, 60, kPaper);
    image.Fill({20, 20, c.width, c.height}, kInk);
    if (c.cutCorner) image.at(20, 20) = kPaper;
    const QVContourImg contours = Classified(image);
    EXPECT_EQ(contours.GetDataMatrixCandidates().size(), c.candidate ? 1u : 0u);
  }
}

TEST(ClassifyContours, FindsNoSymbolInText) {
  const QVContourImg contours = Classified(PageOfText());
  EXPECT_TRUE(contours.GetQRConnBlockSet().empty());
  EXPECT_TRUE(contours.GetAztecConnBlockSet().empty());
  EXPECT_TRUE(contours.GetDataBarConnBlockSet().empty());
  EXPECT_TRUE(DataMatrixBlocks(contours).empty());
  const int right = contours.GetBinImgWidth() - 1, bottom = contours.GetBinImgHeight() - 1;
  EXPECT_FALSE(RejudgeOneDCodeBlock(contours, {{{0, 0}, {right, 0}, {right, bottom}, {0, bottom}}}));
  EXPECT_TRUE(GetPredetectRegionsOfInterest(contours.GetBinImg()).empty());
}

// Dense symbols are outlined wherever they lie in a page whose sides are no multiple of a cell.
TEST(PredetectRegions, OutlineDenseSymbolsWhereverTheyLie) {
  for (const int symbology : {BARCODE_QRCODE, BARCODE_DATAMATRIX, BARCODE_PDF417}) {
    for (const int modulePixels : {3, 6}) {
      const QVMatrix symbol =
          test::Binary(test::DrawSymbol({.symbology = symbology, .data = "123456789012345678901234"}, modulePixels, 0));
      QVMatrix page(symbol.GetRows() + 150, symbol.GetCols() + 171, kPaper);
      const QVRect place{93, 51, symbol.GetCols(), symbol.GetRows()};
      for (int y = 0; y < symbol.GetRows(); ++y) {
        for (int x = 0; x < symbol.GetCols(); ++x) page.at(place.x + x, place.y + y) = symbol.at(x, y);
      }
      const auto regions = GetPredetectRegionsOfInterest(page);
      const QVPoint centre(place.x + place.width / 2, place.y + place.height / 2);
      EXPECT_TRUE(std::ranges::any_of(regions,
                                      [&](const std::array<QVPoint, 4>& corners) {
                                        return corners[0].x <= centre.x && centre.x <= corners[2].x &&
                                               corners[0].y <= centre.y && centre.y <= corners[2].y;
                                      }))
          << symbology << " at " << modulePixels;
    }
  }
}

// A page narrower or lower than a cell holds no cell, and so no region; a strip of ink changes nothing.
TEST(PredetectRegions, FindNothingOnPagesSmallerThanACell) {
  for (const auto& [rows, cols] : {std::pair{64, 8}, std::pair{8, 64}, std::pair{1, 1}, std::pair{9, 9}}) {
    QVMatrix page(rows, cols, kPaper);
    page.Fill({0, 0, (cols + 1) / 2, rows}, kInk);
    EXPECT_TRUE(GetPredetectRegionsOfInterest(page).empty()) << rows << " x " << cols;
  }
}

TEST(RemoveText, ErasesWordsAndSparesEverySymbol) {
  const QVMatrix page = PageOfText();
  EXPECT_LT(InkCount(RemoveText(QVContourImg(page)).binaryImage), InkCount(page) / 4);
  // Bold round letters whose holes have closed up are nearly as solid as dots, but still text: the heavier face has
  // letters large enough to be dots, whose outlines wind round their notches.
  for (const auto& [font, thickness] : {std::pair{cv::FONT_HERSHEY_PLAIN, 3}, std::pair{cv::FONT_HERSHEY_DUPLEX, 5}}) {
    QVMatrix bold(400, 900);
    for (int y = 60; y < bold.GetRows(); y += 72) {
      cv::putText(View(bold), "mean sun, once on a cue: seas; one nose news ocean", {10, y}, font, 1.5, kInk,
                  thickness);
    }
    EXPECT_LT(InkCount(RemoveText(QVContourImg(bold)).binaryImage), InkCount(bold) / 2) << font;
  }
  for (const int symbology : {BARCODE_CODE128, BARCODE_POSTNET, BARCODE_RM4SCC, BARCODE_DBAR_STK, BARCODE_PDF417,
                              BARCODE_MICROPDF417, BARCODE_DATAMATRIX, BARCODE_QRCODE, BARCODE_AZTEC}) {
    const QVMatrix image = test::Binary(test::DrawSymbol({.symbology = symbology, .data = "123456789"}, 3));
    EXPECT_EQ(InkCount(RemoveText(QVContourImg(image)).binaryImage), InkCount(image)) << symbology;
  }
  // Seen from close, the dots of a dot code are as large as letters, and diagonal runs of them look like words. A
  // printed dot's edge is ragged, which makes its outline longer than a true circle's.
  const QVMatrix modules = test::EncodeModules({.symbology = BARCODE_DOTCODE, .data = "Q51YAZJUVIL2GCQ"});
  for (const auto& [pitch, ragged] : {std::pair{20, false}, std::pair{32, false}, std::pair{32, true}}) {
    QVMatrix dots((modules.GetRows() + 4) * pitch, (modules.GetCols() + 4) * pitch, kPaper);
    cv::Mat canvas = View(dots);
    const double radius = pitch * 3 / 5;
    for (int y = 0; y < modules.GetRows(); ++y) {
      for (int x = 0; x < modules.GetCols(); ++x) {
        if (modules.at(QVPoint(x, y)) != kInk) continue;
        const cv::Point centre((x + 2) * pitch, (y + 2) * pitch);
        if (!ragged) {
          cv::circle(canvas, centre, static_cast<int>(radius), kInk, -1);
          continue;
        }
        std::vector<cv::Point> outline;
        for (int step = 0; step < 96; ++step) {
          const double angle = step * 2 * std::numbers::pi / 96;
          const double reach = radius * (0.92 + 0.08 * std::cos(20 * angle));
          outline.emplace_back(centre.x + static_cast<int>(std::lround(reach * std::cos(angle))),
                               centre.y + static_cast<int>(std::lround(reach * std::sin(angle))));
        }
        cv::fillPoly(canvas, std::vector{outline}, kInk);
      }
    }
    EXPECT_EQ(InkCount(RemoveText(QVContourImg(dots)).binaryImage), InkCount(dots)) << pitch << " ragged " << ragged;
  }
}

TEST(Texture, IsAScreenButNotATinySymbol) {
  QVMatrix screen(120, 120);
  for (int i = 0; i < 120 * 120; ++i) screen.at(i % 120, i / 120) = (i % 120 / 2 + i / 120 / 3) % 2 ? kInk : kPaper;
  const auto period = DetectTexture(screen);
  ASSERT_TRUE(period);
  EXPECT_EQ(QVPoint(period->x, period->y), QVPoint(4, 6));
  EXPECT_NEAR(RemoveTexture(screen, *period).at(60, 60), 128, 1);
  for (const int symbology : {BARCODE_QRCODE, BARCODE_CODE128}) {
    EXPECT_FALSE(DetectTexture(test::Binary(test::DrawSymbol({.symbology = symbology, .data = kText}, 2, 0))));
  }
}

TEST(Texture, IsStripesOnlyWhereTheyFillALargePicture) {
  QVMatrix stripes(500, 500);
  for (int x = 0; x < 500; x += 5) stripes.Fill({x, 0, 2, 500}, kInk);
  const auto period = DetectTexture(stripes);
  ASSERT_TRUE(period);
  EXPECT_EQ(QVPoint(period->x, period->y), QVPoint(5, 1));
  EXPECT_FALSE(DetectTexture(stripes.View({0, 0, 500, 150})));
  for (const int x : {0, 480}) stripes.Fill({x, 0, 20, 500}, 0);
  EXPECT_FALSE(DetectTexture(stripes)) << "evenly spaced bars between quiet zones";
}

TEST(Contours, AreEmptyOnceTheTimeIsSpent) {
  const QVTimeoutChecker spent(0);
  EXPECT_EQ(ContourptsAndHierarchySet(QVMatrix(9, 9, kInk), &spent).size(), 0);
}

}  // namespace
}  // namespace quorvex
