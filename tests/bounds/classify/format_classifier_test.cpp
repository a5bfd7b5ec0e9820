#include "bounds/classify/format_classifier.h"

#include <gtest/gtest.h>

#include "bounds/aztec/aztec_classifier.h"
#include "bounds/classify/single_format_classifier.h"
#include "bounds/datamatrix/timing_pattern.h"
#include "bounds/edge_search/pix_bound_detector.h"
#include "bounds/edge_search/pix_bound_line.h"
#include "bounds/probes/pixel_profile.h"
#include "bounds/probes/ring_pattern.h"
#include "bounds/qr/qr_corner_search.h"
#include "platform/core/sequences.h"
#include "quorvex/barcode_format.h"
#include "support/matrix_codes.h"

namespace quorvex::qcr {
namespace {

using test::Picture;

constexpr int kFormatClassifierModule = 5;
constexpr int kAngles[] = {0, 20, 90, 200};
const std::string kLongText = "Symbols of many modules have more inner structure than the smallest ones have.";

// Classifies the symbol's exact outline, numbered from `firstCorner`.
QVRef<QCR_CodeArea> FormatClassifierClassified(const Picture& picture, FormatFamily families, int firstCorner = 0,
                                               FormatFamily allowed = family::kAll) {
  const QVRef<QCR_CodeArea> area = test::AreaOf(picture, -1);
  area->ReorderVertices(firstCorner);
  area->format.families = families;
  const QVMatrix binary = test::Binary(picture);
  BarcodeFormatClassifier(binary, *area, BF_DEFAULT).Classify(allowed);
  return area;
}

// One row of pixels in runs of these widths, alternating from ink or from paper.
QVMatrix RowOfRuns(const std::vector<int>& widths, bool fromInk) {
  QVMatrix row(1, Sum(widths));
  int x = 0;
  for (size_t i = 0; i < widths.size(); ++i) {
    if ((i % 2 == 0) == fromInk) row.Fill({x, 0, widths[i], 1}, kInk);
    x += widths[i];
  }
  return row;
}

Picture Draw(int symbology, const std::string& data, int angle) {
  const float height = symbology == BARCODE_CODE128 ? 25 : 0;
  return test::Turned(
      test::DrawSymbol({.symbology = symbology, .data = data, .height = height}, kFormatClassifierModule), angle);
}

TEST(FormatClassifier, LinearCodeRulesOutTheTwoDimensionalFamilies) {
  constexpr FormatFamily kCandidates = family::kOneD | family::kPdf417 | family::kDataMatrix | family::kQr;
  for (const int angle : kAngles) {
    const auto area = FormatClassifierClassified(Draw(BARCODE_CODE128, "Linear-128", angle), kCandidates);
    EXPECT_EQ(area->format.families, family::kOneD) << angle;
    EXPECT_LE(MathUtils::AngleDistance(area->angle, angle, 360), 1);
    EXPECT_NEAR(area->moduleSize, kFormatClassifierModule, 1);
  }
  const auto sideways = FormatClassifierClassified(Draw(BARCODE_CODE128, "Linear-128", 0), kCandidates, 1);
  EXPECT_EQ(sideways->format.families, family::kOneD);
  EXPECT_EQ(sideways->barDirection, BarDirection::AlongEdges0And2);
}

TEST(FormatClassifier, BarsAlongTheFirstEdgeReadFromItsMiddleToTheMiddleOfTheThird) {
  // The outline reaches beyond the symbol on the right: above by `raise`, outward at the bottom by `widen`. The angle
  // is that of the line between the middles of the left and right edges, which lean while the symbol does not.
  struct Case {
    int raise;
    int lower;
    int widen;
    int angle;
  };
  const Case kCases[] = {{20, 20, 0, 180}, {10, 0, 5, 179}, {20, 0, 10, 178}};
  const Picture picture =
      test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "1234", .height = 60}, kFormatClassifierModule);
  for (const Case& c : kCases) {
    const QVRef<QCR_CodeArea> area = test::AreaOf(picture, -1);
    QuadPoints corners = picture.corners;
    corners[1].y -= c.raise;
    corners[2].y += c.lower;
    corners[2].x += c.widen;
    area->SetVertices(corners);
    area->ReorderVertices(1);
    area->format.families = family::kOneD;
    BarcodeFormatClassifier(test::Binary(picture), *area, BF_DEFAULT).Classify(family::kAll);
    EXPECT_EQ(area->format.families, family::kOneD) << c.raise;
    EXPECT_EQ(area->barDirection, BarDirection::AlongEdges0And2);
    EXPECT_EQ(area->angle, c.angle) << c.raise;
  }
}

TEST(FormatClassifier, LinearVerdictTakesAwayFamiliesBeforeTheirClassifiersRun) {
  // Only the linear classifier runs; what it says of the other families stands.
  constexpr FormatFamily kOthers = family::kPdf417 | family::kDataMatrix | family::kQr | family::kMicroPdf417;
  const auto linear =
      FormatClassifierClassified(Draw(BARCODE_CODE128, "Linear-128", 0), family::kOneD | kOthers, 0, family::kOneD);
  EXPECT_EQ(linear->format.families, family::kOneD);
  // No linear code, but rows of many runs: no DataBar either.
  const auto matrix = FormatClassifierClassified(Draw(BARCODE_QRCODE, kLongText, 0), family::kOneD | family::kDataBar,
                                                 0, family::kOneD);
  EXPECT_EQ(matrix->format.families, family::kNone);
}

TEST(FormatClassifier, EvenStripesAreNoLinearCode) {
  QVMatrix modules(30, 61);
  for (int x = 0; x < modules.GetCols(); x += 2) modules.Fill({x, 0, 1, modules.GetRows()}, kInk);
  EXPECT_EQ(
      FormatClassifierClassified(test::DrawModules(modules, kFormatClassifierModule), family::kOneD)->format.families,
      family::kUniformStripes);
}

TEST(FormatClassifier, Pdf417ShowsBothPatternsAndItsDirection) {
  for (const int angle : kAngles) {
    for (const int corner : {0, 2}) {
      const auto area =
          FormatClassifierClassified(Draw(BARCODE_PDF417, kLongText, angle), family::kOneD | family::kPdf417, corner);
      EXPECT_EQ(area->format.families, family::kPdf417) << angle;
      EXPECT_TRUE(area->format.IsConfirmed(family::kPdf417));
      EXPECT_EQ(area->pdf417.reversed, corner == 2);
      EXPECT_NEAR(area->moduleSize, kFormatClassifierModule, 0.5);
    }
  }
}

TEST(FormatClassifier, DataMatrixShowsItsSolidCorner) {
  for (int corner = 0; corner < 4; ++corner) {
    const auto area =
        FormatClassifierClassified(Draw(BARCODE_DATAMATRIX, kLongText, kAngles[corner]), family::kDataMatrix, corner);
    EXPECT_TRUE(area->format.IsConfirmed(family::kDataMatrix)) << corner;
    for (int edge = 0; edge < 4; ++edge) {
      EXPECT_EQ(area->dataMatrix.sides[edge].type, (edge + corner) % 4 < 2 ? SideType::Timing : SideType::Solid);
    }
  }
}

