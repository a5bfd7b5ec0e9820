#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "codec/white_rectangle_detector.h"
#include "codemodel/code_area.h"
#include "platform/imaging/image_process.h"
#include "platform/imaging/matrix.h"
#include "support/matrix_codes.h"
#include "support/symbols.h"
#include "symbology/qr/alignment_grid.h"
#include "symbology/qr/alignment_pattern_finder.h"
#include "symbology/qr/micro_qr_sampler.h"
#include "symbology/qr/qr_sampler.h"
#include "symbology/qr/version.h"

namespace quorvex::qcr {
namespace {

// A slanted symbol: the finder centres and, where there is one, the pixel of the bottom-right alignment pattern.
constexpr FinderCentres kSlanted = {{10, 12}, {90, 20}, {15, 100}};
constexpr QVPointF kAlignmentPixel = {80, 83};

void ExpectMapsTo(const std::optional<Matrix3>& transform, QVPointF module, QVPointF pixel) {
  ASSERT_TRUE(transform);
  const QVPointF mapped = transform->Map(module);
  EXPECT_NEAR(mapped.x, pixel.x, 1e-3) << "module " << module.x << ", " << module.y;
  EXPECT_NEAR(mapped.y, pixel.y, 1e-3) << "module " << module.x << ", " << module.y;
}

TEST(AlignmentPatternSightings, AgreeByPositionAndModuleSizeAndCombineByTheirMeans) {
  using codec::qrcode::AlignmentPattern;
  struct Case {
    float knownSize;
    float seenSize;
    QVPointF seenAt;  // the dark centre of the new sighting
    bool same;
  };
  // Known at (20, 30): a size difference up to the known size, or up to a pixel, and within the new sighting's module
  // size either way.
  const Case kCases[] = {{10, 3, {20, 30}, true},      {1.5f, 3, {20, 30}, true},  {0.5f, 3, {20, 30}, false},
                         {0.5f, 1.4f, {20, 30}, true}, {3, 3, {23, 27}, true},     {3, 3, {23.5f, 30}, false},
                         {3, 3, {20, 26.5f}, false},   {10, 3, {16.5f, 30}, false}};
  for (const auto& [knownSize, seenSize, seenAt, same] : kCases) {
    const AlignmentPattern known{{20, 30}, {19, 29}, knownSize};
    EXPECT_EQ(codec::qrcode::IsAboutEqual(known, {{0, 0}, seenAt, seenSize}), same) << knownSize << " " << seenAt.x;
  }

  const AlignmentPattern combined = codec::qrcode::CombineEstimates({{20, 30}, {19, 29}, 4}, {{23, 27}, {22, 26}, 3});
  EXPECT_EQ(combined.spanCentre, (QVPointF{21.5f, 28.5f}));
  EXPECT_EQ(combined.darkCentre, (QVPointF{20.5f, 27.5f}));
  EXPECT_FLOAT_EQ(combined.moduleSize, 3.5f);
}

// An alignment pattern with modules `width` by `height` pixels, its outer ring's top left at (30, 30); the result is
// the pixel of its dark module's middle.
QVPoint DrawAlignmentPattern(QVMatrix& image, int width, int height) {
  for (int y = 0; y < 5 * height; ++y) {
    for (int x = 0; x < 5 * width; ++x) {
      const int ring = std::min({x / width, y / height, 4 - x / width, 4 - y / height});
      if (ring != 1) image.at(30 + x, 30 + y) = kInk;
    }
  }
  return {30 + 2 * width + width / 2, 30 + 2 * height + height / 2};
}

// The three runs across the middle must each lie within 0.8 module sizes of one, and their total within 0.38 times
// three; the column through it must total within 40 % of the row. A pattern of one-pixel modules is crossed by one row
// only, so it is never confirmed and comes back as the first one seen.
TEST(AlignmentPatternFinder, AcceptsRunsNearTheModuleSizeAndSquareAcross) {
  struct Case {
    int width;
    int height;
    float moduleSize;
    bool found;
  };
  const Case kCases[] = {{3, 3, 3.5f, true}, {4, 4, 3.5f, true}, {2, 2, 3.5f, false}, {5, 5, 3.5f, false},
                         {3, 4, 4, true},    {3, 5, 4, false},   {1, 1, 1, true}};
  for (const auto& [width, height, moduleSize, found] : kCases) {
    SCOPED_TRACE(testing::Message() << width << " x " << height << " pixels, module size " << moduleSize);
    QVMatrix image(100, 100);
    const QVPoint middle = DrawAlignmentPattern(image, width, height);
    const auto pattern = codec::qrcode::FindAlignmentInRegion(image, moduleSize, middle, 8);
    ASSERT_EQ(pattern.has_value(), found);
    if (found) {
      EXPECT_LT(codec::ResultPoint::distance(pattern->darkCentre, ToFloat(middle)), 1);
    }
  }
}

TEST(QRSamplerTransform, FinderCentresSitHalfwayIntoTheirPatterns) {
  struct Case {
    int dimension;
    std::optional<QVPointF> alignment;
  };
  for (const auto& [dimension, alignment] : {Case{21, std::nullopt}, Case{25, kAlignmentPixel}}) {
    SCOPED_TRACE(testing::Message() << "dimension " << dimension);
    const auto transform = CreateQRTransform(kSlanted, alignment, dimension);
    const float far = dimension - 3.5f;
    ExpectMapsTo(transform, {3.5f, 3.5f}, kSlanted.topLeft);
    ExpectMapsTo(transform, {far, 3.5f}, kSlanted.topRight);
    ExpectMapsTo(transform, {3.5f, far}, kSlanted.bottomLeft);
  }
}

// Without an alignment pattern the fourth corner closes the parallelogram of the finder centres. The alignment
// pattern's centre lies three modules further in; the free function takes its pixel at the middle, the sampler's
// own transform takes the point as it is given.
TEST(QRSamplerTransform, BottomRightCornerComesFromTheAlignmentPatternOrTheParallelogram) {
  ExpectMapsTo(CreateQRTransform(kSlanted, std::nullopt, 21), {17.5f, 17.5f}, {95, 108});
  ExpectMapsTo(CreateQRTransform(kSlanted, kAlignmentPixel, 25), {18.5f, 18.5f}, {80.5f, 83.5f});

  const QVMatrix image(8, 8);
  const QCRQRModuleSampler sampler(image, image, nullptr, false);
  ExpectMapsTo(
      sampler.CreateTransform(kSlanted.topLeft, kSlanted.topRight, kSlanted.bottomLeft, kAlignmentPixel, 25, 25),
      {18.5f, 18.5f}, kAlignmentPixel);
}

// The module counts between the finder centres give a dimension; one halfway between two valid ones is tried both
// ways, the smaller first, and those just beyond the smallest and the largest symbol are taken for them. Larger symbols
// are tried with fewer ways to place the finder centres.
TEST(QRSamplerCandidates, TryTheDimensionsThatTheFinderDistancesAllow) {
  struct Case {
    int across;
    int down;
    std::vector<int> dimensions;
  };
  const Case kCases[] = {{18, 19, {25}},    {16, 16, {21, 25}},     {10, 10, {21}}, {12, 12, {17, 21}}, {17, 18, {25}},
                         {174, 174, {177}}, {172, 172, {177, 181}}, {18, 20, {25}}, {86, 86, {93}}};
  for (const auto& [across, down, dimensions] : kCases)
    EXPECT_EQ(QRDimensionAlternatives(EstimateQRDimension(across, down)), dimensions) << across << " x " << down;

  const std::pair<int, int> kLimits[] = {{45, 3}, {50, 3},  {51, 3},  {80, 3}, {81, 2},
                                         {90, 2}, {100, 2}, {101, 1}, {120, 1}};
  for (const auto& [dimension, limit] : kLimits) EXPECT_EQ(QRCentreEstimateLimit(dimension), limit) << dimension;
}

// A version-7 symbol drawn square, five pixels to the module, with only its inner alignment patterns: those at
// module rows and columns 6, 22 and 38 away from the three finder corners, but those left out (grid indices, row by
// row).
QVMatrix AlignmentPatternsOfVersion7(const std::vector<int>& leftOut) {
  constexpr int kModule = 5, kMargin = 20;
  QVMatrix image(2 * kMargin + 45 * kModule, 2 * kMargin + 45 * kModule);
  const int centres[] = {6, 22, 38};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      const bool finderCorner = (row == 0 && column != 1) || (row == 2 && column == 0);
      if (finderCorner || std::ranges::count(leftOut, 3 * row + column) > 0) continue;
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
          if (std::max(std::abs(dx), std::abs(dy)) == 1) continue;
          const int x = kMargin + (centres[column] + dx) * kModule, y = kMargin + (centres[row] + dy) * kModule;
          for (int i = 0; i < kModule * kModule; ++i) image.at(x + i % kModule, y + i / kModule) = kInk;
        }
      }
    }
  }
  return image;
}

