#include "symbology/postal/probe_runs.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "symbology/postal/bar_state.h"
#include "symbology/postal/multi_state_decoder.h"

namespace quorvex::qcr {
namespace {

constexpr int kInk = 255;

// Runs on the normalised scale, alternating from a space: each entry is a run's length.
RunList ScaledRuns(std::initializer_list<int> lengths, bool barFirst = false) {
  RunList runs;
  int start = 0;
  bool bar = barFirst;
  for (const int length : lengths) {
    runs.push_back({.normalizedLength = length, .normalizedStart = start, .color = bar ? kInk : 0});
    start += length;
    bar = !bar;
  }
  return runs;
}

// Space 0-1000, bar 1000-2000, space 2000-3000, a thin bar 3000-3100, space 3100-5000, bar 5000-6000.
const RunList kLine = ScaledRuns({1000, 1000, 1000, 100, 1900, 1000});

TEST(PostalBarWindow, MeasuresTheBarOrTheSpaceAndBarThatTheWindowMeets) {
  const struct {
    int low, high;
    std::optional<int> score;
  } kCases[] = {
      {1200, 1800, 60},            // inside one bar: the window's share of it
      {1200, 2000, 90},            // a bar that ends at the window's end: half of overlap 1 and likeness 0.8
      {1500, 2400, 72},            // a bar that ends inside: (500 / 900 + 0.9) x 100 / 2
      {900, 1500, 71},             // a space, then a bar past the window: (500 / 600 + 0.6) x 100 / 2
      {4200, 6500, 43},            // a space, then a whole bar inside: its share of the window
      {4500, 5400, 67},            // a space, then a bar past the window: (400 / 900 + 0.9) x 100 / 2
      {2200, 3900, std::nullopt},  // a space, then a bar of less than a sixth of the window
      {2500, 3100, std::nullopt},  // a space, then a bar of just a sixth of the window
      {2500, 3050, std::nullopt},  // a space, then a bar that reaches less than a sixth into the window
      {2100, 2900, std::nullopt},  // inside one space
      {6500, 7000, std::nullopt},  // beyond the last run
  };
  for (const auto& c : kCases) {
    BarFinder finder(kLine);
    EXPECT_EQ(finder.MeasureBarInWindow(c.low, c.high), c.score) << c.low << " to " << c.high;
  }
  // A space that ends the line has no bar after it.
  const auto lastSpaceRuns = ScaledRuns({1000, 1000, 1000});
  BarFinder lastSpace(lastSpaceRuns);
  EXPECT_FALSE(lastSpace.MeasureBarInWindow(2200, 3500));
}

TEST(PostalBarWindow, TheWalkOverTheRunsOnlyGoesForward) {
  BarFinder finder(kLine);
  EXPECT_EQ(finder.MeasureBarInWindow(4200, 6500), 43);
  EXPECT_FALSE(finder.MeasureBarInWindow(1200, 1800));  // its bar lies behind the walk
}

TEST(PostalScores, TheFewerTheScoresTheMoreTheWorstCounts) {
  const auto scores = [](int count, int worst, int others) {
    std::vector<int> list(count - 1, others);
    list.push_back(worst);
    return CombineStateScores(list);
  };
  EXPECT_EQ(CombineStateScores({}), 100);
  EXPECT_EQ(scores(10, 41, 90), 58);    // mean 85: 0.4 x 85 + 0.6 x 41
  EXPECT_EQ(scores(11, 41, 90), 67);    // mean 85: 0.6 x 85 + 0.4 x 41
  EXPECT_EQ(scores(20, 41, 90), 68);    // mean 87: 0.6 x 87 + 0.4 x 41
  EXPECT_EQ(scores(21, 41, 90), 77);    // mean 87: 0.8 x 87 + 0.2 x 41
  EXPECT_EQ(scores(2, 132, 150), 116);  // mean 141, worst term 100
}

// Bars that stand apart at an end: the record that the count of them points at goes at each end, counted from it.
TEST(PostalEndBars, DropTheRecordThatTheCountOfIsolatedBarsPointsAt) {
  const struct {
    RunList middle;
    std::vector<int> kept;
  } kCases[] = {
      // two apart at the front, one at the back
      {ScaledRuns({100, 300, 100, 300, 100, 100, 100, 100, 100, 100, 100, 400, 100, 100}, true), {0, 4, 6, 8, 10}},
      // two apart at each end
      {ScaledRuns({100, 300, 100, 300, 100, 100, 100, 100, 100, 300, 100, 300, 100}, true), {0, 4, 6, 8, 12}},
  };
  for (const auto& c : kCases) {
    BarStateList bars;
    for (int bar = 0; bar < 7; ++bar) bars.push_back({.score = 2 * bar});
    TrimIsolatedEndBars(c.middle, bars, 100);
    std::vector<int> kept;
    for (const BarStateRecord& bar : bars) kept.push_back(bar.score);
    EXPECT_EQ(kept, c.kept) << &c - kCases;
  }
}

QCR_CodeArea Area(int angle, float moduleSize) {
  QCR_CodeArea area;
  area.angle = angle;
  area.moduleSize = moduleSize;
  return area;
}

// Ink above row 18 only: a row probed at row 20 stays in the background unless it is turned.
TEST(PostalProbeRows, NearlyLevelAreasTurnTheRowByTheirTilt) {
  QVMatrix image(41, 200, 0);
  for (int y = 0; y < 18; ++y) {
    for (int x = 0; x < image.GetCols(); ++x) image.at(x, y) = kInk;
  }
  for (const auto& [angle, turned] : {std::pair{0, false},
                                      {3, true},
                                      {4, false},
                                      {176, false},
                                      {177, true},
                                      {178, true},
                                      {180, false},
                                      {183, true},
                                      {184, false},
                                      {356, false},
                                      {357, true}}) {
    const QCR_CodeArea area = Area(angle, 2);
    const RunList runs = PostalProber(area, image).ProbeRow(20);
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.size() > 1, turned) << angle;
    // Turned or not, the row runs from left to right.
    EXPECT_LT(runs.front().startPoint.x, runs.back().endPoint.x) << angle;
  }
}

// A segment that runs 20 pixels past the image is scaled to its runs' end when that lies within two modules of it.
TEST(PostalProbeRows, TheScaleIsTheLineOrTheEndOfItsRuns) {
  QVMatrix image(1, 100, 0);
  for (int x = 0; x < 10; ++x) image.at(x, 0) = kInk;
  for (const auto& [moduleSize, length] : {std::pair{12.0f, 1000}, {10.0f, 833}, {0.0f, 833}}) {
    const QCR_CodeArea area = Area(0, moduleSize);
    const RunList runs = PostalProber(area, image).ProbeSegment({{0, 0}, {119, 0}});
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.front().normalizedLength, length) << moduleSize;
  }
  // 57 of 608 pixels are 937.5 ten-thousandths, which round up; each start follows from the lengths before it, two
  // of 938, where its own 114 pixels would give 1875.
  QVMatrix wide(1, 608, 0);
  for (const int x0 : {0, 114}) {
    for (int x = x0; x < x0 + 57; ++x) wide.at(x, 0) = kInk;
  }
  const QCR_CodeArea area = Area(0, 2);
  const RunList runs = PostalProber(area, wide).ProbeRow(0);
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].normalizedLength, 938);
  EXPECT_EQ(runs[1].normalizedStart, 938);
  EXPECT_EQ(runs[2].normalizedStart, 1876);
}

