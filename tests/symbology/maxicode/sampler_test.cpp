#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "codemodel/code_area.h"
#include "codemodel/geometry.h"
#include "quorvex/barcode_format.h"
#include "settings/format_specification.h"
#include "support/matrix_codes.h"
#include "symbology/maxicode/decoder.h"
#include "symbology/maxicode/grid_fit.h"
#include "symbology/maxicode/grid_lines.h"
#include "symbology/maxicode/grid_tilts.h"
#include "symbology/maxicode/module_reading.h"
#include "symbology/maxicode/orientation_candidates.h"
#include "symbology/maxicode/orientation_search.h"
#include "symbology/maxicode/reference_points.h"
#include "symbology/maxicode/row_profiles.h"
#include "symbology/maxicode/sampler.h"

namespace quorvex::qcr {
namespace {

using namespace test;

constexpr char kText[] = "THE QUICK BROWN FOX JUMPS OVER 13 LAZY DOGS, TWICE.";

// The bullseye lies half a module left of the middle and is nine of the 30 modules wide.
CodeAreaImageRecord BullseyeOf(const Picture& picture) {
  const QV_Quad outline(picture.corners);
  CodeAreaImageRecord record;
  record.centre = outline.CalcPointFromRelativeCoord(14.5f / 30, 0.5f);
  record.bullseyeRadius = outline.GetEdge(0).GetRealLength() * 4.5f / 30;
  return record;
}

void ExpectCornersNear(const QCRSamplerResult& sampled, std::span<const QVPoint> corners, float tolerance = 15) {
  for (const QVPoint corner : corners) {
    const auto isNear = [&](const auto& point) { return point.DistanceTo(ToFloat(corner)) <= tolerance; };
    EXPECT_TRUE(std::ranges::any_of(sampled.points, isNear)) << corner.x << ", " << corner.y;
  }
}

std::string SamplerTextOf(const QCRSamplerResult& sampled) {
  return codec::maxicode::DecodeMaxiCode(sampled.bits).value_or(codec::DecoderResult{}).text;
}

TEST(MaxiCodeSampler, SamplesEveryPoseAlsoWhenTilted) {
  const Picture upright = DrawSymbol({BARCODE_MAXICODE, kText, 4}, 2);
  for (int pose = 0; pose < 8; ++pose) {
    for (const int tilt : {0, 3, 6}) {
      SCOPED_TRACE(testing::Message() << pose << ' ' << tilt);
      const Picture turned = Turned(upright, 90 * pose + tilt);
      const Picture picture = pose >= 4 ? Mirrored(turned) : turned;
      MXSampler sampler(Binary(picture), picture.gray, nullptr, MM_BOTH);
      QVMatrix moduleImage;
      auto sampled = sampler.SampleMaxiCodeGrid(BullseyeOf(picture), moduleImage);
      if (sampled && SamplerTextOf(*sampled).empty()) sampled = sampler.SampleSecondPass();
      ASSERT_TRUE(sampled);
      EXPECT_EQ(SamplerTextOf(*sampled), kText);
      EXPECT_EQ(sampler.IsMirrored(), pose >= 4);
      ExpectCornersNear(*sampled, picture.corners);
    }
  }
}

// The reader rates a symbol with enhanced error correction (mode 5) above a standard one (mode 4); it gives the
// area's module size truncated, and the sampler's mirrored flag where the specification lets mirrored symbols in.
TEST(MaxiCodeReader, RatesTheErrorCorrectionAndReportsTheAreasModuleSizeAndTheMirroring) {
  const struct {
    int mode;
    bool mirrored;
    int confidence;  // a sound symbol sampled at 100: CombineConfidence (100 or 80, 100, 0.6, 70)
  } kCases[] = {{5, false, 100}, {4, false, 86}, {5, true, 100}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.mirrored ? " mirrored" : ""));
    const Picture upright = DrawSymbol({BARCODE_MAXICODE, kText, c.mode}, 2);
    const Picture picture = c.mirrored ? Mirrored(upright) : upright;
    const auto area = AreaOf(picture, 7.9f);
    area->maxiCode = BullseyeOf(picture);
    QCR_BarcodeFormatSpecification specification;
    specification.mirrorMode = MM_BOTH;
    const auto result = ReadArea(picture, *area, {.formats = BF_MAXICODE, .formatSpecification = &specification});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, kText);
    EXPECT_EQ(result->moduleSize, 7);
    EXPECT_EQ(result->mirrored, c.mirrored);
    EXPECT_EQ(result->confidence, c.confidence);
  }
}

// Read on the grid of rows and columns it finds, a symbol gives the module width as its module size, not the smaller
// pitch of its rows.
TEST(MaxiCodeSampler, GivesTheModuleWidthOfAGridReading) {
  const Picture picture = DrawSymbol({BARCODE_MAXICODE, kText, 4}, 3);
  MXSampler sampler(Binary(picture), picture.gray, nullptr, MM_BOTH);
  QVMatrix moduleImage;
  const auto sampled = sampler.SampleMaxiCodeGrid(BullseyeOf(picture), moduleImage);
  ASSERT_TRUE(sampled);
  EXPECT_EQ(SamplerTextOf(*sampled), kText);
  const float width = (picture.corners[1].x - picture.corners[0].x + 1) / 30.0f;
  const float rowPitch = (picture.corners[3].y - picture.corners[0].y + 1) / static_cast<float>(codec::maxicode::kRows);
  EXPECT_NEAR(sampled->moduleSize, width, 0.25f * (width - rowPitch)) << width << " " << rowPitch;
}

