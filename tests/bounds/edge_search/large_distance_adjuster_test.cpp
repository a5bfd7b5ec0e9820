#include "bounds/edge_search/large_distance_adjuster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "bounds/edge_search/extension_probe.h"
#include "bounds/edge_search/extension_search.h"
#include "bounds/quad_measures.h"
#include "support/corners.h"
#include "support/function_log.h"
#include "support/matrix_codes.h"

namespace quorvex::qcr {
namespace {

constexpr int kLargeDistanceAdjusterModule = 3;

// The stretch of the symbol between two relative positions.
QVRef<QCR_CodeArea> PartOf(const test::Picture& picture, FormatFamily families, float from, float to) {
  const QVRef<QCR_CodeArea> area = test::AreaOf(picture, kLargeDistanceAdjusterModule);
  area->SetVertices(RelativeRectangle(*area, {from, 0}, {to, 1}));
  area->format.families = families;
  area->barDirection = BarDirection::AlongEdges1And3;
  return area;
}

void Extend(LargeDisExtendBdAdjuster& adjuster, QCR_CodeArea& area, bool limited = false) {
  adjuster.InitExtensionDistances(true);
  const std::vector<int>& edges = adjuster.SelectExtendEdges();
  if (limited) adjuster.LimitExtension(1, 10);
  const QuadEdges before = area.GetEdges();
  for (const int edge : edges) adjuster.ExtendBounds(edge, before);
  area.InitQuad();
}

test::Picture Code128() {
  return test::DrawSymbol({.data = "Extended-128", .height = 25}, kLargeDistanceAdjusterModule, 30);
}

TEST(LargeDistanceAdjuster, GrowsTheMiddleOfALinearCodeToItsEnds) {
  for (const int angle : {0, 25, 90, 205}) {
    SCOPED_TRACE(angle);
    const test::Picture picture = test::Turned(Code128(), angle);
    const QVMatrix binary = test::Binary(picture);
    const auto area = PartOf(picture, family::kOneD, 0.3f, 0.7f);
    const CodeAreaBdInfo input(*area);
    LargeDisExtendBdAdjuster adjuster(input, binary);
    Extend(adjuster, *area);
    test::ExpectCorners(area->GetVertices(), picture.corners, kLargeDistanceAdjusterModule + 1);
  }
}

TEST(LargeDistanceAdjuster, GrowsPdf417AwayFromThePatternThatWasFound) {
  const test::Picture picture = test::DrawSymbol(
      {.symbology = BARCODE_PDF417, .data = std::string(80, 'p'), .option2 = 3}, kLargeDistanceAdjusterModule);
  const QVMatrix binary = test::Binary(picture);
  for (const bool fromStart : {true, false}) {
    const auto area = PartOf(picture, family::kPdf417, fromStart ? 0 : 0.6f, fromStart ? 0.4f : 1);
    (fromStart ? area->pdf417.startPatternFound : area->pdf417.stopPatternFound) = true;
    area->pdf417.minCodewordWidth = area->pdf417.maxCodewordWidth = 17 * kLargeDistanceAdjusterModule;
    const CodeAreaBdInfo input(*area);
    LargeDisExtendBdAdjuster adjuster(input, binary);
    Extend(adjuster, *area);
    EXPECT_EQ(adjuster.SelectExtendEdges(), std::vector{fromStart ? 1 : 3});
    test::ExpectCorners(area->GetVertices(), picture.corners, kLargeDistanceAdjusterModule);
  }
}

TEST(LargeDistanceAdjuster, IgnoresMarksBesideOnlyOneLine) {
  test::Picture picture = Code128();
  const QVPoint middleRight = MidPoint(picture.corners[1], picture.corners[2]);
  for (int x = 6; x < 60; x += 6) picture.gray.Fill({middleRight.x + x, middleRight.y - 3, 3, 6}, 0);
  const QVMatrix binary = test::Binary(picture);
  const auto area = PartOf(picture, family::kOneD, 0.3f, 0.7f);
  const CodeAreaBdInfo input(*area);
  LargeDisExtendBdAdjuster adjuster(input, binary);
  Extend(adjuster, *area);
  test::ExpectCorners(area->GetVertices(), picture.corners, kLargeDistanceAdjusterModule);
}

TEST(LargeDistanceAdjuster, KeepsToItsLimitAndRetractsToTheNextBar) {
  const test::Picture picture = Code128();
  const QVMatrix binary = test::Binary(picture);
  const auto area = PartOf(picture, family::kOneD, 0.3f, 0.7f);
  const QuadPoints start = area->GetVertices();
  const CodeAreaBdInfo input(*area);
  LargeDisExtendBdAdjuster adjuster(input, binary);
  Extend(adjuster, *area, true);
  EXPECT_LE(area->GetVertex(1).x - start[1].x, 35);

  adjuster.RetractExtendedEdges();
  area->InitQuad();
  test::ExpectCorners(area->GetVertices(), start, 8 * kLargeDistanceAdjusterModule);
}

// The right edge some pixels inside the last bar: the bar ends one pixel further out, and a move of 2 is too short
// to be made while one of 3 is.
TEST(LargeDistanceAdjuster, MovesAnEdgeThreePixelsOrMoreOnly) {
  const test::Picture picture = Code128();
  const QVMatrix binary = test::Binary(picture);
  constexpr std::pair<int, int> kCases[] = {{1, 0}, {2, 3}};  // pixels inside, pixels moved
  for (const auto& [inside, moved] : kCases) {
    const auto area = PartOf(picture, family::kOneD, 0.3f, 1);
    QuadPoints vertices = area->GetVertices();
    vertices[1].x -= inside;
    vertices[2].x -= inside;
    area->SetVertices(vertices);
    const CodeAreaBdInfo input(*area);
    LargeDisExtendBdAdjuster adjuster(input, binary);
    adjuster.InitExtensionDistances(false);
    adjuster.SelectExtendEdges();
    EXPECT_EQ(adjuster.ExtendBounds(1, area->GetEdges()), moved) << inside;
  }
}

// The right edge two pixels inside the last bar: the extension logs the edge it starts from, the three quarter lines'
// distances in detail, and the distance before and after the limits.
TEST(LargeDistanceAdjuster, LogsTheEdgeAndTheDistancesOfAnExtension) {
  const test::Picture picture = Code128();
  const QVMatrix binary = test::Binary(picture);
  const auto area = PartOf(picture, family::kOneD, 0.3f, 1);
  QuadPoints vertices = area->GetVertices();
  vertices[1].x -= 2;
  vertices[2].x -= 2;
  area->SetVertices(vertices);
  const CodeAreaBdInfo input(*area);
  LargeDisExtendBdAdjuster adjuster(input, binary);
  adjuster.InitExtensionDistances(false);
  adjuster.SelectExtendEdges();
  const QV_LineSegmentEnhanced edge = area->GetEdge(1);
  const std::vector<std::string> logged = test::FunctionLogLines(
      "", [&] { EXPECT_EQ(adjuster.ExtendBounds(1, area->GetEdges()), 3); }, 9);
  const std::string start = "extend Line (" + std::to_string(edge.Start().x) + "," + std::to_string(edge.Start().y) +
                            ")(" + std::to_string(edge.End().x) + "," + std::to_string(edge.End().y) + ")";
  std::vector<std::string> lines;
  for (const std::string& line : logged) {
    for (const char* name : {"extend Line", "extendDisBeforeLargeInterval", "maxDistance"}) {
      if (line.starts_with(name)) lines.push_back(line);
    }
  }
  EXPECT_EQ(lines, (std::vector<std::string>{start, "extendDisBeforeLargeInterval 3, 3, 3", "maxDistance 3",
                                             "maxDistance result 3"}));
}

// An edge taken back stops at the first stripe across which more than four fifths of the line are bar (here 45 of
// 51 pixels): a bar of 30 on the way does not hold it, nor does a solid bar that the edge already stood on, since the
// share must rise there from below four fifths.
TEST(LargeDistanceAdjuster, RetractsToTheFirstBarThatCoversMostOfTheEdge) {
  for (const bool onBar : {false, true}) {
    QVMatrix binary(150, 300);
    // Of the 51 pixels of the edge, the first bar covers 39, just under four fifths; the second 45.
    binary.Fill({220, 50, 4, 39}, kInk);
    binary.Fill({240, 50, 4, 45}, kInk);
    if (onBar) binary.Fill({198, 50, 6, 51}, kInk);
    QCR_CodeArea area(300, 150);
    area.SetVertices({{{100, 50}, {200, 50}, {200, 100}, {100, 100}}});
    area.format.Add(family::kOneD);
    const CodeAreaBdInfo input(area);
    LargeDisExtendBdAdjuster adjuster(input, binary);
    EXPECT_EQ(adjuster.SelectExtendEdges(), (std::vector{1, 3}));
    area.SetVertices({{{100, 50}, {260, 50}, {260, 100}, {100, 100}}});
    adjuster.RetractExtendedEdges();
    EXPECT_EQ(area.GetEdge(1).GetMidPoint().x, 240) << onBar;
    EXPECT_EQ(area.GetEdge(3).GetMidPoint().x, 100) << onBar;
  }
}

// On a blank area 100 by 50: the edges that each family may grow at, and the limit of twice the mean length of the
// others that then holds for every edge. A DataMatrix grows where its side is neither solid nor timing; a PDF417 away
// from the one pattern found, as its bars run and whether it lies reversed; an unknown family only when found by
// statistics.
TEST(LargeDistanceAdjuster, SelectsTheEdgesThatTheFamilyMayGrowAt) {
  struct Case {
    FormatFamily families;
    std::vector<int> edges;
    int limit = 200;
    std::array<SideType, 4> sides{};
    BarDirection bars = BarDirection::AlongEdges1And3;
    bool startPattern = false;
    bool stopPattern = false;
    bool reversed = false;
    LocalizationMode mode = LM_LINES;
  };
  constexpr auto kSolid = SideType::Solid, kTiming = SideType::Timing;
  const Case kCases[] = {
      {family::kOneD, {1, 3}},
      {family::kOneD | family::kUniformStripes, {1, 3}},
      {family::kDataMatrix, {2, 3}, 150, {kSolid, kTiming, SideType::IrregularTiming, SideType::Unknown}},
      {family::kDataMatrix, {}, 150, {kSolid, kTiming, kTiming, kSolid}},
      {family::kPdf417, {1, 3}},
      {family::kPdf417, {1}, 166, {}, BarDirection::AlongEdges1And3, true},
      {family::kPdf417, {3}, 166, {}, BarDirection::AlongEdges1And3, true, false, true},
      {family::kPdf417, {3}, 166, {}, BarDirection::AlongEdges1And3, false, true},
      {family::kPdf417, {2}, 132, {}, BarDirection::AlongEdges0And2, true},
      {family::kPdf417, {0}, 132, {}, BarDirection::AlongEdges0And2, false, true},
      {family::kQr, {}, 150},
      {family::kQr, {0, 1, 2, 3}, -1, {}, BarDirection::AlongEdges1And3, false, false, false, LM_STATISTICS},
  };
  const QVMatrix binary(150, 300);
  for (const Case& c : kCases) {
    QCR_CodeArea area(300, 150);
    area.SetVertices({{{100, 50}, {200, 50}, {200, 100}, {100, 100}}});
    area.format.families = c.families;
    area.barDirection = c.bars;
    area.localizationMode = c.mode;
    for (int edge = 0; edge < 4; ++edge) area.dataMatrix.sides[edge].type = c.sides[edge];
    area.pdf417.startPatternFound = c.startPattern;
    area.pdf417.stopPatternFound = c.stopPattern;
    area.pdf417.reversed = c.reversed;
    const CodeAreaBdInfo input(area);
    LargeDisExtendBdAdjuster adjuster(input, binary);
    EXPECT_EQ(adjuster.SelectExtendEdges(), c.edges) << c.families << " " << c.startPattern << c.reversed;
    adjuster.SetExtensionLimits();
    for (int edge = 0; edge < 4; ++edge) EXPECT_EQ(adjuster.ExtensionLimit(edge), c.limit) << c.families << edge;
  }
}

// A stacked DataBar grows across the separator toward a further row found beyond its edge 0 or 2, which first moves
// out by two modules (3 pixels while the module is unknown); for bars along edges 0 and 2, edges 1 and 3 do so.
TEST(LargeDistanceAdjuster, MovesAStackedDataBarAcrossTheSeparatorToAFurtherRow) {
  struct Case {
    BarDirection bars;
    float moduleSize;
    int edge;   // the edge toward the further row
    int moved;  // pixels
  };
  const Case kCases[] = {{BarDirection::AlongEdges1And3, -1, 0, 3},
                         {BarDirection::AlongEdges1And3, 2.6f, 2, 6},
                         {BarDirection::AlongEdges0And2, 0, 3, 3},
                         {BarDirection::AlongEdges0And2, 2.4f, 1, 4}};
  const QVMatrix binary(150, 300);
  for (const Case& c : kCases) {
    QCR_CodeArea area(300, 150);
    area.SetVertices({{{100, 50}, {200, 50}, {200, 100}, {100, 100}}});
    area.format.families = family::kDataBar;
    area.barDirection = c.bars;
    area.moduleSize = c.moduleSize;
    area.scanRows.stacked = true;
    (c.edge == 0 || c.edge == 1 ? area.scanRows.beyondEdge0 : area.scanRows.beyondEdge2).found = true;
    const QuadEdges before = area.GetEdges();
    const CodeAreaBdInfo input(area);
    LargeDisExtendBdAdjuster adjuster(input, binary);
    const std::vector<int>& edges = adjuster.SelectExtendEdges();
    EXPECT_NE(std::ranges::find(edges, c.edge), edges.end()) << c.edge;
    for (int edge = 0; edge < 4; ++edge) {
      const int distance = MidPointDistance(input.Area().GetEdge(edge), before[edge]);
      EXPECT_EQ(distance, edge == c.edge ? c.moved : 0) << c.edge << " " << edge;
    }
    const QVPoint outward = input.Area().GetEdge(c.edge).GetMidPoint() - before[c.edge].GetMidPoint();
    const QVPoint fromCentre = before[c.edge].GetMidPoint() - QVPoint(150, 75);
    EXPECT_GT(outward.x * fromCentre.x + outward.y * fromCentre.y, 0) << c.edge;
  }
}

// The gap that still counts as a part of the code follows the family's widest element.
TEST(LargeDistanceAdjuster, ScalesTheGapByFamilyAndModule) {
  struct Case {
    FormatFamily families;
    float moduleSize;
    float distance;
  };
  const Case kCases[] = {
      {family::kQr, 4, 9}, {family::kMicroQr, 4, 9}, {family::kAnyQr, 2.5f, 6}, {family::kDataBar, 3, 28}};
  const test::Picture picture = Code128();
  const QVMatrix binary = test::Binary(picture);
  for (const Case& c : kCases) {
    const auto area = PartOf(picture, c.families, 0.3f, 0.7f);
    area->moduleSize = c.moduleSize;
    const CodeAreaBdInfo input(*area);
    LargeDisExtendBdAdjuster adjuster(input, binary);
    adjuster.InitExtensionDistances(false);
    const std::array<float, 4> expected = {c.distance, c.distance, c.distance, c.distance};
    EXPECT_EQ(adjuster.ExtensionDistances(), expected) << c.families;
  }
}

// Bars across an area are taken as at least 3 pixels wide: two bars of 1 pixel give a gap of 1.5 bar widths, 4.5, for
// a linear code and an extension of 3 bar widths, 9, for PDF417.
TEST(LargeDistanceAdjuster, TakesBarsAsAtLeastThreePixelsWide) {
  QVMatrix binary(150, 300);
  binary.Fill({150, 50, 1, 50}, kInk);
  binary.Fill({152, 50, 1, 50}, kInk);
  for (const auto& [families, distance] : {std::pair{family::kOneD, 4.5f}, {family::kPdf417, 9.0f}}) {
    QCR_CodeArea area(300, 150);
    area.SetVertices({{{100, 50}, {200, 50}, {200, 100}, {100, 100}}});
    area.format.families = families;
    area.barDirection = BarDirection::AlongEdges1And3;
    const CodeAreaBdInfo input(area);
    LargeDisExtendBdAdjuster adjuster(input, binary);
    adjuster.InitExtensionDistances(false);
    EXPECT_EQ(adjuster.ExtensionDistances()[1], distance) << families;
  }
}

// Fifteen bars of 1 pixel and a wider one at the end of the area: the bars count as 3 pixels wide, a gap of 4.5, which
// stretches to the widest run when that lies less than a fifth beyond it (5), and not when it lies further (6).
TEST(LargeDistanceAdjuster, StretchesTheGapOfALinearCodeToItsWidestRunWithinAFifth) {
  for (const auto& [widest, distance] : {std::pair{5, 5.0f}, {6, 4.5f}}) {
    QVMatrix binary(150, 300);
    for (int x = 120; x < 150; x += 2) binary.Fill({x, 50, 1, 50}, kInk);
    binary.Fill({150, 50, widest, 50}, kInk);
    QCR_CodeArea area(300, 150);
    const int right = 150 + widest;
    area.SetVertices({{{119, 50}, {right, 50}, {right, 100}, {119, 100}}});
    area.format.families = family::kOneD;
    area.barDirection = BarDirection::AlongEdges1And3;
    const CodeAreaBdInfo input(area);
    LargeDisExtendBdAdjuster adjuster(input, binary);
    adjuster.InitExtensionDistances(false);
    EXPECT_EQ(adjuster.ExtensionDistances()[1], distance) << widest;
  }
}

// Families without the widest-element stretch: the gap doubles in a later round, and once more for DataBar.
TEST(LargeDistanceAdjuster, DoublesTheGapOfABarCodeInALaterRound) {
  const test::Picture picture = Code128();
  const QVMatrix binary = test::Binary(picture);
  std::map<FormatFamily, std::pair<float, float>> gaps;  // first round, later round
  for (const FormatFamily families : {family::kMicroPdf417, family::kDataBar}) {
    const auto area = PartOf(picture, families, 0.3f, 0.7f);
    area->moduleSize = -1;
    const CodeAreaBdInfo input(*area);
    LargeDisExtendBdAdjuster adjuster(input, binary);
    adjuster.InitExtensionDistances(false);
    gaps[families].first = adjuster.ExtensionDistances()[1];
    adjuster.InitExtensionDistances(true);
    gaps[families].second = adjuster.ExtensionDistances()[3];
    EXPECT_GT(gaps[families].first, 3) << families;
    EXPECT_FLOAT_EQ(gaps[families].second, 2 * gaps[families].first) << families;
  }
  EXPECT_FLOAT_EQ(gaps[family::kDataBar].first, 2 * gaps[family::kMicroPdf417].first);
}

TEST(LargeDistanceAdjuster, CutsAnExtensionFarBeyondTheAreasWidth) {
  struct Case {
    int distance, otherEdges, edge, limit, limited;
  };
  const Case kCases[] = {
      {130, 40, 60, -1, 80}, {110, 40, 60, -1, 110}, {110, 40, 60, 100, 100}, {130, 40, 60, 70, 70},
      {90, 40, 40, -1, 80},  {80, 40, 30, -1, 80},   {500, 90, 30, -1, 500},  {500, 0, 30, -1, 500},
      {500, 0, 30, 0, 500},  {3, 40, 60, 1, 1},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(LimitedExtensionDistance(c.distance, c.otherEdges, c.edge, c.limit), c.limited)
        << c.distance << " " << c.otherEdges << " " << c.edge << " " << c.limit;
  }
}

TEST(ExtensionProbe, AimsAtTheBorderOrLeavesByAnother) {
  struct Case {
    QVPoint from, through;
    ImageSide side;
    QVPoint border;
  };
  const Case kCases[] = {{{50, 20}, {60, 40}, ImageSide::Top, {40, 0}},
                         {{90, 20}, {80, 10}, ImageSide::Bottom, {99, 29}},
                         {{50, 10}, {60, 15}, ImageSide::Left, {30, 0}},
                         {{50, 10}, {50, 30}, ImageSide::Right, {50, 49}},
                         {{5, 5}, {5, 5}, ImageSide::Top, {-1, -1}}};
  const QVMatrix image(50, 100);
  for (const Case& c : kCases) EXPECT_EQ(BorderPointTowardSide(c.from, c.through, c.side, image), c.border);
}

// The first run stays; a later one of at most the limit goes, with the run after it, into the last one kept.
TEST(ExtensionProbe, MergesRunsUpToTheLimitWithTheNextIntoTheLastKept) {
  const std::pair<std::vector<int>, std::vector<int>> kCases[] = {
      {{2, 5, 2, 3, 1, 4, 6}, {2, 15, 6}}, {{5, 3, 4}, {5, 3, 4}}, {{5, 6, 2}, {5, 8}}};
  for (const auto& [lengths, merged] : kCases) {
    std::vector<SegmentInfo> runs;
    int offset = 0;
    for (const int length : lengths) {
      SegmentInfo& run = runs.emplace_back();
      run.index = static_cast<int>(runs.size()) - 1;
      run.length = length;
      run.startOffset = offset;
      run.endOffset = offset + length - 1;
      offset += length;
    }
    std::vector<int> mergedLengths;
    for (const SegmentInfo& run : MergeNarrowRuns(runs, 2)) {
      EXPECT_EQ(run.index, std::ssize(mergedLengths));
      mergedLengths.push_back(run.length);
    }
    EXPECT_EQ(mergedLengths, merged) << lengths[0];
  }
}

// An area from x = 20 to 100 and y = 20 to 120 over bars of 3 pixels, 3 apart, extended through its right side; gaps up
// to 10 pixels lie inside the code, a gap and a bar together up to 25.
struct ExtensionFixture {
  static constexpr ExtensionGaps kGaps{.maxBlackInterval = 10, .largeInterval = 30};