TEST(FormatClassifier, QrFindersAreFoundWithoutHelpFromALocator) {
  for (int corner = 0; corner < 4; ++corner) {
    const auto area =
        FormatClassifierClassified(Draw(BARCODE_QRCODE, kLongText, kAngles[corner]), family::kAnyQr, corner);
    EXPECT_EQ(area->format.families, family::kQr) << corner;
    EXPECT_TRUE(area->format.IsConfirmed(family::kQr));
    EXPECT_FALSE(area->qr.finders[(6 - corner) % 4].IsPresent());
    EXPECT_NEAR(area->moduleSize, kFormatClassifierModule, 0.5);
  }
}

// A light-on-dark area's modules are the paper pixels: with the area's flag set, the classifiers find the same solid
// corner and finders in the inverted picture as in the drawn one.
TEST(FormatClassifier, ALightOnDarkAreaIsMeasuredOnItsPaperModules) {
  for (const bool qr : {false, true}) {
    const Picture picture = Draw(qr ? BARCODE_QRCODE : BARCODE_DATAMATRIX, kLongText, 0);
    const QVRef<QCR_CodeArea> area = test::AreaOf(picture, -1);
    area->format.families = qr ? family::kAnyQr : family::kDataMatrix;
    area->inverted = true;
    QVMatrix binary = test::Binary(picture);
    for (int y = 0; y < binary.GetRows(); ++y) {
      for (int x = 0; x < binary.GetCols(); ++x) binary.at(x, y) = binary.at(x, y) == kInk ? kPaper : kInk;
    }
    BarcodeFormatClassifier(binary, *area, BF_DEFAULT).Classify(family::kAll);
    EXPECT_TRUE(area->format.IsConfirmed(qr ? family::kQr : family::kDataMatrix)) << qr;
    if (qr) EXPECT_TRUE(area->qr.finders[0].IsPresent());
  }
}

TEST(FormatClassifier, AztecBullseyeIsMeasured) {
  const std::pair<std::string, AztecCoreKind> kCases[] = {{"Compact", AztecCoreKind::Compact},
                                                          {kLongText + kLongText, AztecCoreKind::FullRange}};
  for (const auto& [text, kind] : kCases) {
    for (const int angle : kAngles) {
      const auto area = FormatClassifierClassified(Draw(BARCODE_AZTEC, text, angle), family::kAztec | family::kQr);
      EXPECT_EQ(area->format.families, family::kAztec) << angle;
      EXPECT_EQ(area->aztec.kind, kind) << angle;
      // Aztec is judged before QR and takes the QR family away, so no QR classifier runs to rate the bullseye.
      EXPECT_EQ(area->format.Confidence(family::kQr), 0) << angle;
      EXPECT_LT(RoundPoint(area->aztec.centre).DistanceTo(area->CalcCentralPoint()), kFormatClassifierModule / 2.0);
      EXPECT_NEAR(area->moduleSize, kFormatClassifierModule, 0.5);
      // The mean score of the crossings: 100 when upright, less on a turned symbol's stepped edges.
      const int confidence = area->format.Confidence(family::kAztec);
      if (angle % 90 != 0) {
        EXPECT_GE(confidence, 80) << angle;
        EXPECT_LT(confidence, 100) << angle;
        continue;
      }
      EXPECT_EQ(confidence, 100) << angle;
      // Upright, the square runs from the first pixel of the outermost dark ring to one short of its last: 9 or 13
      // modules.
      const int modules = kind == AztecCoreKind::Compact ? 9 : 13;
      const QVPoint diagonal = area->aztec.corners[2] - area->aztec.corners[0];
      EXPECT_EQ(std::abs(diagonal.x), modules * kFormatClassifierModule - 2) << angle;
      EXPECT_EQ(std::abs(diagonal.y), modules * kFormatClassifierModule - 2) << angle;
    }
  }
}

// A compact bullseye of 10 pixel modules alone on paper, its centre module at (95..104, 95..104). Where `notched`,
// the rows that run along the innermost light ring cross the next light ring as 7 pixels on the left and 13 on the
// right: 7 10 30 10 13 is a unit of 10 with runs 3 off, just within the tolerance of 3 pixels, and scores 50; the
// columns and the lines through the centre stay exact.
TEST(AztecClassifier, FindsABullseyeWhoseRingsStrayUpToThreePixels) {
  constexpr int kModule = 10;
  for (const bool notched : {false, true}) {
    SCOPED_TRACE(notched);
    QVMatrix image(200, 200, kPaper);
    for (int ring = 4; ring >= 0; --ring) {
      const int low = 95 - kModule * ring;
      const int side = 2 * kModule * ring + kModule;
      image.Fill({low, low, side, side}, ring % 2 == 0 ? kInk : kPaper);
    }
    for (const int top : {85, 105}) {
      if (!notched) break;
      image.Fill({65, top, 3, kModule}, kInk);
      image.Fill({135, top, 3, kModule}, kPaper);
    }
    QCR_CodeArea area(200, 200);
    area.SetVertices({{{10, 10}, {190, 10}, {190, 190}, {10, 190}}});
    area.format.families = family::kAztec | family::kQr;
    AztecCodeClassifier classifier(image, area);
    classifier.Analyse();
    ASSERT_TRUE(classifier.ApplyToCodeArea(area));
    EXPECT_EQ(area.format.families, family::kAztec);
    EXPECT_EQ(area.aztec.kind, AztecCoreKind::Compact);
    const int confidence = area.format.Confidence(family::kAztec);
    EXPECT_EQ(confidence == 100, !notched) << confidence;
    EXPECT_GE(confidence, 50);
    // Across, the centre is the rows' mean, which the notches move 3 pixels right; down, the column's.
    EXPECT_NEAR(area.aztec.centre.x, notched ? 102.5 : 99.5, 1);
    EXPECT_NEAR(area.aztec.centre.y, 99.5, 1);
    EXPECT_NEAR(area.moduleSize, kModule, 0.5);
  }
}

TEST(FormatClassifier, BlankAndMisshapenAreasLoseTheirFamilies) {
  constexpr FormatFamily kCandidates = family::kOneD | family::kDataMatrix | family::kAnyQr | family::kAztec;
  Picture blank = Draw(BARCODE_QRCODE, "x", 0);
  blank.gray.Fill(blank.gray.Bounds(), 255);
  EXPECT_EQ(FormatClassifierClassified(blank, kCandidates)->format.families, family::kNone);

  Picture tapered = Draw(BARCODE_CODE128, "Linear-128", 0);
  tapered.corners[2].y = tapered.corners[1].y + 10;
  EXPECT_EQ(FormatClassifierClassified(tapered, kCandidates)->format.families, family::kNone);
}