// The input is cut from a larger picture through the symbol's far side. The retry finds the whole symbol in the picture
// only when it maps the area it needs from its working images back into the input the right way.
TEST(MaxiCodeSampler, RetriesOnTheSourceImageWhenTheCropCutsTheSymbol) {
  for (const int turn : {0, 90, 180, 270}) {
    SCOPED_TRACE(turn);
    const Picture picture = Turned(DrawSymbol({BARCODE_MAXICODE, kText, 4}, 2), turn);
    const QVRect outline = BoundingRectOfPoints(picture.corners);
    const QVPoint origin{outline.x - 10, outline.y - 10};
    const QVRect crop = QVRect::FromCorners(origin, QVPoint{outline.Right() - 50, outline.Bottom() - 50});
    CodeAreaImageRecord record = BullseyeOf(picture);
    record.sourceImage = picture.gray;
    record.sourceCentre = record.centre;
    record.centre -= origin;
    record.transform = Matrix3::Translation(-origin.x, -origin.y);
    QVMatrix moduleImage;
    MXSampler sampler(Binary(picture).Crop(crop), picture.gray.Crop(crop), nullptr, MM_NORMAL);
    auto sampled = sampler.SampleMaxiCodeGrid(record, moduleImage);
    if (sampled && SamplerTextOf(*sampled).empty()) sampled = sampler.SampleSecondPass();
    ASSERT_TRUE(sampled);
    EXPECT_EQ(SamplerTextOf(*sampled), kText);
    const QVPoint far = *std::ranges::max_element(picture.corners, {}, [](QVPoint p) { return p.x + p.y; });
    ExpectCornersNear(*sampled, std::array{far - origin}, 3);  // no module is cut in half
  }
}

TEST(MaxiCodeSampler, GivesUpOnABullseyeThatIsNone) {
  const Picture picture = DrawSymbol({BARCODE_MAXICODE, kText, 4}, 1);
  const CodeAreaImageRecord real = BullseyeOf(picture);
  const std::pair<QVPoint, float> kBullseyes[] = {
      {real.centre, 0}, {real.centre, 1}, {real.centre, 1e9f}, {{0, 0}, 20}, {{-5, 9000}, 20}};
  for (const auto& [centre, radius] : kBullseyes) {
    QVMatrix moduleImage;
    MXSampler sampler(Binary(picture), picture.gray, nullptr, MM_BOTH);
    const auto sampled = sampler.SampleMaxiCodeGrid({.centre = centre, .bullseyeRadius = radius}, moduleImage);
    EXPECT_TRUE(!sampled || SamplerTextOf(*sampled).empty());
  }
}

// Cut out tightly, as the sampler cuts it, with a pixel of paper round it; mirrored the columns count from the right.
TEST(MaxiCodeSampler, ReadsTheModulesBetweenTheRowsAndColumnsItFinds) {
  constexpr float kWidthInModules = 29.5f;
  for (const bool mirrored : {false, true}) {
    const Picture drawn = DrawSymbol({BARCODE_MAXICODE, kText, 4}, 3);
    const Picture picture = mirrored ? Mirrored(drawn) : drawn;
    const QVRect box = QVRect::FromCorners(picture.corners[mirrored ? 1 : 0] - QVPoint{1, 1},
                                           picture.corners[mirrored ? 3 : 2] + QVPoint{1, 1});
    const QVMatrix grey = picture.gray.Crop(box);
    const QVMatrix binary = Binary(picture).Crop(box);
    const codec::maxicode::ModulePitch pitch{box.width / kWidthInModules,
                                             box.height / static_cast<float>(codec::maxicode::kRows)};
    const auto grid = codec::maxicode::FindMaxiCodeGrid(grey, binary, pitch);
    ASSERT_TRUE(grid) << mirrored;
    for (const auto [top, bottom] : grid->rows) {
      EXPECT_NEAR(bottom - top, pitch.y, 1.5f) << top;
    }
    QVMatrix moduleImage;
    const auto reading = codec::maxicode::ReadMaxiCodeModulesOnGrid(binary, grey, *grid, mirrored, moduleImage);
    EXPECT_EQ(codec::maxicode::DecodeMaxiCode(reading.bits).value_or(codec::DecoderResult{}).text, kText) << mirrored;
    EXPECT_GT(reading.confidence, 90);
  }
}

