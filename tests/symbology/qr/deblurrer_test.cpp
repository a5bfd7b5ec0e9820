#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <ranges>
#include <tuple>
#include <vector>

#include "codemodel/code_area.h"
#include "platform/imaging/image_process.h"
#include "quorvex/barcode_format.h"
#include "settings/format_specification.h"
#include "support/matrix_codes.h"
#include "support/reading.h"
#include "symbology/qr/alignment_centre_search.h"
#include "symbology/qr/deblur_steps.h"
#include "symbology/qr/deblur_version.h"
#include "symbology/qr/decoder.h"
#include "symbology/qr/micro_qr_deblurrer.h"
#include "symbology/qr/qr_deblurrer.h"
#include "symbology/qr/qr_result_rating.h"
#include "symbology/qr/qr_sampler.h"
#include "symbology/twod/reader.h"

namespace quorvex::qcr {
namespace {

using quorvex::test::AreaOf;
using quorvex::test::Blurred;
using quorvex::test::Bulged;
using quorvex::test::DrawModules;
using quorvex::test::DrawSymbol;
using quorvex::test::Mirrored;
using quorvex::test::Picture;
using quorvex::test::Read;
using quorvex::test::Readings;
using quorvex::test::SymbolRequest;
using quorvex::test::TextsOf;
using testing::ElementsAre;

constexpr char kDeblurrerText[] = "DEBLUR 2026";
constexpr char kOnlyDeepAnalysis[] = R"({"Stage": "DecodeBarcodes", "DeblurModes": [{"Mode": "DM_DEEP_ANALYSIS"}]})";
// The default modes, less the deep analysis and the networks for linear symbols.
constexpr char kBinarizingModes[] = R"({"Stage": "DecodeBarcodes", "DeblurModes": [
    {"Mode": "DM_BASED_ON_LOC_BIN"}, {"Mode": "DM_THRESHOLD_BINARIZATION"}, {"Mode": "DM_DIRECT_BINARIZATION"},
    {"Mode": "DM_SMOOTHING"}, {"Mode": "DM_GRAY_EQUALIZATION"}, {"Mode": "DM_MORPHING"}]})";

constexpr char kPartitionOnly[] = R"("BarcodeFormatIds": ["BF_QR_CODE"], "PartitionModes": ["PM_ALIGNMENT_PARTITION"])";

// The texts that deep analysis alone reads with the whole-symbol grid off: only the alignment partition can read them.
std::vector<std::string> PartitionTexts(const Picture& picture) {
  return TextsOf(Read(picture.gray, {.specification = kPartitionOnly, .decodingStages = kOnlyDeepAnalysis}));
}

struct BlurCase {
  const char* name;
  SymbolRequest request;
  int pixelsPerModule;
  double sigmaModules;
  std::string specification;
  bool alsoMirrored = true;
};

TEST(QRDeblurring, ReadsSymbolsThatBinarisationCannotSeparate) {
  // Small modules, blurred by about half a module, are what binarisation loses.
  const BlurCase cases[] = {
      {"QR version 2", {.symbology = BARCODE_QRCODE, .data = kDeblurrerText, .option1 = 1, .option2 = 2}, 2, 0.5, ""},
      {"QR version 2, partition alone",
       {.symbology = BARCODE_QRCODE, .data = kDeblurrerText, .option1 = 1, .option2 = 2},
       2,
       0.5,
       R"("BarcodeFormatIds": ["BF_QR_CODE"], "PartitionModes": ["PM_ALIGNMENT_PARTITION"])",
       false},
      {"Micro QR M3", {.symbology = BARCODE_MICROQR, .data = kDeblurrerText, .option1 = 1, .option2 = 3}, 3, 0.55, ""},
  };
  for (const BlurCase& blur : cases) {
    for (const bool mirrored : {false, true}) {
      if (mirrored && !blur.alsoMirrored) continue;
      SCOPED_TRACE(testing::Message() << blur.name << (mirrored ? ", mirrored" : ""));
      Picture picture = DrawSymbol(blur.request, blur.pixelsPerModule);
      if (mirrored) picture = Mirrored(picture);
      picture = Blurred(picture, blur.sigmaModules * blur.pixelsPerModule);

      EXPECT_THAT(
          TextsOf(Read(picture.gray, {.specification = blur.specification, .decodingStages = kBinarizingModes})),
          ElementsAre());
      const Readings readings =
          Read(picture.gray, {.specification = blur.specification, .decodingStages = kOnlyDeepAnalysis});
      ASSERT_THAT(TextsOf(readings), ElementsAre(kDeblurrerText));
      // The result sits on the located area.
      for (int i = 0; i < 4; ++i) {
        EXPECT_LT(readings[0].points[i].DistanceTo(picture.corners[i]), 3 * blur.pixelsPerModule);
      }
    }
  }
}

TEST(QRDeblurring, RebuildsLargerSymbolsBetweenTheirAlignmentPatterns) {
  // Versions 7 and 10 have a grid of three by three places: the finder patterns and six alignment patterns. Drawn
  // squarely, every pattern is found near its place and the cells sampled between them read, even small and blurred.
  const struct {
    int version;
    int pixelsPerModule;
    double sigmaModules;
  } kCases[] = {{7, 3, 0.3}, {10, 6, 0.3}, {10, 2, 0.5}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << ", " << c.pixelsPerModule << " px");
    const Picture picture =
        Blurred(DrawSymbol({.symbology = BARCODE_QRCODE, .data = kDeblurrerText, .option1 = 1, .option2 = c.version},
                           c.pixelsPerModule),
                c.sigmaModules * c.pixelsPerModule);
    EXPECT_THAT(PartitionTexts(picture), ElementsAre(kDeblurrerText));
  }
}