TEST(PostalProbeRows, ExpectHalfAsManyRunsAsTheImageIsModulesWide) {
  const QVMatrix image(10, 300, 0);
  for (const auto& [moduleSize, runs] : {std::pair{-1.0f, 20}, {0.1f, 20}, {2.0f, 75}, {0.5f, 300}, {0.2f, 512}}) {
    const QCR_CodeArea area = Area(0, moduleSize);
    EXPECT_EQ(PostalProber(area, image).ExpectedRunCount(), runs) << moduleSize;
  }
}

// The helpers that place a decoded symbol's corners.
struct CornerPlacer : QCRMultiStateBarcodeDecoderBase {
  CornerPlacer(const QCR_CodeArea& area, const QVMatrix& image)
      : QCRMultiStateBarcodeDecoderBase(area, image, kHints) {}
  using QCRMultiStateBarcodeDecoderBase::CalcCodeCornersFromProbeLines;
  using QCRMultiStateBarcodeDecoderBase::OrientResult;
  static inline const DecodeHints kHints{};
};

// An area whose first edge points right within 3 degrees keeps its corners as they are for a reading from left to
// right, and starts them at its third corner when read turned over; any other area the other way round.
TEST(PostalCorners, FromTheAreaFollowTheDirectionOfItsFirstEdge) {
  const QVMatrix image(200, 1100, 0);
  for (const auto& [rise, flipped, first] :
       {std::tuple{52, false, 0}, {52, true, 2}, {70, false, 2}, {70, true, 0}, {-52, false, 0}, {-70, false, 2}}) {
    QCR_CodeArea area = Area(0, 2);
    const QuadPoints v = {QVPoint{10, 100}, {1010, 100 + rise}, {1010, 150 + rise}, {10, 150}};
    area.SetVertices(v);
    codec::Result result;
    CornerPlacer(area, image).OrientResult(result, 10, flipped);
    ASSERT_EQ(result.points.size(), 4u);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(result.points[k].x, v[(first + k) % 4].x) << rise << " " << flipped << " " << k;
      EXPECT_EQ(result.points[k].y, v[(first + k) % 4].y) << rise << " " << flipped << " " << k;
    }
  }
}

// On a blank image the first outward step of an edge already crosses other runs than its line, so the growth stops
// after it; with fewer than five runs on the top line the tolerance rounds to 0 and the edges do not move at all.
TEST(PostalCorners, FromProbeLinesGrowOnlyWithATolerance) {
  const QVMatrix image(60, 100, 0);
  const QCR_CodeArea area = Area(0, 2);
  const auto line = [](int y, int runs) {
    RunList list;
    for (int k = 0; k < runs; ++k) {
      list.push_back({.startPoint = {20 + 10 * k, y}, .color = k % 2 == 0 ? kInk : 0, .endPoint = {29 + 10 * k, y}});
    }
    return list;
  };
  for (const auto& [runs, moved] : {std::pair{4, 0}, {5, 2}, {15, 2}}) {
    const QuadPoints corners =
        CornerPlacer(area, image).CalcCodeCornersFromProbeLines(line(20, runs), line(30, runs), line(40, runs));
    EXPECT_EQ(corners[0].y, 20 - moved) << runs;
    EXPECT_EQ(corners[3].y, 40 + moved) << runs;
  }
}

}  // namespace
}  // namespace quorvex::qcr
