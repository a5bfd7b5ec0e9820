#include "bounds/edge_search/small_step_adjuster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <regex>
#include <tuple>

#include "bounds/edge_search/edge_candidates.h"

#include "bounds/edge_search/edge_probing.h"
#include "bounds/edge_search/edge_search.h"
#include "bounds/edge_search/edge_search_limits.h"
#include "bounds/edge_search/moving_line.h"
#include "bounds/edge_search/small_step_rounds.h"
#include "quorvex/barcode_format.h"
#include "support/function_log.h"
#include "support/matrix_codes.h"

namespace quorvex::qcr {
namespace {

using quorvex::test::AreaOf;
using quorvex::test::Binary;
using quorvex::test::DrawSymbol;
using quorvex::test::Picture;
using quorvex::test::SymbolRequest;

constexpr int kSmallStepAdjusterModule = 4;

void ExpectNear(const QV_LineSegmentEnhanced& line, const QV_LineSegmentEnhanced& outline, float tolerance) {
  EXPECT_LE(line.CalcAbsDistanceToPoint(outline.Start()), tolerance);
  EXPECT_LE(line.CalcAbsDistanceToPoint(outline.End()), tolerance);
}

TEST(NeighbourProbeLine, MeasuresOutwardAndSkipsWhatLiesOutsideTheImage) {
  QVMatrix image(20, 30);
  image.Fill({0, 8, 6, 1}, kInk);
  BdProbeLineWithNeighbour line(image, kInk, ImageSide::Top);
  line.SetProbeLine({-4, 10}, {19, 10}, 11);
  EXPECT_EQ(line.Step(), 1);

  const NeighbourLineStats outside = line.Neighbour(2);
  EXPECT_EQ(outside.halfBars, (std::array{6, 0}));
  EXPECT_EQ(outside.thirdBars, (std::array{4, 2, 0}));
  EXPECT_EQ(line.NeighbourRuns(2).lengths, (std::vector{6, 14}));
  EXPECT_EQ(line.Neighbour(-2).barPixelCount, 0);
  EXPECT_EQ(line.NeighbourRuns(50).lengths, std::vector{24});

  line.SetProbeLine({0, 8}, {0, 8}, 1);
  EXPECT_EQ(line.Neighbour(0).thirdRatios, (std::array{0.0f, 0.0f, 0.0f}));
}

// A long line inside the image: its bars by halves and thirds, and its changes of colour, one of them at the middle,
// which counts as a run of neither half.
TEST(NeighbourProbeLine, CountsTheRunsOfALongLineByHalvesAndThirds) {
  QVMatrix image(20, 120);
  for (const auto& [from, to] : {std::pair{0, 5}, {20, 30}, {50, 60}, {95, 100}})
    image.Fill({10 + from, 8, to - from, 1}, kInk);
  BdProbeLineWithNeighbour line(image, kInk, ImageSide::Top);
  line.SetProbeLine({10, 10}, {109, 10}, 2);
  ASSERT_EQ(line.PixelCount(), 100);
  const NeighbourLineStats runs = line.Neighbour(2);
  EXPECT_EQ(runs.barPixelCount, 30);
  EXPECT_EQ(runs.halfBars, (std::array{15, 15}));
  EXPECT_EQ(runs.thirdBars, (std::array{15, 10, 5}));
  EXPECT_EQ(runs.changes, (std::array{3, 3}));
  EXPECT_EQ(runs.runCount, 7);
  EXPECT_FLOAT_EQ(runs.meanRunLength, 100.0f / 7);
  const NeighbourLineStats blank = line.Neighbour(-2);
  EXPECT_EQ(blank.barPixelCount, 0);
  EXPECT_EQ(blank.changes, (std::array{0, 1}));
  EXPECT_EQ(blank.runCount, 1);
}

TEST(EdgeProbing, FollowsRunsPastASpeckAtTheEndOfTheLine) {
  QVMatrix image(9, 12);
  image.Fill({0, 3, 12, 3}, kInk);
  image.at(10, 4) = kPaper;
  EXPECT_EQ(FindRegularRunsEnd(image, BinaryColorInvertor(), {{0, 4}, {10, 4}}, 3), QVPoint(11, 4));
}

// Beyond the end of the line, bars and spaces of at most one and a half modules are followed; a longer run ends it,
// as a space of 4 pixels does at a module of 2.5.
TEST(EdgeProbing, FollowsARegularPatternPastTheLineUpToTheFirstLongRun) {
  constexpr struct {
    float module;
    int spaceAfterLine;  // pixels of paper right after the last bar of the line
    int end;             // x of the point returned
  } kCases[] = {{2, 3, 13}, {2, 4, 9}, {3, 4, 14}, {2.5f, 4, 9}};
  for (const auto& [module, space, end] : kCases) {
    QVMatrix image(9, 30);
    for (const int x : {0, 4, 8}) image.Fill({x, 3, 2, 3}, kInk);
    image.Fill({10 + space, 3, 1, 3}, kInk);
    EXPECT_EQ(FindRegularRunsEnd(image, BinaryColorInvertor(), {{0, 4}, {9, 4}}, module), QVPoint(end, 4))
        << module << ", " << space;
  }
}

// On blank paper no tilt contrasts better than the line itself; a tilt that the image border cuts short is never taken,
// however well it follows the bars.
TEST(EdgeProbing, KeepsTheLineUnlessAWholeTiltContrastsBetter) {
  const RotationSearch search{.count = 8};
  const QVMatrix blank(40, 40);
  BdProbeLineWithNeighbour line(blank, kInk, ImageSide::Top);
  line.SetProbeLine({5, 20}, {35, 20}, 1);
  EXPECT_EQ(BestRotatedProbeLine(line, 0, search).Vertices(), line.Vertices());

  // A band of ink under a steep line from the pivot up to the top border.
  QVMatrix steep(40, 40);
  for (int x = 5; x < 40; ++x) {
    const int top = std::max(0, 2 - (x - 5) / 5);
    steep.Fill({x, top, 1, 3}, kInk);
  }
  BdProbeLineWithNeighbour nearTop(steep, kInk, ImageSide::Top);
  nearTop.SetProbeLine({5, 2}, {35, 2}, 1);
  const BdProbeLineWithNeighbour best = BestRotatedProbeLine(nearTop, 0, search);
  EXPECT_GE(best.Line().GetRealLength(), 0.95f * nearTop.Line().GetRealLength());
}

TEST(EdgeCandidates, MovesEndsOutsideTheImageAlongTheLineOntoTheBorder) {
  struct Case {
    QVPoint start, end, movedStart, movedEnd;
  };
  const Case kCases[] = {
      {{-10, 20}, {90, 20}, {0, 20}, {90, 20}}, {{-10, -10}, {90, 90}, {0, 0}, {49, 49}},
      {{-5, 10}, {-5, 40}, {-5, 10}, {-5, 40}}, {{50, 10}, {150, 20}, {50, 10}, {99, 14}},
      {{20, -30}, {20, 80}, {20, 0}, {20, 49}}, {{10, 10}, {60, 40}, {10, 10}, {60, 40}},
  };
  for (const Case& c : kCases) {
    const QV_LineSegmentEnhanced line(c.start, c.end);
    const std::string label = std::to_string(c.start.x) + "," + std::to_string(c.start.y) + " to " +
                              std::to_string(c.end.x) + "," + std::to_string(c.end.y);
    EXPECT_EQ(MoveEndOntoImage(line, c.start, 100, 50), c.movedStart) << label;
    EXPECT_EQ(MoveEndOntoImage(line, c.end, 100, 50), c.movedEnd) << label;
  }
}

// The first round and an edge that is already good get the edge alone; so do the solid sides of a DataMatrix area. A
// skewed edge facing a good one gets a copy of that one moved across the code, in place of its own line.
TEST(EdgeCandidates, DerivesLinesFromTheGoodEdgesAfterTheFirstRound) {
  const QVMatrix image(200, 200);
  struct Case {
    FormatFamily families;
    bool firstRound, edgeGood;
    bool derived;
    int score = 50;  // of edge 2: from 200 on a skewed edge is trusted, and no distance across is guessed for it
  };
  const Case kCases[] = {{family::kAztec, true, false, false},       {family::kAztec, false, true, false},
                         {family::kDataMatrix, false, false, false}, {family::kAztec, false, false, true},
                         {family::kAztec, false, false, true, 199},  {family::kAztec, false, false, false, 200}};
  for (const Case& c : kCases) {
    QCR_CodeArea area(200, 200);
    area.SetVertices({QVPoint(50, 50), QVPoint(150, 50), QVPoint(150, 150), QVPoint(50, 150)});
    area.format.families = c.families;
    area.wholeEdges = true;
    QV_LineSegmentEnhanced skewed = area.GetEdge(2);
    skewed.Rotate(Alignment::Middle, 15);
    area.SetEdge(2, skewed);
    area.edgeBounds[0].good = true;
    area.edgeBounds[2].good = c.edgeGood;
    area.edgeBounds[2].score = c.score;
    const CodeAreaBdInfo input(area);
    EdgeCandidates candidates(input, image);
    const auto lines = candidates.CollectEdgeCandidateLines(2, c.firstRound);
    ASSERT_EQ(lines.size(), 1u) << c.families << " " << c.firstRound << " " << c.edgeGood << " " << c.score;
    if (!c.derived) {
      EXPECT_EQ(lines[0].Start(), skewed.Start());
      EXPECT_EQ(lines[0].End(), skewed.End());
      continue;
    }
    // Parallel to edge 0, run the way of edge 2, between the side edges.
    EXPECT_EQ(lines[0].Start().y, lines[0].End().y);
    EXPECT_GT(lines[0].Start().x, lines[0].End().x);
    EXPECT_GT(lines[0].Start().y, 100);
    // Moved down from edge 0 by 0.8 of the mean distance between the facing ends, 100 pixels.
    EXPECT_EQ(lines[0].Start().y, 130);
    // A later round that suggests about the same line (a pixel off) adds nothing.
    const QV_LineSegmentEnhanced first = lines[0];
    QV_LineSegmentEnhanced top = area.GetEdge(0);
    top.Translate({0, -5});
    area.SetEdge(0, top);
    const auto again = candidates.CollectEdgeCandidateLines(2, false);
    EXPECT_TRUE(again.empty()) << (again.empty() ? 0 : again[0].Start().y - first.Start().y);
  }
}

// Edge 0 has moved 10 pixels up from the first estimate, at y = 50, and both its neighbours are good bounds. A MaxiCode
// or QR area takes a line at right angles to them through the middle of the estimate, cut between them; an Aztec
// area keeps the edge where it is.
TEST(EdgeCandidates, LinesAcrossTheGoodNeighboursGoThroughTheMiddleOfTheEstimate) {
  const QVMatrix image(200, 200);
  for (const auto& [families, y] : {std::pair(family::kMaxiCode, 50), {family::kQr, 50}, {family::kAztec, 40}}) {
    QCR_CodeArea area(200, 200);
    area.SetVertices({QVPoint(50, 50), QVPoint(150, 50), QVPoint(150, 150), QVPoint(50, 150)});
    area.format.families = families;
    area.wholeEdges = true;
    for (const int edge : {1, 3}) area.edgeBounds[edge].good = true;
    const CodeAreaBdInfo input(area);
    EdgeCandidates candidates(input, image);
    area.SetVertices({QVPoint(50, 40), QVPoint(150, 40), QVPoint(150, 150), QVPoint(50, 150)});
    const auto lines = candidates.CollectEdgeCandidateLines(0, false);
    ASSERT_EQ(lines.size(), 1u) << families;
    EXPECT_EQ(lines[0].Start(), QVPoint(50, y)) << families;
    EXPECT_EQ(lines[0].End(), QVPoint(150, y)) << families;
  }
}

// A trapezoid whose side edge 1 leans out and whose edge 2 is skewed by 15 degrees, with edges 0, 1 and 3 good: the
// copy of edge 0 moves along the side from edge 3's end of it, the one met first in the order 2, 3, 0, 1, and not
// along the leaning side.
TEST(EdgeCandidates, TheOppositeEdgeMovesAlongTheFirstGoodNeighbourInTheOrderOfTheSides) {
  const QVMatrix image(200, 250);
  QCR_CodeArea area(250, 200);
  area.SetVertices({QVPoint(50, 50), QVPoint(150, 50), QVPoint(190, 150), QVPoint(50, 150)});
  area.format.families = family::kAztec;
  area.wholeEdges = true;
  QV_LineSegmentEnhanced skewed = area.GetEdge(2);
  skewed.Rotate(Alignment::Middle, 15);
  area.SetEdge(2, skewed);
  for (const int edge : {0, 1, 3}) area.edgeBounds[edge].good = true;
  area.edgeBounds[2].score = 50;
  const CodeAreaBdInfo input(area);
  EdgeCandidates candidates(input, image);
  const auto lines = candidates.CollectEdgeCandidateLines(2, false);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Start().y, lines[0].End().y);
  EXPECT_EQ(lines[0].Start().y, 131);
}

// On blank paper no DataMatrix side shows where it ends, so each measure is raised to the pixel length of its side:
// the copy of the good edge 2 moves up by those 101 pixels onto y = 49.
TEST(EdgeCandidates, ADataMatrixSideMeasuresAtLeastItsPixelLength) {
  const QVMatrix image(200, 200);
  QCR_CodeArea area(200, 200);
  area.SetVertices({QVPoint(50, 50), QVPoint(150, 50), QVPoint(150, 150), QVPoint(50, 150)});
  area.format.families = family::kDataMatrix;
  area.moduleSize = 5;
  area.wholeEdges = true;
  for (const int edge : {1, 2, 3}) area.edgeBounds[edge].good = true;
  const CodeAreaBdInfo input(area);
  EdgeCandidates candidates(input, image);
  const auto lines = candidates.CollectEdgeCandidateLines(0, false);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Start(), QVPoint(50, 49));
  EXPECT_EQ(lines[0].End(), QVPoint(150, 49));
}

