#include "bounds/oned/oned_classifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <utility>

#include "bounds/probes/width_histogram.h"
#include "codemodel/code_area.h"
#include "platform/core/ref.h"
#include "platform/imaging/matrix.h"
#include "quorvex/barcode_format.h"
#include "settings/modes.h"
#include "support/function_log.h"
#include "support/matrix_codes.h"
#include "support/symbols.h"

namespace quorvex::qcr {
namespace {

// Widths that occur `count` times each.
struct Widths {
  int width;
  int count;
};

RunWidths Histograms(std::initializer_list<Widths> ink, std::initializer_list<Widths> paper) {
  RunWidths widths;
  for (const auto& [histogram, list] : {std::pair{&widths.ink, ink}, std::pair{&widths.paper, paper}}) {
    for (const Widths& w : list) {
      histogram->total += w.count;
      widths.runCount += w.count;
      for (int i = 0; i < w.count; ++i) histogram->Record(w.width);
    }
  }
  return widths;
}

TEST(OneDWidthJudgement, TellsTheFewWidthsOfACodeFromStripes) {
  struct Case {
    const char* name;
    RunWidths widths;
    WidthJudgementOptions options;
    WidthJudgement judgement;
    std::optional<float> moduleSize;
  };
  const WidthJudgementOptions strong{.moduleSize = 3, .strongSimilarity = true};
  const WidthJudgementOptions weak{.moduleSize = 3};
  const WidthJudgementOptions relaxedStrong{.moduleSize = 3, .strongSimilarity = true, .relaxed = true};
  const WidthJudgementOptions relaxedWeak{.moduleSize = 3, .relaxed = true};
  const WidthJudgementOptions unsized{.strongSimilarity = true};
  const Case kCases[] = {
      {"even stripes", Histograms({{3, 30}}, {{3, 30}}), strong, WidthJudgement::TooUniform, 3.0f},
      // Without the first test, the narrow windows of noise find the stripes again: lines that agree well pass.
      {"even stripes, relaxed", Histograms({{3, 30}}, {{3, 30}}), relaxedStrong, WidthJudgement::Accepted, 3.0f},
      {"even stripes, relaxed, weak lines", Histograms({{3, 30}}, {{3, 30}}), relaxedWeak, WidthJudgement::TooUniform,
       3.0f},
      // 80 runs allow 1.36 for both shares together; these come to 1.45.
      {"three quarters of one width", Histograms({{3, 30}, {9, 10}}, {{3, 28}, {9, 12}}), strong,
       WidthJudgement::TooUniform, 3.0f},
      // From 100 runs on the threshold grows half as fast: 150 runs allow 1.52 for both shares together, and these
      // come to 1.55.
      {"three quarters of one width among 150 runs", Histograms({{3, 58}, {9, 17}}, {{3, 58}, {9, 17}}), strong,
       WidthJudgement::TooUniform, 3.0f},
      // Shares of 0.35 each at the width of 2, but all of them within the noise of 1 to 3.
      {"noisy narrow widths", Histograms({{1, 13}, {2, 14}, {3, 13}}, {{1, 13}, {2, 14}, {3, 13}}), strong,
       WidthJudgement::Accepted, 3.0f},
      // Half the spaces lie in 6 to 10, averaging 8, beside bars of 2: spaces that wide are no code.
      {"spaces too wide",
       Histograms({{2, 20}}, {{6, 1},
                              {7, 1},
                              {8, 6},
                              {9, 1},
                              {10, 1},
                              {11, 1},
                              {12, 1},
                              {13, 1},
                              {14, 1},
                              {15, 1},
                              {16, 1},
                              {17, 1},
                              {18, 1},
                              {19, 1},
                              {20, 1}}),
       {.moduleSize = 2, .strongSimilarity = true},
       WidthJudgement::TooUniform,
       2.0f},
      // Even spaces with nearly as many bars of a second width: the data lies in the bars.
      {"two bar widths beside even spaces", Histograms({{1, 6}, {2, 24}, {10, 20}}, {{3, 50}}), strong,
       WidthJudgement::None, 3.0f},
      // Lines that agree well are judged from 20 runs, others from 40; below that the estimate stays.
      {"30 runs of agreeing lines", Histograms({{3, 15}}, {{3, 15}}), strong, WidthJudgement::TooUniform, 3.0f},
      {"30 runs of other lines", Histograms({{3, 15}}, {{3, 15}}), weak, WidthJudgement::None, 3.0f},
      {"19 runs, no estimate", Histograms({{3, 10}}, {{3, 9}}), unsized, WidthJudgement::None, 1.0f},
      {"20 runs, no estimate", Histograms({{2, 10}}, {{2, 10}}), unsized, WidthJudgement::TooUniform, 2.0f},
      {"40 runs of other lines", Histograms({{3, 20}}, {{3, 20}}), weak, WidthJudgement::TooUniform, 3.0f},
      {"no estimate", Histograms({{2, 30}}, {{2, 30}}), unsized, WidthJudgement::TooUniform, 2.0f},
      // Spaces of 2 and 3 in like numbers: the bars are looked at through the narrow window of their own width,
      // which finds too few of them; only the noise windows of the later pass find the stripes, and lines that agree
      // well pass.
      {"spaces split between 2 and 3", Histograms({{1, 12}, {2, 14}, {3, 12}}, {{2, 19}, {3, 20}, {8, 6}}), strong,
       WidthJudgement::Accepted, 3.0f},
      // Spaces of one width in a window of their own share 0.7 and bars of 2 its narrow window; only the widest
      // windows, from 401 runs on, find the bars of 1 to 3.
      {"widest windows from 401 runs", Histograms({{1, 101}, {2, 110}, {3, 100}}, {{6, 70}, {18, 30}}), strong,
       WidthJudgement::Accepted, 3.0f},
      {"no widest windows at 400 runs", Histograms({{1, 101}, {2, 110}, {3, 100}}, {{6, 70}, {18, 19}}), strong,
       WidthJudgement::None, 3.0f},
      // A quarter of the bars at twice the commonest width count as wide elements only up to 450 bars; beyond that
      // the noise windows of the narrow widths find the stripes.
      {"double widths among 485 bars", Histograms({{2, 70}, {4, 220}, {6, 70}, {8, 125}}, {{3, 330}, {8, 20}}), strong,
       WidthJudgement::Accepted, 3.0f},
      {"double widths among 450 bars", Histograms({{2, 69}, {4, 220}, {6, 70}, {8, 91}}, {{3, 330}, {8, 20}}), strong,
       WidthJudgement::None, 3.0f},
      // Bars too wide for the table leave an empty histogram: no judgement and no size.
      {"empty bar histogram", Histograms({{300, 25}}, {{3, 25}}), strong, WidthJudgement::None, std::nullopt},
  };
  for (const Case& c : kCases) {
    const WidthVerdict verdict = JudgeOneDWidthHistograms(c.widths, c.options);
    EXPECT_EQ(verdict.judgement, c.judgement) << c.name;
    EXPECT_EQ(verdict.moduleSize, c.moduleSize) << c.name;
  }
}

// One probe line in five runs through a blank band over the top of the symbol: three pairs of lines of the five
// agree, the fourth not at all.
TEST(OneDClassifier, ConfidenceIsTheMeanAgreementOfNeighbouringLines) {
  test::Picture picture = test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "Linear-128", .height = 20}, 3);
  const QVRect box = QV_Quad(picture.corners).GetBoundingRect();
  picture.gray.Fill({box.x, box.y, box.width, box.height / 5}, 255);
  const QVRef<QCR_CodeArea> area = test::AreaOf(picture, -1);
  area->format.families = family::kOneD | family::kDataMatrix | family::kQr | family::kMicroPdf417;
  const QVMatrix binary = test::Binary(picture);
  OneDBarcodeClassifier classifier(binary, *area, BF_DEFAULT);
  classifier.Analyse();
  ASSERT_TRUE(classifier.ApplyToCodeArea(*area));
  EXPECT_EQ(area->format.Confidence(family::kOneD), 75);
  EXPECT_EQ(area->oneD.similarity, LineSimilarity::Strong);
  EXPECT_EQ(area->format.families, family::kOneD);
}