// Each cell between four confirmed patterns is sampled by itself, and the outer ones reach the symbol's edge.
// Without the middle pattern the smallest blocks span two cells, and of those that are equally small the first
// one tried is taken: the whole height of the left half, then that of the right half.
TEST(QRSamplingBlocks, AreTheSmallestThatConfirmedPatternsAllow) {
  const double scaling[] = {5, 0, 20, 0, 5, 20, 0, 0, 1};
  const Matrix3 transform = Matrix3::FromValues(scaling);
  const codec::qrcode::QRVersion& version = *codec::qrcode::QRVersion::getVersion(codec::qrcode::SymbolKind::Model2, 7);
  struct Case {
    std::vector<int> leftOut;
    std::vector<QVRect> modules;
  };
  const Case cases[] = {
      {{}, {{0, 0, 22, 22}, {22, 0, 23, 22}, {0, 22, 22, 23}, {22, 22, 23, 23}}},
      {{4}, {{0, 0, 22, 45}, {22, 0, 23, 45}}},
      // Only the four corners are patterns: the whole symbol is one block between them, though a smaller one
      // reaching the edge would cover the first cell.
      {{1, 3, 4}, {{0, 0, 45, 45}}},
  };
  for (const auto& [leftOut, modules] : cases) {
    SCOPED_TRACE(testing::Message() << leftOut.size() << " patterns left out");
    const auto grid =
        codec::qrcode::AlignmentGrid::Measure(AlignmentPatternsOfVersion7(leftOut), version, transform, {5, 5});
    ASSERT_TRUE(grid);
    const auto blocks = grid->PlanSamplingBlocks();
    ASSERT_EQ(blocks.size(), modules.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(blocks[i].modules.x, modules[i].x) << "block " << i;
      EXPECT_EQ(blocks[i].modules.y, modules[i].y) << "block " << i;
      EXPECT_EQ(blocks[i].modules.width, modules[i].width) << "block " << i;
      EXPECT_EQ(blocks[i].modules.height, modules[i].height) << "block " << i;
    }
  }
}

