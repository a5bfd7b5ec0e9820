#include <gmock/gmock.h>

#include <numeric>

#include "platform/imaging/image_process.h"
#include "rectify/qr_complementer.h"
#include "support/matrix_codes.h"

namespace quorvex::qcr {
namespace {

using quorvex::test::AreaOf;
using quorvex::test::DrawSymbol;
using quorvex::test::Picture;

constexpr int kQrComplementerModule = 4;
constexpr int kVersion = 3;
constexpr int kDimension = 17 + 4 * kVersion;

struct QRScene {
  Picture picture;
  QVRef<QCR_CodeArea> area;
};

// The centre of the finder pattern that stands, or would stand, at a vertex.
QVPointF FinderCentre(const Picture& picture, int vertex) {
  const QVPoint corner = picture.corners[vertex];
  const float inward = 3.5f * kQrComplementerModule - 0.5f;
  const float x = vertex == 1 || vertex == 2 ? corner.x - inward : corner.x + inward;
  const float y = vertex >= 2 ? corner.y - inward : corner.y + inward;
  return {x, y};
}

// A version 3 symbol with the finder patterns at the given vertices proposed as the locator would, and the others
// painted over.
QRScene QrComplementerScene(std::initializer_list<int> proposed, std::initializer_list<int> paintedOver = {}) {
  QRScene scene{DrawSymbol({.symbology = BARCODE_QRCODE, .data = "COMPLETE ME", .option1 = 1, .option2 = kVersion},
                           kQrComplementerModule, 4),
                nullptr};
  for (const int vertex : paintedOver) {
    const QVPointF centre = FinderCentre(scene.picture, vertex);
    const int half = 4 * kQrComplementerModule;
    for (int y = MathUtils::trunc(centre.y) - half; y <= MathUtils::trunc(centre.y) + half; ++y) {
      for (int x = MathUtils::trunc(centre.x) - half; x <= MathUtils::trunc(centre.x) + half; ++x) {
        if (scene.picture.gray.isValidPoint(x, y)) scene.picture.gray.at(x, y) = 255;
      }
    }
  }
  scene.area = AreaOf(scene.picture, kQrComplementerModule);
  scene.area->format = BarcodeFormatContainer(family::kQr);
  for (const int vertex : proposed) {
    CodeAreaFinderPattern& finder = scene.area->qr.finders[vertex];
    finder.centre = FinderCentre(scene.picture, vertex);
    finder.moduleSize = kQrComplementerModule;
    finder.score = 90;
    const float half = 3.5f * kQrComplementerModule;
    const auto at = [&](float dx, float dy) {
      return QVPoint{MathUtils::trunc(finder.centre.x + dx), MathUtils::trunc(finder.centre.y + dy)};
    };
    // Starting elsewhere than at the top left, as some locators do.
    finder.corners = {at(half, -half), at(half, half), at(-half, half), at(-half, -half)};
  }
  return scene;
}

bool QrComplementerComplement(QRScene& scene) {
  return QRCodeComplementer(scene.picture.gray, *scene.area, nullptr).ComplementQRCode();
}

MATCHER_P(NearCentreOf, expected, "") {
  const CodeAreaFinderPattern& finder = arg;
  *result_listener << "centre (" << finder.centre.x << ", " << finder.centre.y << ") score " << finder.score;
  return finder.score == 100 && finder.confidence == 0 && finder.moduleSize > 0.75f * kQrComplementerModule &&
         std::hypot(finder.centre.x - expected.x, finder.centre.y - expected.y) < 1.5f * kQrComplementerModule;
}

TEST(QRCodeComplementer, CompletesTheMissingFinderFromTwoNeighbours) {
  for (const auto& [present, missing] : {std::pair{std::pair{0, 1}, 3}, {{0, 3}, 1}}) {
    SCOPED_TRACE(testing::Message() << "missing " << missing);
    QRScene scene = QrComplementerScene({present.first, present.second}, {missing});
    ASSERT_TRUE(QrComplementerComplement(scene));
    EXPECT_THAT(scene.area->qr.finders[missing], NearCentreOf(FinderCentre(scene.picture, missing)));
    EXPECT_EQ(scene.area->qr.finders[present.first].score, 100);
    EXPECT_EQ(scene.area->qr.finders[2].score, -1);
  }
}

// Without timing lines the outward half side with more runs tells where the missing pattern stands: down the left
// side the timing pattern, down the right side data. Specks of one pixel on the data side add no runs.
TEST(QRCodeComplementer, SpecksOnAnOutwardSideAddNoRuns) {
  QRScene scene = QrComplementerScene({0, 1}, {3});
  const QVPointF centre = FinderCentre(scene.picture, 1);
  const int x = MathUtils::trunc(centre.x) - 3 * kQrComplementerModule;
  const int top = MathUtils::trunc(centre.y) + 5 * kQrComplementerModule;
  for (int y = top; y < top + 10 * kQrComplementerModule; y += 3) scene.picture.gray.at(x, y) ^= 255;
  ASSERT_TRUE(QrComplementerComplement(scene));
  EXPECT_THAT(scene.area->qr.finders[3], NearCentreOf(FinderCentre(scene.picture, 3)));
  EXPECT_EQ(scene.area->qr.finders[2].score, -1);
}

// The timing pattern below finder 0 copied below finder 1: both outward sides show as many runs, and the tie goes to
// the finder of the higher corner, so the pattern is placed below finder 1.
TEST(QRCodeComplementer, EqualRunsOnBothOutwardSidesFollowTheHigherCorner) {
  QRScene scene = QrComplementerScene({0, 1}, {3});
  const int left = MathUtils::trunc(FinderCentre(scene.picture, 0).x) + 3 * kQrComplementerModule;
  const int right = MathUtils::trunc(FinderCentre(scene.picture, 1).x) - 3 * kQrComplementerModule;
  for (int y = scene.picture.corners[0].y; y <= scene.picture.corners[3].y; ++y) {
    for (int dx = -1; dx <= 1; ++dx) scene.picture.gray.at(right + dx, y) = scene.picture.gray.at(left + dx, y);
  }
  ASSERT_TRUE(QrComplementerComplement(scene));
  EXPECT_EQ(scene.area->qr.finders[2].score, 100);
  EXPECT_EQ(scene.area->qr.finders[3].score, -1);
}

TEST(QRCodeComplementer, CompletesTheMissingFinderFromTwoDiagonalOnes) {
  QRScene scene = QrComplementerScene({1, 3}, {0});
  ASSERT_TRUE(QrComplementerComplement(scene));
  EXPECT_THAT(scene.area->qr.finders[0], NearCentreOf(FinderCentre(scene.picture, 0)));
  EXPECT_EQ(scene.area->qr.finders[2].score, -1);
}

// Finder 1's stronger line runs toward corner 0, finder 3's toward corner 2, both as strong: finder 1, the lower
// corner, decides, and both lines follow it to corner 0.
TEST(QRCodeComplementer, DiagonalFindersWithEquallyStrongLinesFollowTheLowerCorner) {
  QRScene scene = QrComplementerScene({1, 3}, {0});
  const QVPoint topRight = scene.picture.corners[1], bottomLeft = scene.picture.corners[3];
  const int row = 6 * kQrComplementerModule + kQrComplementerModule / 2;
  auto& lines = scene.area->qr.timingLines;
  // Along the top and left timing patterns toward corner 0; down and across toward corner 2.
  lines[1][1] = {.start = topRight + QVPoint{-28, row}, .end = topRight + QVPoint{-68, row}, .score = 50};
  lines[3][0] = {.start = bottomLeft + QVPoint{row, -28}, .end = bottomLeft + QVPoint{row, -68}, .score = 30};
  lines[1][0] = {.start = topRight + QVPoint{-row, 28}, .end = topRight + QVPoint{-row, 68}, .score = 30};
  lines[3][1] = {.start = bottomLeft + QVPoint{28, -row}, .end = bottomLeft + QVPoint{68, -row}, .score = 50};
  ASSERT_TRUE(QrComplementerComplement(scene));
  EXPECT_THAT(scene.area->qr.finders[0], NearCentreOf(FinderCentre(scene.picture, 0)));
  EXPECT_EQ(scene.area->qr.finders[2].score, -1);
}

// Two candidates beside the one confirmed finder, where the patterns stand: confirming them needs no move, and they
// stay as they were but for the module size; nothing is completed.
TEST(QRCodeComplementer, CandidatesThatStayInPlaceAreConfirmed) {
  QRScene scene = QrComplementerScene({0, 1, 3});
  for (const int vertex : {1, 3}) scene.area->qr.finders[vertex].confidence = 30;
  const std::array<CodeAreaFinderPattern, 4> before = scene.area->qr.finders;
  ASSERT_TRUE(QrComplementerComplement(scene));
  for (const int vertex : {1, 3}) {
    SCOPED_TRACE(vertex);
    const CodeAreaFinderPattern& finder = scene.area->qr.finders[vertex];
    EXPECT_EQ(finder.score, before[vertex].score);
    EXPECT_EQ(finder.confidence, 30);
    EXPECT_FLOAT_EQ(finder.moduleSize, kQrComplementerModule);
  }
  EXPECT_EQ(scene.area->qr.finders[0].confidence, 100);
}

TEST(QRCodeComplementer, ParallelLinesFromDiagonalFindersPlaceNothing) {
  QRScene scene = QrComplementerScene({1, 3}, {0});
  // Both lines that should meet at the missing corner run the same way.
  scene.area->qr.timingLines[1][1] = {.start = {10, 10}, .end = {60, 10}, .score = 50};
  scene.area->qr.timingLines[3][0] = {.start = {10, 90}, .end = {60, 90}, .score = 50};
  EXPECT_FALSE(QrComplementerComplement(scene));
  EXPECT_EQ(scene.area->qr.finders[0].score, -1);
  EXPECT_EQ(scene.area->qr.finders[2].score, -1);
}

TEST(QRCodeComplementer, CompletesBothOthersFromOneFinder) {
  // From the corner pattern the third lies beside it; from a pattern beside the corner one, diagonally across.
  for (const auto& [present, others] : {std::pair{0, std::pair{1, 3}}, {1, {0, 3}}, {3, {0, 1}}}) {
    SCOPED_TRACE(testing::Message() << "from " << present);
    QRScene scene = QrComplementerScene({present}, {others.first, others.second});
    ASSERT_TRUE(QrComplementerComplement(scene));
    const auto& finders = scene.area->qr.finders;
    EXPECT_THAT(finders[others.first], NearCentreOf(FinderCentre(scene.picture, others.first)));
    EXPECT_THAT(finders[others.second], NearCentreOf(FinderCentre(scene.picture, others.second)));
    EXPECT_EQ(finders[2].score, -1);
    EXPECT_EQ(finders[present].confidence, 0);
  }
}

TEST(QRCodeComplementer, FollowsTheOnlyTimingLineThatTheLocatorRecorded) {
  // The pattern at vertex 1 stands but was not proposed; the one at vertex 3 is gone.
  QRScene scene = QrComplementerScene({0}, {3});
  // Along the top timing pattern, toward vertex 1; none was recorded toward vertex 3.
  const QVPoint start = scene.picture.corners[0] +
                        QVPoint{7 * kQrComplementerModule, 6 * kQrComplementerModule + kQrComplementerModule / 2};
  scene.area->qr.timingLines[0][0] = {
      .start = start, .end = start + QVPoint{10 * kQrComplementerModule, 0}, .score = 60};
  ASSERT_TRUE(QrComplementerComplement(scene));
  EXPECT_THAT(scene.area->qr.finders[1], NearCentreOf(FinderCentre(scene.picture, 1)));
  EXPECT_THAT(scene.area->qr.finders[3], NearCentreOf(FinderCentre(scene.picture, 3)));
}

TEST(QRCodeComplementer, NeedsAConfirmedFinderAndStopsAtThree) {
  QRScene none = QrComplementerScene({});
  none.area->qr.finders[1] = {.moduleSize = kQrComplementerModule, .score = 40};
  EXPECT_FALSE(QrComplementerComplement(none));
  EXPECT_EQ(none.area->qr.finders[1].score, -1);  // too weak to count as a finder

  QRScene three = QrComplementerScene({0, 1, 3});
  three.area->qr.finders[1].confidence = 40;  // just confirmed
  const std::array<CodeAreaFinderPattern, 4> before = three.area->qr.finders;
  ASSERT_TRUE(QrComplementerComplement(three));
  for (const int vertex : {0, 1, 3}) {
    const CodeAreaFinderPattern& finder = three.area->qr.finders[vertex];
    EXPECT_EQ(finder.centre, before[vertex].centre);
    EXPECT_EQ(finder.score, before[vertex].score);
    // Normalised to start at the top left.
    EXPECT_EQ(finder.corners[0], before[vertex].corners[3]);
  }
}

TEST(QRCodeComplementer, RefinesTheModuleSizeFromATimingPattern) {
  // Modules of 5 pixels: the finder's 7 dark, then the alternating timing pattern.
  QVMatrix line(1, 120, 0);
  for (int x = 0; x < 120; ++x) line.at(x, 0) = (x < 35 || (x - 35) / 5 % 2 == 1) ? 255 : 0;
  const QV_BinaryImageProbeLine probe(line, {0, 0}, {119, 0});
  float size = 4.0f;
  QRCodeComplementer::RefineModuleSize(probe, size);
  EXPECT_NEAR(size, 5.0f, 0.01f);

  const QV_BinaryImageProbeLine shortLine(line, {0, 0}, {45, 0});
  float unchanged = 4.0f;
  QRCodeComplementer::RefineModuleSize(shortLine, unchanged);
  EXPECT_EQ(unchanged, 4.0f);
}

// Runs of 0.6 to 1.6 module sizes give the mean; runs are then counted in groups of at least four modules, the
// first and the last two left out.
TEST(QRCodeComplementer, RefinesTheModuleSizeFromRunsGroupedByFourModules) {
  const auto refined = [](const std::vector<int>& runs, float size) {
    QVMatrix line(1, std::accumulate(runs.begin(), runs.end(), 0), 0);
    int x = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
      for (int k = 0; k < runs[i]; ++k) line.at(x++, 0) = i % 2 == 0 ? 255 : 0;
    }
    QRCodeComplementer::RefineModuleSize(QV_BinaryImageProbeLine(line, {0, 0}, {line.GetCols() - 1, 0}), size);
    return size;
  };
  // A wide run of 13 pixels stays out of the mean but not out of the groups: 39 pixels in 8 modules.
  EXPECT_FLOAT_EQ(refined({30, 6, 4, 6, 4, 13, 6, 4, 6, 4, 6, 30}, 5.0f), 4.875f);
  // Runs of just 0.6 and 1.6 module sizes count: 22 pixels in 4 modules, the last 3 left over.
  EXPECT_FLOAT_EQ(refined({30, 3, 8, 3, 8, 3, 8, 30}, 5.0f), 5.5f);
  // 55 pixels at a mean of 22 / 3 are seven modules and a half exactly, which round up: 55 pixels in 8 modules.
  EXPECT_FLOAT_EQ(refined({30, 55, 7, 7, 8, 30, 30}, 7.33f), 6.875f);
  // Four runs are too few, however wide the one between them.
  EXPECT_FLOAT_EQ(refined({35, 20, 5, 5}, 4.0f), 4.0f);
}

// The refinement along the timing pattern between the two finds modules of 4 pixels; the completed pattern keeps the
// size that the patterns' corners gave, 32 pixels a side.
TEST(QRCodeComplementer, ACompletedPatternTakesTheModuleSizeOfThePatterns) {
  QRScene scene = QrComplementerScene({0, 1}, {3});
  for (const int vertex : {0, 1}) {
    CodeAreaFinderPattern& finder = scene.area->qr.finders[vertex];
    const QVPoint c{MathUtils::trunc(finder.centre.x), MathUtils::trunc(finder.centre.y)};
    finder.corners = {c + QVPoint{-16, -16}, c + QVPoint{16, -16}, c + QVPoint{16, 16}, c + QVPoint{-16, 16}};
  }
  ASSERT_TRUE(QrComplementerComplement(scene));
  EXPECT_NEAR(scene.area->qr.finders[3].moduleSize, 64.0f / 14, 1e-4f);
}

// A candidate beside the confirmed pattern whose centre was placed beyond the image's left or top edge: its end of the
// line along which it is confirmed lies three module sizes (12 pixels) inward of the centre, the sum truncated. On a
// blank image no probe line shows more runs than another, so the line stays where it was laid.
TEST(QRCodeComplementer, LaysTheConfirmingLineInwardOfACandidateBeyondTheImage) {
  const struct {
    int confirmed, candidate;
    QVPointF centre;  // of the candidate
    QVPoint end;      // of the line, at the candidate
  } kCases[] = {{1, 0, {-2.5f, 14.5f}, {9, 26}}, {0, 1, {70.5f, -2.5f}, {58, 9}}};
  const QVMatrix blank(100, 100, kPaper);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.candidate);
    QCR_CodeArea area(100, 100);
    area.SetVertices({QVPoint{0, 0}, QVPoint{99, 0}, QVPoint{99, 99}, QVPoint{0, 99}});
    area.moduleSize = kQrComplementerModule;
    area.format = BarcodeFormatContainer(family::kQr);
    CodeAreaFinderPattern& confirmed = area.qr.finders[c.confirmed];
    confirmed.centre = c.confirmed == 0 ? QVPointF{14.5f, 14.5f} : QVPointF{70.5f, 14.5f};
    const QVPoint centre{MathUtils::trunc(confirmed.centre.x), MathUtils::trunc(confirmed.centre.y)};
    confirmed.corners = {centre + QVPoint{-14, -14}, centre + QVPoint{14, -14}, centre + QVPoint{14, 14},
                         centre + QVPoint{-14, 14}};
    confirmed.moduleSize = kQrComplementerModule;
    confirmed.score = 90;
    area.qr.finders[c.candidate] = {
        .moduleSize = kQrComplementerModule, .centre = c.centre, .score = 90, .confidence = 30};
    QRCodeComplementer(blank, area, nullptr).ComplementQRCode();
    const CodeAreaFinderLine& line = area.qr.timingLines[0][0];
    EXPECT_EQ(c.candidate == 0 ? line.start : line.end, c.end);
  }
}

// Finder corners that give no module size on either axis fall back to the area's on both.
TEST(QRCodeComplementer, FallsBackToTheAreasModuleSizeWhenTheFindersGiveNone) {
  for (const bool flatOnly : {false, true}) {
    SCOPED_TRACE(flatOnly ? "no height" : "no size");
    QRScene scene = QrComplementerScene({0, 1}, {3});
    scene.area->moduleSize = 5.0f;
    for (const int vertex : {0, 1}) {
      CodeAreaFinderPattern& finder = scene.area->qr.finders[vertex];
      if (flatOnly) {
        const QVPoint c{MathUtils::trunc(finder.centre.x), MathUtils::trunc(finder.centre.y)};
        finder.corners = {c + QVPoint{-14, 0}, c + QVPoint{14, 0}, c + QVPoint{14, 0}, c + QVPoint{-14, 0}};
      } else {
        finder.corners.fill(finder.corners[0]);
      }
    }
    ASSERT_TRUE(QrComplementerComplement(scene));
    EXPECT_FLOAT_EQ(scene.area->qr.finders[3].moduleSize, 5.0f);
  }
}

}  // namespace
}  // namespace quorvex::qcr
