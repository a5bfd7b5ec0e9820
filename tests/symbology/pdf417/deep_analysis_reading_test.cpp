#include "symbology/pdf417/deep_analysis_reading.h"

#include <gtest/gtest.h>

#include "codec/symbol_constants.h"
#include "quorvex/barcode_format.h"
#include "support/matrix_codes.h"
#include "symbology/pdf417/stacked_rows.h"

namespace quorvex::qcr {
namespace {

using quorvex::test::AreaOf;
using quorvex::test::DrawRows;
using quorvex::test::EncodeModules;
using quorvex::test::kStackedModule;
using quorvex::test::Picture;
using quorvex::test::ReadArea;

constexpr int kDeepAnalysisReadingModule = kStackedModule;
constexpr char kDeepAnalysisReadingText[] = "Two stained copies, one symbol";

// The symbol with ink over the data columns from `first` to `last`.
Picture Stained(int first, int last) {
  constexpr int kDataStart = 2 * kPdf417CodewordModules;  // behind the start pattern and the left row indicator
  QVMatrix modules = EncodeModules({BARCODE_PDF417, kDeepAnalysisReadingText, 3, 4});
  const int left = kDataStart + (first - 1) * kPdf417CodewordModules;
  const int width = (last - first + 1) * kPdf417CodewordModules;
  modules.Fill(QVRect{left, 0, width, modules.GetRows()}, kInk);
  return DrawRows(modules);
}

QVRef<codec::Result> DeepAnalysisOf(const Picture& picture, const QCR_CodeArea& area) {
  QVMatrix moduleImage;
  const DecodeHints hints{.formats = BF_PDF417};
  return DeblurPDF417Area({.image = picture.gray,
                           .rect = {0, picture.gray.GetRows() - 1, 0, picture.gray.GetCols() - 1},
                           .moduleSize = kDeepAnalysisReadingModule,
                           .area = area,
                           .dataMatrixSize = {},
                           .hints = hints,
                           .moduleImage = moduleImage});
}

TEST(PDF417DeepAnalysis, ReadsWithTheVotesOfAttemptsThatEachLostHalfTheData) {
  const Picture left = Stained(1, 2), right = Stained(3, 4);
  const auto area = AreaOf(left, kDeepAnalysisReadingModule);
  for (const Picture* picture : {&left, &right}) {
    QCR_CodeArea copy = *area;
    const auto located = ReadArea(*picture, copy, {.formats = BF_PDF417});
    ASSERT_TRUE(located && located->isDecodeInfoOnly());
    area->undecodedPdf417Infos.push_back(located->pdf417DecodeInfo);
  }
  const auto result = DeepAnalysisOf(left, *area);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, kDeepAnalysisReadingText);
  EXPECT_EQ(result->format, BF_PDF417);
  EXPECT_EQ(result->pdf417Details.rows, area->undecodedPdf417Infos[0]->rowCount);

  // One of them is not enough, and none leaves nothing to vote with.
  area->undecodedPdf417Infos.pop_back();
  EXPECT_FALSE(DeepAnalysisOf(left, *area));
  area->undecodedPdf417Infos.clear();
  EXPECT_FALSE(DeepAnalysisOf(left, *area));
}

}  // namespace
}  // namespace quorvex::qcr