TEST(QRDeblurring, FitsTheGridAgainBetweenAlignmentPatternsThatABendMoved) {
  // Bent, the alignment patterns lie more than a quarter module from where the whole-symbol grid puts them, and the
  // blurred cells do not read binarised; the module lines fitted again cell by cell on the straightened picture do.
  const struct {
    int version;
    int pixelsPerModule;
    double bulgeModules;
  } kCases[] = {{7, 3, 1}, {7, 4, 2}, {10, 3, 1}, {10, 4, 2}, {15, 3, 3}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << ", " << c.pixelsPerModule << " px, bulge "
                                    << c.bulgeModules);
    const Picture flat = DrawSymbol(
        {.symbology = BARCODE_QRCODE, .data = kDeblurrerText, .option1 = 1, .option2 = c.version}, c.pixelsPerModule);
    const Picture picture = Blurred(Bulged(flat, c.bulgeModules * c.pixelsPerModule), 0.3 * c.pixelsPerModule);
    EXPECT_THAT(PartitionTexts(picture), ElementsAre(kDeblurrerText));
  }
}

// Deblurs the area that the decoding hands over for a picture: the bounding box of the symbol's corners.
QVRef<codec::Result> DeblurSymbolBox(const Picture& picture, DeblurAreaEntry deblur, uint64_t format, int moduleSize,
                                     const QCR_BarcodeFormatSpecification* specification = nullptr,
                                     bool model1 = false) {
  const auto area = AreaOf(picture, moduleSize);
  area->qr.model1Enabled = model1;
  QVMatrix moduleImage;
  const auto [left, right] = std::ranges::minmax(picture.corners | std::views::transform(&QVPoint::x));
  const auto [top, bottom] = std::ranges::minmax(picture.corners | std::views::transform(&QVPoint::y));
  return deblur({.image = picture.gray,
                 .rect = {top, bottom, left, right},
                 .moduleSize = static_cast<float>(moduleSize),
                 .area = *area,
                 .dataMatrixSize = {},
                 .hints = {.formats = format, .formatSpecification = specification},
                 .moduleImage = moduleImage});
}

TEST(QRDeblurring, LeavesTheAlignmentPartitionOutForAModelOneArea) {
  // Model 1 symbols have no alignment patterns; with the whole-symbol grid off nothing else reads the area.
  QCR_BarcodeFormatSpecification partitionOnly;
  partitionOnly.partitionModes = {PM_ALIGNMENT_PARTITION};
  const Picture picture =
      Blurred(DrawSymbol({.symbology = BARCODE_QRCODE, .data = kDeblurrerText, .option1 = 1, .option2 = 7}, 4, 2), 1.2);
  for (const bool model1 : {false, true}) {
    SCOPED_TRACE(model1 ? "Model 1 area" : "Model 2 area");
    const QVRef<codec::Result> result = DeblurSymbolBox(picture, DeblurQRArea, BF_QR_CODE, 4, &partitionOnly, model1);
    EXPECT_EQ(result ? result->text : "", model1 ? "" : kDeblurrerText);
  }
}

TEST(QRDeblurring, KeepsTheModulesOfAMirroredSymbolAsThePictureShowsThem) {
  const struct Case {
    SymbolRequest request;
    DeblurAreaEntry deblur;
    uint64_t format;
  } kCases[] = {
      {{.symbology = BARCODE_QRCODE, .data = kDeblurrerText, .option1 = 1, .option2 = 2}, DeblurQRArea, BF_QR_CODE},
      {{.symbology = BARCODE_MICROQR, .data = kDeblurrerText, .option1 = 1, .option2 = 3},
       DeblurMicroQRArea,
       BF_MICRO_QR}};
  for (const Case& c : kCases) {
    for (const bool mirrored : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.request.symbology << (mirrored ? " mirrored" : " plain"));
      // The area as the decoding hands it over: the symbol with a narrow margin.
      Picture picture = DrawSymbol(c.request, 4, 2);
      if (mirrored) {
        // Mirrored about the diagonal, the finder patterns keep their corners.
        const QVMatrix drawn = picture.gray.Clone();
        for (int y = 0; y < drawn.GetRows(); ++y) {
          for (int x = 0; x < drawn.GetCols(); ++x) picture.gray.at(x, y) = drawn.at(y, x);
        }
      }
      picture = Blurred(picture, 2.0);
      const QVRef<codec::Result> result = DeblurSymbolBox(picture, c.deblur, c.format, 4);
      ASSERT_TRUE(result);
      EXPECT_EQ(result->text, kDeblurrerText);
      EXPECT_EQ(result->mirrored, mirrored);
      // Only a mirrored reading decodes the kept modules of a mirrored symbol.
      codec::BitMatrix kept = result->moduleMatrix;
      codec::qrcode::QRDecoder plainOnly{MirrorMode::MM_NORMAL, false};
      const bool plainReads = c.format == BF_QR_CODE
                                  ? codec::qrcode::DecodeQRBitMatrix(plainOnly, kept).has_value()
                                  : codec::qrcode::DecodeMicroQRBitMatrix(MirrorMode::MM_NORMAL, kept).has_value();
      EXPECT_EQ(plainReads, !mirrored);
    }
  }
}

