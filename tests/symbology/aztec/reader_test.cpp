#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "quorvex/barcode_format.h"
#include "support/matrix_codes.h"
#include "support/reading.h"
#include "symbology/aztec/sampler.h"

namespace quorvex::qcr {
namespace {

using quorvex::test::AreaOf;
using quorvex::test::Binary;
using quorvex::test::DrawModules;
using quorvex::test::DrawSymbol;
using quorvex::test::EncodeBits;
using quorvex::test::EncodeModules;
using quorvex::test::Mirrored;
using quorvex::test::Picture;
using quorvex::test::ReadArea;
using quorvex::test::SymbolRequest;
using quorvex::test::TextsOf;
using quorvex::test::Turned;

constexpr int kModule = 5;
constexpr char kReaderText[] = "Aztec 42";

// zint numbers the compact sizes from 1 and the full-range ones from 5.
SymbolRequest FullRange(int layers) { return {BARCODE_AZTEC, kReaderText, -1, 4 + layers}; }

QVRef<QCR_CodeArea> AreaWithBullseye(const Picture& picture, int pixelsPerModule = kModule) {
  const auto area = AreaOf(picture, pixelsPerModule);
  area->aztec.corners = picture.corners;
  return area;
}

QVRef<codec::Result> Read(const Picture& picture) {
  return ReadArea(picture, *AreaWithBullseye(picture), {.formats = BF_AZTEC});
}

// The sampler's transform runs through the centres of the corner modules; the detection's through the outer corners.
TEST(AztecSampler, MapsModuleSpaceOntoCentresOrOuterCorners) {
  const QVMatrix image(40, 40);
  const AztecSampler sampler(image, image, nullptr);
  const QVPointF topLeft(10, 12), topRight(30, 11), bottomLeft(9, 33), bottomRight(31, 32);
  const auto centres = sampler.CreateTransform(topLeft, topRight, bottomLeft, bottomRight, 15, 0);
  const auto outer = AztecSampler::CalcOuterCornerTransform(topLeft, topRight, bottomLeft, bottomRight, 15);
  ASSERT_TRUE(centres && outer);
  const struct {
    QVPointF centre, corner, image;
  } kCases[] = {{{0.5f, 0.5f}, {0, 0}, topLeft},
                {{14.5f, 0.5f}, {15, 0}, topRight},
                {{14.5f, 14.5f}, {15, 15}, bottomRight},
                {{0.5f, 14.5f}, {0, 15}, bottomLeft}};
  for (const auto& c : kCases) {
    EXPECT_NEAR(centres->Map(c.centre).x, c.image.x, 1e-3);
    EXPECT_NEAR(centres->Map(c.centre).y, c.image.y, 1e-3);
    EXPECT_NEAR(outer->Map(c.corner).x, c.image.x, 1e-3);
    EXPECT_NEAR(outer->Map(c.corner).y, c.image.y, 1e-3);
  }
}

TEST(AztecReader, ReadsEverySizeInEveryPose) {
  for (int size = 1; size <= 36; ++size) {
    SCOPED_TRACE(size);
    const SymbolRequest request{BARCODE_AZTEC, kReaderText, -1, size};
    const bool mirrored = size / 4 % 2;
    const Picture upright = DrawSymbol(request, kModule, 4);
    const auto result = Read(Turned(mirrored ? Mirrored(upright) : upright, 90 * size));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, kReaderText);
    EXPECT_EQ(result->mirrored, mirrored);
    EXPECT_EQ(result->moduleMatrix, EncodeBits(request));
    EXPECT_EQ(result->aztecDetails.layerCount, size <= 4 ? -size : size - 4);
    EXPECT_EQ(result->moduleSize, kModule);
  }
}

// The module size is reported rounded to the nearest pixel, also when the modules are not a whole number of pixels.
TEST(AztecReader, ReportsTheModuleSizeRounded) {
  for (const auto& [scale, expected] : {std::pair{1.06, 5}, {1.26, 6}, {1.4, 7}}) {
    for (const int size : {2, 9}) {
      SCOPED_TRACE(testing::Message() << scale << " " << size);
      const Picture picture = DrawSymbol({BARCODE_AZTEC, kReaderText, -1, size}, kModule, 6);
      const int side = static_cast<int>(picture.gray.GetRows() * scale);
      QVMatrix scaled(side, side);
      for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
          scaled.at(x, y) = picture.gray.at(static_cast<int>(x / scale), static_cast<int>(y / scale));
        }
      }
      const quorvex::test::Readings readings = quorvex::test::Read(scaled);
      ASSERT_EQ(readings.size(), 1u);
      EXPECT_EQ(readings[0].text, kReaderText);
      EXPECT_EQ(readings[0].moduleSize, expected);
    }
  }
}

