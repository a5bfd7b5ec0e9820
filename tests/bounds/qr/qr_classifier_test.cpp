#include "bounds/qr/qr_classifier.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "codemodel/code_area.h"
#include "platform/params/parameter_object.h"
#include "quorvex/status.h"
#include "settings/registration.h"
#include "settings/task_setting.h"
#include "support/reading.h"

namespace quorvex::qcr {
namespace {

constexpr int kClassifierModule = 5;
constexpr int kFinderSide = 7 * kClassifierModule;

// A finder pattern of seven modules square in corner `corner` of the area (20, 20) - (180, 180), its outer corner on
// the area's vertex; `height` shortens it across its first side.
CodeAreaFinderPattern FinderInCorner(int corner, int score, int height = kFinderSide,
                                     float moduleSize = kClassifierModule) {
  const int left = corner == 0 || corner == 3 ? 20 : 180 - kFinderSide;
  const int top = corner == 0 || corner == 1 ? 20 : 180 - height;
  constexpr int kInnerCorners[] = {2, 3, 0, 1};
  return {
      .moduleSize = moduleSize,
      .centre = {left + kFinderSide / 2.0f, top + height / 2.0f},
      .corners = {{{left, top}, {left + kFinderSide, top}, {left + kFinderSide, top + height}, {left, top + height}}},
      .innerCorner = kInnerCorners[corner],
      .score = score};
}

// The classifier on blank paper, where neither a corner search nor a timing probe finds anything, so that only the
// finder patterns handed in decide: one per corner with a score of 0 or more, stored `recordShift` records further on.
struct Classified {
  QCR_CodeArea area{200, 200};
  bool applied = false;
};

Classified ClassifyFinders(const std::array<int, 4>& scores, int recordShift = 0, int corner1Height = kFinderSide,
                           const QVMatrix& paper = QVMatrix(200, 200, kPaper), float moduleSize = kClassifierModule) {
  Classified result;
  QCR_CodeArea& area = result.area;
  area.SetVertices({{{20, 20}, {180, 20}, {180, 180}, {20, 180}}});
  area.format.families = family::kQr | family::kMicroQr | family::kDataMatrix;
  for (int corner = 0; corner < 4; ++corner) {
    if (scores[corner] < 0) continue;
    area.qr.finders[(corner + recordShift) % 4] =
        FinderInCorner(corner, scores[corner], corner == 1 ? corner1Height : kFinderSide, moduleSize);
  }
  QRCodeClassifier classifier(paper, area, nullptr);
  classifier.Analyse();
  result.applied = classifier.ApplyToCodeArea(area);
  return result;
}

// Three good finder patterns, or three that together score 250 counted twice, give the corner without a pattern: its
// record no longer counts (what was found there stays), the area is oriented and is no Micro QR. Among four good
// ones the first three in a row win. A confidence of 0 is taken as 100. A pattern whose centre lies within
// (4.5 + confidence / 100) module sizes of its vertex rules DataMatrix out, once the best confidence is above 20; the
// centres here, taken to whole pixels, are 24.04 pixels from their vertices. Patterns below 50 are not good ones, and
// three of 40 make too little evidence; with modules of 6 pixels a confidence of 20 would reach the centres.
TEST(QrClassifier, PlacesTheCornerWithoutAFinderPatternAndRulesOutDataMatrix) {
  const struct {
    const char* name;
    std::array<int, 4> scores;  // per corner; -1 for none
    int recordShift;
    int missing;  // -1 when the area is not oriented
    bool dataMatrix;
    int confidence;
    float module = kClassifierModule;
  } kCases[] = {
      {"three of 100", {100, 100, -1, 100}, 0, 2, false, 100},
      {"four of 100", {100, 100, 100, 100}, 0, 3, false, 100},
      {"a 0 among records stored one on", {0, 60, -1, 60}, 1, 2, false, 100},
      {"three of 50", {50, 50, -1, 50}, 0, 2, false, 50},
      {"125 counted twice", {50, 50, -1, 25}, 0, 2, false, 50},
      {"124 counted twice", {50, 50, -1, 24}, 0, -1, false, 50},
      {"reaching the centres", {31, 31, -1, 31}, 0, -1, false, 31},
      {"reaching short of the centres", {30, 30, -1, 30}, 0, -1, true, 30},
      {"too doubtful to tell", {20, 20, -1, 20}, 0, -1, true, 20},
      {"three of 40", {40, 40, -1, 40}, 0, -1, false, 40},
      {"too doubtful to tell, however near", {20, 20, -1, 20}, 0, -1, true, 20, 6},
      {"doubtful but near enough to tell", {21, 21, -1, 21}, 0, -1, false, 21, 6},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Classified found =
        ClassifyFinders(c.scores, c.recordShift, kFinderSide, QVMatrix(200, 200, kPaper), c.module);
    const QCR_CodeArea& area = found.area;
    EXPECT_TRUE(found.applied);
    EXPECT_EQ(area.format.IsConfirmed(family::kQr), c.missing >= 0);
    EXPECT_EQ(area.format.Has(family::kMicroQr), c.missing < 0);
    EXPECT_EQ(area.format.Has(family::kDataMatrix), c.dataMatrix);
    EXPECT_EQ(area.format.Confidence(family::kQr), c.confidence);
    EXPECT_EQ(area.qr.finders[0].score, c.scores[0] == 0 ? 100 : c.scores[0]);
    EXPECT_EQ(area.moduleSize, c.module);
    if (c.missing < 0) continue;
    EXPECT_EQ(area.qr.finders[c.missing].score, -1);
    EXPECT_EQ(area.qr.finders[c.missing].moduleSize, c.scores[c.missing] < 0 ? 0 : c.module);
  }
}

// The records are turned onto the corners by the record and vertex that lie nearest, the first such pair winning a
// tie: a pattern midway between vertices 0 and 1 stays at corner 0. Of its corner's timing lines only those with a
// score above 0 are taken over; one scored 0 goes back to the area as no line.
TEST(QrClassifier, SeedsFromTheFirstNearestVertexAndOnlyScoredTimingLines) {
  QCR_CodeArea area{200, 200};
  area.SetVertices({{{20, 20}, {180, 20}, {180, 180}, {20, 180}}});
  area.format.families = family::kQr | family::kMicroQr;
  area.qr.finders[0] = FinderInCorner(0, 100);
  area.qr.finders[0].centre = {100.5f, 20.5f};
  area.qr.timingLines[0][0] = {{40, 50}, {140, 50}, 5.0f, 0};
  area.qr.timingLines[0][1] = {{50, 40}, {50, 140}, 5.0f, 5};
  const QVMatrix paper(200, 200, kPaper);  // the classifier keeps a reference to its image
  QRCodeClassifier classifier(paper, area, nullptr);
  classifier.Analyse();
  ASSERT_TRUE(classifier.ApplyToCodeArea(area));
  EXPECT_EQ(area.qr.finders[0].score, 100);
  EXPECT_EQ(area.qr.finders[1].score, -1);
  EXPECT_EQ(area.qr.timingLines[0][0].score, -1);
  EXPECT_EQ(area.qr.timingLines[0][1].score, 5);
}

// A pattern of 50 is a good one however unlike the others' module sizes are. Without three good ones the scores are
// added up as evidence, halved when one pattern's modules are twice another's or more: three of 49 make 147, counted
// twice for the three corners, and orient the area only while no pattern's modules reach twice the others'.
TEST(QrClassifier, UnlikeModuleSizesHalveTheEvidenceButNotGoodFinderPatterns) {
  const struct {
    int score;
    float lastModule;  // of the pattern in corner 3; the others have modules of 5
    bool oriented;
  } kCases[] = {{50, 10, true}, {49, 5, true}, {49, 9.9f, true}, {49, 10, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.score << " with modules of " << c.lastModule);
    QCR_CodeArea area{200, 200};
    area.SetVertices({{{20, 20}, {180, 20}, {180, 180}, {20, 180}}});
    area.format.families = family::kQr | family::kMicroQr;
    for (int corner : {0, 1, 3}) {
      area.qr.finders[corner] = FinderInCorner(corner, c.score, kFinderSide, corner == 3 ? c.lastModule : 5);
    }
    const QVMatrix paper(200, 200, kPaper);
    QRCodeClassifier classifier(paper, area, nullptr);
    classifier.Analyse();
    EXPECT_TRUE(classifier.ApplyToCodeArea(area));
    EXPECT_EQ(area.format.IsConfirmed(family::kQr), c.oriented);
  }
}

// The patterns of one symbol are squeezed alike: one flattened to less than 1 / 2.5 of the others' proportions
// leaves the area without a corner to orient it by.
TEST(QrClassifier, FinderPatternsOfUnlikeProportionsOrientNothing) {
  for (const int height : {kFinderSide, 14, 12}) {
    SCOPED_TRACE(height);
    const Classified found = ClassifyFinders({100, 100, -1, 100}, 0, height);
    EXPECT_EQ(found.area.format.IsConfirmed(family::kQr), height > 12);
  }
}

// A timing pattern found between two doubtful finder patterns counts twice as evidence: three patterns of 5 with one
// timing pattern of 100 between two of them make (15 + 2 x 100) x 2, past 250, where the timing pattern counted once
// would not be. It runs along the finder patterns' last module row, from half a module inside one pattern's inner
// corner to the other's, and is kept for both corners, the second time reversed.
TEST(QrClassifier, ATimingPatternBetweenDoubtfulFinderPatternsOrientsTheArea) {
  QVMatrix paper(200, 200, kPaper);
  const Classified blank = ClassifyFinders({5, 5, -1, 5}, 0, kFinderSide, paper);
  EXPECT_FALSE(blank.area.format.IsConfirmed(family::kQr));
  EXPECT_FALSE(blank.area.qr.timingLines[0][0].IsPresent());

  for (int x = 60; x < 145; x += 2 * kClassifierModule) paper.Fill({x, 50, kClassifierModule, kClassifierModule}, kInk);
  const Classified timed = ClassifyFinders({5, 5, -1, 5}, 0, kFinderSide, paper);
  EXPECT_TRUE(timed.area.format.IsConfirmed(family::kQr));
  EXPECT_EQ(timed.area.qr.finders[2].score, -1);
  const CodeAreaFinderLine& forward = timed.area.qr.timingLines[0][0];
  const CodeAreaFinderLine& backward = timed.area.qr.timingLines[1][1];
  EXPECT_EQ(forward.start, QVPoint(55, 53));
  EXPECT_EQ(forward.end, QVPoint(145, 53));
  EXPECT_EQ(forward.score, 100);
  EXPECT_NEAR(forward.moduleSize, kClassifierModule, 0.5);
  EXPECT_EQ(backward.start, forward.end);
  EXPECT_EQ(backward.end, forward.start);
  EXPECT_EQ(backward.score, forward.score);
  EXPECT_FALSE(timed.area.qr.timingLines[3][0].IsPresent());
}

// A timing pattern that drifts off the line between the finder patterns shows at one end only: the line is turned
// about that end by a pixel or two (a fifth of the modules of 5 at a time), and the turned line is kept. A turn after
// which the line shows something else ends the probe: for a pattern drifting 6 pixels up no timing line is found,
// although a further turn would have met it.
TEST(QrClassifier, ATimingProbeTurnsTheLineTowardAPatternThatDrifts) {
  const struct {
    int drift;  // of the last module's top, in pixels down from row 50
    std::optional<int> endRow;
  } kCases[] = {{0, 53}, {8, 54}, {-5, 52}, {-6, std::nullopt}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.drift);
    QVMatrix paper(200, 200, kPaper);
    for (int x = 60; x < 145; x += 2 * kClassifierModule) {
      paper.Fill({x, 50 + (x - 60) * c.drift / 80, kClassifierModule, kClassifierModule}, kInk);
    }
    const Classified classified = ClassifyFinders({5, 5, -1, 5}, 0, kFinderSide, paper);
    const CodeAreaFinderLine& forward = classified.area.qr.timingLines[0][0];
    if (!c.endRow) {
      EXPECT_FALSE(forward.IsPresent());
      continue;
    }
    EXPECT_EQ(forward.start, QVPoint(55, 53));
    EXPECT_EQ(forward.end, QVPoint(145, *c.endRow));
    EXPECT_EQ(forward.score, 100);
  }
}

// From modules of 6 pixels on, a timing probe passes over one-pixel specks of paper in a module whose ink goes on
// beside them; with smaller modules a speck splits the module, and a pattern speckled on every row it covers shows no
// timing.
TEST(QrClassifier, ATimingProbeBridgesSpecksFromModulesOfSixPixels) {
  QVMatrix paper(200, 200, kPaper);
  for (int x = 60; x < 145; x += 2 * kClassifierModule) {
    paper.Fill({x, 50, kClassifierModule, kClassifierModule}, kInk);
    for (const QVPoint speck : {QVPoint(x + 2, 51), QVPoint(x + 2, 53), QVPoint(x + 3, 52), QVPoint(x + 3, 54)}) {
      paper.at(speck.x, speck.y) = kPaper;
    }
  }
  for (const float moduleSize : {6.0f, 5.9f}) {
    SCOPED_TRACE(moduleSize);
    const Classified found = ClassifyFinders({5, 5, -1, 5}, 0, kFinderSide, paper, moduleSize);
    EXPECT_EQ(found.area.qr.timingLines[0][0].IsPresent(), moduleSize >= 6);
  }
}

// A probe whose line lies all on one colour gives up rather than trying the lines beside it: timing modules whose top
// row lies a pixel beyond the line between the finder patterns are not found, though the line shifted by that pixel
// would have met them.
TEST(QrClassifier, ATimingProbeStopsOnALineOfOneColour) {
  for (const int top : {50, 54}) {
    SCOPED_TRACE(top);
    QVMatrix paper(200, 200, kPaper);
    for (int x = 60; x < 145; x += 2 * kClassifierModule) {
      paper.Fill({x, top, kClassifierModule, kClassifierModule}, kInk);
    }
    const Classified found = ClassifyFinders({5, 5, -1, 5}, 0, kFinderSide, paper);
    EXPECT_EQ(found.area.qr.timingLines[0][0].IsPresent(), top == 50);
  }
}

// A finder pattern that only the corner search finds, alone, looks for timing along both its inner sides: from half a
// module inside its inner corner, twice its side long. Here the row of its last modules carries the timing pattern;
// its last column carries none.
TEST(QrClassifier, AFinderPatternFoundAloneLooksForTimingTwiceItsSideAlong) {
  QVMatrix paper(200, 200, kPaper);
  paper.Fill({20, 20, kFinderSide, kFinderSide}, kInk);
  paper.Fill({25, 25, 5 * kClassifierModule, 5 * kClassifierModule}, kPaper);
  paper.Fill({30, 30, 3 * kClassifierModule, 3 * kClassifierModule}, kInk);
  for (int x = 60; x < 175; x += 2 * kClassifierModule) paper.Fill({x, 50, kClassifierModule, kClassifierModule}, kInk);
  const Classified found = ClassifyFinders({-1, -1, -1, -1}, 0, kFinderSide, paper);
  ASSERT_TRUE(found.applied);
  ASSERT_TRUE(found.area.qr.finders[0].IsPresent());
  const CodeAreaFinderLine& along = found.area.qr.timingLines[0][0];
  ASSERT_TRUE(along.IsPresent());
  EXPECT_EQ(along.start, QVPoint(54, 52));
  EXPECT_EQ(along.end, QVPoint(122, 52));
  EXPECT_FALSE(found.area.qr.timingLines[0][1].IsPresent());
  EXPECT_FALSE(found.area.qr.timingLines[1][1].IsPresent());
}

// A timing line of 80 or more on the edge from a good pattern stands in for the pattern between it and the next good
// one: patterns of 50 in corners 0 and 2 and a doubtful one in corner 1, with the area's timing line along edge 0,
// orient the area. At 79 only the evidence is left, 50 + 1 + 50 + 79, halved for modules of 5 beside 10 and doubled
// for the three corners: 180, short of 250.
TEST(QrClassifier, AGoodTimingLineStandsInForAFinderPatternBetweenGoodOnes) {
  for (const int timingScore : {80, 79}) {
    SCOPED_TRACE(timingScore);
    QCR_CodeArea area{200, 200};
    area.SetVertices({{{20, 20}, {180, 20}, {180, 180}, {20, 180}}});
    area.format.families = family::kQr | family::kMicroQr;
    area.qr.finders[0] = FinderInCorner(0, 50);
    area.qr.finders[1] = FinderInCorner(1, 1, kFinderSide, 10);
    area.qr.finders[2] = FinderInCorner(2, 50);
    area.qr.timingLines[0][0] = {{50, 50}, {150, 50}, 5, timingScore};
    const QVMatrix paper(200, 200, kPaper);
    QRCodeClassifier classifier(paper, area, nullptr);
    classifier.Analyse();
    EXPECT_TRUE(classifier.ApplyToCodeArea(area));
    EXPECT_EQ(area.format.IsConfirmed(family::kQr), timingScore >= 80);
  }
}

// The area is marked for QR Code Model 1 when some format specification of the task enables it, with or without a
// finder pattern to classify.
TEST(QrClassifier, MarksTheAreaForModel1WhenATaskEnablesIt) {
  const struct {
    const char* specification;
    std::array<int, 4> scores;
    bool model1;
  } kCases[] = {{R"("EnableQRCodeModel1": 1)", {100, 100, -1, 100}, true},
                {R"("EnableQRCodeModel1": 1)", {-1, -1, -1, -1}, true},
                {"", {100, 100, -1, 100}, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.specification);
    QV_QPWParameter parameters;
    ASSERT_EQ(parameters.InitParameterFromString(test::MakeTemplate({.specification = c.specification})), kOk);
    ASSERT_EQ(InitBarcodeReaderParameters(&parameters, "*"), kOk);
    const auto task = parameters.GetParameter<QCR_BarcodeReaderTaskSetting>("read");
    ASSERT_TRUE(task);
    QCR_CodeArea area{200, 200};
    area.SetVertices({{{20, 20}, {180, 20}, {180, 180}, {20, 180}}});
    area.format.families = family::kQr;
    for (int corner = 0; corner < 4; ++corner) {
      if (c.scores[corner] >= 0) area.qr.finders[corner] = FinderInCorner(corner, c.scores[corner]);
    }
    const QVMatrix paper(200, 200, kPaper);
    QRCodeClassifier classifier(paper, area, &*task);
    classifier.Analyse();
    classifier.ApplyToCodeArea(area);
    EXPECT_EQ(area.qr.model1Enabled, c.model1);
  }
}

// Without any finder pattern, handed in or found, the area is no QR Code of either kind.
TEST(QrClassifier, AnAreaWithoutFinderPatternsLosesBothQrFamilies) {
  const Classified found = ClassifyFinders({-1, -1, -1, -1});
  EXPECT_FALSE(found.applied);
  EXPECT_FALSE(found.area.format.Has(family::kAnyQr));
  EXPECT_TRUE(found.area.format.Has(family::kDataMatrix));
}

}  // namespace
}  // namespace quorvex::qcr