TEST(FormatClassifier, AnEdgeUpToTwiceItsOppositeKeepsTheFamilies) {
  // The bottom edge runs from (50 + bottom, 150) back to (50, 150) under a top edge 40 pixels long; no family is
  // allowed, so only the shape decides.
  const std::pair<int, FormatFamily> kCases[] = {{80, family::kOneD}, {81, family::kNone}};
  const QVMatrix blank(200, 200);
  for (const auto& [bottom, families] : kCases) {
    QCR_CodeArea area(200, 200);
    area.SetVertices({QVPoint(50, 50), QVPoint(90, 50), QVPoint(50 + bottom, 150), QVPoint(50, 150)});
    area.format.families = family::kOneD;
    BarcodeFormatClassifier(blank, area, BF_DEFAULT).Classify(family::kAztec);
    EXPECT_EQ(area.format.families, families) << bottom;
  }
}

TEST(FormatClassifier, AnAreaWithADentOrAStraightCornerLosesItsFamilies) {
  // Opposite edges within twice each other in every case; no family is allowed, so only the shape decides.
  const std::pair<std::array<QVPoint, 4>, FormatFamily> kCases[] = {
      {{QVPoint(50, 50), QVPoint(150, 50), QVPoint(150, 150), QVPoint(50, 150)}, family::kOneD},
      {{QVPoint(50, 50), QVPoint(150, 50), QVPoint(150, 150), QVPoint(120, 80)}, family::kNone},  // dented at the last
      {{QVPoint(50, 50), QVPoint(100, 50), QVPoint(150, 50), QVPoint(100, 100)}, family::kNone},  // e0 and e1 in line
  };
  const QVMatrix blank(200, 200);
  for (const auto& [vertices, families] : kCases) {
    QCR_CodeArea area(200, 200);
    area.SetVertices({vertices[0], vertices[1], vertices[2], vertices[3]});
    area.format.families = family::kOneD;
    BarcodeFormatClassifier(blank, area, BF_DEFAULT).Classify(family::kAztec);
    EXPECT_EQ(area.format.families, families) << vertices[3].x;
  }
}

TEST(RingRuns, AreMatchedModuleByModuleOrByMergedOuterPairs) {
  struct Case {
    std::vector<int> widths;  // from paper
    std::optional<RingKind> kind;
    int score;
  };
  const Case kCases[] = {
      {{4, 4, 12, 4, 4}, RingKind::Plain, 100},
      // The unit is 32 / 7 with a window of 2 to 8 pixels; the run of 1 falls out, but both pairs come to 9.
      {{8, 1, 14, 4, 5}, RingKind::MergedOuterPairs, 78},
      {{4, 4, 4, 4, 4}, std::nullopt, 0},   // every run fits the unit, but the first is not narrower than the middle
      {{2, 1, 14, 8, 8}, std::nullopt, 0},  // neither single runs nor pairs fit the unit
  };
  for (const Case& c : kCases) {
    const QVMatrix row = RowOfRuns(c.widths, false);
    const int x = row.GetCols();
    const QV_BinaryImageProbeLine probe(row, {0, 0}, {x - 1, 0});
    const std::optional<RingCrossing> crossing = MatchRingRuns(probe, 0, 3.0f);
    ASSERT_EQ(crossing.has_value(), c.kind.has_value()) << c.widths[0];
    if (!crossing) continue;
    EXPECT_EQ(crossing->kind, *c.kind);
    EXPECT_EQ(crossing->score, c.score);
    EXPECT_EQ(crossing->width, x);
  }
}

// A cluster of one row of 35 pixels (a module of 5) in a frame of 1000 by 1000 pixels takes a further row on another
// line within two modules of its width, within two modules of its centre along the rows and within four modules across
// them; a column within half to twice its module and within two of the column's modules of its rows.
TEST(RingCluster, TakesRowsAndColumnsWithinSomeModulesOfItsRows) {
  constexpr RingFrame kFrame{1000, 1000};
  const RingCrossing first{.line = 0, .across = 1000, .centre = 5000, .width = 35};
  const auto row = [](int line, int across, int centre, int width) {
    return RingCrossing{.line = line, .across = across, .centre = centre, .width = width};
  };
  const struct {
    RingCrossing crossing;
    bool row;  // a row, else a column
    bool accepted;
  } kCases[] = {
      {row(0, 1000, 5000, 35), true, false},  // on the cluster's own line
      {row(1, 1200, 5000, 35), true, true},  {row(1, 1201, 5000, 35), true, false},
      {row(1, 800, 5000, 35), true, true},   {row(1, 799, 5000, 35), true, false},
      {row(1, 1000, 5100, 35), true, true},  {row(1, 1000, 5101, 35), true, false},
      {row(1, 1000, 4900, 25), true, true},  {row(1, 1000, 4900, 24), true, false},
      {row(1, 1000, 5000, 45), true, true},  {row(1, 1000, 5000, 46), true, false},
      {row(1, 0, 1100, 35), false, true},    {row(1, 0, 1101, 35), false, false},
      {row(1, 0, 1000, 70), false, true},    {row(1, 0, 1000, 71), false, false},
      {row(1, 0, 1000, 18), false, true},    {row(1, 0, 1000, 17), false, false},
  };
  const RingCluster cluster(first);
  for (const auto& [crossing, isRow, accepted] : kCases) {
    const bool taken = isRow ? cluster.AcceptsRow(crossing, kFrame) : cluster.AcceptsColumn(crossing, kFrame);
    EXPECT_EQ(taken, accepted) << (isRow ? "row " : "column ") << crossing.across << " " << crossing.centre << " "
                               << crossing.width;
  }
}

// The outer rings of a finder whose middle block is broken, on one line from a bar. The unit is the width over 7; the
// score falls from 60 as the four rings stray from it.
TEST(RingRuns, BrokenCentresAreMatchedOverEveryOddNumberOfMiddleRuns) {
  struct Case {
    std::vector<int> widths;  // from ink
    std::vector<int> scores;  // one for each crossing found from run 0
  };
  const Case kCases[] = {
      // Rings 10 10 10 9 in 75 pixels: 60 x 0.55, which a plain 60 would leave at 32.
      {{10, 10, 14, 8, 14, 10, 9}, {33}},
      // Rings 1 : 1, 3, 1 : 1 over five runs, and over seven with the next pair as the inner rings.
      {{4, 4, 12, 4, 4, 4, 4}, {60, 25}},
      {{2, 9, 14, 8, 14, 10, 9}, {}},  // the first ring is narrower than the unit allows
  };
  for (const Case& c : kCases) {
    const QVMatrix row = RowOfRuns(c.widths, true);
    const QV_BinaryImageProbeLine probe(row, {0, 0}, {row.GetCols() - 1, 0});
    std::vector<RingCrossing> crossings;
    MatchBrokenCentres(probe, 0, crossings);
    std::vector<int> scores;
    for (const RingCrossing& crossing : crossings) {
      EXPECT_EQ(crossing.kind, RingKind::BrokenCentre);
      scores.push_back(crossing.score);
    }
    EXPECT_EQ(scores, c.scores) << c.widths[0];
  }
}