TEST(QRDeblurring, ClassifiesLargeModulesAgainOnSharpenedValues) {
  // Six-pixel modules: the first classification leaves isolated modules in the colour of their neighbours, the
  // second, on sharpened values, does not. The QR Code is read with one grid for the whole symbol only.
  const std::pair<SymbolRequest, std::string> cases[] = {
      {{.symbology = BARCODE_QRCODE, .data = kDeblurrerText, .option1 = 1, .option2 = 4},
       R"("BarcodeFormatIds": ["BF_QR_CODE"], "PartitionModes": ["PM_WHOLE_BARCODE"])"},
      {{.symbology = BARCODE_MICROQR, .data = kDeblurrerText, .option1 = 1, .option2 = 3}, ""}};
  for (const auto& [request, specification] : cases) {
    const Picture picture = Blurred(DrawSymbol(request, 6), 0.55 * 6);
    EXPECT_THAT(TextsOf(Read(picture.gray, {.specification = specification, .decodingStages = kOnlyDeepAnalysis})),
                ElementsAre(kDeblurrerText))
        << request.symbology;
  }
}

TEST(QRDeblurring, RefusesAreasThatCannotHoldASymbol) {
  const Picture picture =
      Blurred(DrawSymbol({.symbology = BARCODE_QRCODE, .data = kDeblurrerText, .option2 = 2}, 4), 2);
  const auto area = AreaOf(picture, 4);
  const DecodeHints hints{.formats = BF_QR_CODE};
  QVMatrix moduleImage;
  const int last = picture.gray.GetCols() - 1;
  struct Refusal {
    const char* why;
    DeblurRect rect;
    float moduleSize;
  };
  const Refusal refusals[] = {{"module below a pixel", {0, last, 0, last}, 0.9f},
                              {"module above half the area", {0, 10, 0, 10}, 6},
                              {"area right of the image", {0, last, last + 1, last + 50}, 4},
                              {"area above the image", {-60, -1, 0, last}, 4},
                              {"image of more than 300 modules", {0, last, 0, last}, last / 301.0f}};
  for (const Refusal& refusal : refusals) {
    const DeblurAreaRequest request{.image = picture.gray,
                                    .rect = refusal.rect,
                                    .moduleSize = refusal.moduleSize,
                                    .area = *area,
                                    .dataMatrixSize = {},
                                    .hints = hints,
                                    .moduleImage = moduleImage};
    EXPECT_FALSE(DeblurQRArea(request)) << refusal.why;
    EXPECT_FALSE(DeblurMicroQRArea(request)) << refusal.why;
  }
}

// The Micro QR deblurrer works only on a tight crop: a picture at most 30 modules across its smaller side.
TEST(MicroQRDeblurring, RefusesAPictureMoreThanThirtyModulesAcross) {
  for (const auto& [margin, reads] : {std::pair(7, true), std::pair(8, false)}) {
    const Picture picture = Blurred(
        DrawSymbol({.symbology = BARCODE_MICROQR, .data = kDeblurrerText, .option1 = 1, .option2 = 3}, 4, margin), 2.0);
    const QVRef<codec::Result> result = DeblurSymbolBox(picture, DeblurMicroQRArea, BF_MICRO_QR, 4);
    EXPECT_EQ(result != nullptr, reads) << "margin " << margin;
  }
}

// The rectified code must be more than ten input module sizes high and wide: an M1 symbol of 6-pixel modules is 66
// pixels across, read with a module size of 6.6 and refused with 7.
TEST(MicroQRDeblurring, RefusesACodeOfTenModuleSizesOrLess) {
  const SymbolRequest request = {.symbology = BARCODE_MICROQR, .data = "2026", .option1 = 1, .option2 = 1};
  const Picture picture = Blurred(DrawSymbol(request, 6, 2), 1.0);
  const auto area = AreaOf(picture, 6);
  QVMatrix moduleImage;
  const auto [left, right] = std::ranges::minmax(picture.corners | std::views::transform(&QVPoint::x));
  const auto [top, bottom] = std::ranges::minmax(picture.corners | std::views::transform(&QVPoint::y));
  for (const auto& [moduleSize, reads] : {std::pair(6.6f, true), std::pair(7.0f, false)}) {
    const QVRef<codec::Result> result = DeblurMicroQRArea({.image = picture.gray,
                                                           .rect = {top, bottom, left, right},
                                                           .moduleSize = moduleSize,
                                                           .area = *area,
                                                           .dataMatrixSize = {},
                                                           .hints = {.formats = BF_MICRO_QR},
                                                           .moduleImage = moduleImage});
    EXPECT_EQ(result != nullptr, reads) << moduleSize;
  }
}

// Every size from M1 (11 modules) to M4 (17) has a grid that the deblurrer fits and reads. The finder and the
// timing modules are the symbol's whatever the grey levels say, and the confidence rates the modules sampled again
// on the grey picture.
TEST(MicroQRDeblurring, ReadsEverySymbolSize) {
  const struct {
    int version;
    int confidence;
  } kCases[] = {{1, 82}, {2, 86}, {3, 86}, {4, 85}};
  for (const auto& [version, confidence] : kCases) {
    SCOPED_TRACE(testing::Message() << "M" << version);
    const SymbolRequest request = {.symbology = BARCODE_MICROQR, .data = "2026", .option1 = 1, .option2 = version};
    const Picture picture = Blurred(DrawSymbol(request, 4, 2), 1.0);
    const QVRef<codec::Result> result = DeblurSymbolBox(picture, DeblurMicroQRArea, BF_MICRO_QR, 4);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, "2026");
    const codec::BitMatrix symbol = test::EncodeBits(request);
    ASSERT_EQ(result->moduleMatrix.getWidth(), symbol.getWidth());
    for (int y = 0; y < symbol.getHeight(); ++y) {
      for (int x = 0; x < symbol.getWidth(); ++x) {
        const bool fixed = (x < 7 && y < 7) || x == 0 || y == 0;
        if (fixed) {
          EXPECT_EQ(result->moduleMatrix.get(x, y), symbol.get(x, y)) << x << ", " << y;
        }
      }
    }
    EXPECT_EQ(result->confidence, confidence);
  }
}