// In every pose, the best candidate of each orientation pattern lies on the pattern's reference module.
TEST(MaxiCodeSampler, FindsEachOrientationPatternInEveryPose) {
  const Picture upright = DrawSymbol({BARCODE_MAXICODE, kText, 4}, 2);
  for (const bool mirrored : {false, true}) {
    for (int quarterTurns = 0; quarterTurns < 4; ++quarterTurns) {
      const Picture picture = Turned(mirrored ? Mirrored(upright) : upright, 90 * quarterTurns);
      // From the symbol's top left along its rows first, also where the mirror turned it round.
      const auto& corners = picture.corners;
      const QV_Quad outline(mirrored ? QuadPoints{corners[0], corners[3], corners[2], corners[1]} : corners);
      const float pitch = outline.GetEdge(0).GetRealLength() / 30;
      const int size = MathUtils::trunc(9 * pitch);
      const QVMatrix binary = Binary(picture);
      const codec::maxicode::OrientationCandidateFinder finder(
          binary, {outline.CalcPointFromRelativeCoord(14.5f / 30, 0.5f), {size, size}});
      for (int group = 0; group < codec::maxicode::kGroups; ++group) {
        SCOPED_TRACE(testing::Message() << "pose " << quarterTurns << (mirrored ? "m" : "") << " group " << group);
        const auto candidates = finder.CollectMaxiCodeOrientationCandidates(group, {quarterTurns, mirrored});
        ASSERT_FALSE(candidates.empty());
        const QVPoint module = codec::maxicode::MaxiCodeReferenceModules[group];
        const QVPoint expected = outline.CalcPointFromRelativeCoord((module.x + 0.5f) / 30, (module.y + 0.5f) / 33);
        EXPECT_LT(candidates.front().point.DistanceTo(expected), pitch / 2);
      }
    }
  }
}

// Ink on a lattice that puts one pixel in every diamond of 61 round a module's centre (ten-pixel modules): each light
// module scores 60 of 61, 983.6 per mille, counted as 983.
TEST(MaxiCodeSampler, ScoresALightModuleByItsShareOfPaperRoundedDown) {
  QVMatrix binary(200, 200);
  for (int a = -40; a <= 40; ++a) {
    for (int b = -40; b <= 40; ++b) {
      const QVPoint ink{100 + 5 * a - 6 * b, 100 + 6 * a + 5 * b};
      if (binary.isValidPoint(ink)) binary.at(ink.x, ink.y) = kInk;
    }
  }
  const codec::maxicode::OrientationCandidateFinder finder(binary, {{100, 100}, {100, 100}});
  constexpr int kAllLight = 1;
  const auto candidates = finder.CollectMaxiCodeOrientationCandidates(kAllLight, {});
  ASSERT_FALSE(candidates.empty());
  for (const auto& candidate : candidates) EXPECT_EQ(candidate.rawScore, 983);
}

// The grid laid out from the top left pattern's module (11, 10) at (100, 100), 2.5 pixels a module: the edges lie half
// a pitch outside the outer modules, the distance to them rounded first (-27.5 to -28, -25, 47.5 to 48, 57.5 to 58).
TEST(MaxiCodeSampler, PutsTheCornersOfAGridLaidOutFromAPatternHalfAPitchOutside) {
  struct Case {
    QVPoint reference;
    bool mirrored;
    QuadPoints corners;
    bool leavesImage;
  };
  const Case kCases[] = {
      {{100, 100}, false, {{{70, 73}, {146, 73}, {146, 156}, {70, 156}}}, false},
      {{100, 100}, true, {{{53, 73}, {129, 73}, {129, 156}, {53, 156}}}, false},
      {{20, 100}, false, {{{-9, 73}, {66, 73}, {66, 156}, {-9, 156}}}, true},
      {{100, 150}, false, {{{70, 123}, {146, 123}, {146, 206}, {70, 206}}}, true},
  };
  const QVMatrix blank(200, 200);
  for (const auto& [reference, mirrored, corners, leavesImage] : kCases) {
    codec::maxicode::ReferencePoints references{.mirrored = mirrored};
    references.points[0] = reference;
    const auto reading = codec::maxicode::ReadMaxiCodeModulesAtReference(blank, references, {2.5f, 2.5f});
    EXPECT_EQ(reading.corners, corners) << reference.x << ' ' << reference.y << ' ' << mirrored;
    EXPECT_EQ(reading.leavesImage, leavesImage);
    EXPECT_EQ(reading.moduleSize, 2.5f);
  }
  // The module size is the row pitch.
  EXPECT_EQ(codec::maxicode::ReadMaxiCodeModulesAtReference(blank, {}, {2.5f, 3.0f}).moduleSize, 3.0f);
}

