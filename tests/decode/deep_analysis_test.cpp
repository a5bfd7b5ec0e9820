#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "decode/deep_analysis.h"
#include "platform/core/log.h"
#include "support/router.h"
#include "support/symbols.h"
#include "support/temporary_directory.h"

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
  // An area of stacked DataBar rows is read as DataBar alone, one that may also hold other bars as any linear format.
  const struct {
    FormatFamily families;
    bool stacked;
    uint64_t formats;
  } kDataBarCases[] = {{family::kDataBar, true, BF_GS1_COMPOSITE | BF_GS1_DATABAR},
                       {family::kDataBar, false, 0x10'8133FFFF},
                       {family::kDataBar | family::kOneD, true, 0x10'8133FFFF}};
  for (const auto& [families, stacked, formats] : kDataBarCases) {
    QCR_CodeArea area = SquareArea(families, 100);
    area.scanRows.stacked = stacked;
    const std::optional<MultiThreadUnit> unit = BuildDeepAnalysisUnit(area, ~uint64_t{0}, {});
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->formats, formats) << families << (stacked ? " stacked" : "");
  }
  // An area of several two-dimensional families is read as the first of them in this order.
  const struct {
    FormatFamily families;
    uint64_t formats;
  } kMixedCases[] = {{family::kOneD, 0x14'813207FF},
                     {family::kOneD | family::kQr, BF_QR_CODE},
                     {family::kPdf417 | family::kQr, BF_GS1_COMPOSITE | BF_PDF417},
                     {family::kQr | family::kDataMatrix, BF_QR_CODE},
                     {family::kDataMatrix | family::kAztec, BF_DATAMATRIX},
                     {family::kAztec | family::kMicroQr, BF_AZTEC},
                     {family::kMicroQr | family::kMicroPdf417, BF_MICRO_QR},
                     {family::kMicroPdf417 | family::kMaxiCode, BF_GS1_COMPOSITE | BF_MICRO_PDF417},
                     {family::kMaxiCode | family::kDotCode, BF_MAXICODE},
                     {family::kDotCode, BF_DOTCODE}};
  for (const auto& [families, formats] : kMixedCases) {
    const std::optional<MultiThreadUnit> unit = BuildDeepAnalysisUnit(SquareArea(families, 100), ~uint64_t{0}, {});
    ASSERT_TRUE(unit) << families;
    EXPECT_EQ(unit->formats, formats) << families;
  }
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

  // Corners beyond the image are reported on its border; the angle comes from the corners as reported.
  area.SetVertices({{{-4, -6}, {50, -6}, {50, 48}, {-4, 48}}});
  PlaceDeblurredResult(result, area);
  EXPECT_EQ(result.points[0], codec::ResultPoint(0, 0));
  EXPECT_EQ(result.points[1], codec::ResultPoint(50, 0));
  EXPECT_EQ(result.points[3], codec::ResultPoint(0, 48));
}

// How many deep-analysis runs a reading of the picture logs, with the given image stages before the decoding.
int CountDeepAnalysisRuns(const QVMatrix& picture, const char* format, const std::string& imageStages) {
  const test::TemporaryDirectory directory;
  const std::string logs = directory.Path("logs");
  QVLog::InitLog(directory.Write("log.ini", "Level = 9\nMode=2\nDirectory=" + logs + "\n"));
  const std::string stages =
      imageStages + R"({"Stage": "DecodeBarcodes", "DeblurModes": [{"Mode": "DM_DEEP_ANALYSIS"}]})";
  const std::string formats = std::string(R"("BarcodeFormatIds": [")") + format + R"("])";
  test::Router(test::MakeTemplate({.task = formats, .specification = formats, .decodingStages = stages})).Read(picture);
  QVLog::OutputCacheLog();
  QVLog::SetLevel(0);
  std::ifstream file(logs + "/log.txt");
  int runs = 0;
  for (std::string line; std::getline(file, line);) runs += line.find("tryDecodeType 32,") != std::string::npos;
  return runs;
}

// The picture with a block of modules painted over, more than the error correction can restore.
QVMatrix Spoiled(const test::SymbolRequest& request, int module, int quiet, QVRect modules, uint8_t paint = 0) {
  test::Picture picture = test::DrawSymbol(request, module, quiet);
  for (int y = (quiet + modules.y) * module; y < (quiet + modules.y + modules.height) * module; ++y) {
    for (int x = (quiet + modules.x) * module; x < (quiet + modules.x + modules.width) * module; ++x)
      picture.gray.at(x, y) = paint;
  }
  return picture.gray;
}

// The ids of the units of one deblur mode, as the decode threads log them, when that mode alone reads the picture.
std::vector<int> LoggedUnitIds(const QVMatrix& picture, const char* format, const char* mode, int firstId) {
  const test::TemporaryDirectory directory;
  const std::string logs = directory.Path("logs");
  QVLog::InitLog(directory.Write("log.ini", "Level = 1\nMode=2\nDirectory=" + logs + "\n"));
  const std::string stages =
      std::string(R"({"Stage": "DecodeBarcodes", "DeblurModes": [{"Mode": ")") + mode + R"("}]})";
  const std::string formats = std::string(R"("BarcodeFormatIds": [")") + format + R"("])";
  test::Router(test::MakeTemplate({.task = formats, .specification = formats, .decodingStages = stages})).Read(picture);
  QVLog::OutputCacheLog();
  QVLog::SetLevel(0);
  std::ifstream file(logs + "/log.txt");
  std::vector<int> ids;
  constexpr std::string_view kLine = "thread handle decodeUnit id ";
  for (std::string line; std::getline(file, line);) {
    const size_t at = line.find(kLine);
    if (at == std::string::npos) continue;
    const int id = std::stoi(line.substr(at + kLine.size()));
    if (id >= firstId && id < firstId + 512) ids.push_back(id);
  }
  return ids;
}

// Deep analysis reads an area once whatever the number of complement and scale modes; a resisted area, a PDF417 and
// a DotCode are analysed in every copy. (A spoiled PDF417 is also located as a MicroPDF417, which is not.)
TEST(DeepAnalysis, RunsOnTheFirstCopyOfAnAreaOnly) {
  const QVMatrix qr =
      Spoiled({.symbology = BARCODE_QRCODE, .data = "SPOILED", .option1 = 1, .option2 = 2}, 4, 4, {9, 9, 12, 12});
  const QVMatrix pdf417 =
      Spoiled({.symbology = BARCODE_PDF417, .data = "SPOILED PDF417", .option2 = 3}, 3, 4, {40, 0, 30, 20});
  const QVMatrix dotCode =
      Spoiled({.symbology = BARCODE_DOTCODE, .data = "SPOILED DOTCODE 2026"}, 6, 4, {10, 2, 12, 12}, 255);
  const std::string twoScaleModes =
      R"({"Stage": "ScaleBarcodeImage", "BarcodeScaleModes": [{"Mode": "BSM_AUTO"},
         {"Mode": "BSM_NEAREST_NEIGHBOUR_INTERPOLATION"}]}, )";
  const std::string twoComplementModes =
      R"({"Stage": "ComplementBarcode", "BarcodeComplementModes": [{"Mode": "BCM_SKIP"}, {"Mode": "BCM_SKIP"}]}, )";
  const std::string resistedTwice =
      R"({"Stage": "ResistDeformation", "DeformationResistingModes": [{"Mode": "DRM_AUTO"}]}, )" + twoScaleModes;
  const struct {
    const char* format;
    const QVMatrix& picture;
    const std::string& stages;
    bool repeated;
  } kCases[] = {{"BF_QR_CODE", qr, twoScaleModes, false},
                {"BF_QR_CODE", qr, resistedTwice, true},
                {"BF_QR_CODE", qr, twoComplementModes, false},
                {"BF_PDF417", pdf417, twoScaleModes, true},
                {"BF_DOTCODE", dotCode, twoScaleModes, true}};
  for (const auto& [format, picture, stages, repeated] : kCases) {
    SCOPED_TRACE(testing::Message() << format << " after " << stages);
    const int once = CountDeepAnalysisRuns(picture, format, "");
    ASSERT_GT(once, 0);
    const int copies = CountDeepAnalysisRuns(picture, format, stages);
    if (repeated) {
      EXPECT_GT(copies, once);
    } else {
      EXPECT_EQ(copies, once);
    }
  }
}

// A mode numbers its units from 512 times its own value on.
TEST(DeepAnalysis, UnitsAreNumberedFrom512TimesTheirMode) {
  const QVMatrix qr =
      Spoiled({.symbology = BARCODE_QRCODE, .data = "SPOILED", .option1 = 1, .option2 = 2}, 4, 4, {9, 9, 12, 12});
  for (const auto& [mode, firstId] : {std::pair{"DM_SMOOTHING", 4096}, {"DM_DEEP_ANALYSIS", 16384}}) {
    SCOPED_TRACE(mode);
    const std::vector<int> ids = LoggedUnitIds(qr, "BF_QR_CODE", mode, firstId);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(*std::ranges::min_element(ids), firstId);
  }
}

}  // namespace
}  // namespace quorvex::qcr