// A lone finder pattern with its outer corner at (10, 10), on paper.
QVMatrix LoneFinderPattern(int module, int width) {
  QVMatrix image(120, width);
  image.Fill({10, 10, 7 * module, 7 * module}, kInk);
  image.Fill({10 + module, 10 + module, 5 * module, 5 * module}, 0);
  image.Fill({10 + 2 * module, 10 + 2 * module, 3 * module, 3 * module}, kInk);
  return image;
}

// Searched from the corner at (8, top) of a quadrilateral, whose rows start one pixel below the top and follow 3 pixels
// apart over 0.4 of its depth and 0.4 of its width.
TEST(QrCornerSearch, ValidatesTheFinderThatRowsNearTheCornerCross) {
  struct Case {
    const char* what;
    int module;
    int top;
    int bottom;
    int right;
    int score;  // -1: no finder
  };
  const Case kCases[] = {
      // Rows at 18, 21 and 24 cross the middle block: three full-score members.
      {"three rows", 4, 8, 108, 108, 100},
      // Within 0.4 of a depth of 43, below 17.2 pixels, the rows at 18, 21 and 24 are still three.
      {"three rows just within the depth", 4, 8, 51, 108, 100},
      // Only the rows at 18 and 21 lie within 0.4 of the depth: a cluster of two keeps 0.8 of its score.
      {"two rows", 4, 14, 34, 108, 80},
      // One row at 18; the rows beside it at 19 and 20 join it before the columns are tried, and the score stays that
      // of a lone row.
      {"one row and support", 4, 14, 29, 108, 80},
      // The rows at 18 and 21 find the pattern; the row limit then comes down to round(1.2 x 21 / 3) = 8, which still
      // takes the row at 24 and a cluster of three.
      {"rows up to 1.2 widths", 3, 8, 108, 108, 100},
      // 0.4 of the depth is not above one pixel: no row is laid.
      {"too shallow", 4, 8, 10, 108, -1},
      // Six rows run on through 20 modules of bare paper, more than half of the lines with the columns at every
      // offset; a score of 60 or more takes the pattern all the same.
      {"paper behind", 6, 8, 108, 488, 100},
  };
  for (const Case& c : kCases) {
    const QVMatrix image = LoneFinderPattern(c.module, c.right + 10);
    const QV_Quad quad(
        QuadPoints{QVPoint(8, c.top), QVPoint(c.right, c.top), QVPoint(c.right, c.bottom), QVPoint(8, c.bottom)});
    const std::optional<CodeAreaFinderPattern> finder = SearchFinderInCorner(image, quad, kInk);
    ASSERT_EQ(finder.has_value(), c.score >= 0) << c.what;
    if (!finder) continue;
    EXPECT_EQ(finder->score, c.score) << c.what;
    EXPECT_EQ(finder->innerCorner, 2) << c.what;
    EXPECT_NEAR(finder->moduleSize, c.module, 0.2) << c.what;
    const float middle = 10 + 3.5f * c.module;
    EXPECT_NEAR(finder->centre.x, middle, 1) << c.what;
    EXPECT_NEAR(finder->centre.y, middle, 1) << c.what;
    const int low = 10;
    const int high = 10 + 7 * c.module - 1;
    const QVPoint kCorners[] = {{low, low}, {high, low}, {high, high}, {low, high}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(finder->corners[i].x, kCorners[i].x, 1) << c.what << " " << i;
      EXPECT_NEAR(finder->corners[i].y, kCorners[i].y, 1) << c.what << " " << i;
    }
  }
}

// A pattern of 7 modules square at (10, 10) whose rings across are of the given widths from the left (`module` down
// its columns), with stripes of a module from x = `stripesFrom` on (none for 0) beside its middle block, as modules
// behind it would be.
QVMatrix SkewedFinderPattern(std::array<int, 5> across, int module, int stripesFrom) {
  QVMatrix image(120, 498);
  image.Fill({10, 10, 7 * module, 7 * module}, kInk);
  image.Fill({10 + across[0], 10 + module, across[1] + across[2] + across[3], 5 * module}, 0);
  image.Fill({10 + across[0] + across[1], 10 + 2 * module, across[2], 3 * module}, kInk);
  for (int x = stripesFrom; stripesFrom > 0 && x < 300; x += 2 * module)
    image.Fill({x, 10 + 2 * module, module, 3 * module}, kInk);
  return image;
}

// A cluster that scores 60 or more is taken as it is; one below is taken only when no more than half of its lines run
// on, over the 20 modules past the pattern, through a share of ink below a quarter or above three quarters. With
// modules of 4, bare paper behind the three rows is such a share, so the first two columns, which end too soon to
// count, leave the rows in the majority; the third column outvotes them. Stripes, even after 30 pixels of paper, are
// no such share within 20 modules, and the first column is enough. With modules of 6, six rows cross the middle
// block, more lines than the five columns can outvote: a cluster of 69 (rows of 62) is taken on bare paper, one of 49
// (rows of 37) is refused there but taken before stripes that begin 40 pixels past it, as within 10 modules the rows
// are still mostly paper and within the 20 about a third ink.
TEST(QrCornerSearch, AWeakClusterNeedsModulesBehindItsPattern) {
  const struct {
    const char* what;
    int module;
    std::array<int, 5> across;
    int stripesFrom;
    int score;  // -1: no finder
  } kCases[] = {
      {"rings 5 3 4 3 on paper", 4, {5, 3, 13, 4, 3}, 0, 69},
      {"rings 6 3 5 2 on paper", 4, {6, 3, 12, 5, 2}, 0, 40},
      {"rings 6 3 5 2 before modules", 4, {6, 3, 12, 5, 2}, 68, 40},
      {"six rows of 7 5 19 5 6 on paper", 6, {7, 5, 19, 5, 6}, 0, 69},
      // A score of exactly 60 is convincing: taken on the bare paper that refuses the weaker cluster below.
      {"six rows of 5 5 18 7 7 on paper", 6, {5, 5, 18, 7, 7}, 0, 60},
      {"six rows of 8 4 17 7 6 on paper", 6, {8, 4, 17, 7, 6}, 0, -1},
      {"six rows of 8 4 17 7 6 before modules", 6, {8, 4, 17, 7, 6}, 92, 49},
  };
  for (const auto& c : kCases) {
    const QVMatrix image = SkewedFinderPattern(c.across, c.module, c.stripesFrom);
    const QV_Quad quad(QuadPoints{QVPoint(8, 8), QVPoint(488, 8), QVPoint(488, 108), QVPoint(8, 108)});
    const std::optional<CodeAreaFinderPattern> finder = SearchFinderInCorner(image, quad, kInk);
    EXPECT_EQ(finder ? finder->score : -1, c.score) << c.what;
    if (finder) {
      EXPECT_NEAR(finder->centre.y, 10 + 3.5 * c.module, 1) << c.what;
    }
  }
}