// From the top left pattern's module (11, 10) at (100, 100), 2.5 pixels a module, module (14, 11) of the odd row
// lies half a module further along: 100 + 8.75 rounded, 109, or 91 mirrored. Five dark pixels round it vote it dark;
// a grid without the shift would look at pixel 108 (or 92) and see three.
TEST(MaxiCodeSampler, ReadsTheOddRowsOfAGridLaidOutFromAPatternHalfAModuleAlong) {
  for (const bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored);
    QVMatrix binary(200, 200);
    const int centre = mirrored ? 91 : 109;
    const int beside = mirrored ? centre - 1 : centre + 1;
    for (const int y : {102, 103, 104}) binary.at(centre, y) = kInk;
    for (const int y : {102, 103}) binary.at(beside, y) = kInk;
    codec::maxicode::ReferencePoints references{.mirrored = mirrored};
    references.points[0] = {100, 100};
    const auto reading = codec::maxicode::ReadMaxiCodeModulesAtReference(binary, references, {2.5f, 2.5f});
    codec::BitMatrix expected(codec::maxicode::kColumns, codec::maxicode::kRows);
    expected.set(14, 11);
    EXPECT_EQ(reading.bits, expected);
  }
}

// Mirrored, module (c, r) of the same box lies at pixel 59 - (2c + 1), so module (0, 0) at 58 sees both columns of
// ink; one pixel further right it would see one.
TEST(MaxiCodeSampler, VotesAMirroredInkBoxFromItsRightEdge) {
  QVMatrix binary(33, 60);
  for (const QVPoint dark : {QVPoint{57, 0}, {58, 0}, {57, 1}, {58, 1}}) binary.at(dark) = kInk;
  binary.at(0, 32) = binary.at(59, 32) = 236;  // the box's corners, without a vote
  const auto reading = codec::maxicode::ReadMaxiCodeModulesInBounds(binary, true);
  codec::BitMatrix expected(codec::maxicode::kColumns, codec::maxicode::kRows);
  expected.set(0, 0);
  EXPECT_EQ(reading.bits, expected);
  EXPECT_EQ(reading.corners, (QuadPoints{{{0, 0}, {59, 0}, {59, 32}, {0, 32}}}));
}

// Spread over an ink box 60 wide and 33 high, module (c, r) lies at pixel (2c + 1, r), an odd row a pixel further
// right; it is dark when more than 4 of the 3 x 3 pixels round it are, a row or column beyond the image's edge being
// replaced by the centre's. A blank image gives the whole image as its box.
TEST(MaxiCodeSampler, VotesEachModuleInTheInkBoxByItsNinePixels) {
  QVMatrix binary(33, 60);
  // Row 0 is the image's top edge: the centre's row counts twice, so these three pixels give 6 dark votes for
  // module (0, 0), and 4, too few, for module (1, 0) beside it.
  for (const QVPoint dark : {QVPoint{0, 0}, {1, 0}, {2, 0}}) binary.at(dark) = kInk;
  // Five of the nine round module (5, 10), four round module (15, 10).
  for (const QVPoint dark : {QVPoint{10, 9}, {11, 9}, {12, 9}, {10, 10}, {11, 10}}) binary.at(dark) = kInk;
  for (const QVPoint dark : {QVPoint{30, 9}, {31, 9}, {32, 9}, {30, 10}}) binary.at(dark) = kInk;
  binary.at(59, 32) = 236;  // near-black: it ends the box but gives module (29, 32) no vote
  const auto reading = codec::maxicode::ReadMaxiCodeModulesInBounds(binary, false);
  codec::BitMatrix expected(codec::maxicode::kColumns, codec::maxicode::kRows);
  expected.set(0, 0);
  expected.set(5, 10);
  EXPECT_EQ(reading.bits, expected);
  EXPECT_EQ(reading.corners, (QuadPoints{{{0, 0}, {59, 0}, {59, 32}, {0, 32}}}));
  EXPECT_EQ(reading.moduleSize, 1.0f);

  const auto blank = codec::maxicode::ReadMaxiCodeModulesInBounds(QVMatrix(40, 40), true);
  EXPECT_EQ(blank.bits, codec::BitMatrix(codec::maxicode::kColumns, codec::maxicode::kRows));
  EXPECT_EQ(blank.corners, (QuadPoints{{{0, 0}, {39, 0}, {39, 39}, {0, 39}}}));
  EXPECT_EQ(blank.moduleSize, 40.0f / 33);
}

// Hexagons of patterns, each side the one before turned by the same angles as in a regular hexagon, opposite sides
// parallel, but the first side longer than the second.
TEST(MaxiCodeSampler, TellsAHexagonThatARotationStraightensFromOneThatNeedsAWarp) {
  struct Case {
    std::array<QVPoint, 6> points;
    bool isRegular;
  };
  const Case kCases[] = {
      // Sides 70, 50, 50, 70, 50, 50: the first two differ by a sixth of their sum, the most that still passes.
      {{{{100, 100}, {170, 100}, {200, 140}, {170, 180}, {100, 180}, {70, 140}}}, true},
      {{{{100, 100}, {171, 100}, {201, 140}, {171, 180}, {100, 180}, {70, 140}}}, false},
      // Equal sides pass whatever their angles.
      {{{{100, 100}, {150, 100}, {175, 143}, {150, 186}, {100, 186}, {75, 143}}}, true},
      {{{{100, 100}, {150, 100}, {160, 148}, {150, 186}, {100, 186}, {75, 143}}}, false},
      // Without the fifth or sixth pattern nothing tells a tilt from a warp.
      {{{{100, 100}, {171, 100}, {201, 140}, {171, 180}, {-1, -1}, {70, 140}}}, true},
  };
  for (const auto& [points, isRegular] : kCases) {
    codec::maxicode::ReferencePoints references{.points = points, .order = {0, 1, 2, 3, 4, 5}};
    if (points[4].x < 0) references.order = {0, 1, 2, 3, 5, 4};
    EXPECT_EQ(codec::maxicode::IsMaxiCodeHexagonRegular(references), isRegular) << points[1].x << ' ' << points[2].x;
  }
}

