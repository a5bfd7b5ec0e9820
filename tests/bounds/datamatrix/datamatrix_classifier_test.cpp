#include "bounds/datamatrix/datamatrix_classifier.h"
#include "bounds/datamatrix/datamatrix_side.h"
#include "bounds/datamatrix/timing_trace.h"

#include <gtest/gtest.h>

#include "platform/params/parameter_object.h"
#include "quorvex/status.h"
#include "settings/registration.h"
#include "support/matrix_codes.h"
#include "support/reading.h"

namespace quorvex::qcr {
namespace {

constexpr int kDataMatrixModule = 5;
constexpr FormatFamily kMatrixFamilies = family::kDataMatrix | family::kQr | family::kAztec | family::kMicroQr;

// The task "read" of a template.
class TaskOf {
 public:
  explicit TaskOf(const test::TemplateParts& parts) {
    EXPECT_EQ(m_parameters.InitParameterFromString(test::MakeTemplate(parts)), kOk);
    EXPECT_EQ(InitBarcodeReaderParameters(&m_parameters, "*"), kOk);
    m_setting = m_parameters.GetParameter<QCR_BarcodeReaderTaskSetting>("read");
    EXPECT_TRUE(m_setting);
  }
  const QCR_BarcodeReaderTaskSetting* operator->() const { return &*m_setting; }
  const QCR_BarcodeReaderTaskSetting* get() const { return &*m_setting; }

 private:
  QV_QPWParameter m_parameters;
  QVRef<QCR_BarcodeReaderTaskSetting> m_setting;
};

// Which sides of a square of modules carry the finder. Inside, a fixed scatter of modules stands for the data.
struct Finder {
  bool left = true;    // solid
  bool bottom = true;  // solid
  bool top = true;     // alternating from the top left
  bool right = true;   // alternating from the bottom right
  bool bottomTiming = false;
  bool emptyInside = false;
};

// `height` 0 for a square.
QVMatrix FinderSquare(int size, const Finder& finder, int height = 0) {
  const int rows = height > 0 ? height : size;
  QVMatrix modules(rows, size);
  const auto scatter = [](int x, int y) { return (3 * x * x + 5 * y * y + x * y + x + 2 * y) % 11 < 5; };
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < size; ++x) {
      bool ink = !finder.emptyInside && scatter(x, y);
      if (y == 0) ink = finder.top ? x % 2 == 0 : scatter(x, y);
      if (x == size - 1) ink = finder.right ? (rows - 1 - y) % 2 == 0 : scatter(x, y);
      if (y == rows - 1) ink = finder.bottom ? true : finder.bottomTiming ? x % 2 == 0 : scatter(x, y);
      if (x == 0 && finder.left) ink = true;
      if (ink) modules.at(x, y) = kInk;
    }
  }
  return modules;
}

QVRef<QCR_CodeArea> DataMatrixClassified(const test::Picture& picture, const QCR_BarcodeReaderTaskSetting* task,
                                         int module = kDataMatrixModule) {
  QVRef<QCR_CodeArea> area = test::AreaOf(picture, static_cast<float>(module));
  area->format.families = kMatrixFamilies;
  const QVMatrix binary = test::Binary(picture);
  DataMatrixClassifier(binary, *area, task).Analyse();
  return area;
}

QVRef<QCR_CodeArea> DataMatrixClassified(const QVMatrix& modules, const QCR_BarcodeReaderTaskSetting* task = nullptr,
                                         int module = kDataMatrixModule) {
  return DataMatrixClassified(test::DrawModules(modules, module), task, module);
}

}  // namespace