// Lines that cross fewer than five runs tell nothing; with three of the five such, the area is given up unscored. Here
// a blank band over the top of the symbol takes the lines at 10, 30 and, when it is high enough, 50 % of its height.
TEST(OneDClassifier, ThreeLinesOfFewerThanFiveRunsLeaveNoLinearCode) {
  for (const auto& [blankShare, linear] : {std::pair(0.4, true), {0.6, false}}) {
    test::Picture picture = test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "Linear-128", .height = 20}, 3);
    const QVRect box = QV_Quad(picture.corners).GetBoundingRect();
    picture.gray.Fill({box.x, box.y, box.width, MathUtils::round(blankShare * box.height)}, 255);
    const QVRef<QCR_CodeArea> area = test::AreaOf(picture, -1);
    area->format.families = family::kOneD;
    const QVMatrix binary = test::Binary(picture);
    OneDBarcodeClassifier classifier(binary, *area, BF_DEFAULT);
    classifier.Analyse();
    EXPECT_EQ(classifier.ApplyToCodeArea(*area), linear) << blankShare;
  }
}

// Even stripes are no linear code, unless a format is enabled whose elements may all be alike: Telepen at any length,
// Matrix 2 of 5 and pharmacode below 200 runs on the lines. The area takes in 10 pixels of paper at either end, runs
// that do not count.
TEST(OneDClassifier, EvenStripesPassWhereAFormatOfEvenElementsIsEnabled) {
  struct Case {
    int columns;
    BarcodeFormat formats;
    bool linear;
  };
  const Case kCases[] = {{61, BF_DEFAULT, false},  {61, BF_TELEPEN, true},  {61, BF_MATRIX_25, false},
                         {25, BF_MATRIX_25, true}, {25, BF_DEFAULT, false}, {25, BF_PHARMACODE_ONE_TRACK, true},
                         {39, BF_MATRIX_25, true},  // 195 runs, 205 with the paper at the ends
                         {41, BF_MATRIX_25, false}};
  for (const Case& c : kCases) {
    QVMatrix modules(30, c.columns);
    for (int x = 0; x < modules.GetCols(); x += 2) modules.Fill({x, 0, 1, modules.GetRows()}, kInk);
    test::Picture picture = test::DrawModules(modules, 5);
    for (int corner = 0; corner < 4; ++corner) picture.corners[corner].x += corner == 1 || corner == 2 ? 10 : -10;
    const QVRef<QCR_CodeArea> area = test::AreaOf(picture, -1);
    area->format.families = family::kOneD;
    const QVMatrix binary = test::Binary(picture);
    OneDBarcodeClassifier classifier(binary, *area, c.formats | BF_CODE_128);
    classifier.Analyse();
    EXPECT_EQ(classifier.ApplyToCodeArea(*area), c.linear) << c.columns << " " << c.formats;
    EXPECT_EQ(area->format.Has(family::kUniformStripes), !c.linear) << c.columns << " " << c.formats;
  }
}