// In the first round an odd edge is cut where it meets the input's neighbouring edges, unless the area's edges are
// whole; an even edge is taken as it is.
TEST(EdgeCandidates, TheFirstCandidateOfAnOddEdgeEndsOnTheInputsNeighbouringEdges) {
  const QVMatrix image(200, 200);
  const struct {
    int edge;
    bool wholeEdges;
    QVPoint start, end;
  } kCases[] = {{1, false, {150, 50}, {150, 150}}, {1, true, {150, 30}, {150, 170}}, {0, false, {30, 50}, {170, 50}}};
  for (const auto& c : kCases) {
    QCR_CodeArea area(200, 200);
    area.SetVertices({QVPoint(50, 50), QVPoint(150, 50), QVPoint(150, 150), QVPoint(50, 150)});
    area.wholeEdges = c.wholeEdges;
    const CodeAreaBdInfo input(area);
    area.SetEdge(0, QV_LineSegmentEnhanced({30, 50}, {170, 50}));
    area.SetEdge(1, QV_LineSegmentEnhanced({150, 30}, {150, 170}));
    EdgeCandidates candidates(input, image);
    const auto lines = candidates.CollectEdgeCandidateLines(c.edge, true);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Start(), c.start) << c.edge << " " << c.wholeEdges;
    EXPECT_EQ(lines[0].End(), c.end) << c.edge << " " << c.wholeEdges;
  }
}

// A good edge that a later round finds moved by a few pixels adds its line again only when both ends lie farther than
// 3 pixels, or the module size when that is larger, from those of the line it had.
TEST(EdgeCandidates, AGoodEdgeRepeatsItsLineOnlyBeyondThreePixelsOrTheModule) {
  const QVMatrix image(200, 200);
  const struct {
    int shift;
    float module;
    bool added;
  } kCases[] = {{3, 2, false}, {4, 2, true}, {4, 5, false}, {5, 5, false}, {6, 5, true}};
  for (const auto& c : kCases) {
    QCR_CodeArea area(200, 200);
    area.SetVertices({QVPoint(50, 50), QVPoint(150, 50), QVPoint(150, 150), QVPoint(50, 150)});
    area.moduleSize = c.module;
    const CodeAreaBdInfo input(area);
    EdgeCandidates candidates(input, image);
    ASSERT_EQ(candidates.CollectEdgeCandidateLines(0, true).size(), 1u);
    QV_LineSegmentEnhanced moved = area.GetEdge(0);
    moved.Translate({0, c.shift});
    area.SetEdge(0, moved);
    area.edgeBounds[0].good = true;
    EXPECT_EQ(candidates.CollectEdgeCandidateLines(0, false).size(), c.added ? 1u : 0u) << c.shift << " " << c.module;
  }
}

// A diamond whose good edge 0 lies on x - y = 80: for edge 2 a copy of it is moved across the code at right angles,
// (-1, 1) per step, by the distance that a QR area takes from its one finder pattern at corner 3 (centre (60.3, 141.6),
// taken at (60, 141)): 161 / sqrt 2, or 113.8 pixels, which moves it by 80 pixels each way onto the line y = x + 80. A
// MaxiCode area takes the same distance from edge 2's first estimate (its middle at (60, 141)) in whole pixels, 113,
// and moves by 79 only. With finder patterns at both ends of edge 1 the distance is that from corner 1 to corner 2,
// 114.6, a move of 81.
TEST(EdgeCandidates, MovesTheOppositeEdgeAcrossByPatternDistancesWithTheirFractions) {
  const QVMatrix image(200, 200);
  const struct {
    FormatFamily families;
    std::vector<int> finders;  // corners
    QVPoint end;               // of the candidate, on edge 3
  } kCases[] = {{family::kMaxiCode, {}, {21, 99}},
                {family::kQr, {3}, {20, 100}},
                {family::kQr, {1, 2}, {19, 101}},
                {family::kQr, {0, 1}, {24, 96}}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.families << " with " << c.finders.size() << " finder patterns");
    QCR_CodeArea area(200, 200);
    area.SetVertices({QVPoint(100, 20), QVPoint(180, 100), QVPoint(100, 182), QVPoint(20, 100)});
    area.format.families = c.families;
    area.wholeEdges = true;
    area.edgeBounds[0].good = true;
    for (const int corner : c.finders) {
      area.qr.finders[corner].moduleSize = 5;
      area.qr.finders[corner].centre = {60.3f, 141.6f};
    }
    const CodeAreaBdInfo input(area);
    EdgeCandidates candidates(input, image);
    const auto lines = candidates.CollectEdgeCandidateLines(2, false);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].End(), c.end);
    EXPECT_EQ(lines[0].Start().y - lines[0].Start().x, c.end.y - c.end.x);
  }
}

// A given step is taken as it is, else a fiftieth of the line's length and a fifth, at least 1; then scaled.
TEST(EdgeProbing, StepsTiltsByTheGivenStepOrByTheLinesLength) {
  struct Case {
    int step;
    float scale, length;
    int pixels;
  };
  const Case kCases[] = {{1, 1, 500, 1}, {3, 1, 20, 3},   {0, 1, 100, 2},  {-1, 1, 240, 5},
                         {0, 1, 20, 1},  {2, 1.5f, 9, 3}, {3, 0.5f, 9, 2}, {0, 2, 100, 4}};
  for (const Case& c : kCases) {
    EXPECT_EQ(RotationStep({.count = 8, .step = c.step, .scale = c.scale}, c.length), c.pixels)
        << c.step << " x " << c.scale << " on " << c.length;
  }
}

