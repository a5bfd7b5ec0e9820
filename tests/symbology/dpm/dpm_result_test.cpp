/*
 * Checks how MakeDpmResult turns a decoded symbol, and the geometry it was read with, into the
 * result given to the caller. Each test fills the input by named members, leaves the rest at their
 * defaults and reads the result's fields. The first two tests follow the corner points from the
 * rectified image back to the caller's image, the first one also the module size. The others check
 * what is specific to a symbol family: Data Matrix sizes and regions, and QR version, pages and
 * error correction level.
 */
#include "symbology/dpm/dpm_result.h"

#include <gtest/gtest.h>

#include "quorvex/barcode_format.h"
#include "symbology/datamatrix/version.h"

namespace quorvex::qcr::dpm {
namespace {

TEST(DpmResult, StartsAtTheCornerAfterTheSharedSolidVertex) {
  codec::DecoderResult decoded({'a'}, "a");
  const codec::BitMatrix bits(12, 12);
  // Solid sides right and bottom meet at vertex 2; the quad's top left is vertex 3.
  const QuadPoints quad{QVPoint(100, 0), QVPoint(100, 100), QVPoint(0, 100), QVPoint(0, 0)};
  // The transform leads from the caller's image to the rectified one, so the points go through its
  // inverse. Vertex 2 at (0, 100) becomes (0 + 10, 100 + 20) = (10, 120); applied forwards, the
  // transform would give (-10, 80).
  const auto result = MakeDpmResult({.decoded = decoded,
                                     .bits = bits,
                                     .columns = 12,
                                     .rows = 12,
                                     .solidSides = SideRoles{.solid = {BorderSide::Right, BorderSide::Bottom}},
                                     .rectifiedQuad = quad,
                                     .toRectified = Matrix3::Translation(-10, -20),
                                     .edgeStep = 9,
                                     .upscale = 2,
                                     .halving = 0.5f});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->points[0].x, 10);  // vertex (3 + 1 + 2) mod 4 = 2, moved back by the transform
  EXPECT_EQ(result->points[0].y, 120);
  // The edge step is divided by the upscale in whole numbers before the halving is undone. A
  // floating point division would give 4.5 and then 9, so this value pins the truncation.
  EXPECT_EQ(result->moduleSize, 8);  // 9 div 2 = 4, at half size 8
  EXPECT_EQ(result->format, BF_DATAMATRIX);
  // The input carries neither a confidence nor a DPM flag; both are filled in while the result is
  // made.
  EXPECT_EQ(result->confidence, 100);
  EXPECT_TRUE(result->isDpm);
  EXPECT_EQ(result->angle, 270);
}

TEST(DpmResult, GivesItsCornersOnWholePixelsOfTheCallersImageFromTheTopLeftVertexOn) {
  codec::DecoderResult decoded({'a'}, "a");
  const codec::BitMatrix bits(12, 12);
  // Both cases leave the solid sides at their default, and the points then begin one vertex after
  // the top left one. In the first case the top left is vertex 0 at (10, 10), so the list starts
  // with vertex 1 at (100, 10), which scales back to (33, 3).
  const struct Case {
    const char* name;
    QuadPoints quad;
    Matrix3 toRectified;
    QuadPoints points;
  } kCases[] = {
      // The rectified image is three times the caller's: 100 maps back to 33.3, 10 to 3.3.
      {"scaled",
       {QVPoint(10, 10), QVPoint(100, 10), QVPoint(100, 100), QVPoint(10, 100)},
       Matrix3::Scaling(3, 3),
       {QVPoint(33, 3), QVPoint(33, 33), QVPoint(3, 33), QVPoint(3, 3)}},
      // Vertices 0 and 3 lie equally near the top left corner: vertex 0 is taken, and the points start at vertex 1.
      {"diamond",
       {QVPoint(50, 0), QVPoint(100, 50), QVPoint(50, 100), QVPoint(0, 50)},
       Matrix3{},
       {QVPoint(100, 50), QVPoint(50, 100), QVPoint(0, 50), QVPoint(50, 0)}},
  };
  for (const Case& c : kCases) {
    const auto result = MakeDpmResult({.decoded = decoded,
                                       .bits = bits,
                                       .columns = 12,
                                       .rows = 12,
                                       .rectifiedQuad = c.quad,
                                       .toRectified = c.toRectified,
                                       .edgeStep = 9,
                                       .upscale = 1,
                                       .halving = 1});
    ASSERT_TRUE(result);
    // The order matters as much as the positions: the same four corners begun at another vertex
    // fail. Whole pixel values are exact as floats, so no tolerance is needed.
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(result->points[k].x, static_cast<float>(c.points[k].x)) << c.name << " " << k;
      EXPECT_EQ(result->points[k].y, static_cast<float>(c.points[k].y)) << c.name << " " << k;
    }
  }
}