// Patterns 2, 5, 0 and 3, most certain first: the columns lie furthest apart between 2 and 5 (12), the rows between 0
// and 3 (12), and the other pairs would give other pitches.
TEST(MaxiCodeSampler, MeasuresThePitchBetweenTheFurthestPatternsAndWarpsOntoTheSquare) {
  codec::maxicode::ReferencePoints references{.order = {2, 5, 0, 3, 0, 0}};
  references.points[2] = {200, 160};
  references.points[5] = {80, 160};
  references.points[0] = {115, 100};
  references.points[3] = {170, 244};
  const codec::maxicode::ModulePitch pitch = codec::maxicode::EstimateMaxiCodeModulePitch(references);
  EXPECT_FLOAT_EQ(pitch.x, 10.0f);
  EXPECT_FLOAT_EQ(pitch.y, 12.0f);

  // Pattern (c, r) goes to ((c + 3) x size / 35, (r + 3) x size / 38); mirrored, x becomes size - x.
  for (const bool mirrored : {false, true}) {
    references.mirrored = mirrored;
    const auto warp = codec::maxicode::BuildMaxiCodeWarpTransform(references, 350);
    ASSERT_TRUE(warp);
    for (int rank = 0; rank < 4; ++rank) {
      const QVPoint module = references.module(rank);
      const float x = (module.x + 3) * 10.0f;
      const QVPointF target = warp->Map(ToFloat(references.point(rank)));
      EXPECT_NEAR(target.x, mirrored ? 350 - x : x, 1e-3) << rank;
      EXPECT_NEAR(target.y, (module.y + 3) * 350.0f / 38, 1e-3) << rank;
    }
  }
}

// Each pattern at the middle of its module on a pitch of 10, in an image of 30 x 33 modules, mirrored when asked.
codec::maxicode::ReferencePoints PatternsOnPitchTen(int width, bool mirrored) {
  codec::maxicode::ReferencePoints references{.order = {0, 1, 2, 3, 4, 5}, .mirrored = mirrored};
  for (int i = 0; i < codec::maxicode::kGroups; ++i) {
    const QVPoint module = codec::maxicode::MaxiCodeReferenceModules[i];
    references.points[i] = {module.x * 10 + 5, module.y * 10 + 5};
    if (mirrored) references.points[i].x = width - references.points[i].x;
  }
  return references;
}

// The pattern of module column 20 has 9.5 modules to its right: 8 more pixels there are 0.084 of a pitch, 9 are 0.095;
// below the row-22 patterns lie 10.5 rows, where 8 pixels are 0.076 and 9 are 0.086.
TEST(MaxiCodeSampler, TakesAnImageForATightCropWhileEachPatternsPitchesAgreeWithinTheTolerance) {
  struct Case {
    QVPoint size;
    codec::maxicode::ModulePitch pitch;
    bool mirroredPoints, mirrored, fits;
  };
  const Case kCases[] = {
      {{300, 330}, {10, 10}, false, false, true},  {{308, 330}, {10, 10}, false, false, true},
      {{309, 330}, {10, 10}, false, false, false}, {{300, 338}, {10, 10}, false, false, true},
      {{300, 339}, {10, 10}, false, false, false}, {{300, 330}, {10.9f, 10}, false, false, true},
      {{300, 330}, {11, 10}, false, false, false}, {{300, 330}, {10, 10.9f}, false, false, true},
      {{300, 330}, {10, 11}, false, false, false}, {{300, 330}, {10, 10}, true, true, true},
      {{309, 330}, {10, 10}, true, true, false},   {{300, 330}, {10, 10}, true, false, false},
      {{300, 330}, {10, 10}, false, true, false},
  };
  for (const auto& [size, pitch, mirroredPoints, mirrored, fits] : kCases) {
    auto references = PatternsOnPitchTen(size.x, mirroredPoints);
    references.mirrored = mirrored;
    EXPECT_EQ(codec::maxicode::CheckMaxiCodeCropFit(size, references, pitch), fits)
        << size.x << 'x' << size.y << ' ' << pitch.x << ',' << pitch.y << ' ' << mirroredPoints << mirrored;
  }
}