// Two patterns side by side, both upright 1:1:3:1:1 down their columns. Across, the left one (x 10 to 37) has rings of
// 3 and 5 pixels where 4 are due, a plain pattern of 75 a row; the right one (x 60 to 101) has outer pairs of 10 and 2
// pixels, merged rings of a full 80 a row, so its cluster scores 84 to the left one's 80. The plain one is taken.
TEST(QrCornerSearch, TriesPlainPatternsBeforeMergedRingsOfAHigherScore) {
  QVMatrix image(120, 320);
  image.Fill({10, 10, 28, 28}, kInk);
  image.Fill({13, 14, 21, 20}, 0);
  image.Fill({18, 18, 12, 12}, kInk);
  image.Fill({60, 10, 42, 42}, kInk);
  image.Fill({70, 16, 22, 30}, 0);
  image.Fill({72, 22, 18, 18}, kInk);
  const QV_Quad quad(QuadPoints{QVPoint(8, 8), QVPoint(308, 8), QVPoint(308, 108), QVPoint(8, 108)});
  const std::optional<CodeAreaFinderPattern> finder = SearchFinderInCorner(image, quad, kInk);
  ASSERT_TRUE(finder.has_value());
  EXPECT_EQ(finder->score, 80);
  EXPECT_NEAR(finder->centre.x, 24, 1);
  EXPECT_NEAR(finder->centre.y, 24, 1);
}

TEST(TimingPatternRuns, TellsSolidFromTimingSides) {
  struct Case {
    std::vector<int> lengths;  // from ink
    SideType type;
    int score;
    float moduleSize;
  };
  const Case kCases[] = {
      {{50, 5, 45}, SideType::Solid, 80, -1},
      // Solid by its longest run, with less than three quarters of the line in modules.
      {{72, 28}, SideType::Solid, -12, -1},
      {std::vector<int>(16, 3), SideType::Timing, 100, 3},
      {{3, 3, 3, 3, 3, 3, 3}, SideType::Unknown, 0, -1},
      // A short light run at the end does not count against the coverage.
      {{50, 6, 35, 9}, SideType::Solid, 72, -1},
      // Modules on the first half only: no module size.
      {{3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 40}, SideType::TimingOnFirstHalf, 73, -1},
      // Of more than ten modules, 70 % have to be near their median width; here 67 % are.
      // Six of ten modules near their median: enough for a few widths, where more than ten need 70 %.
      {{5, 5, 10, 5, 5, 5, 10, 5, 5, 5, 10, 5, 5, 5, 10, 5, 5, 5, 5, 5}, SideType::Timing, 93, 5},
      // Fewer than 30 runs over more than 800 pixels allow 35 % of the median width: 53 is near 40.
      {{40, 40, 53, 40, 40, 40, 53, 40, 40, 40, 40, 40, 53, 40, 40, 40, 40, 40, 40, 40}, SideType::Timing, 100, 40},
      // Elsewhere 30 %: eleven modules, four of 13 near the median 10, all of them within its tolerance of 3.
      {{10, 10, 13, 10, 10, 10, 13, 10, 10, 10, 13, 10, 10, 10, 13, 10, 10, 10, 10, 10, 10, 10},
       SideType::Timing,
       100,
       10},
      // Their size is then the width at 0.7 of the sorted module widths.
      {{4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 8, 4}, SideType::Unknown, 94, 8},
      // Over 70 % in modules is solid once the longest module run passes half the line (55 of 100).
      {{55, 5, 20, 20}, SideType::Solid, 0, -1},
      // Five of nine modules near their median (56 %) pass only where a module and a gap span fewer than 9
      // pixels: 4 + 4 passes, 4 + 5 does not.
      {{4, 4, 8, 4, 4, 4, 8, 4, 4, 4, 8, 4, 4, 4, 8, 4, 4, 4}, SideType::Timing, 93, 4},
      {{4, 5, 8, 5, 4, 5, 8, 5, 4, 5, 8, 5, 4, 5, 8, 5, 4, 5}, SideType::Unknown, 89, 8}};
  for (const Case& c : kCases) {
    std::vector<SegmentInfo> runs;
    int total = 0;
    for (const int length : c.lengths) {
      SegmentInfo& run = runs.emplace_back();
      run.color = runs.size() % 2 == 1 ? kInk : kPaper;
      run.length = length;
      total += length;
    }
    const SideLineVerdict verdict = JudgeTimingPatternRuns(runs, total);
    EXPECT_EQ(verdict.type, c.type) << c.lengths[0];
    EXPECT_EQ(verdict.score, c.score) << c.lengths[0];
    EXPECT_EQ(verdict.moduleSize, c.moduleSize) << c.lengths[0];
  }
}

TEST(ModuleSizeEstimate, OutliersLowerTheScoreButNotTheSize) {
  for (const auto& [outlier, score] : {std::pair(4, 100), {30, 69}, {40, 0}}) {
    std::vector<int> widths(20, 4);
    widths.push_back(outlier);
    const ModuleSizeEstimate estimate = EstimateModuleSizeAlongLine(widths);
    EXPECT_EQ(estimate.score, score);
    EXPECT_EQ(estimate.moduleSize, 4);
  }
  // Fourteen threes and six fives make a module of 3.6: the fives lie 1.4 from it, within 0.3 of it and half a pixel,
  // so they are no outliers and only their deviation lowers the score.
  std::vector<int> widths(14, 3);
  widths.insert(widths.end(), 6, 5);
  const ModuleSizeEstimate estimate = EstimateModuleSizeAlongLine(widths);
  EXPECT_FLOAT_EQ(estimate.moduleSize, 3.6f);
  EXPECT_EQ(estimate.score, 77);
}

// Ten fours, a six and ten fours: the module is 86 / 21, so the six lies 1.9 from it, beyond the default tolerance of
// 0.3 modules and half a pixel (1.73), and splits the widths into two regular stretches of ten, of which the later is
// the one kept. A tolerance of half a module (2.05) takes the six in.
TEST(ModuleSizeEstimate, KeepsTheLastOfTheLongestRegularStretches) {
  std::vector<int> widths(10, 4);
  widths.push_back(6);
  widths.insert(widths.end(), 10, 4);
  const struct {
    float toleranceFactor;
    int firstIndex;
  } kCases[] = {{0.0f, 11}, {0.5f, 0}};
  for (const auto& c : kCases) {
    const ModuleSizeEstimate estimate = EstimateModuleSizeAlongLine(widths, {.toleranceFactor = c.toleranceFactor});
    EXPECT_EQ(estimate.firstIndex, c.firstIndex) << c.toleranceFactor;
    EXPECT_EQ(estimate.lastIndex, 20) << c.toleranceFactor;
  }
}

TEST(ModuleSizeEstimate, FewWidthsScoreLessAndASharpPeakNeedsNoWiderWindow) {
  const ModuleSizeOptions penalised{.shortPenalty = true};
  EXPECT_EQ(EstimateModuleSizeAlongLine(std::vector<int>(8, 5), penalised).score, 64);
  EXPECT_EQ(EstimateModuleSizeAlongLine(std::vector<int>(10, 5), penalised).score, 100);
  // As many fours as sixes: only the windows of three widths find the peak at 5, whose mean takes in 2 to 8.
  EXPECT_FLOAT_EQ(EstimateModuleSizeAlongLine(std::vector<int>{4, 4, 4, 6, 6, 6, 5, 5, 8}).moduleSize, 48.0f / 9);
  // A peak below 4 still averages over two widths either side.
  EXPECT_FLOAT_EQ(EstimateModuleSizeAlongLine(std::vector<int>{2, 2, 2, 4}).moduleSize, 2.5f);
}