// Of the six patterns that are searched, half are enough for the grid.
TEST(QRSamplingBlocks, NeedHalfTheSearchedPatternsConfirmed) {
  const double scaling[] = {5, 0, 20, 0, 5, 20, 0, 0, 1};
  const Matrix3 transform = Matrix3::FromValues(scaling);
  const codec::qrcode::QRVersion& version = *codec::qrcode::QRVersion::getVersion(codec::qrcode::SymbolKind::Model2, 7);
  EXPECT_TRUE(
      codec::qrcode::AlignmentGrid::Measure(AlignmentPatternsOfVersion7({1, 3, 4}), version, transform, {5, 5}));
  EXPECT_FALSE(
      codec::qrcode::AlignmentGrid::Measure(AlignmentPatternsOfVersion7({1, 3, 4, 5}), version, transform, {5, 5}));
}

// An alignment pattern whose dark centre is its span centre gives one candidate per set of finder centres, not two
// alike.
TEST(QRSamplerCandidates, MakeNoTwoAlike) {
  constexpr int kModule = 6;
  const test::Picture picture =
      test::DrawSymbol({.symbology = BARCODE_QRCODE, .data = "ALIKE", .option1 = 2, .option2 = 2}, kModule, 4);
  const QVRef<QCR_CodeArea> area = test::AreaOf(picture, kModule);
  const QVMatrix binary = QV_ImageProcess::BinImgWithFillInnerSpace(picture.gray, 5 * kModule, 5 * kModule, 10, true);
  const std::vector<QRCandidate> candidates =
      QCRQRModuleSampler(binary, picture.gray, nullptr, false).DetectCandidates(*area, false);
  ASSERT_FALSE(candidates.empty());
  for (size_t i = 0; i < candidates.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      const QVPointF a =
          candidates[i].transform->Map(QVPointF(25, 25)) - candidates[j].transform->Map(QVPointF(25, 25));
      EXPECT_GT(std::hypot(a.x, a.y), 1e-3f) << i << " " << j;
    }
  }
}