TEST(AztecReader, ReadsEveryCharacterAndEscape) {
  std::string everyByte(256, 0);
  std::iota(everyByte.begin(), everyByte.end(), 0);
  const std::string pairs = "a\r\nb. c, d: 1,2.3";
  const std::pair<SymbolRequest, std::string> kCases[] = {
      {{BARCODE_AZTEC, everyByte}, everyByte},
      {{BARCODE_AZTEC, pairs}, pairs},
      {{.symbology = BARCODE_AZTEC, .data = kReaderText, .eci = 899}, kReaderText},
      {{.symbology = BARCODE_AZTEC, .data = "[10]A[21]B", .inputMode = GS1_MODE}, "10A\03521B"},
      {{.symbology = BARCODE_AZTEC, .data = "ABC", .structuredAppend = {2, 3, ""}}, "ABC"},
      {{.symbology = BARCODE_AZTEC, .data = "ABC", .eci = 26, .structuredAppend = {2, 3, "Id1"}}, "ABC"},
  };
  for (const auto& [request, text] : kCases) {
    const auto result = Read(DrawSymbol(request, kModule));
    ASSERT_TRUE(result) << text;
    EXPECT_EQ(result->text, text);
    std::vector<codec::EciSegment> segments;
    if (request.eci) segments.push_back({request.eci, 0, static_cast<int>(text.size())});
    EXPECT_EQ(result->eciSegments, segments);
  }
}

// Several of these leave half of a side of the outer ring blank.
TEST(AztecReader, ReadsSymbolsWithASparseOuterRing) {
  for (int i = 0; i < 8; ++i) {
    const std::string text = "other " + std::to_string(i);
    const auto result = Read(DrawSymbol({BARCODE_AZTEC, text}, kModule));
    ASSERT_TRUE(result) << text;
    EXPECT_EQ(result->text, text);
  }
}

TEST(AztecReader, ReadsEveryRune) {
  for (int value = 0; value <= 255; ++value) {
    const auto result = Read(Turned(DrawSymbol({BARCODE_AZRUNE, std::to_string(value)}, kModule), 90 * value));
    ASSERT_TRUE(result) << value;
    EXPECT_EQ(result->text, std::to_string(value));
  }
}

// With fine modules the outer edge of a mostly dark side is within reach of the search for the bullseye's edge.
TEST(AztecReader, ReadsRunesWithFineModules) {
  for (const int module : {2, 3}) {
    for (const char* value : {"13", "22", "88", "200"}) {
      const auto result = Read(DrawSymbol({BARCODE_AZRUNE, value}, module));
      ASSERT_TRUE(result) << value << " at " << module;
      EXPECT_EQ(result->text, value);
    }
  }
}

// Some of these mode messages, read unmirrored, can be corrected into others.
TEST(AztecSampler, PrefersTheMirroringThatNeedsNoCorrection) {
  for (int length = 1; length <= 100; ++length) {
    const Picture picture = Mirrored(DrawSymbol({BARCODE_AZTEC, std::string(length, 'Q'), -1, 4 + 5}, 2, 2));
    const auto symbol = AztecSampler(Binary(picture), {}, nullptr).DetectSymbol(*AreaWithBullseye(picture), MM_BOTH);
    ASSERT_TRUE(symbol) << length;
    EXPECT_TRUE(symbol->mirrored) << length;
  }
}

