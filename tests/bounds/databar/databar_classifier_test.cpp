#include "bounds/databar/databar_classifier.h"
#include "bounds/databar/databar_bounds.h"
#include "bounds/databar/databar_scan_frame.h"
#include "bounds/databar/databar_stacked_search.h"

#include <gtest/gtest.h>

#include "quorvex/barcode_format.h"
#include "support/code_areas.h"
#include "support/function_log.h"

namespace quorvex::qcr {
namespace {

constexpr int kDatabarClassifierModule = 3;

QCR_CodeArea DatabarClassifierClassified(const test::Picture& picture) {
  QCR_CodeArea area = test::UprightArea(picture, family::kOneD | family::kDataBar, kDatabarClassifierModule);
  area.ExpandQuad(1);
  const QVMatrix image = test::Binary(picture);
  DataBarClassifier classifier(image, area, BF_DEFAULT);
  classifier.Analyse();
  classifier.ApplyToCodeArea(area);
  return area;
}

TEST(DataBarClassifier, RecordsTheRowsOfFinders) {
  struct Case {
    test::SymbolRequest request;
    DataBarKind kind;
    size_t rows, findersInFirstRow;
  };
  const std::string elements = "[01]00012345678905[10]ABC123";
  const Case kCases[] = {
      {{BARCODE_DBAR_OMN, "2001234567890"}, DataBarKind::Omnidirectional, 1, 2},
      {{BARCODE_DBAR_OMNSTK, "2001234567890"}, DataBarKind::Omnidirectional, 2, 1},
      {{.symbology = BARCODE_DBAR_EXP, .data = elements, .inputMode = GS1_MODE}, DataBarKind::Expanded, 1, 5},
      {{.symbology = BARCODE_DBAR_EXPSTK, .data = elements, .option2 = 3, .inputMode = GS1_MODE},
       DataBarKind::Expanded,
       2,
       3},
  };
  for (const Case& c : kCases) {
    for (const int angle : {0, 25}) {
      SCOPED_TRACE(testing::Message() << c.request.symbology << " at " << angle);
      const QCR_CodeArea area =
          DatabarClassifierClassified(test::Turned(test::DrawSymbol(c.request, kDatabarClassifierModule), angle));
      EXPECT_TRUE(area.format.Is(family::kDataBar));
      EXPECT_EQ(area.dataBar.kind, c.kind);
      EXPECT_EQ(area.scanRows.stacked, c.rows > 1);
      EXPECT_NEAR(area.moduleSize, kDatabarClassifierModule, 0.2);
      ASSERT_EQ(area.scanRows.rows.size(), c.rows);
      EXPECT_EQ(std::max(area.scanRows.rows.front().segments.size(), area.scanRows.rows.back().segments.size()),
                c.findersInFirstRow);
    }
  }
}

// On a blank image nothing is found, so what the area held decides: rows confirmed earlier keep it confident, with its
// rows, row height and truncated confidence; a confident verdict clears the one-dimensional and two-dimensional
// families but PDF417, which goes only for a stacked area above 75; an area of other families is left alone.
TEST(DataBarClassifier, AnAreaWhoseRowsWereConfirmedEarlierStaysConfident) {
  constexpr FormatFamily kMixed =
      family::kOneD | family::kPdf417 | family::kDataBar | family::kQr | family::kMicroPdf417 | family::kUniformStripes;
  const struct {
    FormatFamily families;
    bool confirmed;
    float confidence;
    bool detected;
    FormatFamily kept;
    int confidenceByte;
  } kCases[] = {{kMixed, true, 60.9f, true, family::kPdf417 | family::kDataBar, 60},
                {kMixed, true, 80.5f, true, family::kDataBar, 80},
                {kMixed, true, 75.0f, true, family::kPdf417 | family::kDataBar, 75},
                {kMixed, false, 60.9f, false, kMixed & ~family::kDataBar, 0},
                {family::kPdf417, true, 60.9f, false, family::kPdf417, 0}};
  const QVMatrix blank(60, 200);
  for (const auto& [families, confirmed, confidence, detected, kept, confidenceByte] : kCases) {
    SCOPED_TRACE(testing::Message() << families << (confirmed ? " confirmed " : " ") << confidence);
    QCR_CodeArea area(blank.GetCols(), blank.GetRows());
    area.SetVertices({{{20, 10}, {180, 10}, {180, 50}, {20, 50}}});
    area.format.Add(families);
    area.moduleSize = 2;
    area.dataBar.confidence = confidence;
    area.scanRows.confirmed = confirmed;
    area.scanRows.stacked = true;
    area.scanRows.rowHeight = 17;
    area.scanRows.rows.resize(2);
    area.scanRows.rows[0].segments.push_back({.start = {40, 20}, .end = {70, 20}});

    DataBarClassifier classifier(blank, area, BF_DEFAULT);
    classifier.Analyse();
    EXPECT_EQ(classifier.ApplyToCodeArea(area), detected);
    EXPECT_EQ(area.format.families, kept);
    EXPECT_EQ(area.format.Confidence(family::kDataBar), confidenceByte);
    EXPECT_EQ(area.scanRows.classified, true);
    EXPECT_EQ(area.scanRows.confirmed, detected);
    ASSERT_EQ(area.scanRows.rows.size(), detected ? 2u : 0u);
    if (!detected) continue;
    EXPECT_EQ(area.scanRows.rowHeight, 17);
    EXPECT_EQ(area.scanRows.rows[0].segments.size(), 1u);
    EXPECT_FLOAT_EQ(area.dataBar.confidence, confidence);
  }
}

using FinderPixels = std::array<int, 5>;
// A finder of modules 3 8 2 1 1.
constexpr FinderPixels kCleanFinder = {9, 24, 6, 3, 3};

// Bars of three pixels with one DataBar finder among them, and nothing to pair it with.
QVMatrix LoneFinderImage(const FinderPixels& finder = kCleanFinder) {
  constexpr int kRuns = 31, kFinder = 20, kPixels = 3, kRows = 30;
  QVMatrix image(kRows, (kRuns + 10) * kPixels);
  for (int y = 0; y < kRows; ++y) {
    for (int i = 0, x = 0; i < kRuns; ++i) {
      const int run = i >= kFinder && i < kFinder + 5 ? finder[i - kFinder] : kPixels;
      if (i % 2 == 0) image.Fill({x, y, run, 1}, kInk);
      x += run;
    }
  }
  return image;
}

QCR_CodeArea WholeImageArea(const QVMatrix& image, FormatFamily families, float moduleSize) {
  QCR_CodeArea area(image.GetCols(), image.GetRows());
  const int right = image.GetCols() - 1, bottom = image.GetRows() - 1;
  area.SetVertices({{{0, 0}, {right, 0}, {right, bottom}, {0, bottom}}});
  area.format.Add(families);
  area.moduleSize = moduleSize;
  return area;
}

// A finder scoring above 75 gives a weak verdict, which marks the area as DataBar and keeps its linear and PDF417
// families, and clears the matrix families.
TEST(DataBarClassifier, ALoneClearFinderGivesAWeakVerdict) {
  constexpr FormatFamily kFamilies = family::kOneD | family::kPdf417 | family::kQr | family::kMicroPdf417;
  const QVMatrix image = LoneFinderImage();
  QCR_CodeArea area = WholeImageArea(image, kFamilies, 3);
  DataBarClassifier classifier(image, area, BF_DEFAULT);
  classifier.Analyse();
  ASSERT_TRUE(classifier.ApplyToCodeArea(area));
  EXPECT_FALSE(area.scanRows.confirmed);
  EXPECT_EQ(area.format.families, (kFamilies & ~family::kQr) | family::kDataBar);
}

// A lone finder needs a score above 75 for a weak verdict, unless the area's parallel cuts agree as only a linear
// code's do. The two finders differ in where their second run ends, by one pixel, and score 75 and 76.
TEST(DataBarClassifier, ALoneFinderCountsAboveAScoreOf75OrInAStrictlyLinearZone) {
  constexpr FinderPixels kScores75 = {7, 22, 6, 3, 5}, kScores76 = {7, 21, 7, 3, 5};
  const struct {
    FinderPixels finder;
    LineSimilarity similarity;
    bool detected;
  } kCases[] = {{kScores76, LineSimilarity::NotMeasured, true},
                {kScores75, LineSimilarity::NotMeasured, false},
                {kScores75, LineSimilarity::Strong, true}};
  for (const auto& [finder, similarity, detected] : kCases) {
    SCOPED_TRACE(testing::Message() << finder[1] << " " << static_cast<int>(similarity));
    const QVMatrix image = LoneFinderImage(finder);
    QCR_CodeArea area = WholeImageArea(image, family::kOneD, 3);
    area.oneD.similarity = similarity;
    DataBarClassifier classifier(image, area, BF_DEFAULT);
    classifier.Analyse();
    EXPECT_EQ(classifier.ApplyToCodeArea(area), detected);
    EXPECT_EQ(area.format.Has(family::kDataBar), detected);
  }
}

// A weak verdict leaves the module size of an area that stays linear to the linear verdict, and gives any other area
// the module size of its finders.
TEST(DataBarClassifier, AWeakVerdictMeasuresTheModuleOnlyOfAnAreaNotLinear) {
  constexpr float kGivenModule = 2.5f, kFinderModule = 3;
  const struct {
    FormatFamily families;
    float moduleSize;
  } kCases[] = {{family::kOneD | family::kPdf417, kGivenModule}, {family::kDataBar | family::kPdf417, kFinderModule}};
  const QVMatrix image = LoneFinderImage();
  for (const auto& [families, moduleSize] : kCases) {
    SCOPED_TRACE(families);
    QCR_CodeArea area = WholeImageArea(image, families, kGivenModule);
    DataBarClassifier classifier(image, area, BF_DEFAULT);
    classifier.Analyse();
    ASSERT_TRUE(classifier.ApplyToCodeArea(area));
    ASSERT_FALSE(area.scanRows.confirmed);
    EXPECT_NEAR(area.moduleSize, moduleSize, 0.2);
  }
}

// An area whose bars run along its edges 0 and 2 is searched from its second vertex on, so that the lines still cross
// the bars.
TEST(DataBarClassifier, CrossesTheBarsOfAnAreaWhoseBarsRunAlongItsEdges0And2) {
  const test::Picture picture = test::DrawSymbol({BARCODE_DBAR_OMN, "2001234567890"}, kDatabarClassifierModule);
  QCR_CodeArea area = test::UprightArea(picture, family::kOneD | family::kDataBar, kDatabarClassifierModule);
  area.ExpandQuad(1);
  area.ReorderVertices(3);
  area.barDirection = BarDirection::AlongEdges0And2;
  const QVMatrix image = test::Binary(picture);
  DataBarClassifier classifier(image, area, BF_DEFAULT);
  classifier.Analyse();
  ASSERT_TRUE(classifier.ApplyToCodeArea(area));
  EXPECT_TRUE(area.scanRows.confirmed);
  ASSERT_EQ(area.scanRows.rows.size(), 1u);
  EXPECT_EQ(area.scanRows.rows.front().segments.size(), 2u);
}

TEST(DataBarClassifier, FindsTheOtherHalfBeyondAnAreaThatCoversOne) {
  test::Picture picture = test::DrawSymbol({BARCODE_DBAR_OMNSTK, "2001234567890"}, kDatabarClassifierModule);
  picture.corners[2].y = picture.corners[3].y = picture.corners[0].y + 32 * kDatabarClassifierModule;
  const QCR_CodeArea area = DatabarClassifierClassified(picture);
  EXPECT_TRUE(area.scanRows.confirmed && area.scanRows.stacked);
  EXPECT_TRUE(area.scanRows.beyondEdge2.found);
  EXPECT_FALSE(area.scanRows.beyondEdge0.found);
}

// The finders of a stacked symbol tell toward which edges no further finder lies: two rows of one Omnidirectional
// finder each close all four edges and have no row beyond; rows of Expanded finders that fit the symbol's layout
// close the ends of its rows (edges 1 and 3) and leave edges 0 and 2 open.
TEST(DataBarClassifier, MarksTheEdgesBeyondWhichAStackedSymbolHasNoFinder) {
  const std::string elements = "[01]00012345678905[10]ABC123";
  using Edges = std::array<bool, 4>;
  const struct {
    test::SymbolRequest request;
    Edges complete;
  } kCases[] = {
      {{BARCODE_DBAR_OMNSTK, "2001234567890"}, {true, true, true, true}},
      {{.symbology = BARCODE_DBAR_EXPSTK, .data = elements, .option2 = 2, .inputMode = GS1_MODE},
       {false, true, false, true}},
      {{.symbology = BARCODE_DBAR_EXPSTK, .data = elements, .option2 = 3, .inputMode = GS1_MODE},
       {false, true, false, true}},
  };
  for (const auto& [request, complete] : kCases) {
    SCOPED_TRACE(testing::Message() << request.symbology << " columns " << request.option2);
    const QCR_CodeArea area = DatabarClassifierClassified(test::DrawSymbol(request, kDatabarClassifierModule));
    ASSERT_TRUE(area.scanRows.confirmed && area.scanRows.stacked);
    EXPECT_EQ(area.dataBar.completeTowardEdge, complete);
    EXPECT_FALSE(area.scanRows.beyondEdge0.found || area.scanRows.beyondEdge2.found);
  }
}

// The strip scan cuts a stacked symbol into its rows and searches each; finders in two strips make it stacked. Blank
// paper below the symbol shortens the strips: when their count differs by more than one from the rows that the tallest
// suggests (2 strips, the tallest 0.28 or 0.2 of the area high: 3 or 4 rows), the area is not taken for stacked and the
// confidence falls to 0.7 of what the grouping gives.
TEST(DataBarStackedStrips, CutAStackedSymbolIntoItsRows) {
  const struct {
    test::SymbolRequest request;
    int blankBelow;  // pixels of paper added below the symbol and the area
    bool stacked;
    float confidence;
  } kCases[] = {
      {{BARCODE_DBAR_OMNSTK, "2001234567890"}, 0, true, 73},
      {{BARCODE_DBAR_OMN, "2001234567890"}, 0, false, 73},
      {{BARCODE_DBAR_OMNSTK, "2001234567890"}, 150, true, 73},
      {{BARCODE_DBAR_OMNSTK, "2001234567890"}, 175, false, 0.7f * 73},
      {{BARCODE_DBAR_OMNSTK, "2001234567890"}, 450, false, 0.7f * 49},
  };
  for (const auto& [request, blankBelow, stacked, confidence] : kCases) {
    test::Picture picture = test::DrawSymbol(request, kDatabarClassifierModule);
    if (blankBelow > 0) {
      const int middle = picture.gray.GetRows() / 2;
      QVMatrix taller(picture.gray.GetRows() + blankBelow, picture.gray.GetCols(), 255);
      for (int y = 0; y < picture.gray.GetRows(); ++y) {
        for (int x = 0; x < picture.gray.GetCols(); ++x) taller.at(x, y) = picture.gray.at(x, y);
      }
      picture.gray = taller;
      for (QVPoint& corner : picture.corners) corner.y += corner.y > middle ? blankBelow : 0;
    }
    QCR_CodeArea area = test::UprightArea(picture, family::kOneD | family::kDataBar, kDatabarClassifierModule);
    area.ExpandQuad(1);
    const QVMatrix image = test::Binary(picture);
    const DataBarScanFrame frame(DataBarProber(image, false), area);
    DataBarFinderHits hits;
    bool isStacked = false;
    float found = -1;
    EXPECT_TRUE(frame.SearchStackedStrips(hits, isStacked, found)) << request.symbology << " " << blankBelow;
    EXPECT_EQ(isStacked, stacked) << request.symbology << " " << blankBelow;
    EXPECT_FLOAT_EQ(found, confidence) << request.symbology << " " << blankBelow;
  }
}

// Bars of the given widths, from the left edge, on the rows above `inkRows`; the rows below are paper.
QVMatrix StripedImage(std::span<const int> widths, int inkRows, int rows) {
  int width = 0;
  for (const int run : widths) width += run;
  QVMatrix image(rows, width);
  for (int y = 0; y < inkRows; ++y) {
    for (size_t i = 0, x = 0; i < widths.size(); x += widths[i], ++i) {
      if (i % 2 == 0) image.Fill({static_cast<int>(x), y, widths[i], 1}, kInk);
    }
  }
  return image;
}

// A strip is searched only when it is taller than five of its line's narrow runs, the run at seven tenths of the
// count. On a line of 90 runs, 63 of them 4 pixels or more and the rest 3, that is the run at 62: 4 pixels. A strip 19
// pixels high is thus not searched, one 24 pixels high is.
TEST(DataBarStackedStrips, SearchAStripTallerThanFiveNarrowRuns) {
  std::vector<int> widths(40, 4);
  widths.insert(widths.end(), kCleanFinder.begin(), kCleanFinder.end());
  widths.insert(widths.end(), 20, 4);
  widths.insert(widths.end(), 25, 3);
  ASSERT_EQ(widths.size(), 90u);
  for (const auto& [rows, searched] : {std::pair{24, false}, std::pair{30, true}}) {
    const QVMatrix image = StripedImage(widths, rows, rows);
    const DataBarScanFrame frame(DataBarProber(image, false), WholeImageArea(image, family::kDataBar, -1));
    DataBarFinderHits hits;
    bool stacked = false;
    float confidence = -1;
    EXPECT_EQ(frame.SearchStackedStrips(hits, stacked, confidence), searched) << rows;
    EXPECT_EQ(hits.size(), searched ? 1u : 0u) << rows;
  }
}

// Where the lines stop looking like the strip's first, the boundary is sought between the last like line and the first
// different one, in as many steps as a step of three pixels allows (at most four). The frame is 52.5 pixels high and
// its strip walk reaches the paper at 0.85: the gap from 0.65 measures just under 0.2, so three refinements are tried
// (at 0.773 and 0.697) rather than four, and the strip ends on the line at 0.697, which puts the strip's last probe
// line 34 pixels down, not 35.
TEST(DataBarStackedStrips, RefineAStripEndInStepsOfTheMeasuredGap) {
  std::vector<int> widths(20, 3);
  widths.insert(widths.end(), kCleanFinder.begin(), kCleanFinder.end());
  widths.insert(widths.end(), 6, 3);
  const QVMatrix image = StripedImage(widths, 40, 54);
  const int right = image.GetCols() - 1;
  const QV_Quad quad({0, 0}, {right, 0}, {right, 52}, {0, 53});
  const DataBarScanFrame frame(DataBarProber(image, false), quad);
  DataBarFinderHits hits;
  bool stacked = false;
  float confidence = -1;
  ASSERT_TRUE(frame.SearchStackedStrips(hits, stacked, confidence));
  ASSERT_FALSE(hits.empty());
  for (const DataBarFinderHit& hit : hits) {
    EXPECT_EQ(hit.minRowOffset, 6);
    EXPECT_EQ(hit.maxRowOffset, 34);
  }
}

// A confident verdict takes the other families off the area; PDF417 goes only for a stacked symbol it is sure of.
TEST(DataBarClassifier, KeepsPdf417OnlyBesideASingleRow) {
  const std::string elements = "[01]00012345678905[10]ABC123";
  for (const int option2 : {0, 3}) {
    const test::SymbolRequest request{.symbology = option2 == 0 ? BARCODE_DBAR_EXP : BARCODE_DBAR_EXPSTK,
                                      .data = elements,
                                      .option2 = option2,
                                      .inputMode = GS1_MODE};
    const test::Picture picture = test::DrawSymbol(request, kDatabarClassifierModule);
    QCR_CodeArea area =
        test::UprightArea(picture, family::kOneD | family::kDataBar | family::kPdf417, kDatabarClassifierModule);
    area.ExpandQuad(1);
    const QVMatrix image = test::Binary(picture);
    DataBarClassifier classifier(image, area, BF_DEFAULT);
    classifier.Analyse();
    SCOPED_TRACE(testing::Message() << "columns " << option2);
    ASSERT_TRUE(classifier.ApplyToCodeArea(area));
    ASSERT_TRUE(area.scanRows.confirmed);
    EXPECT_GT(area.dataBar.confidence, 75);
    EXPECT_EQ(area.scanRows.stacked, option2 != 0);
    EXPECT_FALSE(area.format.Has(family::kOneD));
    EXPECT_EQ(area.format.Has(family::kPdf417), !area.scanRows.stacked);
  }
}

TEST(DataBarClassifier, LeavesOtherLinearCodesAlone) {
  for (const int symbology : {BARCODE_CODE128, BARCODE_CODE39, BARCODE_EANX}) {
    EXPECT_TRUE(DatabarClassifierClassified(test::DrawSymbol({symbology, "400638133393"}, kDatabarClassifierModule))
                    .format.Is(family::kOneD));
  }
}

// Finders of run module 2 on the probe lines, each within 0.3 of the smaller run module of the other: an
// Omnidirectional pair belongs together 25 to 35 modules apart, an Expanded pair at 49 modules a place in a finder
// sequence less the 15 of a finder, within 10; finders of the same form never do. Rows whose finders overlap along the
// lines by more than four modules are stacked.
TEST(DataBarFinderRows, GroupsFindersThatFitOneSymbol) {
  constexpr float kModule = 2;
  const auto finder = [&](DataBarKind kind, int value, bool space, int startModule, int score, int row = 0,
                          float runModule = 0) {
    return DataBarFinderHit{.kind = kind,
                            .value = value,
                            .score = score,
                            .startsWithSpace = space,
                            .runModuleSize = runModule > 0 ? runModule : kModule,
                            .startPosition = static_cast<int>(startModule * kModule),
                            .endPosition = static_cast<int>((startModule + 15) * kModule),
                            .minRowOffset = row,
                            .maxRowOffset = row + 2};
  };
  constexpr DataBarKind kOmni = DataBarKind::Omnidirectional;
  constexpr DataBarKind kExpanded = DataBarKind::Expanded;
  const struct {
    const char* what;
    DataBarFinderHits hits;
    size_t rows;
    float confidence;
    bool stacked;
  } kCases[] = {
      {"no finder", {}, 0, 0, false},
      {"one finder", {finder(kOmni, 0, true, 0, 80)}, 0, 40, false},
      {"30 modules apart", {finder(kOmni, 0, true, 0, 80), finder(kOmni, 0, false, 45, 81)}, 1, 60, false},
      {"20 modules apart", {finder(kOmni, 0, true, 0, 80), finder(kOmni, 0, false, 35, 81)}, 0, -1, false},
      {"40 modules apart", {finder(kOmni, 0, true, 0, 80), finder(kOmni, 0, false, 55, 81)}, 0, -1, false},
      // 62.3 + 4.5 is truncated to 66: a weight of two hits one higher would give 67.
      {"a pair scoring 89", {finder(kOmni, 0, true, 0, 89), finder(kOmni, 0, false, 45, 89)}, 1, 66, false},
      {"25 modules apart", {finder(kOmni, 0, true, 0, 80), finder(kOmni, 0, false, 40, 81)}, 1, 60, false},
      {"24 modules apart", {finder(kOmni, 0, true, 0, 80), finder(kOmni, 0, false, 39, 81)}, 0, -1, false},
      {"35 modules apart", {finder(kOmni, 0, true, 0, 80), finder(kOmni, 0, false, 50, 81)}, 1, 60, false},
      {"36 modules apart", {finder(kOmni, 0, true, 0, 80), finder(kOmni, 0, false, 51, 81)}, 0, -1, false},
      {"run modules a quarter apart",
       {finder(kOmni, 0, true, 0, 80), finder(kOmni, 0, false, 45, 81, 0, 2.5f)},
       1,
       60,
       false},
      {"run modules over 0.3 apart",
       {finder(kOmni, 0, true, 0, 80), finder(kOmni, 0, false, 45, 81, 0, 2.7f)},
       0,
       -1,
       false},
      {"the same form", {finder(kOmni, 0, true, 0, 80), finder(kOmni, 0, true, 45, 81)}, 0, -1, false},
      {"one row above the other", {finder(kOmni, 0, true, 0, 80), finder(kOmni, 0, false, 0, 81, 10)}, 2, 60, true},
      {"rows overlapping by 5 modules",
       {finder(kOmni, 0, true, 0, 80), finder(kOmni, 0, false, 10, 81, 10)},
       2,
       60,
       true},
      {"rows overlapping by 4 modules",
       {finder(kOmni, 0, true, 0, 80), finder(kOmni, 0, false, 11, 81, 10)},
       2,
       60,
       false},
      {"A1 A2 34 modules apart", {finder(kExpanded, 0, true, 0, 80), finder(kExpanded, 1, true, 49, 81)}, 1, 60, false},
      {"A1 A2 45 modules apart", {finder(kExpanded, 0, true, 0, 80), finder(kExpanded, 1, true, 60, 81)}, 0, -1, false},
      {"A1 A2 43 modules apart", {finder(kExpanded, 0, true, 0, 80), finder(kExpanded, 1, true, 58, 81)}, 1, 60, false},
      {"A1 A2 44 modules apart", {finder(kExpanded, 0, true, 0, 80), finder(kExpanded, 1, true, 59, 81)}, 0, -1, false},
      // The first sequence that holds both puts them three places apart, too far for a gap of 34 modules.
      {"E2 E1 34 modules apart", {finder(kExpanded, 9, true, 0, 80), finder(kExpanded, 8, true, 49, 81)}, 0, -1, false},
      {"A1 A1", {finder(kExpanded, 0, true, 0, 80), finder(kExpanded, 0, true, 49, 81)}, 0, -1, false},
      // The first of two symbols of the same confidence stays the best; the stacked rows of the second still count.
      {"two symbols alike in confidence",
       {finder(kOmni, 0, true, 0, 80), finder(kOmni, 0, false, 45, 81), finder(kOmni, 0, true, 200, 80),
        finder(kOmni, 0, false, 200, 81, 10)},
       1,
       60,
       true},
      {"A1 C2 B1 D2",
       {finder(kExpanded, 0, true, 0, 90), finder(kExpanded, 5, true, 49, 90), finder(kExpanded, 2, true, 98, 90),
        finder(kExpanded, 7, true, 147, 90)},
       1,
       81,
       false},
  };
  for (const auto& [what, hits, rows, confidence, stacked] : kCases) {
    float found = -1;
    const DataBarSymbolCandidate symbol = GroupFinderHits(hits, found);
    EXPECT_EQ(symbol.rows.size(), rows) << what;
    EXPECT_EQ(found, confidence) << what;
    EXPECT_EQ(symbol.anyStacked, stacked) << what;
  }
}

// Ten hits weigh 90, eleven and more 100.
TEST(DataBarFinderRows, MoreHitsThanASymbolHasFindersGetTheHighestWeight) {
  for (const auto& [count, expected] : {std::pair{14, 100.0f}, std::pair{10, 97.0f}}) {
    DataBarFinderHits hits;
    for (int row = 0; row < count; ++row) {
      hits.push_back(
          {.score = 100, .startsWithSpace = row == 0, .runModuleSize = 2, .minRowOffset = row, .maxRowOffset = row});
    }
    float confidence = 0;
    EXPECT_EQ(GroupFinderHits(hits, confidence).rows.size(), hits.size());
    EXPECT_EQ(confidence, expected) << count;
  }
}

// A stacked symbol with a further row found beyond its top edge: the edge moves out to that row's middle when it
// lies more than two modules beyond, and stays otherwise; a row on the inner side never moves it.
TEST(DataBarSides, MoveToARowFoundMoreThanTwoModulesBeyond) {
  constexpr float kModule = 2.0f;
  constexpr std::pair<int, int> kCases[] = {{-5, 95}, {-4, 100}, {-3, 100}, {3, 100}};  // row y off the edge, edge y
  for (const auto& [offset, top] : kCases) {
    SCOPED_TRACE(offset);
    QCR_CodeArea area(500, 300);
    area.SetVertices({{{100, 100}, {300, 100}, {300, 130}, {100, 130}}});
    area.moduleSize = kModule;
    area.format.Add(family::kDataBar);
    area.scanRows.stacked = true;
    area.scanRows.beyondEdge0 = {.found = true, .start = {150, 100 + offset}, .end = {250, 100 + offset}};
    ExtendToDataBarRowsBeyond(area);
    EXPECT_EQ(area.GetEdge(0).GetMidPoint().y, top);
    EXPECT_EQ(area.GetEdge(2).GetMidPoint().y, 130);
  }
}

// A stacked symbol whose two rows are 33 modules high, the separator and `blankRows` more rows between them blank.
// Its top row spans the picture's rows 36 to 134, its finders the columns 36 to 185.
constexpr int kStackedTop = 36, kStackedFrameBottom = 132, kStackedLeft = 36, kStackedRight = 185;

QVMatrix StackedRowsApart(int blankRows) {
  constexpr int kSeparator = 135, kBottomRow = 144;
  const test::Picture drawn = test::DrawSymbol({BARCODE_DBAR_OMNSTK, "2001234567890"}, kDatabarClassifierModule);
  QVMatrix gray(drawn.gray.GetRows() + blankRows, drawn.gray.GetCols(), 255);
  for (int y = 0; y < drawn.gray.GetRows(); ++y) {
    if (y >= kSeparator && y < kBottomRow) continue;
    for (int x = 0; x < gray.GetCols(); ++x) gray.at(x, y < kSeparator ? y : y + blankRows) = drawn.gray.at(x, y);
  }
  return test::Binary({gray, drawn.corners});
}

QV_Quad FrameOfColumns(int left, int right, int top) {
  return QV_Quad({left, top}, {right, top}, {right, kStackedFrameBottom}, {left, kStackedFrameBottom});
}

// The finders of the top row, on lines from `left` to `right`, and the rows that the search finds beyond the frame.
StackedRows SearchBeyondTopRow(const QVMatrix& image, int left, int right, const QV_Quad& frame, int knownHeight,
                               DataBarFinderHits& hits) {
  EXPECT_TRUE(
      DataBarScanFrame(DataBarProber(image, false), FrameOfColumns(left, right, kStackedTop)).SearchFinders(hits));
  return SearchStackedRow(
      image, DataBarScanFrame(DataBarProber(image, false), frame), knownHeight, [](const QV_Quad&) { return true; },
      hits);
}

// Beyond a row of finders the search finds the symbol's next row, past blank lines that a separator could make but
// not past four of them in a row (one every two modules), and never for a frame more than 16.7 times wider than high.
TEST(DataBarStackedRow, LooksPastTheSeparatorForTheNextRow) {
  const struct {
    const char* what;
    int blankRows, frameLeft, frameRight, frameTop, knownHeight;
    int rowHeight;  // of the row found: the known height, or else the frame's; 0 when none is found
  } kCases[] = {{"as drawn", 0, kStackedLeft, kStackedRight, kStackedTop, -1, 96},
                {"as drawn, rows known to be 99 high", 0, kStackedLeft, kStackedRight, kStackedTop, 99, 99},
                {"three blank lines beyond", 12, kStackedLeft, kStackedRight, kStackedTop, -1, 96},
                {"four blank lines beyond", 18, kStackedLeft, kStackedRight, kStackedTop, -1, 0},
                {"a frame 16.5 times wider than high", 0, 25, 190, 122, -1, 10},
                {"a frame 17 times wider than high", 0, 20, 190, 122, -1, 0}};
  for (const auto& [what, blankRows, frameLeft, frameRight, frameTop, knownHeight, rowHeight] : kCases) {
    const QVMatrix image = StackedRowsApart(blankRows);
    DataBarFinderHits hits;
    const StackedRows rows = SearchBeyondTopRow(image, frameLeft, frameRight,
                                                FrameOfColumns(frameLeft, frameRight, frameTop), knownHeight, hits);
    ASSERT_EQ(rows.beyondEdge2.has_value(), rowHeight > 0) << what;
    EXPECT_FALSE(rows.beyondEdge0) << what;
    if (!rows.Found()) continue;
    EXPECT_EQ(rows.rowHeight, rowHeight) << what;
    // The next row's finders join the given ones.
    EXPECT_TRUE(std::ranges::any_of(hits, [&](const DataBarFinderHit& hit) {
      return hit.startPoint == rows.beyondEdge2->startPoint && hit.endPoint == rows.beyondEdge2->endPoint;
    })) << what;
  }
}

// Finders found beyond the frame that lie within three modules of given ones along the line are the given ones again.
// A frame over the bottom of the top row sees the rest of that row above it; it takes the finders there for those it
// was given while its lines start no more than three modules before theirs.
TEST(DataBarStackedRow, TakesNoGivenFinderForANewRow) {
  const QVMatrix image = StackedRowsApart(0);
  for (const auto& [frameLeft, rowAbove] : {std::pair{kStackedLeft, false},
                                            {kStackedLeft - 6, false},
                                            {kStackedLeft - 8, false},
                                            {kStackedLeft - 11, true}}) {
    DataBarFinderHits hits;
    const StackedRows rows =
        SearchBeyondTopRow(image, kStackedLeft, kStackedRight, FrameOfColumns(frameLeft, kStackedRight, 122), -1, hits);
    EXPECT_TRUE(rows.beyondEdge2) << frameLeft;
    EXPECT_EQ(rows.beyondEdge0.has_value(), rowAbove) << frameLeft;
  }
}
// Beyond the top row (96 pixels high, modules of 3) the strip starts a separator of four modules below the row and
// reaches 32 modules past the frame, or the known row height when that is more; it is cut into slices of ten modules,
// of which the last takes what remains of it when that is at least four fifths of a slice.
TEST(DataBarStackedRow, CutsTheStripBeyondARowIntoSlicesOfTenModules) {
  const QVMatrix image = StackedRowsApart(0);
  const QV_Quad frame = FrameOfColumns(kStackedLeft, kStackedRight, kStackedTop);
  using Slices = std::vector<std::pair<int, int>>;  // the top and bottom of each slice asked about
  const Slices kThirtyTwoModules = {{144, 174}, {174, 204}, {204, 228}};
  for (const auto& [knownHeight, expected] :
       {std::pair{-1, kThirtyTwoModules}, {60, kThirtyTwoModules}, {99, Slices{{144, 174}, {174, 204}, {204, 231}}}}) {
    DataBarFinderHits hits;
    ASSERT_TRUE(DataBarScanFrame(DataBarProber(image, false), frame).SearchFinders(hits));
    Slices slices;
    const auto looksLinear = [&](const QV_Quad& slice) {
      slices.emplace_back(slice.GetVertex(0).y, slice.GetVertex(3).y);
      return false;
    };
    EXPECT_FALSE(
        SearchStackedRow(image, DataBarScanFrame(DataBarProber(image, false), frame), knownHeight, looksLinear, hits)
            .Found());
    EXPECT_EQ(slices, expected) << "known height " << knownHeight;
  }
}

}  // namespace
}  // namespace quorvex::qcr