  ExtensionFixture() : image(140, 300), area(300, 140) {
    for (int x = 20; x < 100; x += 6) image.Fill({x, 20, 3, 100}, kInk);
    area.SetVertices({QVPoint(20, 20), QVPoint(100, 20), QVPoint(100, 120), QVPoint(20, 120)});
    area.format.Add(family::kOneD);
    area.moduleSize = 3;
  }
  // Bars of `width` every `period` pixels from x = `from` up to `to`, on the rows from y = 20 up to `bottom`.
  void Bars(int from, int to, int width, int period, int bottom = 120) {
    for (int x = from; x < to; x += period) image.Fill({x, 20, std::min(width, to - x), bottom - 20}, kInk);
  }
  ExtensionProbeContext Context() const { return {area, 1, area.GetEdges(), image, ImageSide::Right, kGaps}; }

  QVMatrix image;
  QCR_CodeArea area;
};

// Distances from the right side at a quarter, half and three quarters of its height.
TEST(ExtensionProbe, TheCodeEndsAtAWideGapAGapWithAWideBarOrWhereItsInkIsUnlikeTheAreas) {
  struct Case {
    const char* what;
    std::vector<std::array<int, 5>> bars;  // from, to, width, period, bottom
    std::array<int, 3> distances;
  };
  const Case kCases[] = {
      // On to the paper after the last bar, at 161.
      {"bars", {{100, 161, 3, 6, 120}}, {61, 61, 61}},
      // A gap of 8 from 131 before a bar of 20: together more than 25.
      {"gap and wide bar", {{100, 131, 3, 6, 120}, {139, 159, 20, 20, 120}, {159, 180, 3, 6, 120}}, {31, 31, 31}},
      // A gap of 8 and a bar of 18: 26, just more than 25.
      {"gap and bar just too wide",
       {{100, 131, 3, 6, 120}, {139, 157, 18, 18, 120}, {163, 180, 3, 6, 120}},
       {31, 31, 31}},
      // Five sixths ink over more than 6 runs, where the area holds about a half.
      {"too dark", {{101, 200, 5, 6, 120}}, {-1, -1, -1}},
      // As dark over the 5 runs from the second bar to the end, or over 7.
      {"too dark over 5 runs", {{101, 124, 5, 6, 120}}, {24, 24, 24}},
      {"too dark over 7 runs", {{101, 130, 5, 6, 120}}, {-1, -1, -1}},
      // A sixth ink where the area holds about a half: more than 0.26 below it. A third is less than 0.26 below, and
      // above 0.3, the least share that is always let pass.
      {"too light", {{101, 200, 1, 6, 120}}, {-1, -1, -1}},
      {"light within the margin", {{101, 200, 2, 6, 120}}, {99, 99, 99}},
      // An area of bars 4 wide holds over half ink, so more than 0.26 above its share still passes: 0.92 here, where
      // 0.21 above would refuse it.
      {"dark after a dark area", {{20, 100, 4, 6, 120}, {100, 160, 9, 10, 120}}, {59, 59, 59}},
      // Bars of 11 a pixel apart hold 44 of 47 pixels, 0.936: within 0.26 of the area's 55 of 81, not within 0.25.
      {"dark within the margin above a dark area", {{20, 100, 4, 6, 120}, {100, 160, 11, 12, 120}}, {59, 59, 59}},
      // The same ink up to 160, then a gap of 8 and a block of 70 that the three lines meet alike: they agree that the
      // code ends at the gap, and the ink share is not asked.
      {"too dark before a common block", {{101, 160, 5, 6, 120}, {168, 238, 70, 70, 120}}, {60, 60, 60}},
      // Only two of the lines meet the block: no agreement, and the ink share decides on each.
      {"too dark before a block of two lines", {{101, 160, 5, 6, 120}, {168, 238, 70, 70, 80}}, {-1, -1, -1}},
  };
  for (const Case& c : kCases) {
    ExtensionFixture fixture;
    for (const auto& [from, to, width, period, bottom] : c.bars) fixture.Bars(from, to, width, period, bottom);
    ExtensionProbeContext context = fixture.Context();
    const int lines[] = {0, 1, 2};
    ASSERT_TRUE(context.PrepareLines(lines)) << c.what;
    context.CalculateExtensionDistance(lines);
    for (const int line : lines) EXPECT_EQ(context.Line(line).distance, c.distances[line]) << c.what << " " << line;
  }
}

// Lines agree on a block that starts within 4 pixels of where the first line meets it: here 3 or 4 pixels later on the
// lines at y = 70 and 95 than on the one at y = 45. Without that agreement, the too dark bars before it end each line.
TEST(ExtensionProbe, LinesAgreeOnABlockThatStartsLessThanFourPixelsApart) {
  for (const auto& [shift, distance] : {std::pair{3, 60}, {4, -1}}) {
    ExtensionFixture fixture;
    fixture.Bars(101, 160, 5, 6);
    fixture.image.Fill({168, 20, 70, 37}, kInk);
    fixture.image.Fill({168 + shift, 57, 70, 63}, kInk);
    ExtensionProbeContext context = fixture.Context();
    const int lines[] = {0, 1, 2};
    ASSERT_TRUE(context.PrepareLines(lines));
    context.CalculateExtensionDistance(lines);
    for (const int line : lines) EXPECT_EQ(context.Line(line).distance, distance) << shift << " " << line;
  }
}

// Only the first three lines take part in an agreement. Here the line near the top end (at y = 23), measured after
// them, meets a gap of 9 and a block of 70 at 142, which the upper two quarter lines meet too, after a gap of 15 from
// 127: those two end at that gap, the lowest quarter line at 0, and the end line itself keeps no end, nor does the one
// near the bottom, which is not measured after the agreement.
TEST(ExtensionProbe, AnAgreementFoundByALaterLineRewritesTheFirstThreeOnly) {
  ExtensionFixture fixture;
  fixture.Bars(100, 130, 3, 6);
  fixture.image.Fill({130, 20, 3, 10}, kInk);
  fixture.image.Fill({142, 20, 70, 10}, kInk);
  fixture.image.Fill({142, 20, 20, 60}, kInk);
  ExtensionProbeContext context = fixture.Context();
  const int lines[] = {0, 1, 2, 3, 4};
  ASSERT_TRUE(context.PrepareLines(lines));
  context.CalculateExtensionDistance(lines);
  const int kDistances[] = {27, 27, 0, -1, -1};
  for (const int line : lines) EXPECT_EQ(context.Line(line).distance, kDistances[line]) << line;
  EXPECT_FALSE(context.Line(3).HasEnd());
}

// The bars beyond the right side end at 161 on the upper quarter line and at 157 plus `extra` on the two lower ones.
// Distances of the farthest and the nearest line that differ by less than 4 agree on the farthest; 4 apart, with
// the middle line as near as the nearest, the middle one is taken once the nearest line shows nothing beyond it.
TEST(ExtensionProbe, QuarterLinesAgreeOnTheFarthestWithinFourPixelsElseOnTheSecond) {
  for (const auto& [extra, distance] : {std::pair{1, 61}, {0, 57}}) {
    ExtensionFixture fixture;
    fixture.Bars(100, 161, 3, 6, 57);
    fixture.Bars(100, 157, 3, 6);
    if (extra) fixture.image.Fill({154, 57, 4, 63}, kInk);
    ExtensionProbeContext context = fixture.Context();
    const std::optional<Extension> extension = FindExtension(context, false);
    ASSERT_TRUE(extension) << extra;
    EXPECT_EQ(extension->distance, distance) << extra;
  }
}

// The quarter lines disagree (bars beyond the right side up to 161, 139 and 121), so a linear area that asks for it is
// searched again with the lines near the ends of the side. Their bars reach 147, and `lineFourEnd` on the lower one;
// lines less than 4 pixels, or 4 % of the farthest distance (here 5), apart form a group, and a group of the two end
// lines alone is trusted without a check: 4 pixels apart, not 5.
TEST(ExtensionProbe, ASecondSearchTrustsTheEndLinesWhenTheyAgree) {
  for (const auto& [lineFourEnd, distance] : {std::pair{247, 147}, {243, 147}, {242, -1}}) {
    ExtensionFixture fixture;
    fixture.area.searchExtensionAgain = true;
    const auto bars = [&](int top, int bottom, int to) {
      for (int x = 100; x < to; x += 6) fixture.image.Fill({x, top, std::min(3, to - x), bottom - top}, kInk);
    };
    bars(20, 31, 247);
    bars(31, 58, 161);
    bars(58, 83, 141);
    bars(83, 108, 121);
    // Bars beyond the nearest quarter line's end, too few to be texture: it does not bear out the middle line.
    for (int x = 139; x < 157; x += 6) fixture.image.Fill({x, 83, 3, 25}, kInk);
    bars(108, 121, 238);
    fixture.image.Fill({238, 108, lineFourEnd - 238, 13}, kInk);
    ExtensionProbeContext context = fixture.Context();
    const std::optional<Extension> extension = FindExtension(context, false);
    EXPECT_EQ(extension ? extension->distance : -1, distance) << lineFourEnd;
  }
}

// Each measure logs the longest gap it allows inside the code, at level 9 only.
TEST(ExtensionProbe, AMeasureLogsItsGapInDetail) {
  ExtensionFixture fixture;
  ExtensionProbeContext context = fixture.Context();
  const int lines[] = {0, 1, 2};
  ASSERT_TRUE(context.PrepareLines(lines));
  const auto measure = [&] { context.CalculateExtensionDistance(lines); };
  EXPECT_EQ(test::FunctionLogLines("CalculateExtensionDistance", measure, 9),
            std::vector<std::string>{"CalculateExtensionDistance maxBlackInterval 10"});
  EXPECT_TRUE(test::FunctionLogLines("CalculateExtensionDistance", measure, 8).empty());
}

// Before the measure, runs up to a fifth of the module and at most 5 pixels long are folded into the run before them.
// Bars and gaps of that width beyond the side all fold into the edge's own bar, which is then far too wide to lie
// before the code's end; a pixel wider, they are measured up to the paper after them.
TEST(ExtensionProbe, FoldsRunsUpToAFifthOfTheModuleAndFivePixels) {
  struct Case {
    float moduleSize;
    int width;  // of the bars and the gaps between them
    int distance;
  };
  for (const Case& c : {Case{30, 5, -1}, Case{30, 6, 72}, Case{20, 5, 60}}) {
    ExtensionFixture fixture;
    fixture.area.moduleSize = c.moduleSize;
    fixture.Bars(100 + c.width, 100 + 12 * c.width, c.width, 2 * c.width);
    ExtensionProbeContext context = fixture.Context();
    const int lines[] = {0, 1, 2};
    ASSERT_TRUE(context.PrepareLines(lines));
    context.CalculateExtensionDistance(lines);
    for (const int line : lines) EXPECT_EQ(context.Line(line).distance, c.distance) << c.moduleSize << " " << c.width;
  }
}

// Gaps of 8 to 10 pixels lie inside the code but are large: what follows one is kept only where the lines agree on it.
// Bars of 3 go on past such a gap at 131 up to 167; on the first line, at y = 45, bars of 12 follow it instead, up to
// 192, and that line is cut back to the gap.
TEST(ExtensionProbe, WhatFollowsALargeGapOnOneLineOnlyIsCutOff) {
  ExtensionFixture fixture;
  fixture.Bars(100, 131, 3, 6);
  fixture.Bars(140, 170, 3, 6);
  fixture.image.Fill({140, 35, 40, 20}, 0);
  for (int x = 140; x < 200; x += 20) fixture.image.Fill({x, 35, 12, 20}, kInk);
  ExtensionProbeContext context(fixture.area, 1, fixture.area.GetEdges(), fixture.image, ImageSide::Right,
                                {.maxBlackInterval = 10, .largeInterval = 8});
  const int lines[] = {0, 1, 2};
  ASSERT_TRUE(context.PrepareLines(lines));
  context.CalculateExtensionDistance(lines);
  EXPECT_EQ(context.Line(0).distance, 31);
  EXPECT_EQ(context.Line(1).distance, 67);
  EXPECT_EQ(context.Line(2).distance, 67);
}

// The same tails, with the first line's bars after the gap 3 or 5 pixels wide every 10: the narrow ones are too unlike
// the other lines' bars of 3 every 6 and the line is cut back to the gap; the wide ones are alike enough to be kept.
TEST(ExtensionProbe, ATailIsKeptOnlyWhenItIsMuchLikeAnotherLines) {
  for (const auto& [width, distance] : {std::pair(3, 31), std::pair(5, 65)}) {
    ExtensionFixture fixture;
    fixture.Bars(100, 131, 3, 6);
    fixture.Bars(140, 170, 3, 6);
    fixture.image.Fill({140, 35, 40, 20}, 0);
    for (int x = 140; x < 170; x += 10) fixture.image.Fill({x, 35, width, 20}, kInk);
    ExtensionProbeContext context(fixture.area, 1, fixture.area.GetEdges(), fixture.image, ImageSide::Right,
                                  {.maxBlackInterval = 10, .largeInterval = 8});
    const int lines[] = {0, 1, 2};
    ASSERT_TRUE(context.PrepareLines(lines));
    context.CalculateExtensionDistance(lines);
    EXPECT_EQ(context.Line(0).distance, distance) << width;
    EXPECT_EQ(context.Line(1).distance, 67) << width;
  }
}

// Bars of 3 up to a gap of 9 at 131 and blocks of 12 after it, up to 192, on the rows above y = 56 only: the upper
// quarter line reaches 92 past a large gap.
ExtensionFixture UpperTailFixture() {
  ExtensionFixture fixture;
  fixture.Bars(100, 131, 3, 6, 56);
  for (int x = 140; x < 200; x += 20) fixture.image.Fill({x, 20, 12, 36}, kInk);
  return fixture;
}

// The three quarter lines of the right side, with gaps of 8 pixels or more taken as large.
ExtensionProbeContext MeasureQuarterLines(const ExtensionFixture& fixture) {
  ExtensionProbeContext context(fixture.area, 1, fixture.area.GetEdges(), fixture.image, ImageSide::Right,
                                {.maxBlackInterval = 10, .largeInterval = 8});
  const int lines[] = {0, 1, 2};
  EXPECT_TRUE(context.PrepareLines(lines));
  context.CalculateExtensionDistance(lines);
  return context;
}

// What follows a large gap on a line more than twice as far as the next line is compared only when the next line's
// distance is below 11: the upper line reaches 92 past a gap at 131, the two lower ones stop at 10 or 11.
TEST(ExtensionProbe, ALineTwiceAsFarAsTheNextIsComparedOnlyWhenTheNextIsShort) {
  for (const auto& [secondBar, upperDistance] : {std::pair(106, 31), std::pair(107, 92)}) {
    ExtensionFixture fixture = UpperTailFixture();
    for (const int x : {100, secondBar}) fixture.image.Fill({x, 56, 4, 64}, kInk);
    const ExtensionProbeContext context = MeasureQuarterLines(fixture);
    EXPECT_EQ(context.Line(1).distance, secondBar - 96) << secondBar;
    EXPECT_EQ(context.Line(0).distance, upperDistance) << secondBar;
  }
}

// The same upper line, 92 past a gap at 131, over lower lines whose bars of 3 end at 33: not below 11, and 92 is more
// than twice 33 though not three times, so its tail is not compared and the line keeps its reach.
TEST(ExtensionProbe, ALineMoreThanTwiceAsFarAsALongNextKeepsItsTail) {
  ExtensionFixture fixture = UpperTailFixture();
  for (int x = 100; x < 133; x += 6) fixture.image.Fill({x, 56, 3, 64}, kInk);
  const ExtensionProbeContext context = MeasureQuarterLines(fixture);
  EXPECT_EQ(context.Line(1).distance, 33);
  EXPECT_EQ(context.Line(0).distance, 92);
}

// Beyond the side, bars of 3 run up to 160 on the rows from 38 to 52 but leave out those from 42 to 48, where the
// upper quarter line runs at y = 45. A PDF417 line there is replaced by a copy 4 pixels across (a 23rd of the side's
// 100), which meets the bars; the copy is not tried for other families, nor 3 or 10 pixels across.
TEST(ExtensionProbe, APdf417LineBetweenRowsTakesABusierCopyBeside) {
  for (const auto& [families, distance] : {std::pair(family::kPdf417, 57), std::pair(family::kOneD, 0)}) {
    ExtensionFixture fixture;
    fixture.area.format.families = families;
    for (int x = 100; x < 160; x += 6) fixture.image.Fill({x, 38, 3, 15}, kInk);
    fixture.image.Fill({100, 42, 60, 7}, 0);
    ExtensionProbeContext context = fixture.Context();
    const int lines[] = {0};
    ASSERT_TRUE(context.PrepareLines(lines));
    context.CalculateExtensionDistance(lines);
    EXPECT_EQ(context.Line(0).distance, distance) << families;
  }
}

// Eight lines between the quarter and the three quarters of the side, at y = 50, 56, 61, 67, 72, 78, 83 and 89; the
// bars go on beyond the side only above the given row.
TEST(ExtensionProbe, AnExtensionIsConfirmedByFourOfEightLinesBetween) {
  for (const auto& [bottom, confirmed] : {std::pair(70, true), std::pair(65, false)}) {
    ExtensionFixture fixture;
    fixture.Bars(100, 161, 3, 6, bottom);
    ExtensionProbeContext context = fixture.Context();
    const int lines[] = {0, 2};
    ASSERT_TRUE(context.PrepareLines(lines));
    EXPECT_EQ(context.ConfirmExtension(0, 2, 61), confirmed) << bottom;
  }
}

// The lines between reach 1.05 times the distance asked about. The bars end at 129 (a gap of 11 follows), and fine
// bars start at 240: a distance of 139 is within 10 pixels of where the lines end, one of 140 is not, and the 6 pixels
// of the fine bars that its lines reach beyond 240 are too few runs to be a part of the code.
TEST(ExtensionProbe, AnExtensionIsConfirmedWithinTenPixelsOrByWhatLiesBeyond) {
  for (const auto& [distance, confirmed] : {std::pair(139, true), std::pair(140, false)}) {
    ExtensionFixture fixture;
    fixture.Bars(100, 230, 3, 6);
    fixture.Bars(240, 300, 2, 4);
    ExtensionProbeContext context = fixture.Context();
    const int lines[] = {0, 2};
    ASSERT_TRUE(context.PrepareLines(lines));
    EXPECT_EQ(context.ConfirmExtension(0, 2, distance), confirmed) << distance;
  }
}

// Areas from locators that place their corners a little off get their lines moved along the edge: 4 pixels for those
// found by lines, 2 by statistics, none by connected blocks or a direct scan, and none where that is not below a
// quarter of the edge. Line 0 lies at a quarter of the right side.
TEST(ExtensionProbe, LinesOfSomeLocatorsAreMovedAlongTheEdge) {
  struct Case {
    LocalizationMode mode;
    int bottom;  // of the area, whose top is at 20
    int lineY;
  };
  const Case kCases[] = {{LM_LINES, 120, 49},         {LM_STATISTICS, 120, 47}, {LM_CONNECTED_BLOCKS, 120, 45},
                         {LM_SCAN_DIRECTLY, 120, 45}, {LM_LINES, 36, 24},       {LM_STATISTICS, 36, 26}};
  for (const Case& c : kCases) {
    ExtensionFixture fixture;
    fixture.area.localizationMode = c.mode;
    fixture.area.SetVertices({QVPoint(20, 20), QVPoint(100, 20), QVPoint(100, c.bottom), QVPoint(20, c.bottom)});
    ExtensionProbeContext context = fixture.Context();
    const int lines[] = {0};
    ASSERT_TRUE(context.PrepareLines(lines));
    EXPECT_EQ(context.Line(0).outward.Start(), QVPoint(100, c.lineY)) << static_cast<int>(c.mode) << " " << c.bottom;
  }
}

// Beyond 40 pixels of ink, runs of 2 pixels: texture only from 21 ended runs on (from 42, 11 bars end 21 runs; from
// 40, 10 bars end 20). A walk of up to 5 pixels, as from the end of the line, passes whatever it meets; a walk from 0
// stops at once at a bar longer than 4 gaps of 10.
TEST(ExtensionProbe, RunsBeyondADistanceAreTextureOnlyWhenManyAndFine) {
  for (const auto& [ink, runs, from, texture] :
       {std::tuple(40, 24, 40, true), std::tuple(40, 21, 42, true), std::tuple(40, 20, 40, false),
        std::tuple(40, 15, 40, false), std::tuple(40, 15, 500, true), std::tuple(40, 2, 40, true),
        std::tuple(40, 15, 0, false), std::tuple(45, 15, 0, true)}) {
    ExtensionFixture fixture;
    fixture.image.Fill({0, 130, ink, 1}, kInk);
    for (int i = 0; i < runs; i += 2) fixture.image.Fill({ink + 2 * i + 2, 130, 2, 1}, kInk);
    ExtensionLine line;
    line.outward.Reset({fixture.image, QVPoint(0, 130), QVPoint(299, 130)});
    EXPECT_EQ(fixture.Context().CheckRunsBeyond(line, from), texture) << ink << " " << runs << " " << from;
  }
}

// Lines laid again are cut to the shortest only when wanted or more than 8 pixels longer. The right side slants, so
// that the lines to the right border grow shorter down it; asked for line 4 later, whose line is 2, 8 or 11 pixels
// shorter than the others, they stay as they were but for the last.
TEST(ExtensionProbe, LinesLaidAgainAreCutOnlyWhenWantedOrMoreThanEightPixelsLonger) {
  struct Case {
    int slant;                                // pixels to the right over the side's height
    std::array<int, 3> firstEnds, laterEnds;  // x of the ends of lines 0 to 2
  };
  const Case kCases[] = {{10, {294, 297, 299}, {294, 297, 299}},
                         {40, {279, 289, 299}, {279, 289, 299}},
                         {50, {274, 287, 299}, {263, 276, 288}}};
  for (const Case& c : kCases) {
    ExtensionFixture fixture;
    fixture.area.SetVertices({QVPoint(20, 20), QVPoint(100, 20), QVPoint(100 + c.slant, 120), QVPoint(20, 120)});
    ExtensionProbeContext context = fixture.Context();
    const int quarters[] = {0, 1, 2}, end[] = {4};
    ASSERT_TRUE(context.PrepareLines(quarters));
    for (const int line : quarters) EXPECT_EQ(context.Line(line).outward.End().x, c.firstEnds[line]) << c.slant;
    ASSERT_TRUE(context.PrepareLines(end));
    for (const int line : quarters) EXPECT_EQ(context.Line(line).outward.End().x, c.laterEnds[line]) << c.slant;
    EXPECT_EQ(context.Line(4).outward.End().x, 299) << c.slant;
    EXPECT_FALSE(context.PrepareLines(end)) << c.slant;  // nothing new to lay
  }
}

}  // namespace
}  // namespace quorvex::qcr