TEST(AztecReader, CorrectsDamageInWordsOfEverySize) {
  for (const int layers : {2, 8, 22, 23}) {
    QVMatrix modules = EncodeModules(FullRange(layers));
    const int side = modules.GetCols();
    // The two layers next to the edge, along the top, less the outermost row, which bounds the symbol.
    for (int y = 1; y < 4; ++y) {
      for (int x = 1; x < side - 1; ++x) modules.at(x, y) ^= kInk;
    }
    const auto result = Read(DrawModules(modules, kModule, 4));
    ASSERT_TRUE(result) << layers;
    EXPECT_EQ(result->text, kReaderText);
  }
}

TEST(AztecReader, CorrectsARuneOnlyWhileItsOrientationMarksAreIntact) {
  QVMatrix modules = EncodeModules({BARCODE_AZRUNE, "146"});
  for (const int x : {3, 7}) modules.at(x, 0) ^= kInk;
  const auto result = Read(DrawModules(modules, kModule));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "146");
  modules.at(1, 0) ^= kInk;
  EXPECT_FALSE(Read(DrawModules(modules, kModule)));
}

TEST(AztecReader, FindsAndReadsModulesOfLessThanTwoPixels) {
  const Picture picture = Turned(DrawSymbol({BARCODE_AZTEC, "Small print, slightly askew"}, 8), 2);
  EXPECT_EQ(TextsOf(test::Read(QVTransform::Scale(picture.gray, 0.2, 0.2, Interpolation::Area))),
            std::vector<std::string>{"Small print, slightly askew"});
}

int CountDifferences(const codec::BitMatrix& a, const codec::BitMatrix& b) {
  int count = 0;
  for (int y = 0; y < a.getHeight(); ++y) {
    for (int x = 0; x < a.getWidth(); ++x) count += a.get(x, y) != b.get(x, y);
  }
  return count;
}

// Both retries must make do without the corners that were found at first. Five layers have one grid line on each
// side of the central ones: blocks of modules 0 to 18 and 19 to 36.
TEST(AztecSampler, RetriesRecoverTheModulesInEveryPose) {
  for (const int layers : {5, 14}) {
    const SymbolRequest request = FullRange(layers);
    for (int pose = 0; pose < 8; ++pose) {
      SCOPED_TRACE(testing::Message() << layers << " layers, pose " << pose);
      const Picture upright = DrawSymbol(request, kModule);
      const Picture picture = Turned(pose >= 4 ? Mirrored(upright) : upright, 90 * pose);
      const AztecSampler sampler(Binary(picture), picture.gray, nullptr);
      auto symbol = sampler.DetectSymbol(*AreaWithBullseye(picture), MM_BOTH);
      ASSERT_TRUE(symbol);
      const auto corners = symbol->points;
      for (auto& point : symbol->points) point += QVPointF{9, -7};

      QVMatrix moduleImage;
      auto redetected = sampler.RedetectCorners(*symbol);
      ASSERT_TRUE(redetected && sampler.SampleThroughTransform(*redetected, moduleImage));
      const auto blockwise = sampler.SampleByGridLines(*symbol, moduleImage);
      ASSERT_TRUE(blockwise);
      // Blocks of 16 modules of 5 pixels are longer than 32 module sizes of 2.4 pixels: such a grid is not trusted
      // for the corners, which are extrapolated from the mode ring alone, whatever the grid, and must still land on
      // the corner modules.
      symbol->mode.moduleSize = 2.4f;
      const auto distrusted = sampler.SampleByGridLines(*symbol, moduleImage);
      symbol->mode.moduleSize = 2.0f;
      const auto lessTrusted = sampler.SampleByGridLines(*symbol, moduleImage);
      ASSERT_TRUE(distrusted && lessTrusted);
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(distrusted->points[i].x, lessTrusted->points[i].x) << i;
        EXPECT_EQ(distrusted->points[i].y, lessTrusted->points[i].y) << i;
        EXPECT_LT(distrusted->points[i].DistanceTo(blockwise->points[i]), 1.5 * kModule) << i;
      }
      // A module size of half the true one may move a crossing near the edge of a small symbol.
      const int modules = MathUtils::Square(symbol->dimensionX);
      EXPECT_LT(CountDifferences(redetected->bits, EncodeBits(request)), modules / 50);
      EXPECT_LT(CountDifferences(blockwise->bits, EncodeBits(request)), modules / 50);
      if (layers > 5) {
        EXPECT_LT(CountDifferences(distrusted->bits, EncodeBits(request)), modules / 50);
        // Corner blocks map the centres of the corner modules, the ring its outer corners.
        for (int i = 0; i < 4; ++i) EXPECT_GT(distrusted->points[i].DistanceTo(blockwise->points[i]), 0.5 * kModule);
      }
      for (const AztecSamplerResult& retry : {*redetected, *blockwise, *distrusted}) {
        EXPECT_EQ(retry.mirrored, pose >= 4);
        for (int i = 0; i < 4; ++i) EXPECT_LT(retry.points[i].DistanceTo(corners[i]), 2 * kModule);
      }
    }
  }
}

