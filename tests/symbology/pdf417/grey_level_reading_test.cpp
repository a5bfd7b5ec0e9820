#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quorvex::qcr