// Nothing to sweep over: no offset and no module size.
TEST(EdgeProbing, FindsNoTimingOffsetOnBlankPaper) {
  const QVMatrix blank(60, 60);
  const auto area = MakeRef<QCR_CodeArea>(60, 60);
  area->SetVertices({QVPoint{10, 10}, {50, 10}, {50, 50}, {10, 50}});
  for (const int edge : {0, 1}) {
    const TimingOffset timing = FindDataMatrixTimingOffset(*area, blank, edge, 20);
    EXPECT_FALSE(timing.offset.has_value()) << edge;
    EXPECT_EQ(timing.moduleSize, 0) << edge;
  }
}

// Bars of 2 beside gaps of 6 make a timing row that scores 83: above 74, so its offset is kept, and not above 85, so
// the sweep goes on over all three pixel rows of it and keeps the outermost. Bars of 3 beside gaps of 5 score above 85
// and end the sweep on the first of those rows.
TEST(EdgeProbing, KeepsTheLastTimingRowThatScoresAbove74) {
  for (const auto& [bar, offset] : {std::pair{2, 7}, {3, 5}}) {
    QVMatrix image(60, 120);
    image.Fill({50, 0, 2, 60}, kInk);  // a line of fewer than two runs would end the sweep
    for (int x = 10; x < 106; x += 8) image.Fill({x, 3, bar, 3}, kInk);
    const auto area = MakeRef<QCR_CodeArea>(120, 60);
    area->SetVertices({QVPoint{10, 10}, {106, 10}, {106, 50}, {10, 50}});
    const TimingOffset timing = FindDataMatrixTimingOffset(*area, image, 0, 9);
    EXPECT_EQ(timing.offset, offset) << bar;
    EXPECT_FLOAT_EQ(timing.moduleSize, 4) << bar;
  }
}

// Timing rows beyond edge 0 of half the module size or less than those inside it are taken for text, unless the area
// is more than 1.4 times as tall as it is wide; and any timing row that scores above 74, 78 as well as 100, keeps its
// offset. Inside: bars of 3 every 10 pixels (module 5, score 85); beyond: bars of 2 every 4 (module 2, score 100, which
// ends the sweep) or bars of 3 every 12 (module 6, score 78).
TEST(EdgeProbing, CountsFineTimingRowsBeyondTheEdgeOnlyOfAnElongatedArea) {
  const struct Case {
    const char* rule;
    int height;
    int insidePeriod;  // 0 for none
    int outsidePeriod;
    int outsideBar;
    std::optional<int> offset;
    float moduleSize;
  } kCases[] = {
      {"a finer row beyond is left out", 40, 10, 4, 2, -1, 5},
      {"an elongated area takes it", 140, 10, 4, 2, 0, (4 * 5 + 2) / 5.0f},
      {"a row that scores 78 keeps its offset", 40, 0, 12, 3, 9, 6},
  };
  constexpr int kTop = 30;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.rule);
    QVMatrix image(200, 120);
    image.Fill({50, 0, 2, 200}, kInk);  // a line of fewer than two runs would end the sweep
    for (int x = 10; c.insidePeriod > 0 && x < 106; x += c.insidePeriod) image.Fill({x, kTop + 1, 3, 14}, kInk);
    for (int x = 10; x < 106; x += c.outsidePeriod) image.Fill({x, kTop - 12, c.outsideBar, 13}, kInk);
    const auto area = MakeRef<QCR_CodeArea>(120, 200);
    area->SetVertices({QVPoint{10, kTop}, {106, kTop}, {106, kTop + c.height}, {10, kTop + c.height}});
    const TimingOffset timing = FindDataMatrixTimingOffset(*area, image, 0, 9);
    EXPECT_EQ(timing.offset, c.offset);
    EXPECT_FLOAT_EQ(timing.moduleSize, c.moduleSize);
  }
}

TEST(MovingLine, SkipsARotationThatItIsTooShortFor) {
  for (const QV_LineSegmentEnhanced start : {QV_LineSegmentEnhanced({5, 5}, {5, 5}), {{5, 5}, {7, 5}}}) {
    MovingLine line(start, ImageSide::Top);
    line.Rotate(5, Alignment::Middle);
    EXPECT_EQ(line.Rounded(), start);
  }
}

TEST(SmallStepAdjuster, FindsEachEdgeFromInsideOutsideAndAskew) {
  const std::pair<SymbolRequest, FormatFamily> kSymbols[] = {
      {{BARCODE_DATAMATRIX, "Forty characters or so, in a square symbol"}, family::kDataMatrix},
      {{BARCODE_PDF417, "Forty characters or so fill several rows"}, family::kPdf417}};
  // Pixels outward, at the start and at the end of the edge.
  constexpr std::pair<int, int> kErrors[] = {{-2 * kSmallStepAdjusterModule, -2 * kSmallStepAdjusterModule},
                                             {2 * kSmallStepAdjusterModule, 2 * kSmallStepAdjusterModule},
                                             {-2, kSmallStepAdjusterModule}};
  for (const auto& [request, families] : kSymbols) {
    for (const int degrees : {0, 20, 135}) {
      const Picture picture = Turned(DrawSymbol(request, kSmallStepAdjusterModule), degrees);
      const QVMatrix image = Binary(picture);
      for (int edge = 0; edge < 4; ++edge) {
        // The stop pattern has a space that only an extension gets across.
        if (families == family::kPdf417 && edge == 1) continue;
        for (const auto& [atStart, atEnd] : kErrors) {
          SCOPED_TRACE(testing::Message() << families << ' ' << degrees << ' ' << edge << ' ' << atStart);
          const auto area = AreaOf(picture, kSmallStepAdjusterModule);
          area->format.Add(families);
          const QV_LineSegmentEnhanced outline = area->GetEdge(edge);
          area->SetEdge(edge, {outline.Translated(Direction::Left, atStart).Start(),
                               outline.Translated(Direction::Left, atEnd).End()});
          const CodeAreaBdInfo input(*area);
          SmallStepBoundAdjuster(input, image).AdjustBoundLine(edge, {.moveStep = 2});
          ExpectNear(area->GetEdge(edge), outline, kSmallStepAdjusterModule + 1);
          EXPECT_GT(area->edgeBounds[edge].confidence, 0.8f);
        }
      }
    }
  }
}

// The search logs, at level 5, the line it found and the area's edge as it then stands, which is that line, with its
// count of probes, the edge and the area's families; and it gives back how far the middle of the edge moved.
TEST(SmallStepAdjuster, LogsTheLineFoundAndReturnsHowFarTheMiddleMoved) {
  for (const int degrees : {0, 20, 135}) {
    for (const int inward : {5, 8}) {
      SCOPED_TRACE(testing::Message() << degrees << ' ' << inward);
      const Picture picture = Turned(
          DrawSymbol({BARCODE_DATAMATRIX, "Forty characters or so, in a square symbol"}, kSmallStepAdjusterModule),
          degrees);
      const QVMatrix image = Binary(picture);
      const auto area = AreaOf(picture, kSmallStepAdjusterModule);
      area->format.Add(family::kDataMatrix);
      const QV_LineSegmentEnhanced start = area->GetEdge(0).Translated(Direction::Right, inward);
      area->SetEdge(0, start);
      const CodeAreaBdInfo input(*area);
      int moved = -1;
      const auto adjust = [&] { moved = SmallStepBoundAdjuster(input, image).AdjustBoundLine(0, {.moveStep = 2}); };
      const std::vector<std::string> lines = test::FunctionLogLines("boundlineResult", adjust, 5);
      const QV_LineSegmentEnhanced found = area->GetEdge(0);
      EXPECT_EQ(moved, MathUtils::trunc(start.GetMidPoint().DistanceTo(found.GetMidPoint())));
      ASSERT_EQ(lines.size(), 1u);
      const QVPoint a = found.Start(), b = found.End();
      const std::string vertices = "(" + std::to_string(a.x) + ", " + std::to_string(a.y) + ") (" +
                                   std::to_string(b.x) + ", " + std::to_string(b.y) + "), oriLine (" +
                                   std::to_string(a.x) + "," + std::to_string(a.y) + ")(" + std::to_string(b.x) + "," +
                                   std::to_string(b.y) + ")";
      EXPECT_TRUE(lines[0].starts_with("boundlineResult " + vertices + ", iterCount ")) << lines[0];
      EXPECT_TRUE(lines[0].ends_with(", boundId 0, codeArea format 4")) << lines[0];
      EXPECT_TRUE(test::FunctionLogLines("boundlineResult", adjust, 4).empty());
      // Each probe judged a bound logs the best line so far, at level 9.
      const std::vector<std::string> bests = test::FunctionLogLines("pixBestBdLine", adjust, 9);
      EXPECT_FALSE(bests.empty());
      for (const std::string& best : bests)
        EXPECT_TRUE(std::regex_match(best, std::regex("pixBestBdLine status [0-4], score [0-9]+"))) << best;
      EXPECT_TRUE(test::FunctionLogLines("pixBestBdLine", adjust, 8).empty());
    }
  }
}

// An edge that starts out on blank paper walks inward in steps that keep their length, so it reaches a bound that
// lies far inside; halving them on the way in would use up the search before it got there.
TEST(SmallStepAdjuster, WalksInFromFarOutsideWithoutShorteningItsSteps) {
  const Picture picture =
      DrawSymbol({BARCODE_DATAMATRIX, "Forty characters or so, in a square symbol"}, kSmallStepAdjusterModule);
  const QVMatrix image = Binary(picture);
  for (int edge = 0; edge < 4; ++edge) {
    SCOPED_TRACE(edge);
    const auto area = AreaOf(picture, kSmallStepAdjusterModule);
    area->format.Add(family::kDataMatrix);
    const QV_LineSegmentEnhanced outline = area->GetEdge(edge);
    area->SetEdge(edge, outline.Translated(Direction::Left, 10 * kSmallStepAdjusterModule));
    const CodeAreaBdInfo input(*area);
    SmallStepBoundAdjuster(input, image).AdjustBoundLine(edge, {.moveStep = 2});
    ExpectNear(area->GetEdge(edge), outline, kSmallStepAdjusterModule + 1);
  }
}