// Pattern 0 (module 11, 10) decides, in an image of 400 x 400 that lies at (20, 30) in the input: the symbol lies
// inside while the middles of the half-shifted row's outer modules are a pixel in, on whole-pixel pitches (10.9 counts
// as 10). The area then covers the image and the symbol's outline, half a pitch beyond those middles.
TEST(MaxiCodeSampler, RetriesOnTheAreaOfImageAndSymbolWhenTheSymbolReachesBeyondTheImage) {
  struct Case {
    QVPoint anchor;
    float pitch;
    bool mirrored;
    std::optional<QuadPoints> area;
  };
  const Case kCases[] = {
      {{106, 101}, 10, false, std::nullopt},
      {{105, 101}, 10, false, QuadPoints{{{10, 26}, {419, 26}, {419, 429}, {10, 429}}}},
      {{106, 100}, 10, false, QuadPoints{{{11, 25}, {419, 25}, {419, 429}, {11, 429}}}},
      {{214, 179}, 10, false, std::nullopt},
      {{215, 101}, 10, false, QuadPoints{{{20, 26}, {420, 26}, {420, 429}, {20, 429}}}},
      {{106, 180}, 10, false, QuadPoints{{{11, 30}, {419, 30}, {419, 435}, {11, 435}}}},
      {{106, 101}, 10.9f, false, std::nullopt},
      {{186, 101}, 10, true, std::nullopt},
      {{185, 101}, 10, true, QuadPoints{{{20, 26}, {419, 26}, {419, 429}, {20, 429}}}},
      {{294, 101}, 10, true, std::nullopt},
      {{295, 101}, 10, true, QuadPoints{{{20, 26}, {430, 26}, {430, 429}, {20, 429}}}},
  };
  for (const auto& [anchor, pitch, mirrored, area] : kCases) {
    codec::maxicode::ReferencePoints references{.order = {0, 1, 2, 3, 4, 5}, .mirrored = mirrored};
    references.points[0] = anchor;
    EXPECT_EQ(codec::maxicode::ComputeMaxiCodeRetryArea(references, {pitch, pitch}, {400, 400},
                                                        Matrix3::Translation(-20, -30)),
              area)
        << anchor.x << ',' << anchor.y << ' ' << pitch << ' ' << mirrored;
  }
}

// Dark rows across a binary image of 100 x 300 with the bullseye at (50, centreY), light rows inside them, and one row
// with dark pixels in `marks` only. The grey image is level, so no border is tilted and the fit is a rectangle. With a
// pitch of 6 the top line starts 42 rows above the centre and moves 6 rows at a time; two dark pixels make a line
// cross the symbol, one does not; it stops after 11 pitches (66 rows). With 6.5 it may step over a gap while it has
// moved at most 65 rows, and stops after 71.
TEST(MaxiCodeSampler, PushesEachBorderOutUntilItLeavesTheSymbolSteppingOverGapsNearTheBullseye) {
  struct Case {
    const char* what;
    float pitch;
    int centreY;
    std::pair<int, int> dark, light;
    int markedRow;
    std::vector<std::pair<int, int>> marks;
    int top, bottom;
  };
  const Case kCases[] = {
      {"level", 6, 150, {60, 240}, {}, -1, {}, 59, 241},
      {"two dark pixels still cross it", 6, 150, {60, 240}, {}, 54, {{10, 11}}, 53, 241},
      {"one does not", 6, 150, {60, 240}, {}, 54, {{10, 10}}, 59, 241},
      {"a gap with ink a half step on", 6, 150, {60, 240}, {64, 67}, -1, {}, 59, 241},
      {"eleven pitches out", 6, 150, {20, 240}, {}, -1, {}, 42, 241},
      {"three module runs there", 6, 150, {43, 240}, {}, 42, {{0, 5}, {10, 15}, {20, 25}, {30, 99}}, 41, 241},
      {"two module runs there", 6, 150, {43, 240}, {}, 42, {{0, 5}, {10, 15}, {20, 99}}, 42, 241},
      {"a light gap of 49 there", 6, 150, {43, 240}, {}, 42, {{0, 5}, {10, 15}, {20, 25}, {30, 50}}, 41, 241},
      {"a light gap of half of it", 6, 150, {43, 240}, {}, 42, {{0, 5}, {10, 15}, {20, 25}, {30, 49}}, 42, 241},
      {"a gap 66 rows out", 6.5f, 150, {20, 240}, {37, 41}, -1, {}, 41, 241},
      {"a gap 60 rows out", 6.5f, 150, {20, 240}, {43, 47}, -1, {}, 33, 241},
      {"ink to the top edge", 6, 62, {0, 240}, {}, -1, {}, 0, -1},
      {"ink to a row below it", 6, 62, {2, 240}, {}, -1, {}, 1, -1},
  };
  for (const Case& c : kCases) {
    constexpr int kWidth = 100;
    QVMatrix binary(300, kWidth);
    for (int y = c.dark.first; y <= c.dark.second; ++y) {
      if (y >= c.light.first && y <= c.light.second && c.light.second > 0) continue;
      for (int x = 0; x < kWidth; ++x) binary.at(x, y) = 255;
    }
    for (const auto& [from, to] : c.marks) {
      for (int x = from; x <= to; ++x) binary.at(x, c.markedRow) = 255;
    }
    const auto fit =
        codec::maxicode::FitMaxiCodeHexGrid(QVMatrix(300, kWidth, 128), binary, {50, c.centreY}, {c.pitch, c.pitch});
    ASSERT_TRUE(fit && std::holds_alternative<QVRect>(*fit)) << c.what;
    const QVRect rect = std::get<QVRect>(*fit);
    EXPECT_EQ(rect.y, c.top) << c.what;
    if (c.bottom >= 0) {
      EXPECT_EQ(rect.Bottom() - 1, c.bottom) << c.what;
    }
  }
}