// Up to four layers only the central grid lines are found, and they enclose no block: nothing is sampled, and the
// corners stay as they were given.
TEST(AztecSampler, GridSamplingOfTheCentralLinesAloneSamplesNothing) {
  const Picture picture = DrawSymbol(FullRange(4), kModule);
  const AztecSampler sampler(Binary(picture), picture.gray, nullptr);
  auto symbol = sampler.DetectSymbol(*AreaWithBullseye(picture), MM_BOTH);
  ASSERT_TRUE(symbol);
  ASSERT_EQ(symbol->dimensionX, 31);
  for (auto& point : symbol->points) point += QVPointF{0.25f, 0.75f};
  QVMatrix moduleImage;
  const auto sampled = sampler.SampleByGridLines(*symbol, moduleImage);
  ASSERT_TRUE(sampled);
  EXPECT_EQ(sampled->bits, codec::BitMatrix(31, 31));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(sampled->points[i].x, symbol->points[i].x) << i;
    EXPECT_EQ(sampled->points[i].y, symbol->points[i].y) << i;
  }
}

// The retry's transform runs through the centres of the modules it counted to along the central row and column; with
// modules of an even number of pixels a centre lies between two pixels. The modules next to the edge modules, which
// are light like the quiet zone, are the ones counted to.
TEST(AztecSampler, RedetectionMapsTheCountedModulesOntoTheirCentres) {
  constexpr int kEvenModule = 4, kQuietZone = 12;
  const SymbolRequest request = FullRange(14);
  const Picture picture = DrawSymbol(request, kEvenModule, kQuietZone);
  const AztecSampler sampler(Binary(picture), picture.gray, nullptr);
  const auto symbol = sampler.DetectSymbol(*AreaWithBullseye(picture, kEvenModule), MM_NORMAL);
  ASSERT_TRUE(symbol);
  const auto redetected = sampler.RedetectCorners(*symbol);
  ASSERT_TRUE(redetected && redetected->transform);
  const int last = symbol->dimensionX - 1, centre = last / 2;
  const auto pixelCentre = [&](int module) { return (kQuietZone + module) * kEvenModule + (kEvenModule - 1) / 2.0f; };
  for (const int module : {1, last - 1}) {
    EXPECT_NEAR(redetected->transform->Map(QVPointF{module + 0.5f, centre + 0.5f}).x, pixelCentre(module), 0.1)
        << module;
    EXPECT_NEAR(redetected->transform->Map(QVPointF{centre + 0.5f, module + 0.5f}).y, pixelCentre(module), 0.1)
        << module;
  }
}

