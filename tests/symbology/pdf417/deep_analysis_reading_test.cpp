#include "symbology/pdf417/deep_analysis_reading.h"

#include <gtest/gtest.h>

#include <span>
#include <utility>

#include "codec/symbol_constants.h"
#include "platform/imaging/image_process.h"
#include "platform/imaging/transform.h"
#include "quorvex/barcode_format.h"
#include "support/deblurring.h"
#include "support/matrix_codes.h"
#include "symbology/pdf417/stacked_rows.h"

namespace quorvex::qcr {
namespace {

using quorvex::test::AreaOf;
using quorvex::test::DeblurWholePicture;
using quorvex::test::DrawRows;
using quorvex::test::EncodeModules;
using quorvex::test::kStackedModule;
using quorvex::test::kStackedRowHeight;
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
  return DeblurWholePicture(DeblurPDF417Area, picture.gray, area, {.formats = BF_PDF417});
}

// An area of the stained symbol with what reading each of the pictures left behind.
QVRef<QCR_CodeArea> AreaWithAttempts(std::initializer_list<const Picture*> pictures) {
  const auto area = AreaOf(**pictures.begin(), kDeepAnalysisReadingModule);
  for (const Picture* picture : pictures) {
    QCR_CodeArea copy = *area;
    const auto located = ReadArea(*picture, copy, {.formats = BF_PDF417});
    if (!located || !located->isDecodeInfoOnly()) return nullptr;
    area->undecodedPdf417Infos.push_back(located->pdf417DecodeInfo);
  }
  return area;
}

// An area with the attempts on the symbol stained over its first two and over its last two data columns.
QVRef<QCR_CodeArea> AreaWithBothStainedAttempts() {
  const Picture left = Stained(1, 2), right = Stained(3, 4);
  return AreaWithAttempts({&left, &right});
}

Picture CleanSymbol() { return DrawRows(EncodeModules({BARCODE_PDF417, kDeepAnalysisReadingText, 3, 4})); }

TEST(PDF417DeepAnalysis, ReadsWithTheVotesOfAttemptsThatEachLostHalfTheData) {
  const Picture left = Stained(1, 2), right = Stained(3, 4);
  const auto area = AreaWithAttempts({&left, &right});
  ASSERT_TRUE(area);
  const auto result = DeepAnalysisOf(left, *area);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, kDeepAnalysisReadingText);
  EXPECT_EQ(result->format, BF_PDF417);
  EXPECT_EQ(result->pdf417Details.rows, area->undecodedPdf417Infos[0]->rowCount);
  // Four data columns, counted as the other readers of the symbol count them.
  EXPECT_EQ(result->pdf417Details.columns, 4);
  // A codeword is 17 modules wide.
  QCR_CodeArea sized = *area;
  sized.pdf417.minCodewordWidth = static_cast<float>(kPdf417CodewordModules * kDeepAnalysisReadingModule);
  EXPECT_EQ(DeepAnalysisOf(left, sized)->moduleSize, kDeepAnalysisReadingModule);
  // Two codewords' width over their 34 modules, rounded half up.
  for (const auto& [width, moduleSize] : {std::pair{25.4f, 1}, std::pair{25.5f, 2}}) {
    sized.pdf417.minCodewordWidth = width;
    EXPECT_EQ(DeepAnalysisOf(left, sized)->moduleSize, moduleSize) << width;
  }

  // One of them is not enough, and none leaves nothing to vote with.
  area->undecodedPdf417Infos.pop_back();
  EXPECT_FALSE(DeepAnalysisOf(left, *area));
  area->undecodedPdf417Infos.clear();
  EXPECT_FALSE(DeepAnalysisOf(left, *area));
}

// The attempts' votes decode at the size they agree on, whatever the image now shows, and the top and bottom edges
// go where the attempts read the first and last rows.
TEST(PDF417DeepAnalysis, DecodesTheMergedVotesAndPlacesTheEdgesWhereTheyWereRead) {
  constexpr int kSlack = 8 * kStackedRowHeight;
  const Picture left = Stained(1, 2), right = Stained(3, 4);
  const auto area = AreaWithAttempts({&left, &right});
  ASSERT_TRUE(area);
  Picture blank = left;
  blank.gray.Fill(QVRect{0, 0, blank.gray.GetCols(), blank.gray.GetRows()}, 255);
  // A located area far taller than the symbol, in both orientations.
  const QuadPoints& c = left.corners;
  const QVPoint up{0, kSlack};
  QCR_CodeArea reversed = *area;
  area->SetVertices({c[0] - up, c[1] - up, c[2] + up, c[3] + up});
  reversed.SetVertices({c[2] + up, c[3] + up, c[0] - up, c[1] - up});
  for (const QCR_CodeArea* located : {area.get(), &reversed}) {
    const auto result = DeepAnalysisOf(blank, *located);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, kDeepAnalysisReadingText);
    ASSERT_EQ(result->points.size(), 4u);
    int top = INT_MAX, bottom = 0;
    for (const codec::ResultPoint& point : result->points) {
      top = std::min(top, static_cast<int>(point.y));
      bottom = std::max(bottom, static_cast<int>(point.y));
    }
    EXPECT_NEAR(top, c[0].y, kStackedRowHeight);
    EXPECT_NEAR(bottom, c[3].y, kStackedRowHeight);
    // Whichever way the area ran, the corners start at the symbol's own top left.
    EXPECT_NEAR(result->points[0].x, c[0].x, kStackedRowHeight);
    EXPECT_NEAR(result->points[0].y, c[0].y, kStackedRowHeight);
  }
}