// The top edge of a turned EAN-13 starts with its first end three modules inside the bars. Across the bars, once the
// other end has settled on the bound, the edge is turned about that end, and the turn is logged with the end's
// index; not for an area that the direct scan or the statistics located, nor for an edge along the bars.
TEST(SmallStepAdjuster, TurnsAnEdgeAcrossBarsAboutItsSettledEnd) {
  const Picture picture = Turned(DrawSymbol({BARCODE_EANX, "590123412345"}, kSmallStepAdjusterModule), 35);
  const QVMatrix image = Binary(picture);
  const std::vector<std::string> kTurns{"CalNextIterInSideCodeBoundary_1D: fixedVertex 1",
                                        "CalNextIterInSideCodeBoundary_1D: fixedVertex 0"};
  const struct {
    LocalizationMode mode;
    int edge;
    std::vector<std::string> lines;
  } kCases[] = {{LM_LINES, 0, kTurns}, {LM_LINES, 1, {}}, {LM_SCAN_DIRECTLY, 0, {}}, {LM_STATISTICS, 0, {}}};
  for (const auto& c : kCases) {
    const auto area = AreaOf(picture, kSmallStepAdjusterModule);
    area->format.Add(family::kOneD);
    area->localizationMode = c.mode;
    const QV_LineSegmentEnhanced outline = area->GetEdge(c.edge);
    area->SetEdge(c.edge, {outline.Translated(Direction::Left, -3 * kSmallStepAdjusterModule).Start(), outline.End()});
    const CodeAreaBdInfo input(*area);
    const auto adjust = [&] { SmallStepBoundAdjuster(input, image).AdjustBoundLine(c.edge, {.moveStep = 2}); };
    EXPECT_EQ(test::FunctionLogLines("CalNextIterInSideCodeBoundary_1D", adjust, 9), c.lines)
        << static_cast<int>(c.mode) << " " << c.edge;
  }
}

TEST(SmallStepAdjuster, EndsAtItsLimitsWhereThereIsNoBound) {
  QVMatrix stripes(200, 200);
  for (int x = 0; x < 200; x += 4) stripes.Fill({x, 0, 2, 200}, kInk);
  const auto travel = [](const QVMatrix& image, int maxDistance) {
    const CodeAreaBdInfo loneLine({{50, 100}, {150, 100}}, ImageSide::Top);
    const int moved = SmallStepBoundAdjuster(loneLine, image).AdjustBoundLine(0, {.maxDistance = maxDistance});
    EXPECT_FALSE(loneLine.Area().GetEdge(0).IsOutOfBounds(200, 200));
    return moved;
  };
  EXPECT_LE(travel(stripes, 5), 6);
  EXPECT_LE(travel(stripes, -1), 100);
  EXPECT_LE(travel(QVMatrix(200, 200), -1), 100);
  EXPECT_LT(travel(QVMatrix(200, 200, kInk), -1), 20);
}

TEST(EdgeProbing, FindsTheEndsAndTheTimingRowOfADataMatrixThatTheAreaFallsShortOf) {
  const Picture picture = DrawSymbol({BARCODE_DATAMATRIX, "Eighteen by eighteen", -1, 5}, kSmallStepAdjusterModule);
  const QVMatrix image = Binary(picture);
  const auto [topLeft, topRight, bottomRight, bottomLeft] = picture.corners;
  const BinaryColorInvertor colors;
  for (const int overshoot : {-3, 2 * kSmallStepAdjusterModule}) {
    const QV_LineSegmentEnhanced leftSide(bottomLeft, topLeft - QVPoint{0, overshoot});
    EXPECT_EQ(FindDataMatrixSideEnd(image, colors, leftSide, 3, kSmallStepAdjusterModule), topLeft);
  }
  const QV_LineSegmentEnhanced rightSide(bottomRight, topRight + QVPoint{0, 2 * kSmallStepAdjusterModule + 1});
  EXPECT_EQ(FindRegularRunsEnd(image, colors, rightSide, kSmallStepAdjusterModule),
            (topRight + QVPoint{0, kSmallStepAdjusterModule}));

  const auto area = AreaOf(picture, kSmallStepAdjusterModule);
  area->TranslateEdge(0, EdgeMove::Inward, kSmallStepAdjusterModule + 2);
  area->InitQuad();
  const TimingOffset timing = FindDataMatrixTimingOffset(*area, image, 0, 100);
  EXPECT_NEAR(timing.offset.value_or(0), kSmallStepAdjusterModule, 1);
  EXPECT_NEAR(timing.moduleSize, kSmallStepAdjusterModule, 0.5);
}

// Where a finder's corners are unknown, or its outline was found turned so that no side of it runs within 30 degrees
// of the open edge, the line between the centres of the other two finders gives the edge's direction.
TEST(EdgeProbing, TurnsAnOpenQrEdgeAboutItsFinder) {
  const Picture picture = DrawSymbol({BARCODE_QRCODE, "Three finders", -1, 4}, kSmallStepAdjusterModule);
  const QVMatrix image = Binary(picture);
  // The direction of the open edge from each finder's corner, and the direction into the symbol.
  const struct {
    int corner;
    QVPointF along, inward;
  } kFinders[] = {{0, {0, 1}, {1, 0}}, {1, {0, 1}, {-1, 0}}, {3, {1, 0}, {0, -1}}};
  for (const bool turnedOutline : {false, true}) {
    SCOPED_TRACE(turnedOutline ? "outline turned by 35 degrees" : "corners unknown");
    const auto area = AreaOf(picture, kSmallStepAdjusterModule);
    for (const auto& [corner, along, inward] : kFinders) {
      CodeAreaFinderPattern& finder = area->qr.finders[corner];
      finder = {.moduleSize = kSmallStepAdjusterModule, .centre = ToFloat(picture.corners[corner]), .score = 100};
      if (!turnedOutline) continue;
      const double turn = 35 * M_PI / 180, side = 7 * kSmallStepAdjusterModule;
      const QVPointF u = (along * std::cos(turn) + inward * std::sin(turn)) * side;
      const QVPointF v = (inward * std::cos(turn) - along * std::sin(turn)) * side;
      const QVPointF at = ToFloat(picture.corners[corner]);
      finder.corners = {RoundPoint(at), RoundPoint(at + u), RoundPoint(at + u + v), RoundPoint(at + v)};
    }
    // As in a slanted view, the finders suggest a direction that is some degrees off.
    area->qr.finders[0].centre += QVPointF{7, 7};
    for (const int edge : {1, 2}) {
      BdProbeLineWithNeighbour probe(image, kInk, kUprightSides[edge]);
      probe.SetProbeLine(area->GetVertex(edge), area->GetVertex(edge + 1), 1);
      ReseatSideAlongFinders(*area, edge, probe, area->GetEdge(edge));
      ExpectNear(probe.Line(), area->GetEdge(edge), 2);
    }
  }
}

// The tilts about the finder end reach seven tenths of a fiftieth of the edge, fifteen times over: on an edge of 100
// pixels, 15 pixels at the free end. A direction off by more is only mended that far.
TEST(EdgeProbing, TiltsAnOpenQrEdgeAFewPixelsPerFiftiethOfItsLength) {
  const Picture picture = DrawSymbol({BARCODE_QRCODE, "Version 2", -1, 2}, kSmallStepAdjusterModule);
  const QVMatrix image = Binary(picture);
  const struct {
    int offset;  // of the finders' direction at the free end of the edge
    bool found;
  } kCases[] = {{10, true}, {15, true}, {16, false}, {22, false}};
  for (const auto& [offset, found] : kCases) {
    SCOPED_TRACE(testing::Message() << "off by " << offset);
    const auto area = AreaOf(picture, kSmallStepAdjusterModule);
    ASSERT_NEAR(area->GetEdge(1).GetRealLength(), 100, 1);
    for (const int corner : {0, 1, 3}) {
      area->qr.finders[corner] = {
          .moduleSize = kSmallStepAdjusterModule, .centre = ToFloat(picture.corners[corner]), .score = 100};
    }
    area->qr.finders[0].centre.x += static_cast<float>(offset);
    BdProbeLineWithNeighbour probe(image, kInk, kUprightSides[1]);
    probe.SetProbeLine(area->GetVertex(1), area->GetVertex(2), 1);
    ReseatSideAlongFinders(*area, 1, probe, area->GetEdge(1));
    const float miss = area->GetEdge(1).CalcAbsDistanceToPoint(probe.Line().End());
    if (found) {
      EXPECT_LE(miss, 2);
    } else {
      EXPECT_GT(miss, 3);
    }
  }
}