// The timing modules are the symbology's, not the picture's: an M2 symbol whose dark timing modules are painted
// over keeps them dark in its module matrix, along the top row and down the left column.
TEST(MicroQRDeblurring, FixesTheTimingModulesWhateverThePictureShows) {
  const SymbolRequest request = {.symbology = BARCODE_MICROQR, .data = "2026", .option1 = 1, .option2 = 2};
  Picture picture = DrawSymbol(request, 4, 2);
  constexpr int kSize = 13;
  constexpr uint8_t kWhite = 255;
  const QVPoint origin = picture.corners[0];
  for (int i = 8; i < kSize; i += 2) {
    for (int d = 0; d < 16; ++d) {
      picture.gray.at(origin.x + 4 * i + d % 4, origin.y + d / 4) = kWhite;
      picture.gray.at(origin.x + d % 4, origin.y + 4 * i + d / 4) = kWhite;
    }
  }
  const QVRef<codec::Result> result = DeblurSymbolBox(picture, DeblurMicroQRArea, BF_MICRO_QR, 4);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "2026");
  for (int i = 7; i < kSize; ++i) {
    EXPECT_EQ(result->moduleMatrix.get(i, 0), i % 2 == 0) << i;
    EXPECT_EQ(result->moduleMatrix.get(0, i), i % 2 == 0) << i;
  }
}

// An alignment pattern of 5 modules in a window of 13, as the partition cuts it out.
QVMatrix AlignmentWindow(int moduleSize, QVPoint shift) {
  QVMatrix modules(13, 13, kPaper);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) {
      const bool ring = x == 0 || y == 0 || x == 4 || y == 4;
      if (ring || (x == 2 && y == 2)) modules.at(4 + x, 4 + y) = kInk;
    }
  }
  const Picture drawn = DrawModules(modules, moduleSize, 0);
  QVMatrix window(drawn.gray.GetRows(), drawn.gray.GetCols(), 255);
  window.Paste(drawn.gray, shift);
  return Blurred({window, {}}, 0.3 * moduleSize).gray;
}

// Dark pixels of the grey window as 255.
QVMatrix Binarised(const QVMatrix& window) {
  QVMatrix binary(window.GetRows(), window.GetCols(), kPaper);
  for (int y = 0; y < window.GetRows(); ++y) {
    for (int x = 0; x < window.GetCols(); ++x) binary.at(x, y) = window.at(x, y) < 128 ? kInk : kPaper;
  }
  return binary;
}

TEST(AlignmentCentreSearch, FindsTheCentreModuleNearOrFarFromItsPlace) {
  constexpr int kModule = 6;
  for (const QVPoint shift : {QVPoint(0, 0), QVPoint(5, -4)}) {
    const QVMatrix window = AlignmentWindow(kModule, shift);
    const QVPoint centre = QVPoint(13 * kModule / 2, 13 * kModule / 2) + shift;
    // Laid out where it is, the outlines are traced; laid out outside the window, the ring search finds it.
    for (const QVPoint laidOut : {QVPoint(13 * kModule / 2, 13 * kModule / 2), QVPoint(-1, -1)}) {
      AlignmentSearchRecord record{.laidOut = laidOut};
      SearchAlignmentPatternCentre(record, window, kModule, nullptr);
      EXPECT_LE(record.found.DistanceTo(centre), kModule / 2) << shift.x << " " << laidOut.x;
    }
  }
  AlignmentSearchRecord blank{.laidOut = {39, 39}};
  SearchAlignmentPatternCentre(blank, QVMatrix(78, 78, 200), kModule, nullptr);
  EXPECT_EQ(blank.found, QVPoint(-1, -1));
}

TEST(AlignmentCentreSearch, TakesTheInnerOfTwoOutlinesTracedAfterTheOuterNearTheLaidOutPlace) {
  // Two squares of lines in the right half of a 64-pixel window, each side running left to right or top to bottom.
  constexpr float kModule = 6;
  constexpr int kBlockSize = 5;
  const auto square = [](int left, int top, int side) {
    const QVPoint topLeft(left, top), topRight(left + side, top), bottomRight(left + side, top + side),
        bottomLeft(left, top + side);
    return std::vector<QV_ContourLine>{
        {topLeft, topRight}, {topRight, bottomRight}, {bottomLeft, bottomRight}, {topLeft, bottomLeft}};
  };
  const std::vector<QV_ContourLine> outer = square(34, 20, 28);
  const std::vector<QV_ContourLine> inner = square(42, 28, 12);
  const struct {
    int laidOutX;
    bool outerFirst;
    bool darkCentre;
    bool found;
    std::optional<QV_ContourLine> stray = std::nullopt;
    int columns = 64;
    int lightInBlock = 0;  // Of the centre block, cut to two columns by a window of 49.
  } kCases[] = {
      {48, true, true, true},
      // The laid-out place may lie on the window's right border, not a pixel beyond.
      {64, true, true, true},
      {65, true, true, false},
      // An inner outline traced before the outer one does not count, nor one whose centre is light.
      {48, false, true, false},
      {48, true, false, false},
      // From the outer top side's end a line running on the same way, and the side down, leave two ways to go:
      // the trace gives up. A line ending there from the left goes back the way the trace came and is not one.
      {48, true, true, false, QV_ContourLine({63, 20}, {70, 20})},
      {48, true, true, true, QV_ContourLine({55, 20}, {62, 20})},
      // On the window's last column the centre block keeps 6 pixels: more than half must be dark.
      {48, true, true, true, std::nullopt, 49, 2},
      {48, true, true, false, std::nullopt, 49, 3},
  };
  for (const auto& c : kCases) {
    std::vector<QV_ContourLine> lines = c.outerFirst ? outer : inner;
    std::ranges::copy(c.outerFirst ? inner : outer, std::back_inserter(lines));
    if (c.stray) lines.push_back(*c.stray);
    QVMatrix binary(64, c.columns, kPaper);
    if (c.darkCentre) {
      for (int y = 31; y <= 37; ++y) {
        for (int x = 45; x < std::min(52, c.columns); ++x) binary.at(x, y) = kInk;
      }
    }
    for (int k = 0; k < c.lightInBlock; ++k) binary.at(48, 33 + k) = kPaper;
    const QVSpatialIndexOfLines index(64, 64, lines, kBlockSize);
    AlignmentSearchRecord record{.laidOut = {c.laidOutX, 34}};
    FindNestedQuadrilaterals(record, binary, index, lines, kModule, kBlockSize);
    EXPECT_EQ(record.found, c.found ? QVPoint(48, 34) : QVPoint(-1, -1)) << c.laidOutX << " " << c.outerFirst;
  }
}