// A located area that reaches past the image's left border is reported with its left corners on that border; the
// votes decode without the image, so the area need not lie on it.
TEST(PDF417DeepAnalysis, ReportsCornersBeyondTheImageOnItsBorder) {
  const auto area = AreaWithBothStainedAttempts();
  ASSERT_TRUE(area);
  Picture blank = CleanSymbol();
  blank.gray.Fill(QVRect{0, 0, blank.gray.GetCols(), blank.gray.GetRows()}, 255);
  const QuadPoints& c = blank.corners;
  const QVPoint beyond{c[0].x + 20, 0};
  area->SetVertices({c[0] - beyond, c[1], c[2], c[3] - beyond});
  const auto result = DeepAnalysisOf(blank, *area);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->points.size(), 4u);
  EXPECT_EQ(result->points[0].x, 0);
  EXPECT_EQ(result->points[3].x, 0);
  EXPECT_NEAR(result->points[1].x, c[1].x, 1);
}

// Each data cell was read by one of the two attempts only: it holds half the readings that the attempts together made
// of a cell, so even a clean image does not rate the symbol fully confident.
TEST(PDF417DeepAnalysis, RatesCodewordsByTheShareOfAllReadingsThatVotedForThem) {
  const auto area = AreaWithBothStainedAttempts();
  ASSERT_TRUE(area);
  const Picture clean = CleanSymbol();
  const auto ownRating = DeepAnalysisOf(clean, *area);
  ASSERT_TRUE(ownRating);
  EXPECT_GT(ownRating->confidence, 50);
  EXPECT_LT(ownRating->confidence, 90);

  // A unit that brings its own binarisation has the codewords rated on it, brought to the picture's scale; without
  // a scale, the grey image is binarised for the rating.
  const QVMatrix binary = QV_ImageProcess::BinarizeImage(clean.gray);
  const QVMatrix halved = QVTransform::Scale(binary, 0.5, 0.5, Interpolation::Nearest);
  const QVMatrix blank(clean.gray.GetRows(), clean.gray.GetCols());
  struct Case {
    const char* what;
    const QVMatrix* binary;
    double scale;
    bool ratedAsOwn;
  };
  const Case kCases[] = {
      {"a binarisation without ink", &blank, 1.0, false},
      {"a binarisation without ink, and no scale", &blank, 0.0, true},
      {"a binarisation of half the size", &halved, 1.0, false},
      {"a binarisation of half the size, scaled by 2", &halved, 2.0, true},
  };
  for (const Case& c : kCases) {
    QVMatrix moduleImage;
    const DecodeHints hints{.formats = BF_PDF417, .pictureScale = c.scale};
    const auto result = DeblurPDF417Area({.image = clean.gray,
                                          .rect = {0, clean.gray.GetRows() - 1, 0, clean.gray.GetCols() - 1},
                                          .moduleSize = area->moduleSize,
                                          .area = *area,
                                          .dataMatrixSize = {},
                                          .hints = hints,
                                          .moduleImage = moduleImage,
                                          .binaryImage = c.binary});
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(result->text, kDeepAnalysisReadingText) << c.what;
    if (c.ratedAsOwn) {
      EXPECT_NEAR(result->confidence, ownRating->confidence, 3) << c.what;
    } else {
      EXPECT_LT(result->confidence, ownRating->confidence - 10) << c.what;
    }
  }
}

// As many attempts as read the stained symbol voted a row count one short and kept no cells: the lower count is the
// estimate, whose merged votes decode nothing; the grey levels measure the symbol's own count, and the stained
// attempts' votes decode at it. That symbol is rated as the same votes are at a count voted right, not by the share
// of its cells' votes.
TEST(PDF417DeepAnalysis, RatesMergedVotesDecodedAtTheRowCountTheImageMeasured) {
  const auto area = AreaWithBothStainedAttempts();
  ASSERT_TRUE(area);
  const Picture clean = CleanSymbol();
  const auto votedRight = DeepAnalysisOf(clean, *area);
  ASSERT_TRUE(votedRight);

  QCR_CodeArea outvoted = *area;
  for (int i = 0; i < 2; ++i) {
    auto wrong = MakeRef<codec::PDF417DecodeInfo>(*area->undecodedPdf417Infos[0]);
    wrong->rowCount = area->undecodedPdf417Infos[0]->rowCount - 1;
    wrong->candidates.clear();
    wrong->pixelExtent = -1;
    outvoted.undecodedPdf417Infos.push_back(wrong);
  }
  const auto result = DeepAnalysisOf(clean, outvoted);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, kDeepAnalysisReadingText);
  EXPECT_EQ(result->pdf417Details.rows, area->undecodedPdf417Infos[0]->rowCount);
  EXPECT_EQ(result->confidence, votedRight->confidence);
}