TEST(DataMatrixClassifier, SolidSidesScoredAbove90RuleOutTheOtherMatrixFamilies) {
  QVMatrix gapped = FinderSquare(16, {});
  // Two light modules near the end of the bottom side leave it solid at a coverage of 88 %, a score of 52.
  gapped.at(13, 15) = gapped.at(14, 15) = 0;
  // The confidence is a quarter of each side's score: 4 x 25, or 25 + 13 + 25 + 25.
  struct Case {
    QVMatrix modules;
    bool othersKept;
    int confidence;
  };
  // One light module in a bottom side of 50 leaves 98 % of it, a score of 92: still above 90.
  QVMatrix large = FinderSquare(50, {});
  large.at(25, 49) = 0;
  const Case kCases[] = {{FinderSquare(16, {}), false, 100}, {gapped, true, 88}, {large, false, 98}};
  for (const Case& c : kCases) {
    const QVRef<QCR_CodeArea> area = DataMatrixClassified(c.modules);
    EXPECT_TRUE(area->format.Has(family::kDataMatrix));
    EXPECT_TRUE(area->format.IsConfirmed(family::kDataMatrix));
    EXPECT_EQ(area->format.Has(family::kQr | family::kAztec | family::kMicroQr), c.othersKept);
    EXPECT_EQ(area->format.Confidence(family::kDataMatrix), c.confidence);
  }
}

// Two timing sides whose module sizes differ by more than 1.8 times, the finer one above 3 pixels, are looked at again:
// the coarser one is taken for an irregular pattern when the runs of its line differ too much, and the symbol is not
// confirmed. Drawn in modules of 2 pixels, the top side alternates every two modules and the right one every three or
// four, with one of its ink runs cut to a single module: 1.5 times the finer size is not looked at, 2 times is.
TEST(DataMatrixClassifier, TimingSidesOfVeryDifferentModulesAreCheckedForEvenRuns) {
  constexpr int kModule = 2, kSize = 48;
  for (const auto& [rightPeriod, confirmed] : {std::pair{3, true}, std::pair{4, false}}) {
    QVMatrix modules = FinderSquare(kSize, {});
    for (int i = 0; i < kSize; ++i) {
      modules.at(i, 0) = (i / 2) % 2 == 0 ? kInk : kPaper;
      modules.at(kSize - 1, kSize - 1 - i) = (i / rightPeriod) % 2 == 0 ? kInk : kPaper;
    }
    for (int i = 6 * rightPeriod + 1; i < 7 * rightPeriod; ++i) modules.at(kSize - 1, kSize - 1 - i) = kPaper;
    modules.at(0, 0) = modules.at(kSize - 1, kSize - 1) = kInk;
    const QVRef<QCR_CodeArea> area = DataMatrixClassified(modules, nullptr, kModule);
    ASSERT_TRUE(area->format.Has(family::kDataMatrix)) << rightPeriod;
    EXPECT_EQ(area->dataMatrix.sides[0].type, SideType::Timing) << rightPeriod;
    EXPECT_FLOAT_EQ(area->dataMatrix.sides[0].thickness, 4) << rightPeriod;
    EXPECT_FLOAT_EQ(area->dataMatrix.sides[1].thickness, 2 * rightPeriod) << rightPeriod;
    EXPECT_EQ(area->dataMatrix.sides[1].type, confirmed ? SideType::Timing : SideType::IrregularTiming) << rightPeriod;
    EXPECT_EQ(area->format.IsConfirmed(family::kDataMatrix), confirmed) << rightPeriod;
  }
}

TEST(DataMatrixClassifier, MarksSquaresOfAnOddModuleCountWhenEcc000To140IsEnabled) {
  const TaskOf oldCodes({.specification = R"("BarcodeFormatIds": ["BF_DATAMATRIX"], "EnableDataMatrixECC000-140": 1)"});
  struct Case {
    int size;
    const QCR_BarcodeReaderTaskSetting* task;
    bool oddSquare;
    int height;
  };
  // 15 by 17 modules: both counts odd, but no square.
  const Case kCases[] = {{15, oldCodes.get(), true, 0},
                         {16, oldCodes.get(), false, 0},
                         {15, nullptr, false, 0},
                         {15, oldCodes.get(), false, 17}};
  for (const Case& c : kCases) {
    const QVRef<QCR_CodeArea> area = DataMatrixClassified(FinderSquare(c.size, {}, c.height), c.task);
    ASSERT_TRUE(area->format.Has(family::kDataMatrix)) << c.size;
    EXPECT_EQ(area->dataMatrix.ecc000To140Enabled, c.task != nullptr);
    EXPECT_EQ(area->dataMatrix.oddSquare, c.oddSquare) << c.size;
    EXPECT_NEAR(area->moduleSize, kDataMatrixModule, 0.5);
  }
}