// A probe that leans off the side while still holding the code on its inside is reseated when the side it stands for
// is sound, and left as it is when that side starts outside the image or is less than a tenth as long. A probe that
// shows no clear bound is reseated from any side.
TEST(EdgeProbing, ReseatsAnOpenQrEdgeOnlyFromASoundSideOrAWeakProbe) {
  const Picture picture = DrawSymbol({BARCODE_QRCODE, "Three finders", -1, 4}, kSmallStepAdjusterModule);
  const QVMatrix image = Binary(picture);
  const auto area = AreaOf(picture, kSmallStepAdjusterModule);
  for (const int corner : {0, 1, 3}) {
    area->qr.finders[corner] = {
        .moduleSize = kSmallStepAdjusterModule, .centre = ToFloat(picture.corners[corner]), .score = 100};
  }
  const QVPoint top = area->GetVertex(1), bottom = area->GetVertex(2);
  const QVPoint leaning = bottom + QVPoint{3 * kSmallStepAdjusterModule / 2, 0};
  const QVPoint inside{5 * kSmallStepAdjusterModule, 0};
  const QV_LineSegmentEnhanced shortSide(top, top + (bottom - top) / 20);
  const QV_LineSegmentEnhanced sixthSide(top, top + (bottom - top) / 6);
  const struct {
    const char* name;
    QV_LineSegmentEnhanced side;
    std::array<QVPoint, 2> probe;
    bool clearBound, reseated;
  } kCases[] = {
      {"a sound side", {top, bottom}, {top, leaning}, true, true},
      {"a side that starts outside the image", {{-5, top.y}, bottom}, {top, leaning}, true, false},
      {"a side a twentieth as long as the probe", shortSide, {top, leaning}, true, false},
      {"a side a sixth as long as the probe", sixthSide, {top, leaning}, true, true},
      {"a probe inside the code", shortSide, {top - inside, bottom - inside}, false, true},
      // Inner minus outer light shares of 0.258: a bound just clear enough to keep.
      {"a probe that just shows a bound", shortSide, {top + QVPoint{3, 0}, bottom - QVPoint{4, 0}}, true, false},
      // Light shares 0.136 apart: a bound, but too faint to keep a doubtful side's probe.
      {"a probe that shows a faint bound", shortSide, {top - QVPoint{6, 0}, bottom + QVPoint{4, 0}}, false, true},
  };
  for (const auto& [name, side, ends, clearBound, reseated] : kCases) {
    SCOPED_TRACE(name);
    BdProbeLineWithNeighbour probe(image, kInk, kUprightSides[1]);
    probe.SetProbeLine(ends[0], ends[1], 1);
    ASSERT_EQ(probe.Inner().HalfRatioSum() - probe.Outer().HalfRatioSum() >= 0.25f, clearBound);
    ReseatSideAlongFinders(*area, 1, probe, side);
    if (reseated) {
      ExpectNear(probe.Line(), area->GetEdge(1), 2);
    } else {
      EXPECT_EQ(probe.Vertices(), ends);
    }
  }
}

// Seen from close by, the far corner of a symbol shrinks towards its finders: the line between the centres of two
// finders is then some fifteen degrees off the open edge beside the third, and the open corner that a parallelogram
// suggests lies modules off. The outer side of that third finder still lies on the edge.
TEST(EdgeProbing, TurnsAnOpenQrEdgeOfACloseViewAlongItsFinder) {
  constexpr int kModule = 10;
  constexpr float kFinderSide = 7 * kModule - 1;
  const Picture upright = DrawSymbol({.symbology = BARCODE_QRCODE, .data = "Close", .option2 = 1}, kModule);
  const QuadPointsF c = ToFloat(upright.corners);
  const auto map = QVTransform::GetPerspectiveTransform(c, {{{89, 60}, {382, 60}, {427, 343}, {60, 349}}});
  ASSERT_TRUE(map);
  const Picture picture{QVTransform::QVWarpPerspective(upright.gray, *map, 490, 410, Interpolation::Linear, 255),
                        map->Map(upright.corners)};
  const QVMatrix image = Binary(picture);
  const auto area = AreaOf(picture, kModule);
  // Each finder's outer square, from the symbol's corner on, and the direction of its rows and columns there.
  const struct {
    int corner;
    QVPointF across, down;
  } kFinders[] = {{0, {1, 0}, {0, 1}}, {1, {-1, 0}, {0, 1}}, {3, {1, 0}, {0, -1}}};
  for (const auto& [corner, across, down] : kFinders) {
    const QVPointF start = c[corner];
    const QuadPointsF square = {start, start + across * kFinderSide, start + (across + down) * kFinderSide,
                                start + down * kFinderSide};
    CodeAreaFinderPattern& finder = area->qr.finders[corner];
    finder = {.moduleSize = kModule, .centre = map->Map((square[0] + square[2]) / 2), .score = 100};
    std::ranges::transform(square, finder.corners.begin(), [&](QVPointF p) { return RoundPoint(map->Map(p)); });
  }
  QuadPoints guessed = picture.corners;
  guessed[2] = guessed[1] + guessed[3] - guessed[0];
  area->SetVertices(guessed);
  for (const int edge : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "edge " << edge);
    BdProbeLineWithNeighbour probe(image, kInk, kUprightSides[edge]);
    probe.SetProbeLine(area->GetVertex(edge), area->GetVertex(edge + 1), 1);
    ReseatSideAlongFinders(*area, edge, probe, area->GetEdge(edge));
    const QV_LineSegmentEnhanced truth(picture.corners[edge], picture.corners[(edge + 1) % 4]);
    ExpectNear(truth, probe.Line(), 3);
  }
}

TEST(SmallStepAdjuster, TurnsInBiggerStepsWhenAskewOfAGoodEdge) {
  constexpr int kExtent = 200;
  constexpr int kUsualStep = kExtent / 50;
  struct Case {
    int edge;
    QuadPoints vertices;
    bool firstEdgeGood;
    int rotateStep;
  };
  // A sixth of how far the start lies from the edge turned square to the good one, once that is 18 pixels and 10
  // degrees or more. Beside the good edge, a quad whose good edge and its opposite are alike keeps the usual step.
  const Case kCases[] = {
      {2, {{{50, 50}, {250, 50}, {250, 250}, {50, 250}}}, true, kUsualStep},
      {2, {{{50, 50}, {250, 50}, {250, 260}, {50, 240}}}, true, kUsualStep},
      {2, {{{50, 50}, {250, 50}, {250, 270}, {50, 230}}}, true, 3},
      {2, {{{50, 50}, {250, 50}, {250, 290}, {50, 210}}}, true, 6},
      {2, {{{50, 50}, {250, 50}, {250, 290}, {50, 210}}}, false, kUsualStep},
      {1, {{{50, 50}, {250, 50}, {290, 250}, {90, 250}}}, true, kUsualStep},
      {1, {{{50, 50}, {250, 50}, {290, 250}, {50, 250}}}, true, 3},
      // A short edge about 19 degrees askew: its start lies less than 18 pixels from the square line, too near to
      // count.
      {2, {{{50, 50}, {250, 50}, {150, 267}, {50, 233}}}, true, kUsualStep},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.edge << ' ' << c.vertices[2].y << ' ' << c.vertices[3].x);
    QCR_CodeArea area(400, 400);
    area.SetVertices(c.vertices);
    area.edgeBounds[0].good = c.firstEdgeGood;
    EXPECT_EQ(InitRotateStep(area, c.edge, kExtent), c.rotateStep);
  }
}

// A solid side along x = 20 down to row 50 that goes on down to row 53 in its middle column. Its end there counts when
// the columns beside it go on as well: on at least (4 - 2) / 2 of the three lines across the extension next to the
// side, three of four pixels, 71 % or more, are bars. With modules of 2 pixels or less the extension counts as it is.
TEST(EdgeProbing, FollowsASolidSidePastTheLineWhereItStaysSolidInDepth) {
  const struct {
    int besideRows;  // rows past 50 that the columns beside the middle one go on
    int besideColumns;
    float moduleSize;
    int endY;
  } kCases[] = {{2, 3, 4, 53}, {2, 1, 4, 53}, {0, 3, 4, 50}, {0, 3, 2, 53}};
  for (const auto& [besideRows, besideColumns, moduleSize, endY] : kCases) {
    QVMatrix image(80, 60);
    image.Fill({17, 10, 7, 41}, kInk);
    image.Fill({20, 51, 1, 3}, kInk);
    image.Fill({20 - besideColumns, 51, besideColumns, besideRows}, kInk);
    image.Fill({21, 51, besideColumns, besideRows}, kInk);
    const QVPoint end = FindDataMatrixSideEnd(image, BinaryColorInvertor(false), {{20, 10}, {20, 50}}, 3, moduleSize);
    EXPECT_EQ(end, QVPoint(20, endY)) << besideRows << " " << besideColumns << " " << moduleSize;
  }
}

// How far an edge of a 100 by 40 area may travel, by family and the locator that found it. Across the bars of a
// PDF417 symbol found by direct scan: half the bar length, else two thirds; DataMatrix solid sides a module and its
// timing sides three, with a module of a fourteenth of the longer side when none is known; a two-row DataBar symbol
// 60 modules across its rows and 30 along them from its finders, less how far inside they lie.
TEST(SmallStepAdjuster, LimitsTheTravelOfAnEdgeByFamilyAndLocator) {
  struct Case {
    FormatFamily family;
    LocalizationMode mode;
    float moduleSize;
    int edge;
    int maxDistance;
    std::optional<int> maxShift;
    int maxIterations = 999;
  };
  const Case kCases[] = {
      {family::kPdf417, LM_SCAN_DIRECTLY, -1, 0, -1, 20},
      {family::kPdf417, LM_SCAN_DIRECTLY, -1, 1, -1, std::nullopt},
      {family::kPdf417, LM_LINES, -1, 2, -1, 26},
      {family::kOneD, LM_LINES, -1, 0, 7, 7},
      {family::kQr, LM_LINES, 4, 0, -1, std::nullopt},
      {family::kDataMatrix, LM_LINES, -1, 2, -1, 7, 100},
      {family::kDataMatrix, LM_LINES, -1, 0, -1, 21, 300},
      {family::kDataMatrix, LM_CONNECTED_BLOCKS, 4.5f, 3, -1, 4, 100},
      {family::kDataMatrix, LM_LINES, 4.5f, 1, -1, 13, 300},
      {family::kDataMatrix, LM_STATISTICS, 4.5f, 1, -1, std::nullopt},
      {family::kDataMatrix, LM_LINES, 4.5f, 1, 9, 9, 300},
      {family::kDataBar, LM_LINES, 2, 0, -1, 110},
      {family::kDataBar, LM_LINES, 2, 2, -1, 110},
      {family::kDataBar, LM_LINES, 2, 3, -1, 35},
      {family::kDataBar, LM_LINES, 2, 1, -1, 1},
  };
  const QVMatrix image(300, 300);
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.family << ' ' << static_cast<int>(c.mode) << ' ' << c.moduleSize << ' '
                                    << c.edge);
    QCR_CodeArea area(300, 300);
    area.SetVertices({{{100, 100}, {200, 100}, {200, 140}, {100, 140}}});
    area.format.Add(c.family);
    area.localizationMode = c.mode;
    area.moduleSize = c.moduleSize;
    // Finders of two rows, 10 pixels inside the top and the bottom edge.
    for (const int y : {110, 130}) {
      ScanRowSegment finder;
      finder.start = {120, y};
      finder.end = {130, y};
      area.scanRows.rows.push_back({.segments = {finder}});
    }
    const CodeAreaBdInfo input(area);
    const MoveLimits limits = FindMoveLimits(input, image, c.edge, c.maxDistance);
    EXPECT_EQ(limits.maxShift, c.maxShift);
    EXPECT_EQ(limits.maxIterations, c.maxIterations);
  }
}