// Where the central row or column runs into damage, a run longer than two modules, the count stops at the last dark
// module before it and the symbol's edge lies the missing modules further out; where the image ends inside the
// symbol, the edge is taken at the image's last pixel. Either way the edges move where they would on the whole symbol,
// or as far as the image goes.
TEST(AztecSampler, RedetectionExtrapolatesOverDamageAndStopsAtTheImage) {
  constexpr int kEvenModule = 4, kQuietZone = 12;
  const Picture picture = DrawSymbol(FullRange(14), kEvenModule, kQuietZone);
  const AztecSampler clean(Binary(picture), picture.gray, nullptr);
  const auto symbol = clean.DetectSymbol(*AreaWithBullseye(picture, kEvenModule), MM_NORMAL);
  ASSERT_TRUE(symbol);
  const auto whole = clean.RedetectCorners(*symbol);
  ASSERT_TRUE(whole);
  const int last = symbol->dimensionX - 1, centre = last / 2;
  const auto firstPixel = [&](int module) { return (kQuietZone + module) * kEvenModule; };
  // The outermost modules of the central lines are light like the quiet zone: each count stops one module short of
  // them, and each edge goes through their centres.
  for (const auto& point : whole->points) {
    for (const int axis : {0, 1}) {
      const float offset = std::min(std::abs(point[axis] - firstPixel(0)), std::abs(point[axis] - firstPixel(last)));
      EXPECT_LE(offset, kEvenModule / 2.0f) << point[axis];
    }
  }
  struct Case {
    const char* name;
    int axis;     // 0: the central row's right end; 1: the central column's bottom end
    bool cut;     // the image ends after module last - 3, else modules last - 5 to last - 3 are inked together
    int counted;  // the outermost module counted to
  };
  for (const Case& c : {Case{"row damaged", 0, false, last - 7}, Case{"column damaged", 1, false, last - 7},
                        Case{"cut on the right", 0, true, last - 3}, Case{"cut at the bottom", 1, true, last - 3}}) {
    SCOPED_TRACE(c.name);
    const int keep = firstPixel(last - 2);
    QVMatrix gray(c.cut && c.axis == 1 ? keep : picture.gray.GetRows(),
                  c.cut && c.axis == 0 ? keep : picture.gray.GetCols());
    for (int y = 0; y < gray.GetRows(); ++y) {
      for (int x = 0; x < gray.GetCols(); ++x) gray.at(x, y) = picture.gray.at(x, y);
    }
    if (!c.cut) {
      for (int along = firstPixel(last - 5); along < firstPixel(last - 2); ++along) {
        for (int across = firstPixel(centre); across < firstPixel(centre + 1); ++across) {
          gray.at(c.axis == 0 ? along : across, c.axis == 0 ? across : along) = 0;
        }
      }
    }
    const Picture changed{gray, picture.corners};
    const auto redetected = AztecSampler(Binary(changed), changed.gray, nullptr).RedetectCorners(*symbol);
    ASSERT_TRUE(redetected && redetected->transform);
    QVPointF counted{centre + 0.5f, centre + 0.5f};
    counted[c.axis] = c.counted + 0.5f;
    EXPECT_NEAR(redetected->transform->Map(counted)[c.axis], firstPixel(c.counted) + (kEvenModule - 1) / 2.0f, 0.1);
    const int lastPixel = (c.axis == 0 ? gray.GetCols() : gray.GetRows()) - 1;
    for (int i = 0; i < 4; ++i) {
      const float expected =
          c.cut ? std::min(whole->points[i][c.axis], static_cast<float>(lastPixel)) : whole->points[i][c.axis];
      EXPECT_NEAR(redetected->points[i][c.axis], expected, 1.5f) << i;
    }
  }
}

// The moved edges keep the directions of the edges found at first. A new corner left of the image is given at x = 0,
// except the one next to the second corner found, which ends the retry. Here one found corner is moved along the
// image's bottom or top edge, so that the left edge leans and a corner at one of its ends lies left of the image.
TEST(AztecSampler, RedetectionRefusesOnlyItsSecondCornerLeftOfTheImage) {
  struct Case {
    int degrees;
    int movedCorner;
    int cornerLeftOfTheImage;  // which of the new corners
  };
  for (const Case& c : {Case{0, 3, 0}, Case{180, 2, 1}}) {
    const Picture picture = Turned(DrawSymbol(FullRange(14), kModule), c.degrees);
    const AztecSampler sampler(Binary(picture), picture.gray, nullptr);
    auto symbol = sampler.DetectSymbol(*AreaWithBullseye(picture), MM_NORMAL);
    ASSERT_TRUE(symbol) << c.degrees;
    symbol->points[c.movedCorner] += QVPointF{160, 0};
    const auto redetected = sampler.RedetectCorners(*symbol);
    ASSERT_EQ(redetected.has_value(), c.cornerLeftOfTheImage != 1) << c.degrees;
    if (!redetected) continue;
    for (const auto& point : redetected->points) EXPECT_GE(point.x, 0) << c.degrees;
    EXPECT_EQ(redetected->points[c.cornerLeftOfTheImage].x, 0) << c.degrees;
  }
}