// On a bent version-2 symbol the alignment pattern lies away from where the finder patterns put it. Unless the
// sampler is told not to look for it, the candidates follow it; told so, they close the parallelogram.
TEST(QRSamplerCandidates, CloseTheParallelogramOnlyWhenTheAlignmentSearchIsSkipped) {
  constexpr int kModule = 6;
  const test::Picture picture = test::Bulged(
      test::DrawSymbol({.symbology = BARCODE_QRCODE, .data = "BENT", .option1 = 2, .option2 = 2}, kModule, 4),
      1.5 * kModule);
  const QVRef<QCR_CodeArea> area = test::AreaOf(picture, kModule);
  const QVMatrix binary = QV_ImageProcess::BinImgWithFillInnerSpace(picture.gray, 5 * kModule, 5 * kModule, 10, true);
  for (const bool skip : {false, true}) {
    SCOPED_TRACE(testing::Message() << "skip alignment search " << skip);
    const std::vector<QRCandidate> candidates =
        QCRQRModuleSampler(binary, picture.gray, nullptr, skip).DetectCandidates(*area, false);
    ASSERT_FALSE(candidates.empty());
    for (const QRCandidate& candidate : candidates) {
      ASSERT_EQ(candidate.dimensionX, 25);
      ASSERT_TRUE(candidate.transform);
      const QVPointF topLeft = candidate.transform->Map(QVPointF(3.5f, 3.5f));
      const QVPointF topRight = candidate.transform->Map(QVPointF(21.5f, 3.5f));
      const QVPointF bottomLeft = candidate.transform->Map(QVPointF(3.5f, 21.5f));
      const QVPointF offCorner = candidate.transform->Map(QVPointF(21.5f, 21.5f)) - (topRight - topLeft + bottomLeft);
      const float off = std::hypot(offCorner.x, offCorner.y);
      if (skip)
        EXPECT_LT(off, 0.01f);
      else
        EXPECT_GT(off, 1.0f);
    }
  }
}

// The side lengths of a Micro QR outline, in modules, round to whole counts and an even count goes up: the odd sizes
// are the only ones. Each direction is counted with its own module size.
TEST(MicroQRModuleCounts, RoundToTheNextOddCount) {
  const struct {
    float across;  // top and bottom sides, in pixels
    float down;    // left and right sides
    QVPointF moduleSize;
    std::pair<int, int> counts;
  } kCases[] = {
      {45.6f, 45.6f, {4, 4}, {11, 11}},  // 11.4 modules
      {54.4f, 54.4f, {4, 4}, {15, 15}},  // 13.6 rounds to 14, which goes up
      {41.6f, 49.6f, {4, 4}, {11, 13}},  // 10.4 and 12.4
      {37.6f, 37.6f, {4, 4}, {9, 9}},    // 9.4: too few for the smallest symbol
      {120, 120, {4, 4}, {31, 31}},      // the caller caps it at the largest symbol
      {52, 39, {4, 3}, {13, 13}},        // oblong modules
  };
  for (const auto& c : kCases) {
    const QuadPointsF outline = {QVPointF{10, 10}, QVPointF{10 + c.across, 10}, QVPointF{10 + c.across, 10 + c.down},
                                 QVPointF{10, 10 + c.down}};
    EXPECT_EQ(CountMicroQRModules(outline, c.moduleSize), c.counts) << c.across << " x " << c.down;
  }
}