TEST(AlignmentCentreSearch, TakesARingOfDarkSidesAroundALightInside) {
  // Four-pixel modules: the ring's rows must run at least 14 pixels, its sides be 95 % dark.
  constexpr float kModule = 4;
  constexpr int kLeft = 8;
  constexpr int kTop = 7;
  constexpr int kHeight = 21;
  const auto ring = [&](int width, int lightInLeftSide) {
    QVMatrix image(40, 40, kPaper);
    for (int y = kTop; y < kTop + kHeight; ++y) {
      for (int x = kLeft; x < kLeft + width; ++x) {
        const bool side = x < kLeft + 2 || x >= kLeft + width - 2 || y < kTop + 2 || y >= kTop + kHeight - 2;
        if (side) image.at(x, y) = kInk;
      }
    }
    for (int k = 0; k < lightInLeftSide; ++k) image.at(kLeft, kTop + 9 + k) = kPaper;
    return image;
  };
  const struct {
    int width;
    int light;
    bool found;
  } kCases[] = {{14, 0, true}, {13, 0, false}, {14, 1, true}, {14, 2, false}};
  for (const auto& c : kCases) {
    RingInterior interior;
    ASSERT_EQ(FindRingInterior(ring(c.width, c.light), kModule, interior), c.found) << c.width << " " << c.light;
    if (c.found) {
      EXPECT_EQ(std::tuple(interior.top, interior.bottom, interior.left, interior.right),
                std::tuple(kTop + 2, kTop + kHeight - 3, kLeft + 2, kLeft + 11));
    }
  }
}

// A dark frame of `rows` x `columns` pixels at (left, top), its top side `topSide` rows thick and its other sides two.
QVMatrix DarkFrame(int imageRows, int top, int left, int rows, int columns, int topSide) {
  QVMatrix image(imageRows, 30, kPaper);
  for (int y = top; y < top + rows; ++y) {
    for (int x = left; x < left + columns; ++x) {
      const bool side = x < left + 2 || x >= left + columns - 2 || y < top + topSide || y >= top + rows - 2;
      if (side) image.at(x, y) = kInk;
    }
  }
  return image;
}

TEST(AlignmentCentreSearch, ScansRingsAtTheStepAndWithinTheBoundsOfTheModuleSize) {
  // Rows are scanned from the second on while 3 modules remain below; from 3 pixels a module every half module.
  // The inside's first light run sets the rectangle only when its last pixel lies more than 2 modules past its
  // first, else the probe window does.
  const struct {
    float module;
    int imageRows;
    int frameRows;
    int frameColumns;
    int topSide;
    std::optional<std::tuple<int, int, int, int>> found;
  } kCases[] = {
      // 13 rows for 4-pixel modules are scanned: the inside's 9 rows (8 apart) give way to the window's rows 1
      // and 11; its 10 columns (9 apart) are taken.
      {4, 13, 13, 14, 2, std::tuple(1, 11, 10, 19)},
      {4, 12, 12, 14, 2, std::nullopt},
      // A frame of 11 x 11 from (8, 1): at 2.9 pixels every column is tried, at 3 every second.
      {2.9f, 20, 11, 11, 1, std::tuple(2, 9, 10, 16)},
      {3, 20, 11, 11, 1, std::tuple(2, 9, 8, 18)},
  };
  for (const auto& c : kCases) {
    const int top = c.imageRows == c.frameRows ? 0 : 1;
    const QVMatrix image = DarkFrame(c.imageRows, top, 8, c.frameRows, c.frameColumns, c.topSide);
    RingInterior interior;
    ASSERT_EQ(FindRingInterior(image, c.module, interior), c.found.has_value()) << c.module << " " << c.imageRows;
    if (c.found) {
      EXPECT_EQ(std::tuple(interior.top, interior.bottom, interior.left, interior.right), *c.found) << c.module;
    }
  }
}