constexpr int kHexagonPitch = 10;
constexpr int kHexagonTop = 80;
constexpr int kHexagonRows = 9;
constexpr int kHexagonBottom = kHexagonTop + (kHexagonRows - 1) * kHexagonPitch + 6;

// Rows of dots, every other one shifted by half the pitch, as the modules of a MaxiCode symbol lie.
QVMatrix HexagonRows() {
  QVMatrix image(240, 240);
  for (int row = 0; row < kHexagonRows; ++row) {
    for (int column = 0; column < 12; ++column) {
      image.Fill({60 + column * kHexagonPitch + row % 2 * kHexagonPitch / 2, kHexagonTop + row * kHexagonPitch, 6, 6},
                 kInk);
    }
  }
  return image;
}

QCR_CodeArea MaxiCodeAreaInside(float moduleSize) {
  QCR_CodeArea area(240, 240);
  area.SetVertices({{{70, 100}, {170, 100}, {170, 150}, {70, 150}}});
  area.moduleSize = moduleSize;
  area.format.Add(family::kMaxiCode);
  return area;
}

// The tips of the outer hexagons hardly show on a line, so a bound that is clean a module further out goes there.
TEST(SmallStepAdjuster, PutsAMaxiCodeBoundAModuleBeyondTheOuterModules) {
  const QVMatrix image = HexagonRows();
  const int expected[] = {kHexagonTop - kHexagonPitch, kHexagonBottom + kHexagonPitch};
  for (const int edge : {0, 2}) {
    SCOPED_TRACE(edge);
    QCR_CodeArea area = MaxiCodeAreaInside(kHexagonPitch);
    const CodeAreaBdInfo input(area);
    SmallStepBoundAdjuster(input, image).AdjustBoundLine(edge, {.moveStep = 2});
    EXPECT_TRUE(area.edgeBounds[edge].good);
    EXPECT_NEAR(area.GetEdge(edge).GetMidPoint().y, expected[edge / 2], 2);
  }
}

// The confidence is the share of paper on the cleanest of three lines a third of a module apart beyond the bound:
// ink that stops just short of the first of them leaves it at 1, ink over all three takes it to nothing.
TEST(SmallStepAdjuster, TakesTheConfidenceFromLinesAThirdOfAModuleBeyondTheBound) {
  struct Case {
    int module;
    int inkFrom, inkTo;  // rows of ink beyond the bound, by their distance from it; none for 0
    bool clean;
  };
  constexpr Case kCases[] = {
      {10, 0, 0, true}, {10, 3, 40, false}, {10, 4, 40, true}, {20, 6, 80, false}, {20, 7, 80, true}};
  for (const auto& [module, inkFrom, inkTo, clean] : kCases) {
    SCOPED_TRACE(testing::Message() << module << ' ' << inkFrom << ' ' << inkTo);
    const Picture picture = DrawSymbol({BARCODE_DATAMATRIX, "Forty characters or so, in a square symbol"}, module);
    QVMatrix image = Binary(picture);
    const auto area = AreaOf(picture, module);
    area->format.Add(family::kDataMatrix);
    const QV_LineSegmentEnhanced outline = area->GetEdge(0);
    const int top = outline.Start().y;
    if (inkFrom > 0)
      image.Fill({outline.Start().x, top - inkTo, outline.End().x - outline.Start().x, inkTo - inkFrom + 1}, kInk);
    const CodeAreaBdInfo input(*area);
    SmallStepBoundAdjuster(input, image).AdjustBoundLine(0, {.moveStep = 2});
    ASSERT_EQ(area->GetEdge(0).GetMidPoint().y, top);
    EXPECT_NEAR(area->edgeBounds[0].confidence, clean ? 1.0f : 0.0f, 0.05f);
  }
}

// A line that walks over bars up to the border of the image is held on the last row or column but one, and ends there
// without a bound.
TEST(SmallStepAdjuster, StopsAtTheRowOrColumnNextToTheImageBorder) {
  constexpr int kSize = 200;
  QVMatrix across(kSize, kSize);
  QVMatrix along(kSize, kSize);
  for (int i = 0; i < kSize; i += 4) {
    across.Fill({i, 0, 2, kSize}, kInk);
    along.Fill({0, i, kSize, 2}, kInk);
  }
  struct Case {
    ImageSide side;
    QV_LineSegmentEnhanced line;
    QVPoint middle;
  };
  const Case kCases[] = {{ImageSide::Top, {{50, 100}, {150, 100}}, {100, 1}},
                         {ImageSide::Bottom, {{150, 100}, {50, 100}}, {100, kSize - 2}},
                         {ImageSide::Left, {{100, 150}, {100, 50}}, {1, 100}},
                         {ImageSide::Right, {{100, 50}, {100, 150}}, {kSize - 2, 100}}};
  for (const auto& [side, line, middle] : kCases) {
    SCOPED_TRACE(static_cast<int>(side));
    const CodeAreaBdInfo loneLine(line, side);
    SmallStepBoundAdjuster(loneLine, IsHorizontal(side) ? across : along).AdjustBoundLine(0, {});
    EXPECT_EQ(loneLine.Area().GetEdge(0).GetMidPoint(), middle);
    EXPECT_FALSE(loneLine.Area().edgeBounds[0].good);
  }
}

// Outward over bars that never end, held to 20 pixels, the steps of one pixel become two once the edge has travelled
// 0.35 of its length or ten pixels, whichever is less: a 20-pixel edge lengthens its steps 7 pixels out and ends 15
// out after 15 probes, a 100-pixel one lengthens them 10 out and ends 12 out after 17.
TEST(SmallStepAdjuster, OverBarsTakesLongerStepsAfterAThirdOfItsLengthOrTenPixels) {
  QVMatrix stripes(200, 200);
  for (int x = 0; x < 200; x += 4) stripes.Fill({x, 0, 2, 200}, kInk);
  // The edge's length, and the probes made and the row where the search ends.
  for (const auto& [length, iterations, y] : {std::tuple{20, 15, 85}, std::tuple{100, 17, 88}}) {
    const CodeAreaBdInfo loneLine({{100 - length / 2, 100}, {100 + length / 2, 100}}, ImageSide::Top);
    BoundLineJudge judge(loneLine, stripes);
    const EdgeSearch::Result result = EdgeSearch(loneLine, stripes, judge, 0, {.maxDistance = 20}).Run();
    EXPECT_EQ(result.iterations, iterations) << length;
    EXPECT_EQ(result.line.Line().Start().y, y) << length;
  }
}

// Over bars up to the top border: one pixel a step for ten pixels, then two, so the probe is held on row 1 from its
// 16th placement; that position seen for the third time, at the 18th, ends the search.
TEST(SmallStepAdjuster, EndsWhereItsProbeComesBackForTheThirdTime) {
  constexpr int kSize = 200;
  QVMatrix across(kSize, kSize);
  for (int x = 0; x < kSize; x += 4) across.Fill({x, 0, 2, kSize}, kInk);
  const CodeAreaBdInfo loneLine({{50, 20}, {150, 20}}, ImageSide::Top);
  BoundLineJudge judge(loneLine, across);
  const EdgeSearch::Result result = EdgeSearch(loneLine, across, judge, 0, {}).Run();
  EXPECT_EQ(result.iterations, 18);
  EXPECT_EQ(result.line.Line(), QV_LineSegmentEnhanced({50, 1}, {150, 1}));
}

// A 100-pixel top edge over ink whose border falls to the right turns two pixels at a time towards it. Fifteen turns
// are all it may make, thirty for an area that the statistics located, and it stops once a probe stands 22 pixels
// (0.22 of its length) more across than along: past 40 degrees the fifteen turns leave it short of the border, and at
// 60 degrees the thirty leave it at the last line before that tilt.
TEST(SmallStepAdjuster, TurnsAtMostFifteenTimesOrThirtyAndNoSteeperThanItsTiltLimit) {
  struct Case {
    int degrees;
    LocalizationMode mode;
    QV_LineSegmentEnhanced line;
    bool good;
  };
  const Case kCases[] = {{40, LM_LINES, {{110, 119}, {190, 181}}, false},
                         {40, LM_STATISTICS, {{111, 118}, {189, 182}}, true},
                         {50, LM_LINES, {{110, 120}, {190, 180}}, false},
                         {50, LM_STATISTICS, {{118, 111}, {183, 188}}, true},
                         {60, LM_STATISTICS, {{120, 110}, {180, 190}}, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.degrees << ' ' << static_cast<int>(c.mode));
    QVMatrix image(300, 300);
    const double slope = std::tan(c.degrees * std::numbers::pi / 180);
    for (int y = 0; y < 300; ++y) {
      for (int x = 0; x < 300; ++x) {
        if (y > 150 + (x - 150) * slope) image.at(x, y) = kInk;
      }
    }
    const CodeAreaBdInfo loneLine({{100, 150}, {200, 150}}, ImageSide::Top);
    loneLine.Area().localizationMode = c.mode;
    BoundLineJudge judge(loneLine, image);
    const EdgeSearch::Result result = EdgeSearch(loneLine, image, judge, 0, {}).Run();
    EXPECT_EQ(result.line.Line(), c.line);
    EXPECT_EQ(result.good, c.good);
  }
}