// The outline search starts from a square round the image centre: 3 module sizes across, rounded, or a fifth of the
// image's smaller side when that is more. On a blank image the square is all that the search gets to.
TEST(MicroQRModuleSampler, StartsTheOutlineSearchFromASquareRoundTheCentre) {
  const struct {
    int columns, rows;
    float moduleSize;
    std::array<int, 4> start;  // left, right, up, down
  } kCases[] = {
      {100, 100, 4, {40, 60, 40, 60}},   // a fifth of 100 is more than 12
      {100, 100, 8, {38, 62, 38, 62}},   // 24 is more than 20
      {100, 60, 3, {44, 56, 24, 36}},    // the smaller side decides
      {40, 40, 3.9f, {14, 26, 14, 26}},  // 11.7 rounds to 12
  };
  for (const auto& [columns, rows, moduleSize, start] : kCases) {
    const QVMatrix blank(rows, columns);
    const auto detector = codec::WhiteRectangleDetector::createAtCentre(blank, moduleSize);
    ASSERT_TRUE(detector) << columns << " x " << rows << " at " << moduleSize;
    codec::WhiteRectangleDetector::Rectangle bounds;
    EXPECT_FALSE(detector->expandRectangle(bounds, nullptr, 0, false));
    EXPECT_EQ((std::array{bounds.left, bounds.right, bounds.up, bounds.down}), start)
        << columns << " x " << rows << " at " << moduleSize;
  }
}

// Cut off on the right and at the bottom, an M3 symbol of 3-pixel modules has no white outline, so its box is grown
// from the finder pattern: from 2.5 modules before the centre, one side after the other (left, right, top, bottom),
// each over a window of 10.5 modules from the sides already grown, for as long as the next line holds ink.
TEST(MicroQRModuleSampler, GrowsAFallbackBoxFromTheFinderPattern) {
  constexpr int kModule = 3, kSymbolEdge = 9, kLastPixel = 53;  // the symbol fills pixels 9 to 53
  const struct {
    const char* why;
    std::vector<QVPoint> specks;
    int left, top;
  } kCases[] = {
      {"the symbol alone", {}, kSymbolEdge, kSymbolEdge},
      {"ink beside the last row of the window", {{8, 42}}, 8, kSymbolEdge},
      {"ink one row below the window", {{8, 43}}, kSymbolEdge, kSymbolEdge},
      {"the top grows over the column that the left side took", {{8, 30}, {8, 8}}, 8, 8},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    test::Picture picture =
        test::DrawSymbol({.symbology = BARCODE_MICROQR, .data = "2024", .option2 = 3}, kModule, kSymbolEdge / kModule);
    picture.gray = picture.gray.View({0, 0, kLastPixel + 1, kLastPixel + 1});
    for (const QVPoint speck : c.specks) picture.gray.Fill({speck.x, speck.y, 1, 1}, 0);
    const QVMatrix binary = test::Binary(picture);
    const auto area = test::AreaOf(picture, kModule);
    CodeAreaFinderPattern& finder = area->qr.finders[0];
    finder.centre = ToFloat(area->CalcPointFromRelativeCoord(3.5f / 15, 3.5f / 15));
    finder.moduleSize = kModule;
    finder.score = 90;

    const auto candidate = QCRMicroQRModuleSampler(binary, picture.gray, nullptr).DetectCandidate(*area);
    ASSERT_TRUE(candidate);
    const std::vector<codec::ResultPoint> box = {
        {c.left, c.top}, {kLastPixel, c.top}, {kLastPixel, kLastPixel}, {c.left, kLastPixel}};
    EXPECT_EQ(candidate->points, box);
    EXPECT_EQ(std::pair(candidate->width, candidate->height),
              std::pair(kLastPixel - c.left + 1, kLastPixel - c.top + 1));
    EXPECT_EQ(std::pair(candidate->dimensionX, candidate->moduleSize), std::pair(15, 3.0f));
  }
}

}  // namespace
}  // namespace quorvex::qcr