// A mirrored rectangle is read standing on its short side; the details give the symbol's own size.
TEST(DpmResult, GivesTheDataMatrixSizeOfTheSymbol) {
  // Rows come before columns here: 12 rows by 26 columns. The border takes one module on each
  // side, which leaves a single data region of 10 by 24.
  const codec::datamatrix::DMVersion& version = *codec::datamatrix::GetDataMatrixVersionForDimensions(12, 26);
  const QuadPoints quad{QVPoint(0, 0), QVPoint(12, 0), QVPoint(12, 26), QVPoint(0, 26)};
  // The second case holds the matrix turned, 12 columns by 26 rows, yet the details keep the
  // version's 12 rows and 26 columns. Without a version the size is that of the matrix as it
  // stands, and the three region fields are -1.
  const struct {
    int columns, rows;
    const codec::datamatrix::DMVersion* version;
    codec::DataMatrixDetails details;
  } kCases[] = {{26, 12, &version, {12, 26, 10, 24, 1}},
                {12, 26, &version, {12, 26, 10, 24, 1}},
                {12, 26, nullptr, {26, 12, -1, -1, -1}}};
  for (const auto& c : kCases) {
    codec::DecoderResult decoded({'d'}, "d");
    decoded.dataMatrixVersion = c.version;
    // The bit matrix is a temporary that lives until the end of this statement, which covers the
    // call even if the input only refers to it.
    const auto result = MakeDpmResult({.decoded = decoded,
                                       .bits = codec::BitMatrix(c.columns, c.rows),
                                       .columns = c.columns,
                                       .rows = c.rows,
                                       .rectifiedQuad = quad});
    const codec::DataMatrixDetails& details = result->dataMatrixDetails;
    // Comparing tuples checks the five fields at once and asks neither an equality operator nor a
    // printer of the details type.
    EXPECT_EQ(std::tuple(details.rows, details.columns, details.dataRegionRows, details.dataRegionColumns,
                         details.dataRegionCount),
              std::tuple(c.details.rows, c.details.columns, c.details.dataRegionRows, c.details.dataRegionColumns,
                         c.details.dataRegionCount))
        << c.columns << " x " << c.rows;
  }
}

TEST(DpmResult, GivesQrStructuredAppendPages) {
  codec::DecoderResult decoded({'b'}, "b");
  // In QR structured append the low byte, 0x52, holds the position in its upper four bits, 5, and
  // the number of pages less one in its lower four, 2, hence 3 pages. The bits above must be
  // masked off: 0x352 shifted by four alone would give page 0x35. The page is passed on as
  // decoded, not held below the total.
  decoded.structuredAppendSequence = 0x352;
  decoded.structuredAppendParity = 0x17;
  decoded.ecLevel = "Q";
  const QuadPoints quad{QVPoint(0, 0), QVPoint(21, 0), QVPoint(21, 21), QVPoint(0, 21)};
  const auto result = MakeDpmResult({.decoded = decoded,
                                     .bits = codec::BitMatrix(21, 21),
                                     .moduleImageColumns = 21,
                                     .rectifiedQuad = quad,
                                     .family = Family::QrCode});
  EXPECT_EQ(result->format, BF_QR_CODE);
  EXPECT_EQ(result->qrDetails.page, 5);
  EXPECT_EQ(result->qrDetails.totalPages, 3);
  EXPECT_EQ(result->qrDetails.parity, 0x17);
  // A QR symbol of version v is 17 + 4 v modules wide, so 21 modules mean version 1, and the 25 of
  // the next test version 2.
  EXPECT_EQ(result->qrDetails.version, 1);
  EXPECT_EQ(result->qrDetails.errorCorrectionLevel, codec::QRErrorCorrectionLevel::Q);
}

TEST(DpmResult, NamesTheQrErrorCorrectionLevelOfTheDecodedText) {
  using enum codec::QRErrorCorrectionLevel;
  const std::pair<const char*, codec::QRErrorCorrectionLevel> kLevels[] = {
      {"L", L}, {"M", M}, {"Q", Q}, {"H", H}, {"", H}};
  const QuadPoints quad{QVPoint(0, 0), QVPoint(25, 0), QVPoint(25, 25), QVPoint(0, 25)};
  for (const auto& [text, level] : kLevels) {
    SCOPED_TRACE(text);
    codec::DecoderResult decoded({'c'}, "c");
    decoded.ecLevel = text;
    const auto result = MakeDpmResult({.decoded = decoded,
                                       .bits = codec::BitMatrix(25, 25),
                                       .moduleImageColumns = 25,
                                       .rectifiedQuad = quad,
                                       .family = Family::QrCode});
    EXPECT_EQ(result->qrDetails.errorCorrectionLevel, level);
    EXPECT_EQ(result->qrDetails.version, 2);
    // No structured append sequence is set on this decoded result. The page is then -1, since 0
    // would be the position of a first page.
    EXPECT_EQ(result->qrDetails.page, -1);
  }
}

}  // namespace
}  // namespace quorvex::qcr::dpm
