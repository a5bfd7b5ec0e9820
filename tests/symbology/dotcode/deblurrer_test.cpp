#include "symbology/dotcode/dotcode_deblurrer.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quorvex/barcode_format.h"
#include "support/dot_codes.h"
#include "support/matrix_codes.h"
#include "support/reading.h"
#include "support/symbols.h"

namespace quorvex::qcr {
namespace {

using quorvex::test::AreaOf;
using quorvex::test::Blurred;
using quorvex::test::DotPicture;
using quorvex::test::DrawDots;
using quorvex::test::Picture;
using quorvex::test::Read;
using quorvex::test::Readings;
using quorvex::test::SymbolRequest;
using quorvex::test::TextsOf;
using testing::ElementsAre;

constexpr char kDotCodeOnly[] = R"("BarcodeFormatIds": ["BF_DOTCODE"])";
constexpr char kOnlyDeepAnalysis[] = R"({"Stage": "DecodeBarcodes", "DeblurModes": [{"Mode": "DM_DEEP_ANALYSIS"}]})";
constexpr char kBinarizingModes[] = R"({"Stage": "DecodeBarcodes", "DeblurModes": [
    {"Mode": "DM_BASED_ON_LOC_BIN"}, {"Mode": "DM_THRESHOLD_BINARIZATION"}, {"Mode": "DM_DIRECT_BINARIZATION"},
    {"Mode": "DM_SMOOTHING"}, {"Mode": "DM_GRAY_EQUALIZATION"}, {"Mode": "DM_MORPHING"}]})";

// Round dots of 0.8 modules, black on white, in a quiet zone of four modules.
Picture DotSymbol(const SymbolRequest& request, int pixelsPerModule) {
  const DotPicture dots =
      DrawDots(EncodeModules(request), pixelsPerModule, pixelsPerModule * 2 / 5, 4 * pixelsPerModule);
  QVMatrix gray(dots.binary.GetRows(), dots.binary.GetCols(), 255);
  for (int y = 0; y < gray.GetRows(); ++y) {
    for (int x = 0; x < gray.GetCols(); ++x) {
      if (dots.binary.at(x, y) == kInk) gray.at(x, y) = 0;
    }
  }
  return {gray, dots.corners};
}

// Printed twice as wide as high and blurred: binarisation merges the dots along the rows; straightened to square
// modules the symbol reads.
TEST(DotCodeDeblurring, ReadsAStretchedBlurredSymbolThatBinarisationCannotSeparate) {
  constexpr int kModule = 5;
  Picture picture = Blurred(DotSymbol({.symbology = BARCODE_DOTCODE, .data = "Blurred 2026"}, kModule), 0.3 * kModule);
  picture.gray = QVTransform::Scale(picture.gray, 1.8, 1.0);
  EXPECT_THAT(TextsOf(Read(picture.gray, {.task = kDotCodeOnly, .decodingStages = kBinarizingModes})), ElementsAre());
  const Readings readings = Read(picture.gray, {.task = kDotCodeOnly, .decodingStages = kOnlyDeepAnalysis});
  ASSERT_THAT(TextsOf(readings), ElementsAre("Blurred 2026"));
  EXPECT_EQ(readings[0].format, BF_DOTCODE);
  EXPECT_LE(readings[0].confidence, 82);
}

// Holes between sharp dots have boundaries on the ink around them; erasing them stays inside the picture.
TEST(DotCodeDeblurring, SharpDotsAreLocatedSafely) {
  const Picture picture = DotSymbol({.symbology = BARCODE_DOTCODE, .data = "Blurred 2026"}, 5);
  for (const char* stages : {kBinarizingModes, kOnlyDeepAnalysis}) {
    EXPECT_LE(Read(picture.gray, {.task = kDotCodeOnly, .decodingStages = stages}).size(), 1u);
  }
}