// Rows of modules, three pixels dark and three light, along y = x tan(tilt) + c across a grey image of 300 x 300. The
// top and bottom borders take the rows' tilt, the whole of it.
TEST(MaxiCodeSampler, TiltsTheTopAndBottomBordersAsTheModuleRowsAboveAndBelowTheBullseye) {
  for (const int tilt : {0, 1, 3, -2, -5, 5}) {
    QVMatrix grey(300, 300, 230);
    const double slope = std::tan(tilt * std::numbers::pi / 180);
    for (int y = 0; y < 300; ++y) {
      for (int x = 0; x < 300; ++x) {
        if (MathUtils::Wrap(static_cast<int>(std::floor(y - (x - 150) * slope)), 6) < 3) grey.at(x, y) = 30;
      }
    }
    const auto tilts = codec::maxicode::EstimateMaxiCodeGridTilts(grey, {150, 150}, {6, 6});
    EXPECT_EQ(tilts.top, tilt);
    EXPECT_EQ(tilts.bottom, tilt);
  }
}

// Dark dots on a regular hexagonal grid of 8-pixel modules, turned clockwise by `tilt` about the bullseye: its module
// rows run in all three directions, so all four borders take the tilt.
TEST(MaxiCodeSampler, TiltsEachBorderAsTheModuleRowsOfAHexagonalGridTurnedAboutTheBullseye) {
  constexpr float kModule = 8;
  const float rowPitch = kModule * std::sqrt(3.0f) / 2;
  for (const int tilt : {0, 2, -3, 4}) {
    QVMatrix grey(360, 360, 230);
    const double radians = tilt * std::numbers::pi / 180;
    for (int y = 0; y < 360; ++y) {
      for (int x = 0; x < 360; ++x) {
        const double u = (x - 180) * std::cos(radians) + (y - 180) * std::sin(radians);
        const double v = -(x - 180) * std::sin(radians) + (y - 180) * std::cos(radians);
        const double row = std::round(v / rowPitch);
        const double shift = MathUtils::Wrap(static_cast<int>(row), 2) * 0.5;
        const double column = std::round(u / kModule - shift) + shift;
        if (std::hypot(u - column * kModule, v - row * rowPitch) < 0.35 * kModule) grey.at(x, y) = 30;
      }
    }
    const auto tilts = codec::maxicode::EstimateMaxiCodeGridTilts(grey, {180, 180}, {kModule, rowPitch});
    EXPECT_EQ(tilts, (codec::maxicode::BorderTilts{tilt, tilt, tilt, tilt}))
        << tilt << ": " << tilts.top << ' ' << tilts.bottom << ' ' << tilts.left << ' ' << tilts.right;
  }
}

// The usual gap is the mean of the pitch and the commonest gap, the larger of equally common ones; gaps from 1.5 of it
// on are split, the widest first, into as many parts as it fits, but never into more lines than are missing.
TEST(MaxiCodeSampler, SplitsTheWidestGapsBetweenBoundariesUntilNoneIsMissing) {
  struct Case {
    std::vector<int> boundaries;
    size_t wanted;
    float pitch;
    std::vector<int> filled;
  };
  const Case kCases[] = {
      {{0, 10, 20, 40, 50}, 6, 10, {0, 10, 20, 30, 40, 50}},
      {{0, 10, 20, 35, 45}, 6, 10, {0, 10, 20, 28, 35, 45}},
      {{0, 10, 20, 34, 44}, 6, 10, {0, 10, 20, 34, 44}},
      {{0, 10, 20, 30, 70}, 6, 10, {0, 10, 20, 30, 50, 70}},
      {{0, 8, 16, 36, 56, 96}, 8, 20, {0, 8, 16, 36, 56, 76, 96}},
      {{0, 10, 30, 40, 70}, 8, 10, {0, 10, 20, 30, 40, 50, 60, 70}},
      {{0, 50, 100}, 5, 10, {0, 50, 100}},
      {{0, 10, 30, 40}, 4, 10, {0, 10, 30, 40}},
  };
  for (const Case& c : kCases) {
    std::vector<int> boundaries = c.boundaries;
    codec::maxicode::FillMaxiCodeBoundaryGaps(boundaries, c.wanted, c.pitch);
    EXPECT_EQ(boundaries, c.filled) << testing::PrintToString(c.boundaries);
  }
}