// A dotted timing pattern: each 7-pixel module of ink has a pixel of paper in it. Closing the paper runs below 3 pixels
// turns it into a regular pattern; 3 is tried because it lies below half the longest run, 7 / 2.
TEST(DataMatrixSide, ClosesSpecksInATimingPatternThatIsExpected) {
  QVMatrix binary(40, 185);
  for (int x = 10; x + 7 <= 185; x += 14) {
    binary.Fill({x, 10, 3, 20}, kInk);
    binary.Fill({x + 4, 10, 3, 20}, kInk);
  }
  const QV_Quad quad(QVPoint(10, 10), QVPoint(184, 10), QVPoint(184, 29), QVPoint(10, 29));
  for (const SideType expected : {SideType::Timing, SideType::Solid}) {
    DataMatrixSide side(binary, quad, kInk);
    const SideFinding finding = side.AnalyseSideAtDistance(2, false, expected);
    EXPECT_EQ(finding.type, expected == SideType::Timing ? SideType::Timing : SideType::Unknown);
  }
}

// A solid side whose edge line has a 10 pixel gap in 100 (coverage 90) and whose deeper lines, 7 pixels apart, are
// whole: the side's coverage is the best of every line it judged. Ink a tenth of the way along the lines just outside
// still leaves the paper there clear (below a fifth), as a finder side needs. Its runs, 40 10 50, are uneven, but only
// once a line was made: a side that never made one is not judged.
TEST(DataMatrixSide, KeepsTheBestCoverageOfItsDeeperLinesAndJudgesOnlyLinesItMade) {
  QVMatrix binary(60, 120, kPaper);
  binary.Fill({10, 10, 100, 40}, kInk);
  binary.Fill({50, 10, 10, 1}, kPaper);
  binary.Fill({10, 4, 10, 6}, kInk);
  const QV_Quad quad(QVPoint(10, 10), QVPoint(109, 10), QVPoint(109, 49), QVPoint(10, 49));
  DataMatrixSide side(binary, quad, kInk);
  const SideFinding unprobed{.type = SideType::Timing, .thickness = 8};
  EXPECT_FALSE(side.HasUnevenRuns(unprobed));
  const SideFinding finding = side.AnalyseSideAtDistance(0, false, SideType::Solid);
  EXPECT_EQ(finding.type, SideType::Solid);
  EXPECT_EQ(finding.score, 4 * 90 - 300);
  EXPECT_EQ(side.Coverage(), 100);
  EXPECT_TRUE(side.HasUnevenRuns(finding));
}

// Below a solid edge line of one run, deeper lines of 84 or 85 % modules still count as solid while they have fewer
// than 1 + 5 runs: two gaps (five runs) keep the depth going, three gaps (seven runs) break it at every line.
TEST(DataMatrixSide, DeeperLinesWithAFewGapsStillCountAsSolid) {
  struct Case {
    std::vector<int> gapStarts;  // 8 pixels wide for two gaps, 5 for three
    int gapWidth;
    bool deep;
  };
  const Case kCases[] = {{{38, 74}, 8, true}, {{31, 57, 83}, 5, false}};
  for (const Case& c : kCases) {
    QVMatrix binary(70, 120, kPaper);
    binary.Fill({10, 10, 100, 40}, kInk);
    for (const int x : c.gapStarts) binary.Fill({x, 11, c.gapWidth, 39}, kPaper);
    const QV_Quad quad(QVPoint(10, 10), QVPoint(109, 10), QVPoint(109, 49), QVPoint(10, 49));
    DataMatrixSide side(binary, quad, kInk);
    const SideFinding finding = side.AnalyseSideAtDistance(0, false, SideType::Solid);
    EXPECT_EQ(finding.type, SideType::Solid) << c.gapWidth;
    if (c.deep) {
      EXPECT_GT(finding.thickness, 20.0f);
    } else {
      EXPECT_EQ(finding.thickness, -1.0f);
    }
  }
}