// A reading gives the width and height of the area's bounding box inside the image: an area that runs off the image
// gives those of its visible part.
TEST(DotCodeDeblurring, GivesTheSizeOfTheAreasBoxInsideTheImage) {
  constexpr int kModule = 5;
  constexpr int kMargin = 2;  // what is left of the quiet zone
  Picture picture = DotSymbol({.symbology = BARCODE_DOTCODE, .data = "Edge 2026"}, kModule);
  const int cut = 4 * kModule - kMargin;
  picture.gray = picture.gray.Crop({cut, cut, picture.gray.GetCols() - 2 * cut, picture.gray.GetRows() - 2 * cut});
  const QVPoint centre{picture.gray.GetCols() / 2, picture.gray.GetRows() / 2};
  for (const int outward : {0, kMargin + 1}) {
    SCOPED_TRACE(testing::Message() << "corners moved out by " << outward);
    QuadPoints corners = picture.corners;
    for (QVPoint& corner : corners) {
      corner.x += corner.x < centre.x + cut ? -cut - outward : -cut + outward;
      corner.y += corner.y < centre.y + cut ? -cut - outward : -cut + outward;
    }
    const auto area = AreaOf(picture, kModule);
    area->SetVertices(corners);
    const auto [left, right] = std::ranges::minmax({corners[0].x, corners[1].x, corners[2].x, corners[3].x});
    const auto [top, bottom] = std::ranges::minmax({corners[0].y, corners[1].y, corners[2].y, corners[3].y});
    const DeblurRect rect =
        DeblurRect{top, bottom, left, right}.ClampedTo(picture.gray.GetCols(), picture.gray.GetRows());
    ASSERT_EQ(outward > kMargin, right - left > rect.Width() && bottom - top > rect.Height());
    QVMatrix moduleImage;
    const QVRef<codec::Result> result = DeblurDotCodeArea({.image = picture.gray,
                                                           .rect = rect,
                                                           .moduleSize = kModule,
                                                           .area = *area,
                                                           .dataMatrixSize = {},
                                                           .hints = {.formats = BF_DOTCODE},
                                                           .moduleImage = moduleImage});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, "Edge 2026");
    EXPECT_EQ(result->width, rect.Width());
    EXPECT_EQ(result->height, rect.Height());
  }
}

TEST(DotCodeDeblurring, ConfidenceFallsWithCorrectedCodewordsAndStaysAtMost82) {
  struct Case {
    int codewords, corrected, sampling, confidence;
  };
  for (const Case c : {Case{20, 5, 100, 72}, {20, 0, 100, 82}, {20, 0, 250, 82}, {20, 20, 100, 42}, {0, 0, 100, 42}}) {
    codec::DecoderResult decoded;
    decoded.codewordCount = c.codewords;
    decoded.errorsCorrected = c.corrected;
    EXPECT_EQ(DotCodeUnitConfidence(decoded, c.sampling), c.confidence) << c.codewords << " " << c.corrected;
  }
}

// A row of dots of 4 pixels with gaps of 4: a dot and its gap make two modules.
TEST(DotCodeDeblurring, MeasuresThePitchAlongARowOfDots) {
  QVMatrix binary(9, 60, 0);
  for (int x = 4; x < 52; x += 8) binary.Fill({x, 2, 4, 5}, 255);
  float pitch = -1;
  MeasureEdgePitch(4.0f, binary, pitch, {0, 4}, {59, 4});
  EXPECT_FLOAT_EQ(pitch, 4.0f);
  // Runs far from the module size, or no dots at all, leave the pitch alone.
  pitch = -1;
  MeasureEdgePitch(10.0f, binary, pitch, {0, 4}, {59, 4});
  EXPECT_FLOAT_EQ(pitch, -1.0f);
  MeasureEdgePitch(4.0f, binary, pitch, {0, 0}, {59, 0});
  EXPECT_FLOAT_EQ(pitch, -1.0f);
}

