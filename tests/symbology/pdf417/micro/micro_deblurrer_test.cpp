#include "symbology/pdf417/micro/micro_deblurrer.h"

#include <gtest/gtest.h>

#include "codemodel/code_area.h"
#include "quorvex/barcode_format.h"
#include "support/deblurring.h"
#include "support/symbols.h"
#include "symbology/pdf417/deep_analysis_reading.h"

namespace quorvex::qcr {
namespace {

using codec::pdf417::FindMicroVariant;
using codec::pdf417::RateDeblurredMicroSymbol;
using quorvex::test::Blurred;
using quorvex::test::DeblurWholePicture;
using quorvex::test::DrawSymbol;
using quorvex::test::Picture;

constexpr char kMicroDeblurrerText[] = "Blurred micro";

// The area is the symbol's own extent, as the locator leaves it.
QVRef<codec::Result> ReadSymbol(const QVMatrix& gray, const QuadPoints& corners, int pixelsPerModule, bool sidesFound) {
  const int width = gray.GetCols(), height = gray.GetRows();
  QCR_CodeArea area(width, height);
  area.SetVertices(corners);
  area.format.Add(family::kMicroPdf417);
  area.moduleSize = static_cast<float>(pixelsPerModule);
  area.pdf417.startPatternFound = area.pdf417.stopPatternFound = sidesFound;
  area.pdf417.minCodewordWidth = area.pdf417.maxCodewordWidth = 17.0f * pixelsPerModule;
  return DeblurWholePicture(DeblurMicroPDF417Area, gray, area, {.formats = BF_MICRO_PDF417, .area = &area});
}

// Every column count, so that rows whose clusters start at another row address than the first are read too.
TEST(MicroPDF417Deblurring, ReadsBlurredSymbolsOfEveryColumnCount) {
  for (const int columns : {1, 2, 3, 4}) {
    SCOPED_TRACE(columns);
    const Picture picture =
        DrawSymbol({.symbology = BARCODE_MICROPDF417, .data = kMicroDeblurrerText, .option2 = columns}, 3, 2);
    const QVMatrix blurred = Blurred(picture, 1.2).gray;
    const auto result = ReadSymbol(blurred, picture.corners, 3, true);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, kMicroDeblurrerText);
    EXPECT_EQ(result->format, BF_MICRO_PDF417);
    EXPECT_FALSE(result->moduleMatrix.empty());
  }
}

// The earlier attempts vote on whether the symbol is a CC-A, once they have voted a row count; a tie is no.
TEST(MicroPDF417Deblurring, VotesOnACompositeComponentWithTheRowCount) {
  struct Case {
    std::vector<bool> compositeA;
    int rows;
    bool expected;
  };
  const Case kCases[] = {
      {{true, true, false, false}, 8, false}, {{true, true, false}, 8, true}, {{true, true, true}, -1, false}};
  for (const Case& c : kCases) {
    codec::pdf417::DecodeInfoList infos;
    for (const bool compositeA : c.compositeA) {
      auto info = MakeRef<codec::PDF417DecodeInfo>();
      info->compositeA = compositeA;
      info->rowCount = c.rows;
      info->columnCount = 2;
      info->pixelExtent = 40;
      info->reversedRows = true;
      infos.push_back(info);
    }
    codec::pdf417::MicroPDF417Deblur deblur({});
    deblur.SetDecodeInfos(&infos);
    deblur.CollectMicroPDF417DecodeInfoVotes();
    EXPECT_EQ(deblur.CompositeA(), c.expected) << c.compositeA.size() << " attempts, rows " << c.rows;
    EXPECT_EQ(deblur.GetResults().pixelExtent, -1);  // a MicroPDF417 attempt's extent is not summed
  }
}

// With no side of its own and no attempt that saw the symbol, the area gives nothing to place the columns on.
TEST(MicroPDF417Deblurring, DeclinesAnAreaWithoutSidesOrAttempts) {
  const Picture picture =
      DrawSymbol({.symbology = BARCODE_MICROPDF417, .data = kMicroDeblurrerText, .option2 = 2}, 3, 2);
  EXPECT_FALSE(ReadSymbol(Blurred(picture, 2.0).gray, picture.corners, 3, false));
}

// Damage must cost the reading, never give another text.
TEST(MicroPDF417Deblurring, ReadsNothingWrongFromStainedOrCutSymbols) {
  for (const int columns : {1, 2, 3, 4}) {
    for (const int damage : {0, 1}) {
      SCOPED_TRACE(testing::Message() << columns << " " << damage);
      Picture picture =
          DrawSymbol({.symbology = BARCODE_MICROPDF417, .data = kMicroDeblurrerText, .option2 = columns}, 3, 2);
      const int w = picture.gray.GetCols(), h = picture.gray.GetRows();
      if (damage == 0) picture.gray.Fill(QVRect{w / 3, h / 4, w / 3, h / 2}, 0);
      if (damage == 1) picture.gray.Fill(QVRect{0, h / 2, w, h - h / 2}, 255);
      const auto result = ReadSymbol(Blurred(picture, 2.0).gray, picture.corners, 3, true);
      if (result) {
        EXPECT_EQ(result->text, kMicroDeblurrerText);
      }
    }
  }
}

TEST(MicroPDF417Deblurring, RatesByCheckShareCorrectionsAndWidthFit) {
  codec::DecoderResult message;
  message.codewordCount = 20;
  message.dataCodewordCount = 13;
  message.errorsCorrected = 0;
  // A codeword of 17 pixels has modules of one pixel: half a module of mismatch fits by half.
  EXPECT_EQ(RateDeblurredMicroSymbol(message, 0.5f, 17.0f), 76);
  // More than a module of mismatch, or none measured, leaves the symbol's own score.
  EXPECT_EQ(RateDeblurredMicroSymbol(message, 1.5f, 17.0f), 53);
  EXPECT_EQ(RateDeblurredMicroSymbol(message, -1.0f, 17.0f), 53);
}

TEST(MicroPDF417Deblurring, FindsTheVariantOfASize) {
  ASSERT_TRUE(FindMicroVariant(3, 6, false));
  EXPECT_EQ(FindMicroVariant(3, 6, false)->checkWords, 12);
  EXPECT_EQ(FindMicroVariant(3, 6, true)->checkWords, 6);
  EXPECT_FALSE(FindMicroVariant(1, 12, false));
}

}  // namespace
}  // namespace quorvex::qcr