// Outward over solid ink the probe sees bars beyond it on every step. More than ten such probes in a row that have
// travelled more than ten pixels end the search of a bar family, whose probe step of 1 cannot be halved: with steps of
// one pixel at the 12th probe, twelve pixels out; with steps of two at the 11th, where the line found is the one it
// started from.
TEST(SmallStepAdjuster, EndsAfterTenProbesAndTenPixelsOverSolidInk) {
  const QVMatrix ink(200, 200, kInk);
  const struct {
    int moveStep;
    int iterations;
    int y;
  } kCases[] = {{1, 12, 88}, {2, 11, 100}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.moveStep);
    const CodeAreaBdInfo loneLine({{50, 100}, {150, 100}}, ImageSide::Top);
    BoundLineJudge judge(loneLine, ink);
    const EdgeSearch::Result result = EdgeSearch(loneLine, ink, judge, 0, {.moveStep = c.moveStep}).Run();
    EXPECT_EQ(result.iterations, c.iterations);
    EXPECT_EQ(result.line.Line(), QV_LineSegmentEnhanced({50, c.y}, {150, c.y}));
    EXPECT_FALSE(result.good);
  }
}

// Outward over bars that never end, every probe scores the same. A later one replaces the best line only once more
// than ten probes have passed since the best was taken, so a search held to 5 pixels ends on the line it started from
// and one held to 20 on a line twelve pixels out.
TEST(SmallStepAdjuster, OverBarsTakesALaterLineOfTheSameScoreAfterTenProbes) {
  QVMatrix stripes(200, 200);
  for (int x = 0; x < 200; x += 4) stripes.Fill({x, 0, 2, 200}, kInk);
  for (const auto [maxDistance, y] : {std::pair{5, 100}, std::pair{20, 88}}) {
    SCOPED_TRACE(maxDistance);
    const CodeAreaBdInfo loneLine({{50, 100}, {150, 100}}, ImageSide::Top);
    BoundLineJudge judge(loneLine, stripes);
    const EdgeSearch::Result result = EdgeSearch(loneLine, stripes, judge, 0, {.maxDistance = maxDistance}).Run();
    EXPECT_EQ(result.line.Line(), QV_LineSegmentEnhanced({50, y}, {150, y}));
  }
}

// Outward over bars that never end, a step of one pixel doubles after more than seven outward moves in a row while
// twice the step stays below the most it may reach, and the steps still have a length of 2 after the one slow-down at
// 10 pixels: held to 40 pixels, the search ends on its first probe beyond them.
TEST(SmallStepAdjuster, OverBarsDoublesItsStepAfterEightOutwardMoves) {
  QVMatrix stripes(200, 200);
  for (int x = 0; x < 200; x += 4) stripes.Fill({x, 0, 2, 200}, kInk);
  // Most step, probes: with 2 the step never doubles (1 for ten probes, then 2 up to 42 pixels); with 4 it doubles
  // once, at the eighth move; with 8 once more, after eight moves of 2, and goes on by 4 up to 44.
  for (const auto [maxMoveStep, iterations] : {std::pair{2, 27}, {4, 26}, {8, 22}}) {
    SCOPED_TRACE(maxMoveStep);
    const CodeAreaBdInfo loneLine({{50, 100}, {150, 100}}, ImageSide::Top);
    BoundLineJudge judge(loneLine, stripes);
    const EdgeSearch::Result result =
        EdgeSearch(loneLine, stripes, judge, 0, {.moveStep = 1, .maxDistance = 40, .maxMoveStep = maxMoveStep}).Run();
    EXPECT_EQ(result.iterations, iterations);
  }
}

// Along bars that run on and on, an edge across them goes no further than two thirds of the shorter side, and the
// one step past it on which the search stops.
TEST(SmallStepAdjuster, FollowsBarsAtMostTwoThirdsOfTheSideLength) {
  QVMatrix stripes(300, 300);
  for (int x = 0; x < 300; x += 4) stripes.Fill({x, 0, 2, 300}, kInk);
  // Side length when the adjuster's input was taken, side length as the area now lies, travel limit: the shorter one
  // counts.
  constexpr std::array<int, 3> kSides[] = {{30, 30, 20}, {45, 45, 30}, {61, 61, 40}, {30, 90, 20}};
  for (const auto& [side, grownSide, limit] : kSides) {
    SCOPED_TRACE(testing::Message() << side << ' ' << grownSide);
    QCR_CodeArea area(300, 300);
    area.SetVertices({{{100, 150}, {200, 150}, {200, 150 + side}, {100, 150 + side}}});
    area.format.Add(family::kOneD);
    const CodeAreaBdInfo input(area);
    area.SetVertices({{{100, 150}, {200, 150}, {200, 150 + grownSide}, {100, 150 + grownSide}}});
    for (const int edge : {0, 2}) {
      const int moved = SmallStepBoundAdjuster(input, stripes).AdjustBoundLine(edge, {});
      EXPECT_LE(moved, limit + 1) << edge;
    }
  }
}

// A smudge half a module above a QR finder pattern draws the end of the edge onto it, unless the pattern is known:
// within a probe step of its corner the edge is judged a pixel at a time, and the finder's own row is the bound.
TEST(SmallStepAdjuster, JudgesAQrEdgeAPixelAtATimeAtAKnownFinder) {
  constexpr int kModule = 6;
  const Picture picture = DrawSymbol({BARCODE_QRCODE, "A QR symbol with some text"}, kModule);
  for (const int gap : {2, 3}) {
    for (const bool finderKnown : {false, true}) {
      SCOPED_TRACE(testing::Message() << gap << ' ' << finderKnown);
      QVMatrix image = Binary(picture);
      const auto area = AreaOf(picture, kModule);
      area->format.Add(family::kQr);
      const QV_LineSegmentEnhanced outline = area->GetEdge(0);
      image.Fill({outline.Start().x, outline.Start().y - gap - 1, 7 * kModule, 2}, kInk);
      if (finderKnown) {
        CodeAreaFinderPattern& finder = area->qr.finders[0];
        finder.moduleSize = kModule;
        finder.score = 90;
        finder.corners[0] = outline.Start();
      }
      const CodeAreaBdInfo input(*area);
      SmallStepBoundAdjuster(input, image).AdjustBoundLine(0, {.moveStep = 2});
      EXPECT_EQ(area->GetEdge(0).End(), outline.End());
      if (finderKnown) {
        EXPECT_EQ(area->GetEdge(0).Start(), outline.Start());
      } else {
        EXPECT_LT(area->GetEdge(0).Start().y, outline.Start().y - gap);
      }
    }
  }
}

// Half a module at a time, and never less than two pixels, on every edge.
TEST(SmallStepRounds, MovesMaxiCodeEdgesByHalfAModule) {
  const QVMatrix image = HexagonRows();
  constexpr std::pair<float, int> kSteps[] = {{2.0f, 2}, {4.0f, 2}, {5.0f, 3}, {9.0f, 5}, {15.07f, 8}};
  for (const auto& [moduleSize, step] : kSteps) {
    SCOPED_TRACE(moduleSize);
    QCR_CodeArea area = MaxiCodeAreaInside(moduleSize);
    const CodeAreaBdInfo input(area);
    const BarcodeFormatClassifier classifier(image, area, BF_DEFAULT);
    SmallStepRounds rounds(input, image, classifier);
    rounds.Run(false);
    for (int edge = 0; edge < 4; ++edge) {
      EXPECT_EQ(rounds.Steps(edge).moveStep, step);
      EXPECT_EQ(rounds.Steps(edge).maxMoveStep, step);
    }
  }
}

// Three finder patterns fix the two edges that run along them: only the other two are searched.
TEST(SmallStepRounds, SearchOnlyTheEdgesAwayFromThreeQRFinders) {
  const Picture picture = DrawSymbol({BARCODE_QRCODE, "Three finder patterns"}, kSmallStepAdjusterModule);
  const QVMatrix image = Binary(picture);
  for (const int finders : {3, 2}) {
    SCOPED_TRACE(finders);
    const auto area = AreaOf(picture, kSmallStepAdjusterModule);
    area->format.Add(family::kQr);
    for (int i = 0; i < finders; ++i) area->qr.finders[i].score = 90;
    const QuadEdges outline = area->GetEdges();
    for (const int edge : {0, 3}) area->SetEdge(edge, outline[edge].Translated(Direction::Left, 8));
    area->InitQuad();
    const QuadEdges start = area->GetEdges();
    const CodeAreaBdInfo input(*area);
    const BarcodeFormatClassifier classifier(image, *area, BF_DEFAULT);
    SmallStepRounds(input, image, classifier).Run(false);
    for (const int edge : {0, 3}) {
      const double moved = start[edge].GetMidPoint().DistanceTo(area->GetEdge(edge).GetMidPoint());
      if (finders == 3) {
        EXPECT_LT(moved, 1.0) << edge;
      } else {
        EXPECT_GT(moved, 4.0) << edge;
      }
    }
  }
}