TEST(DataMatrixClassifier, ProbesSidesAtShareOfTheModuleSizeEachAPixelFurtherAtLeast) {
  struct Case {
    float moduleSize;
    std::array<int, 7> offsets;
  };
  const Case kCases[] = {{0, {0, 1, 3, 5, 7, 10, 20}},
                         {-1, {0, 1, 3, 5, 7, 10, 20}},
                         {4, {0, 1, 2, 3, 4, 5, 6}},
                         {20, {0, 1, 2, 3, 4, 5, 10}}};
  const QVMatrix binary(50, 50);
  for (const Case& c : kCases) {
    QCR_CodeArea area(50, 50);
    area.SetVertices({QVPoint(10, 10), QVPoint(40, 10), QVPoint(40, 40), QVPoint(10, 40)});
    area.moduleSize = c.moduleSize;
    EXPECT_EQ(DataMatrixClassifier(binary, area, nullptr).Offsets(), c.offsets) << c.moduleSize;
  }
}

// Ink that goes on both inward and outward of a side, as on a dark surround, is no finder side. Lines just outside
// are looked at one pixel apart; three of five have to be paper.
TEST(DataMatrixClassifier, ASideThatStaysSolidInwardNeedsPaperOutside) {
  constexpr int kSquare = 60;
  constexpr int kLeft = 70;
  constexpr int kTop = 70;
  constexpr int kBottom = kTop + kSquare - 1;
  // Deeper lines lie 4, 8, 12 and 16 pixels in; a light stripe under one of them makes one break, not two.
  constexpr int kStripeDepth = 8;
  struct Case {
    int darkRim;  // pixels of ink around the square
    bool stripes;
    bool dataMatrix;
  };
  const Case kCases[] = {{2, false, true}, {3, false, false}, {2, true, true}, {3, true, false}, {0, true, true}};
  for (const Case& c : kCases) {
    QVMatrix binary(200, 200);
    binary.Fill({kLeft - c.darkRim, kTop - c.darkRim, kSquare + 2 * c.darkRim, kSquare + 2 * c.darkRim}, kInk);
    if (c.stripes) {
      binary.Fill({kLeft, kBottom - kStripeDepth, kSquare, 1}, 0);
      binary.Fill({kLeft + kStripeDepth, kTop, 1, kSquare}, 0);
    }
    QCR_CodeArea area(200, 200);
    area.SetVertices({QVPoint(kLeft, kTop), QVPoint(kLeft + kSquare - 1, kTop), QVPoint(kLeft + kSquare - 1, kBottom),
                      QVPoint(kLeft, kBottom)});
    area.moduleSize = kDataMatrixModule;
    area.localizationMode = LM_LINES;  // the solid sides are expected at the left and bottom
    area.format.families = family::kDataMatrix;
    DataMatrixClassifier(binary, area, nullptr).Analyse();
    EXPECT_EQ(area.format.Has(family::kDataMatrix), c.dataMatrix) << c.darkRim << ' ' << c.stripes;
  }
}