TEST(AztecReader, ReadsABentSymbolAlongItsReferenceGrid) {
  const std::string text(500, 'q');
  const Picture flat = DrawSymbol({BARCODE_AZTEC, text, -1, 4 + 14}, kModule);
  const Picture bent = Bulged(flat, kModule);
  const auto area = AreaWithBullseye(bent);
  for (QVPoint& corner : area->aztec.corners) corner += QVPoint{kModule, kModule};
  const auto result = ReadArea(bent, *area, {.formats = BF_AZTEC});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, text);
}

std::optional<AztecSamplerResult> Detect(const Picture& picture, MirrorMode mirrorMode) {
  return AztecSampler(Binary(picture), {}, nullptr).DetectSymbol(*AreaWithBullseye(picture), mirrorMode);
}

// A clean symbol's mode message needs no correction, in each of its four poses: compact rings give 28 bits, full-range
// ones 40, the middle module of each side being the reference grid's. The orientation names the ring's side at the
// symbol's top, so the four poses give four.
TEST(AztecSampler, ReadsTheModeMessageInEveryPose) {
  const struct {
    bool compact;
    int layers;
  } kCases[] = {{true, 1}, {true, 4}, {false, 2}, {false, 6}, {false, 16}};
  for (const auto& c : kCases) {
    const SymbolRequest request =
        c.compact ? SymbolRequest{BARCODE_AZTEC, kReaderText, -1, c.layers} : FullRange(c.layers);
    std::vector<int> orientations;
    for (const double angle : {0.0, 90.0, 180.0, 270.0}) {
      SCOPED_TRACE(testing::Message() << c.layers << (c.compact ? " compact" : " full-range") << " layers at "
                                      << angle);
      const auto symbol = Detect(Turned(DrawSymbol(request, kModule), angle), MM_NORMAL);
      ASSERT_TRUE(symbol);
      EXPECT_EQ(symbol->mode.format.compact, c.compact);
      EXPECT_EQ(symbol->mode.format.layers, c.layers);
      EXPECT_EQ(symbol->mode.wordsCorrected, 0);
      orientations.push_back(symbol->mode.orientation);
    }
    std::ranges::sort(orientations);
    EXPECT_EQ(orientations, (std::vector<int>{0, 1, 2, 3}));
  }
}

TEST(AztecSampler, ReadsOnlyTheMirroringsThatTheModeAllows) {
  const Picture upright = DrawSymbol({BARCODE_AZTEC, kReaderText, -1, 2}, kModule);
  const struct {
    bool mirrored;
    MirrorMode mode;
    bool detected;
  } kCases[] = {{false, MM_NORMAL, true}, {false, MM_MIRROR, false}, {false, MM_BOTH, true},
                {true, MM_NORMAL, false}, {true, MM_MIRROR, true},   {true, MM_BOTH, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.mirrored << " " << static_cast<int>(c.mode));
    const auto symbol = Detect(c.mirrored ? Mirrored(upright) : upright, c.mode);
    ASSERT_EQ(symbol.has_value(), c.detected);
    if (symbol) {
      EXPECT_EQ(symbol->mirrored, c.mirrored);
    }
  }
}

// A rune's message has no data to confirm it, so it counts only as read on the ring moved onto the bullseye's outer
// edge, here a pixel further out on every side; any other message is taken where the ring walk left it.
TEST(AztecSampler, ReadsARuneOnlyOnTheRingMovedOntoTheBullseyesEdge) {
  const struct {
    SymbolRequest request;
    QuadPoints ring;
  } kCases[] = {{{BARCODE_AZRUNE, "25"}, {{{112, 62}, {112, 112}, {62, 112}, {62, 62}}}},
                {{BARCODE_AZTEC, kReaderText, -1, 1}, {{{121, 73}, {121, 121}, {73, 121}, {73, 73}}}}};
  for (const auto& c : kCases) {
    const Picture picture = DrawSymbol(c.request, kModule);
    const auto symbol = Detect(picture, MM_BOTH);
    ASSERT_TRUE(symbol);
    EXPECT_EQ(symbol->mode.ring.corners, c.ring);
  }
}