// Cells three pixels wide and two high: a module is dark when more than half its cell's area is ink among the pixels
// inside its two boundary columns, so all four of those make it dark and three do not. Mirrored, the image's first
// module of an even row is the matrix's column 29, of an odd row column 28.
TEST(MaxiCodeSampler, TakesAModuleAsDarkWhenInkFillsMoreThanHalfItsCell) {
  codec::maxicode::ModuleGrid grid;
  for (int row = 0; row < codec::maxicode::kRows; ++row) grid.rows.push_back({2 * row, 2 * row + 2});
  grid.bottomEdge = 2 * codec::maxicode::kRows;
  for (int cell = 0; cell <= codec::maxicode::kColumns; ++cell) grid.columns[0].push_back(3 * cell);
  for (int cell = 0; cell < codec::maxicode::kColumns; ++cell) grid.columns[1].push_back(3 * cell + 1);
  QVMatrix binary(grid.bottomEdge, 91);
  for (const QVPoint ink :
       {QVPoint{1, 0}, {2, 0}, {1, 1}, {2, 1}, {4, 0}, {5, 0}, {4, 1}, {2, 2}, {3, 2}, {2, 3}, {3, 3}})
    binary.at(ink.x, ink.y) = 255;
  for (const bool mirrored : {false, true}) {
    QVMatrix moduleImage;
    const auto reading = codec::maxicode::ReadMaxiCodeModulesOnGrid(binary, QVMatrix(binary.GetRows(), 91, 200), grid,
                                                                    mirrored, moduleImage);
    codec::BitMatrix expected(codec::maxicode::kColumns, codec::maxicode::kRows);
    expected.set(mirrored ? 29 : 0, 0);
    expected.set(mirrored ? 28 : 0, 1);
    EXPECT_EQ(reading.bits, expected) << mirrored;
    EXPECT_EQ(reading.corners, (QuadPoints{{{0, 0}, {90, 0}, {90, 66}, {0, 66}}}));
  }
}

TEST(MaxiCodeSampler, ProfilesSumEachPixelRowAndItsChangeToTheNext) {
  struct Case {
    const char* name;
    QVMatrix image;
    std::vector<int> sums, differences;
  };
  QVMatrix steps(3, 2, 10);
  steps.at(0, 1) = 40;
  steps.at(1, 2) = 250;
  const Case cases[] = {
      {"one row", QVMatrix(1, 4, 7), {28}, {}},
      {"uniform", QVMatrix(3, 5, 200), {1000, 1000, 1000}, {0, 0}},
      {"steps", steps, {20, 50, 260}, {30, 270}},
      {"no rows", QVMatrix(0, 4, 0), {}, {0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(codec::maxicode::MaxiCodeRowSumProfile(c.image), c.sums) << c.name;
    EXPECT_EQ(codec::maxicode::MaxiCodeRowDifferenceProfile(c.image), c.differences) << c.name;
  }
}

// The angle follows the rows through the patterns when they agree within 4 degrees on a tilt of 4 degrees or more;
// a row with a missing pattern is left out.
TEST(MaxiCodeSampler, TakesTheTiltOfThePatternRowsOnlyWhenTheyAgree) {
  using codec::maxicode::kMissingPoint;
  // The patterns' reference modules 30 pixels apart, turned clockwise about the bullseye by `tilt`; the right end of
  // the row from pattern `left` to pattern `right` turned by `rowTilt` more about its left end.
  const auto place = [](double tilt, double rowTilt = 0, int left = 4, int right = 3) {
    codec::maxicode::ReferencePoints references;
    const auto turn = [](QVPointF offset, double degrees) {
      const double radians = degrees * std::numbers::pi / 180;
      return QVPointF{static_cast<float>(offset.x * std::cos(radians) - offset.y * std::sin(radians)),
                      static_cast<float>(offset.x * std::sin(radians) + offset.y * std::cos(radians))};
    };
    for (int group = 0; group < 6; ++group) {
      const QVPoint module = codec::maxicode::MaxiCodeReferenceModules[group] - QVPoint{14, 16};
      references.points[group] = RoundPoint(QVPointF{500, 500} + turn(ToFloat(module * 30), tilt));
    }
    const QVPointF row = ToFloat(references.points[right] - references.points[left]);
    references.points[right] = references.points[left] + RoundPoint(turn(row, rowTilt));
    return references;
  };
  struct Case {
    const char* what;
    codec::maxicode::ReferencePoints references;
    int quarterTurns;
    int angle;
  };
  codec::maxicode::ReferencePoints withoutOne = place(10);
  withoutOne.points[1] = kMissingPoint;
  const Case kCases[] = {
      {"tilted", place(10), 0, 10},
      {"tilted on its side", place(100), 1, 100},
      {"hardly tilted", place(3), 0, 0},
      {"nearly a quarter turn", place(87), 1, 90},
      {"a pattern missing", withoutOne, 0, 10},
      {"the last row 4 degrees off", place(10, 4), 0, 11},
      {"the last row 5 degrees off", place(10, 5), 0, 0},
      // The middle row counts twice: (10 + 2 x 14 + 10) / 4.
      {"the middle row 4 degrees off", place(10, 4, 5, 2), 0, 12},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(codec::maxicode::MeasureAngle(c.references, {c.quarterTurns, false}), c.angle) << c.what;
  }
}

}  // namespace
}  // namespace quorvex::qcr