// Timing patterns of one-pixel modules vanish where single-pixel gaps are bridged, so the first two lines of each side
// are read again without; once that round has a timing side, a side that still shows nothing is read a pixel further
// in. Here the right timing pattern lies two pixels inside the area.
TEST(DataMatrixClassifier, LooksAPixelFurtherInForAFineTimingPatternOnceOneIsFound) {
  constexpr int kLeft = 20;
  constexpr int kTop = 20;
  constexpr int kRight = kLeft + 59;
  constexpr int kBottom = kTop + 59;
  constexpr int kTimingColumn = kRight - 2;
  // Inside, solid ink, which also bridges the gaps of both timing patterns where gaps are bridged, but for two busy
  // lines of irregular runs two pixels inside them.
  const auto busy = [](int p) {
    constexpr int kRuns[] = {1, 2, 3, 2, 1, 3, 4, 2};
    int run = 0;
    for (; p >= kRuns[run % 8]; ++run) p -= kRuns[run % 8];
    return run % 2 == 0;
  };
  QVMatrix binary(100, 100);
  for (int y = kTop + 1; y < kBottom; ++y) {
    for (int x = kLeft + 1; x < kTimingColumn; ++x) {
      const bool ink = y == kTop + 2 ? busy(x - kLeft - 1) : x == kTimingColumn - 2 ? busy(y - kTop - 1) : true;
      if (ink) binary.at(x, y) = kInk;
    }
  }
  for (int x = kLeft; x <= kTimingColumn; ++x) {
    if ((x - kLeft) % 2 == 0) binary.at(x, kTop) = kInk;
    binary.at(x, kBottom) = kInk;
  }
  for (int y = kTop; y <= kBottom; ++y) {
    binary.at(kLeft, y) = kInk;
    if ((kBottom - y) % 2 == 0) binary.at(kTimingColumn, y) = kInk;
  }
  QCR_CodeArea area(100, 100);
  area.SetVertices({QVPoint(kLeft, kTop), QVPoint(kRight, kTop), QVPoint(kRight, kBottom), QVPoint(kLeft, kBottom)});
  area.moduleSize = 1;
  area.localizationMode = LM_LINES;
  area.format.families = family::kDataMatrix;
  DataMatrixClassifier(binary, area, nullptr).Analyse();
  EXPECT_TRUE(area.format.Has(family::kDataMatrix));
  EXPECT_TRUE(area.format.IsConfirmed(family::kDataMatrix));
  EXPECT_EQ(area.dataMatrix.sides[1].type, SideType::Timing);
}

// An empty frame has solid and alternating sides too. In an area of more than 10000 pixels the line ten pixels inside
// each side must cross modules on 5 % of its length; the solid side that it crosses alone gives that on short sides.
TEST(DataMatrixClassifier, TimingSidesOfALargeAreaNeedModulesBehindThem) {
  struct Case {
    int size;
    int module;
    bool emptyInside;
    bool confirmed;
  };
  const Case kCases[] = {{40, 2, true, true}, {24, 5, true, false}, {24, 5, false, true}, {16, 5, true, true}};
  for (const Case& c : kCases) {
    const QVRef<QCR_CodeArea> area =
        DataMatrixClassified(FinderSquare(c.size, {.emptyInside = c.emptyInside}), nullptr, c.module);
    EXPECT_TRUE(area->format.Has(family::kDataMatrix)) << c.size;
    EXPECT_EQ(area->format.IsConfirmed(family::kDataMatrix), c.confirmed) << c.size << ' ' << c.emptyInside;
  }
}

// With the complementing stage a finder that has lost one solid side still passes, but not with timing patterns on
// opposite sides. Resisting deformation lets timing patterns pass alone, but not a finder without one; it keeps QR,
// which complementing rules out, as both rule out Aztec and Micro QR. Either way the confidence is fixed.
TEST(DataMatrixClassifier, AFinderWithoutItsSolidLPassesWhereALaterStageMayMendIt) {
  const TaskOf complementing(
      {.decodingStages = R"({"Stage": "ComplementBarcode", "BarcodeComplementModes": [{"Mode": "BCM_GENERAL"}]})"});
  const TaskOf resisting(
      {.decodingStages = R"({"Stage": "ResistDeformation", "DeformationResistingModes": [{"Mode": "DRM_GENERAL"}]})"});
  struct Case {
    Finder finder;
    const QCR_BarcodeReaderTaskSetting* task;
    bool dataMatrix;
    FormatFamily families = family::kDataMatrix;
    bool plainSides = false;  // light top, left and right sides, irregular a module further in
  };
  const Case kCases[] = {{{.bottom = false}, complementing.get(), true},
                         {{.bottom = false}, nullptr, false},
                         {{.bottom = false, .right = false, .bottomTiming = true}, complementing.get(), false},
                         {{.left = false}, resisting.get(), true, family::kDataMatrix | family::kQr},
                         {{.left = false}, nullptr, false},
                         {{.left = false, .top = false, .right = false}, resisting.get(), false, family::kNone, true}};
  for (const Case& c : kCases) {
    QVMatrix modules = FinderSquare(16, c.finder);
    for (int i = 0; i < 16 && c.plainSides; ++i) {
      modules.at(i, 0) = modules.at(0, i) = modules.at(15, i) = 0;
      modules.at(i, 1) = modules.at(1, i) = modules.at(14, i) = i % 7 < 3 ? kInk : 0;
    }
    const QVRef<QCR_CodeArea> area = DataMatrixClassified(modules, c.task);
    SCOPED_TRACE(testing::Message() << c.finder.left << c.finder.bottom << c.finder.right << ' '
                                    << (c.task != nullptr));
    EXPECT_EQ(area->format.Has(family::kDataMatrix), c.dataMatrix);
    if (!c.dataMatrix) continue;
    EXPECT_EQ(area->format.families, c.families);
    EXPECT_FALSE(area->format.IsConfirmed(family::kDataMatrix));
    EXPECT_EQ(area->format.Confidence(family::kDataMatrix), 75);
  }
}