TEST(AlignmentCentreSearch, ClosesLightCutsThroughTheRingBeforeSearchingIt) {
  constexpr int kModule = 6;
  const QVMatrix window = AlignmentWindow(kModule, {0, 0});
  QVMatrix binary = Binarised(window);
  // One light column through every dark row of the ring: no row of it runs the ring's width on its own.
  for (int y = 0; y < binary.GetRows(); ++y) binary.at(13 * kModule / 2, y) = kPaper;
  AlignmentSearchRecord record;
  ASSERT_TRUE(LocateAlignmentCentreByRing(window, binary, kModule, record, nullptr));
  EXPECT_LE(record.found.DistanceTo({13 * kModule / 2, 13 * kModule / 2}), kModule / 2);
}
TEST(AlignmentCentreSearch, AcceptsARingCentreWithAtMostSixLightPixelsOfNine) {
  constexpr int kModule = 6;
  const QVMatrix window = AlignmentWindow(kModule, {0, 0});
  QVMatrix binary = Binarised(window);
  AlignmentSearchRecord found;
  ASSERT_TRUE(LocateAlignmentCentreByRing(window, binary, kModule, found, nullptr));
  const QVPoint centre = found.found;
  EXPECT_LE(centre.DistanceTo({13 * kModule / 2, 13 * kModule / 2}), kModule / 2);
  for (const int light : {6, 7}) {
    QVMatrix marked = binary.Clone();
    for (int k = 0; k < light; ++k) marked.at(centre.x - 1 + k % 3, centre.y - 1 + k / 3) = kPaper;
    AlignmentSearchRecord record;
    EXPECT_EQ(LocateAlignmentCentreByRing(window, marked, kModule, record, nullptr), light == 6);
    EXPECT_EQ(record.found, light == 6 ? centre : QVPoint(-1, -1));
  }
}

TEST(DeblurVersion, ReadsTheVersionBlocksOverTheGridsGuess) {
  constexpr int kModule = 5;
  constexpr int kVersion = 10;
  constexpr int kDimension = 17 + 4 * kVersion;
  const Picture picture =
      Blurred(DrawSymbol({.symbology = BARCODE_QRCODE, .data = kDeblurrerText, .option2 = kVersion}, kModule, 4),
              0.4 * kModule);
  const auto finderAt = [&](int row, int column) {
    const int left = (4 + column) * kModule;
    const int top = (4 + row) * kModule;
    const int far = 7 * kModule;
    return CodeCornersI{{left, top}, {left + far, top}, {left + far, top + far}, {left, top + far}};
  };
  const auto evidence = [&](int gridVersion) {
    return VersionEvidence{.topRightFinder = finderAt(0, kDimension - 7),
                           .bottomLeftFinder = finderAt(kDimension - 7, 0),
                           .finderModuleSize = kModule,
                           .rowLineCount = 17 + 4 * gridVersion + 1};
  };
  EXPECT_EQ(EstimateDeblurVersion(picture.gray, evidence(kVersion)), kVersion);
  EXPECT_EQ(EstimateDeblurVersion(picture.gray, evidence(kVersion + 2)), kVersion);
  // A block that does not read leaves the other one alone against the grid, which then keeps its own count.
  const auto rubbedOut = [&](bool topRight, bool bottomLeft) {
    QVMatrix gray = picture.gray.Clone();
    const auto clear = [&](int row, int column, int rows, int columns) {
      for (int y = (4 + row) * kModule; y < (4 + row + rows) * kModule; ++y) {
        for (int x = (4 + column) * kModule; x < (4 + column + columns) * kModule; ++x) gray.at(x, y) = 255;
      }
    };
    if (topRight) clear(0, kDimension - 11, 6, 3);
    if (bottomLeft) clear(kDimension - 11, 0, 3, 6);
    return gray;
  };
  EXPECT_EQ(EstimateDeblurVersion(rubbedOut(false, true), evidence(kVersion)), kVersion);
  EXPECT_EQ(EstimateDeblurVersion(rubbedOut(false, true), evidence(kVersion + 2)), kVersion + 2);
  EXPECT_EQ(EstimateDeblurVersion(rubbedOut(true, false), evidence(kVersion + 2)), kVersion + 2);
  EXPECT_EQ(EstimateDeblurVersion(rubbedOut(true, true), evidence(kVersion + 2)), kVersion + 2);
  // A version-2 symbol carries no version information: the grid decides.
  const Picture small = DrawSymbol({.symbology = BARCODE_QRCODE, .data = kDeblurrerText, .option2 = 2}, kModule, 4);
  VersionEvidence smallEvidence = evidence(2);
  smallEvidence.topRightFinder = finderAt(0, 25 - 7);
  smallEvidence.bottomLeftFinder = finderAt(25 - 7, 0);
  EXPECT_EQ(EstimateDeblurVersion(small.gray, smallEvidence), 2);
}

TEST(DeblurVersion, ChoosesBetweenTheBlocksAndTheGrid) {
  // 58 row lines give version 10 exactly; 60 give 10 from the integer count against 10.5 as a figure.
  const struct Case {
    int rowLines, topRight, bottomLeft, version;
  } kCases[] = {
      {58, 0, 0, 10},    // neither block read: the grid
      {58, 12, 12, 12},  // both blocks agree: over the grid
      {58, 12, 0, 10},   // a block alone, or two that differ, are farther from the grid than the grid itself
      {58, 0, 12, 10},  {58, 10, 12, 10},
      {58, 12, 10, 10}, {60, 11, 0, 11},  // as near as the grid: the top-right block wins the tie
      {60, 10, 11, 11},                   // all three as near: the bottom-left block
      {60, 11, 10, 10}, {60, 12, 13, 10},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.rowLines << " " << c.topRight << " " << c.bottomLeft);
    EXPECT_EQ(ChooseDeblurVersion(c.rowLines, c.topRight, c.bottomLeft), c.version);
  }
}