namespace quorvex::qcr {
namespace {

// A side of a DataBar symbol lies twenty modules beyond the outer end of its finders. Nearer than fourteen, or
// farther than twenty-four, it is moved there; in between it is taken as it is when within five pixels of the place.
TEST(DataBarSides, MoveToTwentyModulesBeyondTheFinders) {
  constexpr float kModule = 2.0f;
  struct Case {
    int finderToSide;  // pixels from the finders' outer end to the right side, negative beyond it
    int sideAfter;     // x of the right side
    bool good;
  };
  constexpr Case kCases[] = {{20, 320, true},  {41, 300, true}, {44, 300, true}, {45, 300, false},
                             {46, 300, false}, {60, 280, true}, {-4, 344, true}};
  for (const auto& [finderToSide, sideAfter, good] : kCases) {
    SCOPED_TRACE(finderToSide);
    QCR_CodeArea area(500, 300);
    area.SetVertices({{{100, 100}, {300, 100}, {300, 130}, {100, 130}}});
    area.moduleSize = kModule;
    area.format.Add(family::kDataBar);
    area.dataBar.completeTowardEdge[1] = area.dataBar.completeTowardEdge[3] = true;
    ScanRowSegment finder;
    finder.start = {140, 115};  // in place for the left side
    finder.end = {300 - finderToSide, 115};
    area.scanRows.rows.push_back({.segments = {finder}});
    PlaceDataBarSides(area);
    EXPECT_EQ(area.GetEdge(1).GetMidPoint().x, sideAfter);
    EXPECT_EQ(area.edgeBounds[1].good, good);
    EXPECT_EQ(area.GetEdge(3).GetMidPoint().x, 100);
    EXPECT_TRUE(area.edgeBounds[3].good);
  }
}

// The stretch logs the area as it finds it, and its edges as it leaves them, each end as x_y.
TEST(DataBarSides, TheStretchLogsTheAreaBeforeAndTheEdgesAfter) {
  QCR_CodeArea area(500, 300);
  area.SetVertices({{{100, 100}, {300, 100}, {300, 130}, {100, 130}}});
  area.moduleSize = 2.0f;
  area.format = BarcodeFormatContainer(family::kDataBar);
  const QVMatrix image(300, 500, kPaper);
  const std::vector<std::string> lines = test::FunctionLogLines(
      "", [&] { StretchBdForBetterAdjust_DataBar(area, image); }, 9);
  std::string after = "After StretchBdForBetterAdjust_DataBar ";
  for (const QV_LineSegmentEnhanced& edge : area.GetEdges()) {
    after += "(" + std::to_string(edge.Start().x) + "_" + std::to_string(edge.Start().y) + "," +
             std::to_string(edge.End().x) + "_" + std::to_string(edge.End().y) + ")";
  }
  EXPECT_NE(std::ranges::find(lines,
                              "Before StretchBdForBetterAdjust_DataBar (100,100) (300,100) (300,130) (100,130), "
                              "2.00, format 32"),
            lines.end());
  EXPECT_NE(std::ranges::find(lines, after), lines.end()) << after;
}

}  // namespace
}  // namespace quorvex::qcr