// Readings of a symbol of three rows and two data columns in an area of 100 x 60 pixels.
struct DeepAnalysisReading {
  int row;
  int column;
  int value;
  std::vector<QVPoint> places;
};

codec::pdf417::BarcodeMatrix DeepAnalysisCellsOf(std::span<const DeepAnalysisReading> readings) {
  constexpr int kPattern = 1;
  codec::pdf417::BarcodeMatrix votes(3, std::vector<codec::pdf417::BarcodeValue>(4));
  for (const DeepAnalysisReading& reading : readings) {
    for (QVPoint place : reading.places) votes[reading.row][reading.column].setValue(place, reading.value, kPattern);
  }
  return votes;
}

TEST(PDF417DeepAnalysis, TakesTheTopAndBottomEdgesFromWhereTheRowsWereRead) {
  const codec::pdf417::CodewordList codewords{{5, 0}, {6, 0}, {0, 0}, {0, 0}, {7, 0}, {8, 0}};
  const QuadPoints located{{{0, 0}, {100, 0}, {100, 60}, {0, 60}}};
  const QuadPoints refined{{{0, 5}, {100, 3}, {100, 57}, {0, 55}}};
  struct Case {
    const char* what;
    std::vector<DeepAnalysisReading> top;
    QuadPoints expected;
    std::vector<DeepAnalysisReading> bottom = {{2, 1, 7, {{10, 50}, {10, 55}}}, {2, 2, 8, {{50, 56}}}};
  };
  const std::vector<DeepAnalysisReading> topConfirmed = {
      {0, 1, 5, {{10, 5}, {10, 7}}}, {0, 1, 9, {{10, 1}, {10, 2}, {10, 3}}}, {0, 2, 6, {{50, 4}}}};
  const Case kCases[] = {
      // A value that more rows read higher up, but that error correction did not confirm, does not count.
      {"the top row confirms both codewords", topConfirmed, refined},
      // The first corner is the first reading below the image's top: the runner-up read higher is not taken.
      {"the top row confirms none",
       {{0, 1, 9, {{10, 5}, {10, 7}, {10, 9}}}, {0, 1, 12, {{10, 2}, {10, 3}}}, {0, 2, 11, {{50, 4}}}},
       refined},
      {"only the first column of the top row was read", {{0, 1, 5, {{10, 5}}}}, located},
      // Past the first corner the fallback goes through all the values a cell offered: the right corner is the higher
      // of two unconfirmed readings, not the first one found below the image's top.
      {"the top row's second column confirms nothing",
       {{0, 1, 5, {{10, 5}}}, {0, 2, 11, {{50, 4}}}, {0, 2, 12, {{50, 2}}}},
       {{{0, 6}, {100, -2}, {100, 57}, {0, 55}}}},
      // The right corner of that row then sits ten pixels right of the left one, in the same column: refused too.
      {"the top row's one reading lies on the image's top edge", {{0, 1, 5, {{10, 0}}}}, located},
      // The bottom row has no fallback: its right corner sits ten pixels right of its left one, and is refused.
      {"only the first column of the bottom row was read", topConfirmed, located, {{2, 1, 7, {{10, 50}, {10, 55}}}}},
  };
  for (const Case& c : kCases) {
    QCR_CodeArea area(100, 60);
    area.SetVertices(located);
    std::vector<DeepAnalysisReading> readings = c.top;
    readings.insert(readings.end(), c.bottom.begin(), c.bottom.end());
    RefinePDF417QuadFromReadings(area, DeepAnalysisCellsOf(readings), codewords, 3, 4);
    EXPECT_EQ(area.GetVertices(), c.expected) << c.what;
  }
}

// A module size a float step under a third of a pixel count stays under it: three times 10/3 in float precision would
// round up to a block of ten pixels.
TEST(PDF417DeepAnalysis, BinarisesForTheRatingInBlocksOfThreeModulesTruncated) {
  const std::pair<float, int> kCases[] = {{10.0f / 3.0f, 9}, {7.0f / 3.0f, 6}, {4.0f, 12}, {2.9f, 8}};
  for (const auto& [moduleSize, block] : kCases) EXPECT_EQ(RatingBinarisationBlock(moduleSize), block) << moduleSize;
}

}  // namespace
}  // namespace quorvex::qcr