// Each end of a QR edge may move the mean module of the finder patterns, rounded, from where it started. With three
// finders the corner without one, opposite the second, may move five times that; with fewer only a corner with a
// measured finder is held, and a finder with no module size adds none to the mean.
TEST(SmallStepRounds, HoldsTheEndsOfAQrEdgeByTheModulesOfItsFinders) {
  using Shifts = std::array<std::optional<int>, 2>;
  constexpr std::optional<int> kFree;
  const struct {
    std::array<float, 4> modules;  // of the finders at the corners; 0 for none, below 0 for one with no module size
    std::array<Shifts, 4> shifts;  // at the start and end corner of each edge
  } kCases[] = {
      {{4.0f, 5.0f, 0.0f, 5.2f}, {Shifts{5, 5}, {5, 25}, {25, 5}, {5, 5}}},
      {{3.0f, 4.0f, 0.0f, 0.0f}, {Shifts{4, 4}, {4, kFree}, {kFree, kFree}, {kFree, 4}}},
      {{3.0f, -1.0f, 0.0f, 0.0f}, {Shifts{3, kFree}, {kFree, kFree}, {kFree, kFree}, {kFree, 3}}},
      {{0.0f, 0.0f, 0.0f, 0.0f}, {Shifts{}, {}, {}, {}}},
  };
  const QVMatrix image(200, 200);
  for (const auto& c : kCases) {
    QCR_CodeArea area(200, 200);
    area.SetVertices({QVPoint(50, 50), QVPoint(150, 50), QVPoint(150, 150), QVPoint(50, 150)});
    area.format.Add(family::kQr);
    for (int corner = 0; corner < 4; ++corner) {
      if (c.modules[corner] == 0) continue;
      area.qr.finders[corner].score = 80;
      area.qr.finders[corner].moduleSize = c.modules[corner];
    }
    const CodeAreaBdInfo input(area);
    for (int edge = 0; edge < 4; ++edge) {
      EXPECT_EQ(FindMoveLimits(input, image, edge, -1).maxVertexShift, c.shifts[edge])
          << c.modules[0] << ' ' << c.modules[1] << " edge " << edge;
    }
  }
}

// On blank paper every edge that is searched moves in. Edges of 15 pixels or less are not searched, unless the area was
// found by the direct scan.
TEST(SmallStepRounds, SearchesOnlyEdgesLongerThanFifteenPixelsOrOfADirectScan) {
  const QVMatrix image(200, 200);
  const struct {
    int side;
    LocalizationMode mode;
    bool moves;
  } kCases[] = {{15, LM_LINES, false}, {16, LM_LINES, true}, {15, LM_SCAN_DIRECTLY, true}};
  for (const auto& c : kCases) {
    QCR_CodeArea area(200, 200);
    area.SetVertices(
        {QVPoint(90, 90), QVPoint(90 + c.side, 90), QVPoint(90 + c.side, 90 + c.side), QVPoint(90, 90 + c.side)});
    area.localizationMode = c.mode;
    const QuadEdges start = area.GetEdges();
    const CodeAreaBdInfo input(area);
    const BarcodeFormatClassifier classifier(image, area, BF_DEFAULT);
    SmallStepRounds(input, image, classifier).Run(false);
    EXPECT_EQ(area.GetEdges() != start, c.moves) << c.side << ' ' << static_cast<int>(c.mode);
  }
}

// An area found by statistics over stripes of 6 pixels: where the default step for its size would be 4, its
// second round steps by half the mean run on the cuts across the stripes (runs of 6 at most, cut at the edges), not
// along them, where a run spans the area.
TEST(SmallStepRounds, AStatisticsAreaStepsByHalfTheShorterMeanRunAfterTheFirstRound) {
  QVMatrix image(200, 200);
  for (int x = 0; x < 200; x += 12) image.Fill({x, 0, 6, 200}, kInk);
  QCR_CodeArea area(200, 200);
  area.SetVertices({QVPoint(60, 60), QVPoint(140, 60), QVPoint(140, 140), QVPoint(60, 140)});
  area.localizationMode = LM_STATISTICS;
  const CodeAreaBdInfo input(area);
  const BarcodeFormatClassifier classifier(image, area, BF_DEFAULT);
  SmallStepRounds rounds(input, image, classifier);
  const auto lines = test::FunctionLogLines(
      "after AdjustBoundsBySmallStep", [&] { rounds.Run(false); }, 9);
  ASSERT_EQ(lines.size(), 2u);
  for (int edge = 0; edge < 4; ++edge) {
    EXPECT_GE(rounds.Steps(edge).moveStep, 2) << edge;
    EXPECT_LE(rounds.Steps(edge).moveStep, 3) << edge;
    EXPECT_EQ(rounds.Steps(edge).maxMoveStep, rounds.Steps(edge).moveStep) << edge;
  }
}

// A DataMatrix area that its locator found by its sides searches its solid sides a pixel at a time, unless the task
// allows symbols flatter than 0.17 rows to a column: they then keep the step of their size, 4 here.
TEST(SmallStepRounds, ADataMatrixFoundByItsSidesSearchesTheSolidSidesByPixels) {
  const Picture picture =
      DrawSymbol({BARCODE_DATAMATRIX, "Forty characters or so, in a square symbol"}, kSmallStepAdjusterModule);
  const QVMatrix image = Binary(picture);
  for (const auto& [ratio, step] : {std::pair{-1.0f, 1}, {0.17f, 1}, {0.16f, 4}}) {
    const auto area = AreaOf(picture, kSmallStepAdjusterModule);
    area->format.Add(family::kDataMatrix);
    area->localizationMode = LM_LINES;
    if (ratio >= 0) {
      area->sizeSettings = MakeRef<BarcodeSizeSettings>();
      area->sizeSettings->minRowsToColumnsRatio = ratio;
    }
    const CodeAreaBdInfo input(*area);
    const BarcodeFormatClassifier classifier(image, *area, BF_DEFAULT);
    SmallStepRounds rounds(input, image, classifier);
    rounds.Run(false);
    EXPECT_EQ(rounds.Steps(2).moveStep, step) << ratio;
    EXPECT_EQ(rounds.Steps(3).moveStep, step) << ratio;
  }
}

// Rebuilding the corners from the edges lengthens an edge that was judged short of them. An edge still 90 percent on
// its judged line keeps its verdict; one that has grown further is judged again, which the log tells.
TEST(SmallStepRounds, JudgesAgainOnlyAnEdgeThatGrewBeyondNineTenthsOfItsLine) {
  const QVMatrix image(200, 200);
  for (const auto& [start, rejudged] : {std::pair{15, false}, std::pair{19, false}, std::pair{22, true}}) {
    QCR_CodeArea area(200, 200);
    area.SetVertices({QVPoint(10, 50), QVPoint(110, 50), QVPoint(110, 150), QVPoint(10, 150)});
    area.SetEdge(0, {{start, 50}, {110, 50}});
    const CodeAreaBdInfo input(area);
    const BarcodeFormatClassifier classifier(image, area, BF_DEFAULT);
    SmallStepRounds rounds(input, image, classifier);
    const auto lines = test::FunctionLogLines(
        "line ", [&] { rounds.UpdateBdLinesPostionAndConfidence(); }, 9);
    ASSERT_EQ(lines.size(), rejudged ? 1u : 0u) << start;
    if (rejudged) EXPECT_TRUE(lines[0].starts_with("line 0, maxScoreId ")) << lines[0];
    EXPECT_EQ(area.GetEdge(0).Start(), QVPoint(10, 50)) << start;
  }
}

// Ink over the left of a PDF417 symbol leaves its left edge open while the right one is good. When the rounds would
// end there, a PDF417 area lays its open side along the good one and runs one round more, once; an area that may be
// PDF417 or linear ends its rounds.
TEST(SmallStepRounds, APdf417AreaLaysAnOpenSideAlongTheGoodOneOnce) {
  const Picture picture = DrawSymbol({BARCODE_PDF417, "Forty characters or so fill several rows"}, 4);
  QVMatrix image = Binary(picture);
  image.Fill({0, 0, picture.corners[0].x + 8, image.GetRows()}, kInk);
  const struct {
    FormatFamily families;
    std::vector<std::string> rounds;
  } kCases[] = {{family::kPdf417, {"stopIter 0", "stopIter 0", "stopIter 1"}},
                {family::kPdf417 | family::kOneD, {"stopIter 0", "stopIter 1"}}};
  for (const auto& c : kCases) {
    const auto area = AreaOf(picture, 4);
    area->format.families = c.families;
    const CodeAreaBdInfo input(*area);
    const BarcodeFormatClassifier classifier(image, *area, BF_DEFAULT);
    SmallStepRounds rounds(input, image, classifier);
    EXPECT_EQ(test::FunctionLogLines(
                  "stopIter", [&] { rounds.Run(false); }, 9),
              c.rounds)
        << c.families;
    EXPECT_TRUE(area->edgeBounds[1].good) << c.families;
    EXPECT_FALSE(area->edgeBounds[3].good) << c.families;
  }
}

// A MaxiCode area whose edges keep moving on the rings of dots ends its rounds after the third, and each round logs
// whether it ends the rounds.
TEST(SmallStepRounds, AMaxiCodeAreaEndsItsRoundsAfterTheThird) {
  const Picture picture = DrawSymbol({BARCODE_MAXICODE, "Rounds of small steps for a symbol"}, 4);
  const QVMatrix image = Binary(picture);
  const auto area = AreaOf(picture, 4);
  area->format.families = family::kMaxiCode;
  for (int edge = 0; edge < 4; ++edge) area->TranslateEdge(edge, EdgeMove::Inward, 10);
  area->InitQuad();
  const CodeAreaBdInfo input(*area);
  const BarcodeFormatClassifier classifier(image, *area, BF_DEFAULT);
  SmallStepRounds rounds(input, image, classifier);
  EXPECT_EQ(test::FunctionLogLines(
                "stopIter", [&] { rounds.Run(false); }, 9),
            (std::vector<std::string>{"stopIter 0", "stopIter 0", "stopIter 1"}));
}

}  // namespace
}  // namespace quorvex::qcr