TEST(ColourRunShare, CountsASolidLineOrOneRunOfHalfTheLength) {
  const std::tuple<std::vector<int>, bool, int> kCases[] = {
      {{6, 3, 1, 2}, true, 58},     // 7 of 12, but the run of 6 is half the line
      {{5, 3, 2, 2}, true, 0},      // 7 of 12 and no run of half the line
      {{3, 6, 2, 1}, false, 58},    // the other colour's runs
      {{19, 1}, true, 95},          // more than 0.9 of the line
      {{6, 1, 6, 1, 6}, true, 0},   // exactly 0.9 of the line, each run under half: not above it
      {{7, 1, 6, 1, 6}, true, 90},  // 19 of 21, in runs each under half
      {{4}, false, 0},              // no run of that colour
  };
  for (const auto& [runs, firstHasColour, percent] : kCases) {
    EXPECT_EQ(CalcColourRunSharePercent(runs, firstHasColour), percent) << runs[0];
  }
}

TEST(NarrowRunMerge, FoldsANarrowRunWithTheNextIntoThePrevious) {
  const auto runsOf = [](std::vector<int> lengths) {
    std::vector<SegmentInfo> runs;
    int offset = 0;
    for (size_t i = 0; i < lengths.size(); ++i) {
      runs.push_back({.index = static_cast<int>(i),
                      .length = lengths[i],
                      .startOffset = offset,
                      .color = i % 2 == 0 ? kInk : kPaper,
                      .endOffset = offset + lengths[i] - 1});
      offset += lengths[i];
    }
    return runs;
  };
  const std::tuple<std::vector<int>, std::vector<int>, int> kCases[] = {
      {{8, 1, 8, 8}, {17, 8}, 1},
      {{1, 8, 8}, {9, 8}, 1},  // a narrow first run goes into the next
      {{1}, {}, 1},
      {{8, 1, 1, 8}, {10, 8}, 1},
  };
  for (const auto& [lengths, merged, count] : kCases) {
    std::vector<SegmentInfo> runs = runsOf(lengths);
    EXPECT_EQ(MergeNarrowProbeLineRuns(runs, 2, 2), count) << lengths.size();
    EXPECT_EQ(WidthsOf(runs), merged) << lengths.size();
  }
}

TEST(ThinComponent, IsAtMostTwoPixelsWide) {
  for (const int width : {1, 2, 3}) {
    QVMatrix image(9, 9);
    image.Fill({0, 0, width, 9}, kInk);
    EXPECT_EQ(IsThinComponentAtPoint(image, {width / 2, 4}), width < 3) << width;
  }
}

// A flood from the point that spreads wider than a stroke within three steps shows a blob; what lies farther away
// is not looked at.
TEST(ThinComponent, IsJudgedByTheSpreadOfThreeSteps) {
  const struct {
    const char* shape;
    std::vector<QVRect> strokes;  // on paper
    QVPoint point;
    bool thin;
  } kCases[] = {
      {"lone pixel", {{1, 4, 1, 1}}, {1, 4}, true},
      {"six around the point", {{0, 3, 2, 3}, {2, 4, 1, 1}}, {1, 4}, false},
      {"cross", {{2, 4, 5, 1}, {4, 2, 1, 5}}, {4, 4}, false},      // all four pixels of the first step spread on
      {"three arms", {{1, 4, 7, 1}, {4, 1, 1, 3}}, {4, 4}, true},  // three of one step may spread on, not four
      {"fork after two steps", {{1, 4, 3, 1}, {4, 3, 1, 3}}, {1, 4}, false},
      {"fork after three steps", {{1, 4, 4, 1}, {5, 3, 1, 3}}, {1, 4}, true},
      // The pixel straight above is visited before the one at the diagonal, and takes all three above it.
      {"three above the first step", {{4, 4, 1, 1}, {3, 3, 2, 1}, {3, 2, 3, 1}}, {4, 4}, false},
      // The diagonal up to the left is visited before the one up to the right and takes the pixel between them as its
      // third.
      {"two diagonals sharing a pixel",
       {{4, 4, 1, 1}, {3, 3, 1, 1}, {5, 3, 1, 1}, {2, 2, 1, 2}, {4, 2, 1, 1}},
       {4, 4},
       false},
      {"corner of a filled image", {{0, 0, 9, 9}}, {0, 0}, false},
  };
  for (const auto& c : kCases) {
    QVMatrix image(9, 9);
    for (const QVRect& stroke : c.strokes) image.Fill(stroke, kInk);
    EXPECT_EQ(IsThinComponentAtPoint(image, c.point), c.thin) << c.shape;
  }
}

TEST(PixBoundary, IsFoundFromEitherSide) {
  const Picture picture = Draw(BARCODE_DATAMATRIX, kLongText, 0);
  const QV_LineSegmentEnhanced top(picture.corners[0], picture.corners[1]);
  for (const int inward : {-8, 8}) {
    const auto found = DetectPixBoundary(test::Binary(picture), top.Translated(Direction::Right, inward),
                                         ImageSide::Top, kFormatClassifierModule);
    for (const QVPoint end : found.line.GetVertices()) EXPECT_NEAR(end.y, top.Start().y, 2) << inward;
  }
}

// A search that starts on paper moves toward the code by whole steps and halves them only once it has met ink: from
// 60 rows out it reaches the edge with steps of 8, where halving from the start would have crept up a pixel at a time.
TEST(PixBoundary, ComesInFromPaperByWholeSteps) {
  QVMatrix image(400, 200);
  image.Fill({0, 100, 200, 300}, kInk);
  const PixBoundary found = DetectPixBoundary(image, {QVPoint(20, 40), QVPoint(180, 40)}, ImageSide::Top, 8);
  for (const QVPoint end : found.line.GetVertices()) EXPECT_NEAR(end.y, 100, 1);
}

TEST(PixBoundary, IsGivenUpDeepInSolidInk) {
  // Ink fills the picture from a row down; a top side line starts inside. A search gives up after more than ten
  // iterations in solid ink that took it more than 40 pixels, and returns the line where that run began.
  const struct {
    const char* name;
    int inkTop, start, right, step, expected;
  } kCases[] = {
      // Steps of 5, then 2 past the travel cap of 15: the edge 30 rows away comes before 40 pixels of travel, the
      // one 60 rows away after them.
      {"edge near", 50, 80, 180, 5, 50},
      {"edge far", 50, 110, 180, 5, 110},
      // Steps of 30, then 6 past the travel cap of 90: 40 pixels are covered at once, and the edge 115 rows away is
      // met on the ninth iteration, before the eleventh would give up.
      {"edge met on the ninth iteration", 185, 300, 420, 30, 185},
  };
  for (const auto& c : kCases) {
    QVMatrix image(400, 440);
    image.Fill({0, c.inkTop, 440, 400 - c.inkTop}, kInk);
    const auto found =
        DetectPixBoundary(image, {QVPoint(20, c.start), QVPoint(c.right, c.start)}, ImageSide::Top, c.step);
    for (const QVPoint end : found.line.GetVertices()) EXPECT_NEAR(end.y, c.expected, 2) << c.name;
  }
}