// In an area over 1000 pixels wide, a line whose first three runs take up more than 0.4 of the width looks like no
// bar code: so do all five across a blank stretch left of the symbol, unless the area is narrower than that.
TEST(OneDClassifier, AWideAreaWithALongBlankStartIsNoLinearCode) {
  struct Case {
    int pixelsPerModule;
    int blank;
    bool linear;
  };
  // The area runs from the left of the blank to the last bar: 12 modules of quiet zone and 145 of symbol, which
  // begins with a bar of 2 modules and a space of 1. At 2 pixels a module it is under 1000 pixels wide.
  const Case kCases[] = {{5, 300, true}, {5, 700, false}, {2, 400, true}};
  for (const Case& c : kCases) {
    const test::Picture symbol =
        test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "Linear-128", .height = 20}, c.pixelsPerModule);
    test::Picture picture{QVMatrix(symbol.gray.GetRows(), symbol.gray.GetCols() + c.blank), {}};
    picture.gray.Fill(picture.gray.Bounds(), 255);
    picture.gray.Paste(symbol.gray, {c.blank, 0});
    const QVRect box = QV_Quad(symbol.corners).GetBoundingRect();
    picture.corners = {QVPoint(0, box.y), QVPoint(box.x + box.width + c.blank, box.y),
                       QVPoint(box.x + box.width + c.blank, box.y + box.height), QVPoint(0, box.y + box.height)};
    const QVRef<QCR_CodeArea> area = test::AreaOf(picture, -1);
    area->format.families = family::kOneD;
    const QVMatrix binary = test::Binary(picture);
    OneDBarcodeClassifier classifier(binary, *area, BF_DEFAULT);
    classifier.Analyse();
    EXPECT_EQ(classifier.ApplyToCodeArea(*area), c.linear) << c.pixelsPerModule << " " << c.blank;
  }
}