// On a blank picture neither block reads, so a region large enough gives the grid's version. A finder of one-pixel
// modules four pixels tall makes the top-right block's region seven pixels tall (the finder's rows and a module above
// and below); three make it six, too few to read. Likewise four pixels across for the bottom-left block.
TEST(DeblurVersion, ReadsNothingFromABlockRegionOfSixPixelsOrFewer) {
  const QVMatrix blank(60, 60, kPaper);
  const auto finder = [](int left, int top, int width, int height) {
    return CodeCornersI{{left, top}, {left + width, top}, {left + width, top + height}, {left, top + height}};
  };
  const struct Case {
    int topRightHeight, bottomLeftWidth;
    std::optional<int> version;
  } kCases[] = {{4, 4, 10}, {3, 4, std::nullopt}, {4, 3, std::nullopt}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.topRightHeight << " " << c.bottomLeftWidth);
    const VersionEvidence evidence{.topRightFinder = finder(40, 10, 4, c.topRightHeight),
                                   .bottomLeftFinder = finder(10, 40, c.bottomLeftWidth, 4),
                                   .finderModuleSize = 1,
                                   .rowLineCount = 58};
    EXPECT_EQ(EstimateDeblurVersion(blank, evidence), c.version);
  }
  // Clamped to the picture's edge, a finder lying beyond it leaves a region a pixel across.
  const VersionEvidence outside{.topRightFinder = finder(70, 10, 4, 4),
                                .bottomLeftFinder = finder(10, 40, 4, 4),
                                .finderModuleSize = 1,
                                .rowLineCount = 58};
  EXPECT_EQ(EstimateDeblurVersion(blank, outside), std::nullopt);
}

// A symbol drawn sharp into a binary picture, with a quiet zone of two modules; the junctions of its alignment grid
// lie on the centres of their modules.
struct JunctionGridPicture {
  JunctionGridPicture(int version, int pixelsPerModule, std::vector<int> places)
      : modules(test::EncodeModules({.symbology = BARCODE_QRCODE, .data = kDeblurrerText, .option2 = version})),
        module(pixelsPerModule),
        binary((modules.GetRows() + 4) * pixelsPerModule, (modules.GetCols() + 4) * pixelsPerModule, kPaper) {
    for (int y = 0; y < binary.GetRows(); ++y) {
      for (int x = 0; x < binary.GetCols(); ++x) {
        const int r = y / module - 2, c = x / module - 2;
        if (r >= 0 && c >= 0 && r < modules.GetRows() && c < modules.GetCols()) binary.at(x, y) = modules.at(c, r);
      }
    }
    const int n = static_cast<int>(places.size());
    for (int r = 0; r < n; ++r) {
      for (int c = 0; c < n; ++c) {
        const QVPoint centre{(places[c] + 2) * module + module / 2, (places[r] + 2) * module + module / 2};
        junctions.push_back({.rowIndex = places[r], .columnIndex = places[c], .laidOut = centre, .refined = centre});
      }
    }
  }
  // Modules whose bit differs from the drawn symbol.
  int Mismatches(const codec::BitMatrix& bits) const {
    int wrong = 0;
    for (int r = 0; r < modules.GetRows(); ++r) {
      for (int c = 0; c < modules.GetCols(); ++c) wrong += bits.get(c, r) != (modules.at(c, r) == kInk);
    }
    return wrong;
  }

  QVMatrix modules;
  int module;
  QVMatrix binary;
  std::vector<AlignmentPatternInfo> junctions;
};

TEST(QRDeblurring, SamplesTheModulesCellByCellBetweenTheJunctions) {
  const struct Case {
    const char* what;
    int version, pixelsPerModule;
    float finderModuleSize;
    bool centresFlipped;  // the centre pixel of every module shows the other colour
    int mismatches;
  } kCases[] = {
      // Version 7: 3 x 3 junctions on modules 6, 22 and 38, four cells reaching the symbol's edges.
      {"cells to the edges", 7, 4, 4.0f, false, 0},
      // Finder modules of 5 pixels or more vote over the 3 x 3 pixels round a centre; below, the centre decides.
      {"voting", 7, 5, 5.0f, true, 0},
      {"centre pixel", 7, 5, 4.9f, true, 45 * 45},
      // Version 2: one cell, sampled over the whole symbol.
      {"one cell", 2, 4, 4.0f, false, 0},
  };
  const DecodeHints hints;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    JunctionGridPicture picture(c.version, c.pixelsPerModule,
                                c.version == 7 ? std::vector{6, 22, 38} : std::vector{6, 18});
    if (c.centresFlipped) {
      for (int y = c.pixelsPerModule / 2; y < picture.binary.GetRows(); y += c.pixelsPerModule) {
        for (int x = c.pixelsPerModule / 2; x < picture.binary.GetCols(); x += c.pixelsPerModule) {
          picture.binary.at(x, y) = picture.binary.at(x, y) == kInk ? kPaper : kInk;
        }
      }
    }
    const QCRQRModuleSampler sampler(picture.binary, QVMatrix(), &hints, false);
    const int n = c.version == 7 ? 3 : 2;
    const std::optional<codec::BitMatrix> bits =
        SampleCellsBetweenJunctions(sampler, picture.junctions, n, picture.modules.GetRows(), c.finderModuleSize);
    ASSERT_TRUE(bits);
    EXPECT_EQ(picture.Mismatches(*bits), c.mismatches);
  }
  // A junction not found is taken at its laid-out place.
  JunctionGridPicture picture(7, 4, {6, 22, 38});
  picture.junctions[4].refined = kUnsetGridPoint;
  const QCRQRModuleSampler sampler(picture.binary, QVMatrix(), &hints, false);
  const std::optional<codec::BitMatrix> bits = SampleCellsBetweenJunctions(sampler, picture.junctions, 3, 45, 4.0f);
  ASSERT_TRUE(bits);
  EXPECT_EQ(picture.Mismatches(*bits), 0);
}