// A side of 100 pixels caps the travel at full steps at 35 pixels, short of three steps of 20: after two steps the
// search goes on by 4, and stops on the code's edge 50 rows out instead of jumping the gap of 8 rows to the band of
// ink beyond it.
TEST(PixBoundary, TakesSmallStepsOncePastTheTravelCap) {
  QVMatrix image(400, 200);
  image.Fill({0, 150, 200, 250}, kInk);
  image.Fill({0, 120, 200, 22}, kInk);
  const PixBoundary found = DetectPixBoundary(image, {QVPoint(20, 200), QVPoint(120, 200)}, ImageSide::Top, 20);
  for (const QVPoint end : found.line.GetVertices()) EXPECT_NEAR(end.y, 150, 1);
}

// Over an edge of ink that slants by some rows across the side, a level top side line that starts inside lands on
// the edge and tilts its ends onto it; a tilt that turns back from its first direction goes on a pixel at a time.
TEST(PixBoundary, TiltsOntoASlantedEdge) {
  // A steep slant takes more than five iterations of tilting alone; the search allows fifteen.
  for (const int rise : {-25, -12, -6, 4, 10, 45, 70}) {
    QVMatrix image(400, 200);
    const auto edgeAt = [&](int x) { return 100 + rise * (x - 20) / 160; };
    for (int x = 0; x < 200; ++x) image.Fill({x, edgeAt(x), 1, 400 - edgeAt(x)}, kInk);
    const PixBoundary found = DetectPixBoundary(image, {QVPoint(20, 140), QVPoint(180, 140)}, ImageSide::Top, 5);
    for (const QVPoint end : found.line.GetVertices()) {
      EXPECT_NEAR(end.y, edgeAt(end.x), 2) << rise;
    }
  }
}

// A side of 160 pixels tilts by a fiftieth of its length, 3 pixels at each end, per iteration. Coming in from paper
// with the step derived from the side onto an edge that slants by 6 rows, with every seventh column light, it lands
// with its start on the edge and its end two rows short of it, the ink behind it measured there; a tilt of 4 pixels
// would overshoot at the start and end on paper.
TEST(PixBoundary, TiltsByAFiftiethOfTheSideAtATime) {
  QVMatrix image(200, 200);
  const auto edgeAt = [](int x) { return 100 + 6 * (x - 20) / 160; };
  for (int x = 0; x < 200; ++x) {
    if (x % 7 != 0) image.Fill({x, edgeAt(x), 1, 200 - edgeAt(x)}, kInk);
  }
  const PixBoundary found = DetectPixBoundary(image, {QVPoint(20, 20), QVPoint(180, 20)}, ImageSide::Top, 0);
  EXPECT_EQ(found.line.Start().y, 100);
  EXPECT_EQ(found.line.End().y, 104);
  EXPECT_NEAR(found.inkBehind, 0.42f, 0.02f);
}

// Ink under a slanted edge, solid under the first 70 pixels of the line and in every third column beyond: when the
// verdict flips at steps of one pixel, an outer half decides the tilt once it is 1.5 times the other plus 0.02, and
// the ends stay within a row of the edge.
TEST(PixBoundary, TiltsOntoASlantedEdgeOfUnevenInk) {
  QVMatrix image(400, 200);
  const auto edgeAt = [](int x) { return 100 + 8 * (x - 20) / 160; };
  for (int x = 0; x < 200; ++x) {
    if (x <= 90 || x % 3 == 0) image.Fill({x, edgeAt(x), 1, 400 - edgeAt(x)}, kInk);
  }
  const PixBoundary found = DetectPixBoundary(image, {QVPoint(20, 140), QVPoint(180, 140)}, ImageSide::Top, 5);
  for (const QVPoint end : found.line.GetVertices()) EXPECT_NEAR(end.y, edgeAt(end.x), 1);
  EXPECT_NEAR(found.inkBehind, 0.63f, 0.05f);
}

// Over a straight edge of ink from row 50 down, the bracketing ends on row 48, where the halves cannot tell a tilt: a
// line with less than a tenth of ink is given one row nearer the code, and the ink reported behind it is still that of
// the row where the search ended. Specks on row 48 every 10 pixels are 17 of its 161 pixels; every 12, 14 of them.
TEST(PixBoundary, MovesALineOnPaperOneRowTowardTheCode) {
  const std::pair<int, int> kCases[] = {{0, 49}, {10, 48}, {12, 49}};
  for (const auto& [speckPitch, expectedRow] : kCases) {
    QVMatrix image(400, 200);
    image.Fill({20, 50, 161, 300}, kInk);
    for (int x = 20; speckPitch > 0 && x <= 180; x += speckPitch) image.Fill({x, 48, 1, 1}, kInk);
    const PixBoundary found = DetectPixBoundary(image, {QVPoint(20, 80), QVPoint(180, 80)}, ImageSide::Top, 5);
    for (const QVPoint end : found.line.GetVertices()) EXPECT_EQ(end.y, expectedRow) << speckPitch;
    EXPECT_EQ(found.inkBehind, 0.0f) << speckPitch;
  }
}