// The confidence weighs the check words that the symbol carries (100 from 23 % of its words and 3 more) against the
// share of words that needed no correction, of a sampling that here scores 100.
TEST(AztecReader, RatesItsCheckWordsAndTheWordsItHadToCorrect) {
  const struct {
    const char* name;
    SymbolRequest request;
    int damagedModules;  // Down the first column, four modules apart: each in a word of its own.
    int side;
    int confidence;
  } kCases[] = {
      // 6 of 17 words check, 86 points: it weighs 0.6 x 86 / 70 of the whole.
      {"86 points of check words", {BARCODE_AZTEC, std::string(14, '7')}, 0, 15, 89},
      // 4 of 17 words, 57 points, which weigh the least, 0.6.
      {"57 points of check words", {BARCODE_AZTEC, std::string(17, '7'), -1, 1}, 0, 15, 74},
      {"57 points, one word corrected", {BARCODE_AZTEC, std::string(17, '7'), -1, 1}, 1, 15, 72},
      // 35 of 40 words sound: the sampling's 100 becomes 87.
      {"all check words, five corrected", {BARCODE_AZTEC, kReaderText, -1, 2}, 5, 19, 98},
      // 72 of 76 words sound: 94, not 94.7, which would give 100.
      {"all check words, four of 76 corrected", {BARCODE_AZTEC, kReaderText, -1, 4}, 4, 27, 99},
      {"all check words, full range", FullRange(5), 0, 37, 100},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    QVMatrix modules = EncodeModules(c.request);
    for (int i = 0; i < c.damagedModules; ++i) modules.at(0, 2 + 4 * i) ^= kInk;
    const auto result = Read(DrawModules(modules, kModule));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, c.request.data);
    EXPECT_EQ(result->confidence, c.confidence);
    EXPECT_EQ(result->aztecDetails.rows, c.side);
    EXPECT_EQ(result->aztecDetails.columns, c.side);
  }
}

// A bulged full-range symbol of up to four layers, whose first sampling misses its outer modules, is sampled again
// through corners refitted to its edges even when the specification asks for sampling between its grid lines: it
// has only the central pair of them, which encloses no block to sample.
TEST(AztecReader, RetriesASmallFullRangeSymbolThroughItsEdges) {
  for (const int layers : {2, 3, 4}) {
    SCOPED_TRACE(layers);
    const auto result = Read(test::Bulged(DrawSymbol(FullRange(layers), kModule), 5));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, kReaderText);
  }
}

// A rune is reported from its mode message: its value in digits and as one byte, no layers, and a confidence from how
// far bound detection moved its edges out from the ring (here 54 pixels a side against the ring's 50: 77 of 90).
TEST(AztecReader, ReportsARuneFromItsModeMessage) {
  for (const int value : {0, 255}) {
    SCOPED_TRACE(value);
    const Picture picture = DrawSymbol({BARCODE_AZRUNE, std::to_string(value)}, kModule);
    const auto result = Read(picture);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, std::to_string(value));
    EXPECT_EQ(result->rawBytes, codec::ByteArray{static_cast<uint8_t>(value)});
    EXPECT_EQ(result->textBytes, result->rawBytes);
    EXPECT_EQ(result->confidence, 77);
    ASSERT_EQ(result->points.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(TruncPoint(result->points[i]), picture.corners[i]) << i;
    EXPECT_EQ(result->aztecDetails.rows, 11);
    EXPECT_EQ(result->aztecDetails.columns, 11);
    EXPECT_EQ(result->aztecDetails.layerCount, 0);
    EXPECT_TRUE(result->moduleMatrix.empty());
  }
}

}  // namespace
}  // namespace quorvex::qcr