// Lines that agree fully make a linear code that rules out the matrix codes. So short a stretch could still be a PDF417
// start pattern: that family goes only with more than 10 runs on the lines, more than 5 of them bars. The area spans
// the elements exactly, so each line crosses each of them once.
TEST(OneDClassifier, AFewAgreeingRunsRuleOutPdf417OnlyWithMoreThanTenRunsAndFiveBars) {
  struct Case {
    std::vector<int> widths;  // modules, alternating
    bool startsWithBar;
    bool pdf417;
  };
  const Case kCases[] = {{{2, 1, 1, 2, 3, 1, 1, 1, 2, 1, 2}, true, false},
                         {{2, 1, 1, 2, 3, 1, 1, 1, 2, 1}, true, true},
                         {{1, 2, 1, 1, 2, 3, 1, 1, 1, 2, 1}, false, true}};
  for (const Case& c : kCases) {
    QVMatrix modules(20, std::accumulate(c.widths.begin(), c.widths.end(), 0));
    bool bar = c.startsWithBar;
    for (int x = 0; const int width : c.widths) {
      if (bar) modules.Fill({x, 0, width, modules.GetRows()}, kInk);
      x += width;
      bar = !bar;
    }
    const test::Picture picture = test::DrawModules(modules, 5);
    const QVRef<QCR_CodeArea> area = test::AreaOf(picture, -1);
    area->format.families = family::kOneD | family::kPdf417 | family::kQr | family::kDataMatrix;
    const QVMatrix binary = test::Binary(picture);
    const std::vector<std::string> logged = test::FunctionLogLines(
        "OneDBarcodeClassifier",
        [&] {
          OneDBarcodeClassifier classifier(binary, *area, BF_DEFAULT);
          classifier.Analyse();
          EXPECT_TRUE(classifier.ApplyToCodeArea(*area));
        },
        9);
    SCOPED_TRACE(testing::Message() << c.widths.size() << " runs from a " << (c.startsWithBar ? "bar" : "space"));
    EXPECT_EQ(logged, std::vector<std::string>{"OneDBarcodeClassifier isOned 1"});
    EXPECT_EQ(area->oneD.runCount, static_cast<int>(c.widths.size()));
    EXPECT_EQ(area->format.families, c.pdf417 ? family::kOneD | family::kPdf417 : family::kOneD);
  }
}

// Even stripes agree from line to line but are too uniform for a bar code: the area is marked as such, and from ten
// runs on it also loses the linear family.
TEST(OneDClassifier, EvenStripesLoseTheLinearFamilyFromTenRuns) {
  for (const auto& [runs, keepsOneD] : {std::pair(9, true), {10, false}}) {
    QVMatrix modules(20, runs);
    for (int x = 0; x < runs; x += 2) modules.Fill({x, 0, 1, modules.GetRows()}, kInk);
    const test::Picture picture = test::DrawModules(modules, 5);
    const QVRef<QCR_CodeArea> area = test::AreaOf(picture, -1);
    area->format.families = family::kOneD | family::kDataBar;
    const QVMatrix binary = test::Binary(picture);
    OneDBarcodeClassifier classifier(binary, *area, BF_DEFAULT);
    classifier.Analyse();
    EXPECT_FALSE(classifier.ApplyToCodeArea(*area)) << runs << " runs";
    EXPECT_EQ(area->oneD.runCount, runs);
    EXPECT_EQ(area->format.families,
              (keepsOneD ? family::kOneD : FormatFamily{}) | family::kDataBar | family::kUniformStripes)
        << runs << " runs";
  }
}