// The finder patterns are fixed before the other modules are decided against their grey levels: a finder whose
// centre the picture shows light still comes out as a finder.
TEST(QRDeblurring, ClassifiesTheModulesWithTheFindersFixed) {
  const QVMatrix modules = test::EncodeModules({.symbology = BARCODE_QRCODE, .data = kDeblurrerText, .option2 = 1});
  const QVMatrix image;
  ImageModuleInfo grid(image, modules.GetRows(), modules.GetCols());
  for (int r = 0; r < grid.Rows(); ++r) {
    for (int c = 0; c < grid.Columns(); ++c) grid.SetValue(r, c, modules.at(c, r) == kInk ? 40 : 210);
  }
  for (int r = 2; r <= 4; ++r) {
    for (int c = 2; c <= 4; ++c) grid.SetValue(r, c, 210);
  }
  const codec::BitMatrix bits = ClassifyQRModules(grid);
  ASSERT_EQ(bits.getWidth(), modules.GetCols());
  ASSERT_EQ(bits.getHeight(), modules.GetRows());
  for (int r = 0; r < modules.GetRows(); ++r) {
    for (int c = 0; c < modules.GetCols(); ++c) EXPECT_EQ(bits.get(c, r), modules.at(c, r) == kInk) << r << "," << c;
  }
}

TEST(QRDeblurring, RatesDecodedSymbolsAsTheirWorkedConfidences) {
  // Level M, 100 codewords of which 5 corrected, sampled at 90: 95 x 90 / 100 = 85 and a level score of 80 give 82.
  // Beyond 2500 codewords at L or M, or 3500 at Q or H, the level score falls in proportion.
  const struct Case {
    const char* level;
    int codewords, corrected, sampling;
    int score, confidence;
  } kCases[] = {{"M", 100, 5, 90, 80, 82},
                {"L", 100, 0, 100, 70, 82},
                {"Q", 100, 0, 100, 90, 92},
                {"H", 100, 0, 100, 100, 100},
                {"L", 5002, 0, 100, 35, 61},
                {"Q", 7002, 0, 100, 45, 67},
                // Version 1-L with 3 of its 26 codewords corrected, and version 40-H read whole.
                {"L", 26, 3, 100, 70, 77},
                {"H", 3706, 0, 100, 94, 95}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.level << " " << c.codewords);
    codec::DecoderResult decoded;
    decoded.ecLevel = c.level;
    decoded.codewordCount = c.codewords;
    decoded.errorsCorrected = c.corrected;
    const QRSymbolRating rating = RateQRSymbol(decoded);
    EXPECT_EQ(rating.score, c.score);
    EXPECT_EQ(CalcReadConfidence(rating.score, c.sampling, decoded), c.confidence);
  }
  // Micro QR rates its levels 80, 90 and 100: level M, 20 codewords, 2 corrected, sampled at 100, gives 90.
  codec::DecoderResult micro;
  micro.ecLevel = "M";
  micro.codewordCount = 20;
  micro.errorsCorrected = 2;
  EXPECT_EQ(RateMicroQRSymbol(micro), 90);
  EXPECT_EQ(CalcReadConfidence(RateMicroQRSymbol(micro), 100, micro), 90);
  micro.ecLevel = "L";
  micro.errorsCorrected = 0;
  EXPECT_EQ(CalcReadConfidence(RateMicroQRSymbol(micro), 100, micro), 86);
}

// The deblurrer settles a symbol's size from the version it reads itself, so the decoder takes the version from the
// size: a version-7 symbol whose two version blocks are rubbed out reads.
TEST(QRDeblurring, TakesTheVersionFromTheSizeOfItsModuleMatrix) {
  constexpr int kPixels = 3;
  Picture picture =
      DrawSymbol({.symbology = BARCODE_QRCODE, .data = kDeblurrerText, .option1 = 1, .option2 = 7}, kPixels);
  const QVPoint topLeft = picture.corners[0];
  picture.gray.Fill({topLeft.x + 34 * kPixels, topLeft.y, 3 * kPixels, 6 * kPixels}, 255);
  picture.gray.Fill({topLeft.x, topLeft.y + 34 * kPixels, 6 * kPixels, 3 * kPixels}, 255);
  picture = Blurred(picture, 0.5 * kPixels);
  EXPECT_THAT(TextsOf(Read(picture.gray, {.decodingStages = kOnlyDeepAnalysis})), ElementsAre(kDeblurrerText));
}

TEST(QRDeblurring, SnapsTheGridToTheEdgesWhenTheValleysAverageMoreThanSixTenthsOfAModule) {
  const QVMatrix flat(60, 60, 120);
  const auto band = [&](float valleyWidth) {
    auto made = MakeRef<RegionOfInterest1D>(
        flat, std::array{QV_LineSegmentEnhanced({0, 10}, {59, 10}), QV_LineSegmentEnhanced({0, 50}, {59, 50})}, 0, true,
        nullptr, -1.0f);
    made->valleyWidth = valleyWidth;
    return made;
  };
  // Module 10: the two bands' valleys together must exceed 12 pixels, whichever band holds them.
  const struct {
    float rows;
    float columns;
    bool wide;
  } kCases[] = {{6, 5.9f, false}, {6, 6.1f, true}, {0, 11.9f, false}, {0, 12.1f, true}};
  for (const auto& c : kCases) {
    EXPECT_EQ(HasWideValleys({band(c.rows), band(c.columns)}, 10), c.wide) << c.rows << " + " << c.columns;
  }
}

}  // namespace
}  // namespace quorvex::qcr