// A top edge that climbs 8 pixels above one top corner of the symbol: a line 4 pixels inside it crosses the timing
// pattern on the half at the other corner only, and is turned about that end, a pixel at a time, onto the pattern.
TEST(DataMatrixSide, TurnsALineThatCrossesATimingPatternOnOneHalfOntoIt) {
  const test::Picture picture = test::DrawModules(FinderSquare(16, {}), kDataMatrixModule);
  const QVMatrix binary = test::Binary(picture);
  for (const int raised : {0, 1}) {
    QuadPoints corners = picture.corners;
    corners[raised].y -= 8;
    DataMatrixSide side(binary, QV_Quad(corners[0], corners[1], corners[2], corners[3]), kInk);
    const SideFinding finding = side.AnalyseSideAtDistance(4, true, SideType::Timing);
    EXPECT_EQ(finding.type, SideType::Timing) << raised;
    EXPECT_EQ(finding.thickness, kDataMatrixModule) << raised;
  }
}

// A timing pattern of 2-pixel modules along part of the top edge of a solid block, 200 pixels long, is followed piece
// by piece, a fifth of the edge at first and 16 pixels once a piece alternates. Three alternating pieces make a timing
// side; so do fewer that are at least half of the pieces tried by the end of the edge, but not two after three plain
// ones.
TEST(DataMatrixTimingTrace, NeedsThreeAlternatingPiecesOrHalfOfThem) {
  struct Case {
    int from;  // the pattern's stretch along the edge, in pixels from its start
    int to;
    bool traced;
  };
  const Case kCases[] = {{0, 140, true}, {120, 200, true}, {120, 176, false}};
  for (const Case& c : kCases) {
    QVMatrix binary(60, 240);
    binary.Fill({20, 20, 200, 30}, kInk);
    for (int x = c.from; x < c.to; ++x) binary.Fill({20 + x, 20, 1, 2}, (x / 2) % 2 == 0 ? kInk : 0);
    const QV_Quad quad(QVPoint(20, 20), QVPoint(219, 20), QVPoint(219, 49), QVPoint(20, 49));
    const std::array<int, 7> offsets = {0, 1, 2, 3, 4, 5, 6};
    const std::optional<float> module = TraceTimingSide(binary, quad, 0, offsets, kInk);
    EXPECT_EQ(module.has_value(), c.traced) << c.from << ' ' << c.to;
    if (module) {
      EXPECT_NEAR(*module, 2, 0.1) << c.from << ' ' << c.to;
    }
  }
}

// A side that shows no pattern on its outermost line but a timing pattern a pixel further in has the coverage of that
// first line. Made solid because that coverage exceeds 80 %, it leaves a single timing side, so the sides are read
// again without bridging gaps, and the side is timing once more: one solid side then is no finder.
TEST(DataMatrixClassifier, ASideMadeSolidByItsCoverageIsReadAgainWhenTooFewTimingSidesAreLeft) {
  QVMatrix modules = FinderSquare(16, {.bottom = false, .emptyInside = true});
  for (int x = 1; x < 15; ++x) modules.at(x, 15) = 0;  // nothing on the bottom side
  test::Picture picture = test::DrawModules(modules, kDataMatrixModule);
  const QVPoint topLeft = picture.corners[0];
  // Ink in 12 pixel runs with 2 pixel gaps: 86 % of the line, and no regular pattern.
  for (int x = 0; x < 16 * kDataMatrixModule; ++x) picture.gray.at(topLeft.x + x, topLeft.y) = x % 14 < 12 ? 0 : 255;
  const QVRef<QCR_CodeArea> area = DataMatrixClassified(picture, nullptr);
  EXPECT_FALSE(area->format.Has(family::kDataMatrix));
  EXPECT_EQ(area->dataMatrix.sides[0].type, SideType::Timing);
}

