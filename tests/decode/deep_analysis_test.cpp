#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "decode/deep_analysis.h"

namespace quorvex::qcr {
namespace {

QCR_CodeArea SquareArea(FormatFamily families, int side) {
  QCR_CodeArea area;
  area.format = BarcodeFormatContainer(families);
  area.SetVertices({{{10, 10}, {10 + side, 10}, {10 + side, 10 + side}, {10, 10 + side}}});
  area.moduleSize = 3.6f;
  return area;
}

// One unit stands for the whole family; too large an area gets none.
TEST(DeepAnalysis, BuildsOneDeblurUnitForAFamily) {
  struct Case {
    FormatFamily families;
    uint64_t formats;
  };
  for (const Case& c : {Case{family::kQr, BF_QR_CODE}, Case{family::kMicroQr, BF_MICRO_QR},
                        Case{family::kDataMatrix, BF_DATAMATRIX}, Case{family::kAztec, BF_AZTEC}}) {
    const std::optional<MultiThreadUnit> unit = BuildDeepAnalysisUnit(SquareArea(c.families, 100), BF_ALL, {});
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->decodeKind, DecodeKind::Deblur);
    EXPECT_EQ(unit->formats, c.formats);
    EXPECT_EQ(unit->hints.formats, c.formats);
  }
  EXPECT_FALSE(BuildDeepAnalysisUnit(SquareArea(family::kQr, 100), BF_DATAMATRIX, {}));
  EXPECT_TRUE(BuildDeepAnalysisUnit(SquareArea(family::kQr, 5000), BF_QR_CODE, {}));
  EXPECT_FALSE(BuildDeepAnalysisUnit(SquareArea(family::kQr, 5001), BF_QR_CODE, {}));
  // Only the first two edges count, each truncated.
  const struct {
    QuadPoints corners;
    bool built;
  } kCases[] = {{{{{0, 0}, {4000, 0}, {4000, 3000}, {-3000, 3000}}}, true},
                {{{{0, 0}, {4000, 3001}, {4000, 6001}, {0, 3000}}}, true},  // 5000.6 pixels
                {{{{0, 0}, {4000, 3002}, {4000, 6002}, {0, 3000}}}, false}};
  for (const auto& [corners, built] : kCases) {
    QCR_CodeArea area = SquareArea(family::kQr, 100);
    area.SetVertices(corners);
    EXPECT_EQ(BuildDeepAnalysisUnit(area, BF_QR_CODE, {}).has_value(), built) << corners[1].x << "," << corners[1].y;
  }
}

TEST(DeepAnalysis, ExpectsTheMostFrequentUndecodedDataMatrixSize) {
  EXPECT_FALSE(MostFrequentDataMatrixSize({}).IsKnown());
  const std::vector<DataMatrixSize> sizes{{16, 16}, {12, 36}, {16, 16}, {12, 36}, {10, 10}};
  EXPECT_EQ(MostFrequentDataMatrixSize(sizes), (DataMatrixSize{16, 16}));  // ties go to more rows
  const std::vector<DataMatrixSize> sameRows{{16, 36}, {16, 16}};
  EXPECT_EQ(MostFrequentDataMatrixSize(sameRows), (DataMatrixSize{16, 36}));  // then to more columns
}

struct SeenRequest {
  DeblurRect rect;
  float moduleSize = 0;
  DataMatrixSize dataMatrixSize;
  uint64_t formats = 0;
  const QVMatrix* moduleImage = nullptr;
};
SeenRequest seen;

QVRef<codec::Result> RecordingDeblurrer(const DeblurAreaRequest& request) {
  seen = {request.rect, request.moduleSize, request.dataMatrixSize, request.hints.formats, &request.moduleImage};
  return MakeRef<codec::Result>();
}

// The deblurrer gets the area's bounding box within the image, the thread's module image, and for DataMatrix the
// size that undecoded symbols of the area showed most often.
TEST(DeepAnalysis, HandsTheAreaToItsDeblurrer) {
  const QVMatrix image(100, 120, 200);
  QVMatrix moduleImage;
  QCR_CodeArea area = SquareArea(family::kDataMatrix, 50);
  area.SetVertices({{{-5, 20}, {80, 10}, {130, 90}, {30, 105}}});
  area.undecodedDataMatrixSizes = {{12, 12}, {14, 14}, {14, 14}};
  const std::optional<MultiThreadUnit> unit = BuildDeepAnalysisUnit(area, BF_ALL, {});
  ASSERT_TRUE(unit);
  EXPECT_TRUE(HandleDeepAnalysisUnit(*unit, area, image, moduleImage, RecordingDeblurrer));
  EXPECT_EQ(seen.rect, (DeblurRect{10, 99, 0, 119}));
  EXPECT_FLOAT_EQ(seen.moduleSize, 3.6f);
  EXPECT_EQ(seen.dataMatrixSize, (DataMatrixSize{14, 14}));
  EXPECT_EQ(seen.formats, BF_DATAMATRIX);
  EXPECT_EQ(seen.moduleImage, &moduleImage);

  area.format = BarcodeFormatContainer(family::kQr);
  HandleDeepAnalysisUnit(*unit, area, image, moduleImage, RecordingDeblurrer);
  EXPECT_FALSE(seen.dataMatrixSize.IsKnown());
  EXPECT_FALSE(HandleDeepAnalysisUnit(*unit, area, QVMatrix(), moduleImage, RecordingDeblurrer));
}

// A deblurrer's result takes the corners, the angle and the module size of the area it was read from.
TEST(DeepAnalysis, PlacesDeblurredResultsOnTheArea) {
  QCR_CodeArea area = SquareArea(family::kQr, 60);
  area.SetVertices({{{70, 10}, {70, 70}, {10, 70}, {10, 10}}});  // turned by a quarter
  codec::Result result;
  result.format = BF_QR_CODE;
  result.points.assign(4, codec::ResultPoint(0, 0));
  result.moduleSize = 1;
  PlaceDeblurredResult(result, area);
  EXPECT_EQ(result.points[0], codec::ResultPoint(70, 10));
  EXPECT_EQ(result.points[2], codec::ResultPoint(10, 70));
  EXPECT_EQ(result.angle, 90);
  EXPECT_EQ(result.moduleSize, 4);

  codec::Result aztec;
  aztec.format = BF_AZTEC;
  aztec.points.assign(4, codec::ResultPoint(5, 5));
  PlaceDeblurredResult(aztec, SquareArea(family::kAztec, 60));
  EXPECT_EQ(aztec.points[0], codec::ResultPoint(5, 5));  // Aztec results keep their own corners
}

}  // namespace
}  // namespace quorvex::qcr
