#include "symbology/dpm/dpm_reader.h"

#include <gtest/gtest.h>

#include "quorvex/barcode_format.h"
#include "support/dotted_marks.h"

namespace quorvex::qcr::dpm {
namespace {

struct MarkedArea {
  test::Picture picture;
  QVMatrix binary;
  QVRef<QCR_CodeArea> area;
};

// A dotted symbol as the marks localisation hands it over: its rough quad, pitch, dot size and dot centres.
MarkedArea Locate(const QVMatrix& modules, int pitch, FormatFamily family) {
  MarkedArea marked{.picture = test::DrawDots(modules, {.pixelsPerModule = pitch, .dotShare = 0.75f})};
  marked.binary = test::Binary(marked.picture);
  const QuadPoints& c = marked.picture.corners;
  marked.area = MakeRef<QCR_CodeArea>(marked.picture.gray.GetCols(), marked.picture.gray.GetRows());
  marked.area->SetVertices(c);
  marked.area->format = BarcodeFormatContainer(family);
  CodeAreaRefineInfo& record = marked.area->refine;
  record.markWidth = record.markHeight = pitch * 3 / 4;
  record.pitchA = record.pitchB = pitch;
  record.pitchAngle = 0;
  record.vertices = c;
  for (int y = 0; y < modules.GetRows(); ++y) {
    for (int x = 0; x < modules.GetCols(); ++x) {
      if (modules.at(x, y) == kInk)
        record.markPoints.push_back(c[0] + QVPoint(x * pitch + pitch / 2, y * pitch + pitch / 2));
    }
  }
  return marked;
}

// Reads the area as the marks localisation hands it to the reader; the refiner measures the dots as blobs in both of
// its images, and is given the grey picture beside them when asked.
QVRef<codec::Result> ReadMarked(const MarkedArea& marked, bool withGrey) {
  const QVMatrix image = marked.binary.Clone();
  CodeAreaQuadRefiner refiner(image, image, nullptr, marked.area);
  if (withGrey) refiner.m_greyImage = marked.picture.gray;
  QVRef<codec::Result> result;
  ReadDpmDataMatrix(refiner, result);
  return result;
}

TEST(DpmReader, ReadsADottedDataMatrixFromItsLocatedArea) {
  // A pitch of 6 is read from a doubled crop, which the grey picture kept beside must follow.
  for (const auto& [pitch, withGrey] :
       {std::pair(10, false), std::pair(6, false), std::pair(10, true), std::pair(6, true)}) {
    SCOPED_TRACE(testing::Message() << pitch << (withGrey ? " grey" : " binary"));
    const MarkedArea marked =
        Locate(test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "DPM 2026"}), pitch, family::kDataMatrix);
    const QVRef<codec::Result> result = ReadMarked(marked, withGrey);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, "DPM 2026");
    EXPECT_EQ(result->format, BF_DATAMATRIX);
    EXPECT_TRUE(result->isDpm);
    EXPECT_EQ(result->confidence, 100);
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(result->points[k].x, marked.picture.corners[k].x, pitch) << k;
      EXPECT_NEAR(result->points[k].y, marked.picture.corners[k].y, pitch) << k;
    }
  }
}

TEST(DpmReader, ReadsAQrAreaAsAQrCode) {
  const MarkedArea marked =
      Locate(test::EncodeModules({.symbology = BARCODE_QRCODE, .data = "QR on metal"}), 10, family::kQr);
  const QVRef<codec::Result> result = ReadMarked(marked, true);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "QR on metal");
  EXPECT_EQ(result->format, BF_QR_CODE);
  EXPECT_TRUE(result->isDpm);
}

// A template that names both families for marked symbols gets areas of both; they are read as DataMatrix. A symbol
// marked mirrored reads as mirrored, and the result holds the modules that were read.
TEST(DpmReader, ReadsAnAreaOfBothFamiliesAsDataMatrix) {
  const QVMatrix modules = test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "DPM 2026"});
  QVMatrix transposed(modules.GetCols(), modules.GetRows());
  for (int y = 0; y < modules.GetRows(); ++y) {
    for (int x = 0; x < modules.GetCols(); ++x) transposed.at(y, x) = modules.at(x, y);
  }
  for (const bool mirrored : {false, true}) {
    const MarkedArea marked = Locate(mirrored ? transposed : modules, 10, family::kDataMatrix | family::kQr);
    const QVRef<codec::Result> result = ReadMarked(marked, true);
    ASSERT_TRUE(result) << mirrored;
    EXPECT_EQ(result->text, "DPM 2026");
    EXPECT_EQ(result->format, BF_DATAMATRIX);
    EXPECT_EQ(result->mirrored, mirrored);
    EXPECT_EQ(result->moduleMatrix.getWidth(), modules.GetCols());
  }
}