// The ink share just behind the line where the search ended: that of a code whose middle third of the side is light,
// as along a side of alternating modules, and none for a search that ran into the image border five times, however
// much ink lies there.
TEST(PixBoundary, ReportsTheInkBehindTheLineWhereItEnded) {
  const struct {
    const char* name;
    std::vector<QVRect> ink;
    int start, expectedRow;
    float inkBehind;
  } kCases[] = {
      {"on the edge of a code", {{20, 50, 50, 150}, {130, 50, 51, 150}}, 80, 50, 0.63f},
      {"clamped at the border", {{0, 0, 200, 400}}, 10, 0, 0.0f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    QVMatrix image(400, 200);
    for (const QVRect& block : c.ink) image.Fill(block, kInk);
    const PixBoundary found =
        DetectPixBoundary(image, {QVPoint(20, c.start), QVPoint(180, c.start)}, ImageSide::Top, 5);
    for (const QVPoint end : found.line.GetVertices()) EXPECT_NEAR(end.y, c.expectedRow, 2);
    EXPECT_NEAR(found.inkBehind, c.inkBehind, 0.05);
  }
}

// A slanted top side line (slope 18 / 179) whose end sits on the last column inside solid ink moves outward and is
// pushed along past that column: by each step of 5, and by every third step of 2 once past the travel cap of 15. The
// fifth clamped iteration, after 27 rows of travel, ends the search where that line lies, with no ink measured.
TEST(PixBoundary, EndsOnTheFifthIterationClampedToTheBorder) {
  QVMatrix image(200, 200);
  image.Fill({0, 0, 200, 200}, kInk);
  const PixBoundary found = DetectPixBoundary(image, {QVPoint(20, 122), QVPoint(199, 140)}, ImageSide::Top, 5);
  EXPECT_EQ(found.line.Start(), QVPoint(23, 95));
  EXPECT_EQ(found.line.End(), QVPoint(199, 113));
  EXPECT_EQ(found.inkBehind, 0.0f);
}

// A top side line of 240 pixels on row 20 (halves of 120, middle third from x = 80 to 159, 80 pixels) unless a case
// gives another length: ink on the
// row behind it (21), in front of it (19), two pixels in front (18) and on the line itself, as spans of x.
TEST(PixBoundary, JudgesALineByTheInkBehindAndInFrontOfIt) {
  using Spans = std::vector<std::pair<int, int>>;
  const Spans kSides = {{0, 30}, {170, 240}};  // a side whose middle is light: 0.25 and 0.58 of its halves
  const struct {
    const char* name;
    Spans behind, front, far, line;
    PixLineState state;
    int tilt;
    std::array<float, 2> outer;
    int length = 240;
  } kCases[] = {
      {"solid behind", {{0, 240}}, {{0, 240}}, {}, {}, PixLineState::Inside, 0, {1, 119 / 120.0f}},
      {"26 behind in the middle", {{80, 106}}, {}, {}, {}, PixLineState::Inside, 0, {0, 0}},
      {"25 behind in the middle, 17 far", {{80, 105}}, {}, {{80, 97}}, {}, PixLineState::Inside, 0, {0, 0}},
      // 16 far: with little ink there the front is not weighed; the tilt still comes from the line just in front, and
      // the far line's ratios are reported.
      {"25 behind in the middle, 16 far",
       {{0, 30}, {80, 105}, {170, 240}},
       {{0, 120}},
       {{80, 96}},
       {},
       PixLineState::Boundary,
       1,
       {16 / 120.0f, 0}},
      {"blank halves, line 193 inked", {}, {}, {}, {{0, 193}}, PixLineState::Boundary, 0, {0, 0}},
      {"blank halves, line 192 inked", {}, {}, {}, {{0, 192}}, PixLineState::Empty, 0, {0, 0}},
      {"47 behind, none in the middle", {{0, 23}, {170, 194}}, {}, {}, {}, PixLineState::Empty, 0, {0, 0}},
      {"48 behind, none in the middle", {{0, 24}, {170, 194}}, {}, {}, {}, PixLineState::Boundary, 0, {0, 0}},
      {"front first half 0.15", kSides, {{0, 18}}, {}, {}, PixLineState::Boundary, 1, {0.15f, 0}},
      {"front first half 0.05", kSides, {{0, 6}}, {}, {}, PixLineState::Boundary, -1, {0.05f, 0}},
      // The pixel at x = 120 belongs to neither front half: 24 in front is not more than a tenth of the line.
      {"25 in front from the middle", kSides, {{120, 145}}, {{0, 240}}, {}, PixLineState::Boundary, -1, {0, 0.2f}},
      {"36 in front", kSides, {{0, 36}}, {}, {}, PixLineState::Inside, 0, {0.3f, 0}},
      {"35 in front, 25 far", kSides, {{0, 35}}, {{0, 25}}, {}, PixLineState::Inside, 0, {35 / 120.0f, 0}},
      {"35 in front, 24 far", kSides, {{0, 35}}, {{0, 24}}, {}, PixLineState::Boundary, 1, {0.2f, 0}},
      // On a line of 241 pixels the far line's first half is still taken as a share of 120 pixels.
      {"35 in front of 241, 24 far", kSides, {{0, 35}}, {{0, 24}}, {}, PixLineState::Boundary, 1, {0.2f, 0}, 241},
      // On a line of 100 pixels ten more than a tenth of the line in front make it inside whatever lies farther out.
      {"20 in front of 100", {{0, 15}, {85, 100}}, {{0, 20}}, {}, {}, PixLineState::Inside, 0, {0.4f, 0}, 100},
      {"19 in front of 100", {{0, 15}, {85, 100}}, {{0, 19}}, {}, {}, PixLineState::Boundary, 1, {0, 0}, 100},
      // A middle third of 20 pixels: a quarter of it (5) beyond its fifth is no longer a slight excess.
      {"8 behind in a middle of 20", {{22, 30}}, {}, {}, {}, PixLineState::Empty, 0, {0, 0}, 60},
      {"9 behind in a middle of 20", {{22, 31}}, {}, {}, {}, PixLineState::Inside, 0, {0, 0}, 60},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    QVMatrix image(40, c.length);
    const auto fill = [&image](const Spans& spans, int y) {
      for (const auto& [from, to] : spans) image.Fill({from, y, to - from, 1}, kInk);
    };
    fill(c.behind, 21);
    fill(c.line, 20);
    fill(c.front, 19);
    fill(c.far, 18);
    const PixBoundLineRecord record =
        JudgeProbeLine(image, {QVPoint(0, 20), QVPoint(c.length - 1, 20)}, ImageSide::Top);
    EXPECT_EQ(record.state, c.state);
    EXPECT_EQ(record.tiltDirection, c.tilt);
    EXPECT_NEAR(record.outerRatios[0], c.outer[0], 1e-4);
    EXPECT_NEAR(record.outerRatios[1], c.outer[1], 1e-4);
  }
}

TEST(PixBoundary, ManyChangesInFrontMakeAnInsideLineABoundary) {
  // Below the line the code is solid; above it alternate one-pixel stripes from x = 30 on, as far as `last`. The
  // changes are counted on each half of the line apart, and the middle pixel (x = 50) takes part in neither half.
  // With `gaps` one-pixel gaps in the rows 2, 4 and 8 pixels behind, the 44 changes along each whole row in front must
  // be more than 1.7 times the 2 x `gaps` behind.
  struct Case {
    int last;
    int gaps;
    PixLineState state;
    bool inkAtEnd = false;  // one more change, at the line's last pixel
  };
  const Case kCases[] = {{70, 0, PixLineState::Inside},  // 40 changes
                         {70, 0, PixLineState::Boundary, true}, {72, 0, PixLineState::Boundary},
                         {72, 12, PixLineState::Boundary},   // 44 > 1.7 x 24
                         {72, 13, PixLineState::Inside},     // 44 < 1.7 x 26
                         {74, 13, PixLineState::Boundary}};  // 46 > 1.7 x 26, though not 1.8 x 26
  for (const Case& c : kCases) {
    QVMatrix image(40, 100);
    image.Fill({0, 21, 100, 19}, kInk);
    for (int x = 30; x <= c.last; x += 2) image.Fill({x, 0, 1, 20}, kInk);
    if (c.inkAtEnd) image.Fill({99, 0, 1, 20}, kInk);
    for (int y : {22, 24, 28}) {
      for (int gap = 0; gap < c.gaps; ++gap) image.Fill({10 + 6 * gap, y, 1, 1}, 0);
    }
    const PixBoundLineRecord record = JudgeProbeLine(image, {QVPoint(0, 20), QVPoint(99, 20)}, ImageSide::Top);
    EXPECT_EQ(record.state, c.state) << c.last << " " << c.gaps;
  }
}

}  // namespace
}  // namespace quorvex::qcr