// An area less than 82 pixels high over both sides has its lines laid again without bridging specks. Here two bars
// hold a one-pixel speck on every row, shifted by a pixel from row to row: bridged, each line crosses the symbol's
// own runs; laid again, each of the two bars shows as three runs.
TEST(OneDClassifier, ALowAreaIsProbedWithoutBridgingSpecks) {
  test::Picture picture = test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "Linear-128", .height = 20}, 3);
  const QVRect box = QV_Quad(picture.corners).GetBoundingRect();
  const int row = box.y + box.height / 2;
  std::vector<int> wideBars;  // the left columns of bars of two modules or more
  for (int x = box.x, start = x; x <= box.x + box.width; ++x) {
    const bool dark = x < box.x + box.width && picture.gray.at(x, row) < 128;
    if (dark && (x == box.x || picture.gray.at(x - 1, row) >= 128)) start = x;
    if (!dark && x > box.x && picture.gray.at(x - 1, row) < 128 && x - start >= 6) wideBars.push_back(start);
  }
  ASSERT_GE(wideBars.size(), 4u);
  const auto runCount = [&](const test::Picture& drawn, int rightHeight, int leftHeight) {
    const int top = box.y, left = box.x, right = box.x + box.width - 1;
    const test::Picture framed{
        drawn.gray,
        {QVPoint(left, top), QVPoint(right, top), QVPoint(right, top + rightHeight), QVPoint(left, top + leftHeight)}};
    const QVRef<QCR_CodeArea> area = test::AreaOf(framed, -1);
    area->format.families = family::kOneD;
    const QVMatrix binary = test::Binary(framed);
    OneDBarcodeClassifier classifier(binary, *area, BF_DEFAULT);
    classifier.Analyse();
    EXPECT_TRUE(classifier.ApplyToCodeArea(*area));
    return area->oneD.runCount;
  };
  test::Picture specked{picture.gray.Clone(), picture.corners};
  for (const int bar : {wideBars[1], wideBars[2]}) {
    for (int y = box.y; y < box.y + box.height; ++y) specked.gray.at(bar + 2 + y % 2, y) = 255;
  }
  // Sides of 41 and 41 pixels, then of 41 and 40.
  EXPECT_EQ(runCount(specked, 41, 41), runCount(picture, 41, 41));
  EXPECT_EQ(runCount(specked, 41, 40), runCount(picture, 41, 40) + 4);
}

// Two lines at the top agree in part, the three below are noise. The best pair is then trusted from a score of 60
// when its first line crosses more than 30 runs, else from 80: a line laid between the two, on the first pattern,
// confirms it. Bars of `unit`, 2 and 3 times that wide, with spaces of 1.5 units: some 38 runs a line at 4 pixels,
// 26 at 6. Below the first band every third bar of the first `gone` is missing, which brings the pair's score below
// 80. The confidence is the mean of the four first-round pair scores, truncated.
TEST(OneDClassifier, ABusyPairOfLinesIsTrustedFromALowerScore) {
  struct Case {
    int unit;
    int gone;
    bool linear;
    int confidence;  // the mean of the four pair scores, truncated: 26.5 to 27 gives 26
  };
  const Case kCases[] = {{4, 0, true, 41}, {4, 6, true, 26}, {6, 0, true, 41}, {6, 3, false, 0}};
  for (const Case& c : kCases) {
    QVMatrix image(100, 300);
    const auto draw = [&image](int top, int bottom, auto&& widthAndSpace, int gone) {
      for (int x = 20, bar = 0; x < 280; ++bar) {
        const auto [width, space] = widthAndSpace(bar);
        if (bar % 3 != 1 || bar / 3 >= gone) image.Fill({x, top, std::min(width, 280 - x), bottom - top + 1}, kInk);
        x += width + space;
      }
    };
    const auto pattern = [&c](int bar) { return std::pair(c.unit * (1 + bar % 3), c.unit * 3 / 2); };
    draw(0, 25, pattern, 0);
    draw(26, 40, pattern, c.gone);
    for (const auto& [top, seed] : {std::pair(41, 7u), {61, 99u}, {81, 12345u}}) {
      unsigned random = seed;
      const auto next = [&random] { return 1 + static_cast<int>(((random = random * 1103515245 + 12345) >> 16) % 7); };
      draw(
          top, top + 19, [&next](int) { return std::pair(next(), next()); }, 0);
    }
    const QVRef<QCR_CodeArea> area = MakeRef<QCR_CodeArea>(300, 100);
    area->SetVertices({QVPoint(20, 0), QVPoint(279, 0), QVPoint(279, 99), QVPoint(20, 99)});
    area->format.families = family::kOneD;
    OneDBarcodeClassifier classifier(image, *area, BF_DEFAULT);
    classifier.Analyse();
    const bool linear = classifier.ApplyToCodeArea(*area);
    EXPECT_EQ(linear, c.linear) << c.unit << " " << c.gone;
    EXPECT_EQ(area->format.Confidence(family::kOneD), c.confidence) << c.unit << " " << c.gone;
  }
}