TEST(DpmReader, ReadsSmallAndOblongSymbolsThroughItsOwnEnlargement) {
  // A pitch of 8 is not doubled before the refinement, whose own enlargement then takes the area at twice its size;
  // an oblong symbol four times as long as high is still a plausible quad.
  const struct Case {
    const char* name;
    int pitch;
    int shape;
  } kCases[] = {{"square, pitch 8", 8, 0}, {"8 x 32, pitch 10", 10, 26}, {"8 x 32, pitch 8", 8, 26}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const MarkedArea marked =
        Locate(test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "OBLONG", .option2 = c.shape}), c.pitch,
               family::kDataMatrix);
    const QVRef<codec::Result> result = ReadMarked(marked, false);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, "OBLONG");
  }
}

// The scale of the refiner's images once a symbol of this pitch and dot size has been read.
int ScaleAfterReading(int pitch, int dotSize) {
  MarkedArea marked =
      Locate(test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "DPM 2026"}), pitch, family::kDataMatrix);
  marked.area->refine.markWidth = marked.area->refine.markHeight = dotSize;
  const QVMatrix image = marked.binary.Clone();
  CodeAreaQuadRefiner refiner(image, image, nullptr, marked.area);
  QVRef<codec::Result> result;
  ReadDpmDataMatrix(refiner, result);
  return refiner.m_scale;
}

TEST(DpmReader, DoublesACropOfAnAreaWhoseDotsAreAtMostFourPixels) {
  // With a pitch of 14 only the dot size asks for the doubled crop; the refinement's own enlargement stays out.
  for (const auto& [dotSize, scale] : {std::pair(4, 2), std::pair(5, 1)}) {
    SCOPED_TRACE(dotSize);
    EXPECT_EQ(ScaleAfterReading(14, dotSize), scale);
  }
}

TEST(DpmReader, EnlargesForItsQuadSearchOnlyWhenAnEdgeStepStaysBelowNine) {
  // Each edge step is first raised to the dot size + 1, so dots of 8 pixels keep a pitch of 8 from the enlargement.
  const struct { int pitch, dotSize, scale; } kCases[] = {{8, 6, 2}, {9, 6, 1}, {8, 7, 2}, {8, 8, 1}};
  for (const auto& [pitch, dotSize, scale] : kCases) {
    SCOPED_TRACE(testing::Message() << "pitch " << pitch << ", dots of " << dotSize);
    EXPECT_EQ(ScaleAfterReading(pitch, dotSize), scale);
  }
}

TEST(DpmReader, LeavesTheResultAloneWhenNothingDecodes) {
  MarkedArea marked =
      Locate(test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "gone"}), 10, family::kDataMatrix);
  marked.picture.gray = QVMatrix(marked.picture.gray.GetRows(), marked.picture.gray.GetCols(), 170);
  marked.binary = QVMatrix(marked.binary.GetRows(), marked.binary.GetCols(), kPaper);
  CodeAreaQuadRefiner refiner(marked.binary, marked.picture.gray, nullptr, marked.area);
  const auto earlier = MakeRef<codec::Result>();
  QVRef<codec::Result> result = earlier;
  ReadDpmDataMatrix(refiner, result);
  EXPECT_EQ(result, earlier);
}

TEST(DpmReader, ReadsAQuadOnlyInsideTheImageWithOppositeEdgesAtMostFiveTimesApart) {
  const QVMatrix image(200, 300);  // 300 columns, 200 rows
  const struct Case {
    const char* name;
    QuadPoints quad;
    bool fits;
  } kCases[] = {
      {"square", {QVPoint(10, 10), QVPoint(110, 10), QVPoint(110, 110), QVPoint(10, 110)}, true},
      {"vertex on the image width", {QVPoint(10, 10), QVPoint(300, 10), QVPoint(290, 110), QVPoint(10, 110)}, false},
      {"top 5 times the bottom", {QVPoint(0, 10), QVPoint(100, 10), QVPoint(60, 110), QVPoint(40, 110)}, true},
      {"top more than 5 times", {QVPoint(0, 10), QVPoint(101, 10), QVPoint(60, 110), QVPoint(40, 110)}, false},
      {"left more than 5 times", {QVPoint(10, 0), QVPoint(110, 40), QVPoint(110, 60), QVPoint(10, 101)}, false},
  };
  for (const Case& c : kCases) EXPECT_EQ(QuadFitsImage(c.quad, image), c.fits) << c.name;
}

}  // namespace
}  // namespace quorvex::qcr::dpm