// With both timing patterns and one solid side found, the side with the most module pixels, above 80 % of a line, is
// taken for the second solid side. Here the bottom module row is ink broken by light gaps, no pattern.
TEST(DataMatrixClassifier, TakesANearlySolidSideForTheMissingSolidSide) {
  struct Case {
    std::vector<int> runs;  // across the bottom, from ink
    bool dataMatrix;
  };
  // 88 % of the line in ink, then exactly 80 %.
  const Case kCases[] = {{{12, 2, 12, 2, 12, 2, 12, 2, 12, 2, 10}, true},
                         {{8, 2, 8, 2, 8, 2, 8, 2, 8, 2, 8, 3, 8, 3, 8}, false}};
  for (const Case& c : kCases) {
    test::Picture picture =
        test::DrawModules(FinderSquare(16, {.bottom = false, .emptyInside = true}), kDataMatrixModule);
    const QVPoint bottomLeft = picture.corners[3];
    int x = bottomLeft.x;
    for (size_t i = 0; i < c.runs.size(); x += c.runs[i++]) {
      picture.gray.Fill({x, bottomLeft.y - kDataMatrixModule + 1, c.runs[i], kDataMatrixModule}, i % 2 == 0 ? 0 : 255);
    }
    ASSERT_EQ(x, picture.corners[2].x + 1);
    const QVRef<QCR_CodeArea> area = DataMatrixClassified(picture, nullptr);
    EXPECT_EQ(area->format.Has(family::kDataMatrix), c.dataMatrix) << c.runs[0];
    if (c.dataMatrix) EXPECT_EQ(area->dataMatrix.sides[2].type, SideType::Solid);
  }
}

// A solid L without timing patterns that the statistics locator found needs paper outside both solid sides; where a
// line locator found it, its solid sides are taken as they are. The L is 20 pixels thick; light stripes under the
// deeper lines at 8 and 16 pixels break it twice, so its sides do not have to show paper outside to be solid.
TEST(DataMatrixClassifier, ASolidCornerAloneNeedsPaperOutsideWhenFoundByStatistics) {
  constexpr int kSquare = 60;
  constexpr int kCorner = 70;
  constexpr int kBand = 20;
  constexpr int kBottom = kCorner + kSquare - 1;
  struct Case {
    LocalizationMode localizationMode;
    int darkRim;  // pixels of ink around the square
    bool dataMatrix;
  };
  const Case kCases[] = {{LM_STATISTICS, 3, false}, {LM_STATISTICS, 0, true}, {LM_LINES, 3, true}};
  for (const Case& c : kCases) {
    QVMatrix binary(200, 200);
    binary.Fill({kCorner - c.darkRim, kCorner - c.darkRim, kSquare + 2 * c.darkRim, kSquare + 2 * c.darkRim}, kInk);
    binary.Fill({kCorner + kBand, kCorner, kSquare - kBand, kSquare - kBand}, 0);
    for (const int depth : {8, 16}) {
      binary.Fill({kCorner, kBottom - depth, kSquare, 1}, 0);
      binary.Fill({kCorner + depth, kCorner, 1, kSquare}, 0);
    }
    QCR_CodeArea area(200, 200);
    area.SetVertices(
        {QVPoint(kCorner, kCorner), QVPoint(kBottom, kCorner), QVPoint(kBottom, kBottom), QVPoint(kCorner, kBottom)});
    area.moduleSize = kDataMatrixModule;
    area.localizationMode = c.localizationMode;
    area.format.families = family::kDataMatrix;
    DataMatrixClassifier(binary, area, nullptr).Analyse();
    EXPECT_EQ(area.format.Has(family::kDataMatrix), c.dataMatrix)
        << static_cast<int>(c.localizationMode) << ' ' << c.darkRim;
  }
}

}  // namespace quorvex::qcr