// The pitch is the mean of neighbouring runs near the shortest dot of about a module; runs at 0.7 and 1.5 module sizes
// still count.
TEST(DotCodeDeblurring, PitchPairsRunsNearTheShortestDot) {
  struct Case {
    float moduleSize;
    std::vector<int> runs;  // background first, alternating
    float pitch;            // -1: not measured
  };
  const Case kCases[] = {
      {4, {4, 3, 3, 6, 6, 6, 2}, 3.25f},  // shortest dot 3: only the pairs (4, 3) and (3, 3) lie near it
      {20, {14, 14, 14}, 14.0f},          // a dot of exactly 0.7 module sizes
      {10, {15, 15, 15}, 15.0f},          // a dot of exactly 1.5 module sizes
      {10, {6, 6, 6}, -1.0f},             // dots below 0.7 module sizes
  };
  for (const Case& c : kCases) {
    int width = 0;
    for (const int run : c.runs) width += run;
    QVMatrix binary(3, width, 0);
    int x = 0;
    for (size_t i = 0; i < c.runs.size(); x += c.runs[i++]) {
      if (i % 2 == 1) binary.Fill({x, 0, c.runs[i], 3}, 255);
    }
    float pitch = -1;
    MeasureEdgePitch(c.moduleSize, binary, pitch, {0, 1}, {width - 1, 1});
    EXPECT_FLOAT_EQ(pitch, c.pitch) << testing::PrintToString(c.runs);
  }
}

// Dots along the top and left sides only: the bottom and right sides find no dot line and take the pitch of the side
// opposite; 6 across and 4 down stretch y by 1.5 and make the module 6.
TEST(DotCodeDeblurring, RectificationTakesTheOppositeSidesPitchWhereASideHasNone) {
  QVMatrix binary(60, 60, 0);
  for (int x = 16; x < 50; x += 12) binary.Fill({x, 10, 6, 6}, 255);
  for (int y = 20; y < 50; y += 8) binary.Fill({10, y, 4, 4}, 255);
  DotCodeUnitRecord record;
  record.moduleSize = record.workingModuleSize = 5;
  record.image = &binary;
  record.binaryImage = binary;
  record.corners = {QVPoint{10, 10}, {49, 10}, {49, 49}, {10, 49}};
  RectifyDotCodeArea(record, binary);
  EXPECT_FLOAT_EQ(record.workingModuleSize, 6.0f);
  EXPECT_EQ(record.rectifiedImage.GetCols(), 60);
  EXPECT_EQ(record.rectifiedImage.GetRows(), 90);
}

// Dots drawn at one pitch and then widened: the rectification scales one axis so that both pitches agree, stretching
// the narrower up to the wider while both are small and shrinking the wider down to the narrower above 16 pixels.
TEST(DotCodeDeblurring, RectificationEvensThePitchesOfBothAxes) {
  struct Case {
    int pitch;
    double widening;
    float moduleSize;  // as located, between the two pitches
    float expectedModule;
    double columnsFactor, rowsFactor;
  };
  const Case kCases[] = {
      {8, 1.5, 10, 12, 1.0, 1.5},       // 12 across, 8 down: y stretched by 1.5
      {20, 1.2, 22, 20, 1 / 1.2, 1.0},  // 24 across, 20 down: x shrunk to 20
      {8, 1.0, 8, 8, 1.0, 1.0},         // equal pitches: nothing scaled
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.pitch << " px widened by " << c.widening);
    const DotPicture dots = DrawDots(test::EncodeModules({.symbology = BARCODE_DOTCODE, .data = "Rectify 2026"}),
                                     c.pitch, c.pitch / 2, 4 * c.pitch);
    const QVMatrix binary = QVTransform::Scale(dots.binary, c.widening, 1.0, Interpolation::Nearest);
    DotCodeUnitRecord record;
    record.moduleSize = record.workingModuleSize = c.moduleSize;
    record.image = &binary;
    record.binaryImage = binary;
    for (int k = 0; k < 4; ++k) {
      record.corners[k] = {static_cast<int>(std::lround(dots.corners[k].x * c.widening)), dots.corners[k].y};
    }
    RectifyDotCodeArea(record, binary);
    EXPECT_NEAR(record.workingModuleSize, c.expectedModule, 0.5);
    EXPECT_NEAR(record.rectifiedImage.GetCols(), binary.GetCols() * c.columnsFactor, 0.04 * binary.GetCols());
    EXPECT_NEAR(record.rectifiedImage.GetRows(), binary.GetRows() * c.rowsFactor, 0.04 * binary.GetRows());
  }
}

}  // namespace
}  // namespace quorvex::qcr