// Five bands of one bar pattern, each with its own jitter of up to two pixels on every width, so that neighbouring
// lines agree only when compared with the loose tolerance. That second comparison is given to areas that a locator
// took for linear codes, except those that the statistics locator (LM_STATISTICS) found: their lines are taken as
// they agree. It is given only while the first comparison's mean pair score is at most 45: 44 in the second case.
TEST(OneDClassifier, OnlyAnAreaNotFoundByStatisticsIsComparedLoosely) {
  constexpr int kJitter = 2;
  const struct {
    int unit;
    unsigned seed;
    int confidence;  // the first comparison's mean pair score, truncated
  } kCases[] = {{4, 3, 38}, {5, 7, 44}};
  for (const auto& c : kCases) {
    QVMatrix image(100, 300);
    for (int band = 0; band < 5; ++band) {
      unsigned random = 17u * band + c.seed;
      const auto jitter = [&random] {
        return static_cast<int>(((random = random * 1103515245 + 12345) >> 16) % (2 * kJitter + 1)) - kJitter;
      };
      for (int x = 20, bar = 0; x < 270; ++bar) {
        const int width = std::max(1, c.unit * (1 + bar % 3) + jitter());
        const int space = std::max(1, c.unit * (1 + (bar * 7 / 3) % 2) + jitter());
        image.Fill({x, band * 20, std::min(width, 280 - x), 20}, kInk);
        x += width + space;
      }
    }
    for (const auto& [mode, linear] : {std::pair(LM_CONNECTED_BLOCKS, true), {LM_STATISTICS, false}}) {
      const QVRef<QCR_CodeArea> area = MakeRef<QCR_CodeArea>(300, 100);
      area->SetVertices({QVPoint(10, 0), QVPoint(289, 0), QVPoint(289, 99), QVPoint(10, 99)});
      area->format.families = family::kOneD;
      area->localizationMode = mode;
      OneDBarcodeClassifier classifier(image, *area, BF_DEFAULT);
      classifier.Analyse();
      EXPECT_EQ(classifier.ApplyToCodeArea(*area), linear) << c.unit << " " << static_cast<int>(mode);
      EXPECT_EQ(area->format.Confidence(family::kOneD), linear ? c.confidence : 0) << c.unit;
    }
  }
}

TEST(OneDClassifier, MoreThanThreeBadLinesTurnTheProbingRound) {
  for (const auto& [badBands, direction] :
       {std::pair(3, BarDirection::AlongEdges1And3), {4, BarDirection::AlongEdges0And2}}) {
    QVMatrix image(100, 300);
    for (int band = 0; band < 5; ++band) {
      if (band < badBands) {
        image.Fill({20, band * 20, 260, 20}, kInk);
        for (int x = 39; x < 280; x += 20) image.Fill({x, band * 20, 1, 20}, kPaper);
        continue;
      }
      for (int x = 20, bar = 0; x < 280; ++bar) {
        const int width = 4 * (1 + bar % 3);
        image.Fill({x, band * 20, std::min(width, 280 - x), 20}, kInk);
        x += width + 6;
      }
    }
    const QVRef<QCR_CodeArea> area = MakeRef<QCR_CodeArea>(300, 100);
    area->SetVertices({QVPoint(20, 0), QVPoint(279, 0), QVPoint(279, 99), QVPoint(20, 99)});
    area->format.families = family::kOneD;
    OneDBarcodeClassifier classifier(image, *area, BF_DEFAULT);
    classifier.Analyse();
    classifier.ApplyToCodeArea(*area);
    EXPECT_EQ(area->barDirection, direction) << badBands;
  }
}

}  // namespace
}  // namespace quorvex::qcr
