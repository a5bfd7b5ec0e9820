#include <gtest/gtest.h>

#include "codec/pdf417_decode_info.h"
#include "codemodel/code_area.h"
#include "quorvex/barcode_format.h"
#include "support/deblurring.h"
#include "support/symbols.h"
#include "symbology/pdf417/deep_analysis_reading.h"

namespace quorvex::qcr {
namespace {

using quorvex::test::Blurred;
using quorvex::test::DeblurWholePicture;
using quorvex::test::DrawSymbol;
using quorvex::test::Picture;

constexpr char kGreyLevelReadingText[] = "Rows read from grey";

QVRef<codec::Result> ReadWholePicture(const QVMatrix& gray, int pixelsPerModule, int sides) {
  const int width = gray.GetCols(), height = gray.GetRows();
  QCR_CodeArea area(width, height);
  area.SetVertices({QVPoint{0, 0}, QVPoint{width - 1, 0}, QVPoint{width - 1, height - 1}, QVPoint{0, height - 1}});
  area.moduleSize = static_cast<float>(pixelsPerModule);
  area.pdf417.startPatternFound = sides & 1;
  area.pdf417.stopPatternFound = (sides & 2) != 0;
  area.pdf417.minCodewordWidth = area.pdf417.maxCodewordWidth = 17.0f * pixelsPerModule;
  return DeblurWholePicture(DeblurPDF417Area, gray, area, {.formats = BF_PDF417, .area = &area});
}

TEST(PDF417GreyLevelReading, ReadsSymbolsBlurredByMoreThanHalfAModule) {
  // The guards that the locator saw: both of a full symbol, the start pattern of a compact one.
  const std::pair<int, int> kCases[] = {{BARCODE_PDF417, 3}, {BARCODE_PDF417COMP, 1}};
  for (const auto& [symbology, sides] : kCases) {
    const Picture picture = DrawSymbol({.symbology = symbology, .data = kGreyLevelReadingText, .option2 = 3}, 2, 2);
    const QVMatrix blurred = Blurred(picture, 1.4).gray;
    const auto result = ReadWholePicture(blurred, 2, sides);
    ASSERT_TRUE(result) << symbology;
    EXPECT_EQ(result->text, kGreyLevelReadingText);
    EXPECT_EQ(result->format, BF_PDF417);
    EXPECT_EQ(result->pdf417Details.columns, 3);
  }
}

// A symbol of one data column has the fewest column boundaries that a reading takes: four, with its row indicators.
TEST(PDF417GreyLevelReading, ReadsASymbolOfOneDataColumn) {
  const Picture picture = DrawSymbol({.symbology = BARCODE_PDF417, .data = "One column", .option2 = 1}, 2, 2);
  const auto result = ReadWholePicture(Blurred(picture, 1.4).gray, 2, 3);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "One column");
  EXPECT_EQ(result->pdf417Details.columns, 1);
  // With no earlier attempts to say where the rows were read, the area keeps the corners it was located with: the
  // whole picture, quiet zone included.
  const int right = picture.gray.GetCols() - 1, bottom = picture.gray.GetRows() - 1;
  const QVPoint kLocated[] = {{0, 0}, {right, 0}, {right, bottom}, {0, bottom}};
  ASSERT_EQ(result->points.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(result->points[i].x, kLocated[i].x) << i;
    EXPECT_EQ(result->points[i].y, kLocated[i].y) << i;
  }
}

// Without earlier attempts the area is read from its grey levels alone; whatever it reads must be the symbol's text,
// also when a band of ink covers part of it.
TEST(PDF417GreyLevelReading, ReadsNothingWrongFromBlurredOrStainedSymbols) {
  for (const int symbology : {BARCODE_PDF417, BARCODE_PDF417COMP}) {
    for (const int pixels : {2, 4}) {
      for (const bool stained : {false, true}) {
        Picture picture = DrawSymbol({.symbology = symbology, .data = kGreyLevelReadingText, .option2 = 3}, pixels, 2);
        if (stained) {
          const int w = picture.gray.GetCols(), h = picture.gray.GetRows();
          picture.gray.Fill(QVRect{w / 3, h / 4, w / 3, h / 2}, 0);
        }
        const QVMatrix blurred = Blurred(picture, 0.7 * pixels).gray;
        for (const int sides : {0, 1, 3}) {
          SCOPED_TRACE(testing::Message() << symbology << " " << pixels << " " << stained << " " << sides);
          const auto result = ReadWholePicture(blurred, pixels, sides);
          if (result) {
            EXPECT_EQ(result->text, kGreyLevelReadingText);
          }
        }
      }
    }
  }
}

// An area with neither guard of its own, whose rows no attempt counted, is read from its row peaks between the guards
// that the attempts saw; its bottom then moves up to the last row read.
TEST(PDF417GreyLevelReading, MovesTheBottomOfAnAreaWithoutGuardsToTheRowsReadFromPeaks) {
  constexpr int kPixels = 2;
  constexpr int kBelow = 8;  // the area reaches this far under the symbol
  const Picture picture =
      DrawSymbol({.symbology = BARCODE_PDF417, .data = kGreyLevelReadingText, .option2 = 3}, kPixels, 12);
  const QVMatrix blurred = Blurred(picture, 0.7 * kPixels).gray;
  const QuadPoints& s = picture.corners;
  const QVPoint down{0, kBelow};
  QCR_CodeArea area(blurred.GetCols(), blurred.GetRows());
  area.SetVertices(
      {s[0] - QVPoint{12, 0}, s[1] + QVPoint{12, 0}, s[2] + QVPoint{12, kBelow}, s[3] + QVPoint{-12, kBelow}});
  area.moduleSize = kPixels;
  area.pdf417.minCodewordWidth = area.pdf417.maxCodewordWidth = 17.0f * kPixels;
  auto attempt = MakeRef<codec::PDF417DecodeInfo>();
  attempt->columnCount = 3;
  attempt->errorCorrectionLevel = 2;
  attempt->averageCodewordWidth = 17.0f * kPixels;
  const QVPoint startWidth{17 * kPixels, 0}, stopWidth{18 * kPixels, 0};
  attempt->start = {s[0], s[3] + down, s[0] + startWidth, s[3] + down + startWidth};
  attempt->stop = {s[1], s[2] + down, s[1] - stopWidth, s[2] + down - stopWidth};
  area.undecodedPdf417Infos.push_back(attempt);
  const auto result = DeblurWholePicture(DeblurPDF417Area, blurred, area, {.formats = BF_PDF417, .area = &area});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, kGreyLevelReadingText);
  ASSERT_EQ(result->points.size(), 4u);
  for (int k : {2, 3}) {
    EXPECT_GE(result->points[k].y, s[k].y) << k;
    EXPECT_LE(result->points[k].y, s[k].y + 2) << k;
  }
  // Moved outward, the sides would leave the area; they stay where it had them.
  EXPECT_EQ(result->points[0].x, s[0].x - 12);
  EXPECT_EQ(result->points[1].x, s[1].x + 12);
}

}  // namespace
}  // namespace quorvex::qcr
