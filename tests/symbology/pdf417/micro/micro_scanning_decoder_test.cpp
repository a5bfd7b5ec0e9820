#include "symbology/pdf417/micro/micro_scanning_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/imaging/transform.h"
#include "symbology/pdf417/stacked_rows.h"

namespace quorvex::codec::pdf417 {
namespace {

using test::Binary;
using test::DrawModules;
using test::DrawRows;
using test::EncodeModules;
using test::kStackedRowHeight;
using test::Picture;

// Every column of row addresses, the centre one too, gives each address it reads the row it stands on.
TEST(MicroPDF417Scan, NumbersTheRowsOfEveryAddressColumn) {
  for (const int dataColumns : {1, 2, 3, 4}) {
    SCOPED_TRACE(testing::Message() << dataColumns << " data columns");
    const Picture picture = DrawRows(EncodeModules({BARCODE_MICROPDF417, "Rows of a micro symbol", -1, dataColumns}));
    const auto& [topLeft, topRight, bottomRight, bottomLeft] = picture.corners;
    const MicroZone zone{.bounds = {topLeft.x, bottomRight.x, topLeft.y, bottomRight.y},
                         .moduleSize = test::kStackedModule};
    const auto scan = DecodeMicroPDF417Zone(Binary(picture), zone, StopCondition{});
    ASSERT_TRUE(scan);
    const DetectionResult& result = scan->detection;
    ASSERT_EQ(result.columnCount(), scan->variant.innerColumns());

    std::vector<int> addressColumns = {0, result.columnCount() + 1};
    if (scan->variant.hasCentreColumn()) addressColumns.push_back(result.centreColumn);
    for (const int index : addressColumns) {
      SCOPED_TRACE(testing::Message() << "column " << index);
      int numbered = 0;
      for (const Codeword& codeword : result.columns[index].codewords) {
        if (!codeword.isDecoded() || !codeword.hasRowNumber()) continue;
        EXPECT_EQ(codeword.rowNumber, (codeword.imageRow - topLeft.y) / kStackedRowHeight);
        ++numbered;
      }
      // Only the frayed rows at the symbol's top and bottom edge may stay without a number.
      EXPECT_GE(numbered, scan->variant.rows * kStackedRowHeight - 4);
    }
  }
}

// The range of codeword widths takes in a codeword up to the skew wider than any before it; one wider still is kept
// but leaves the range as it was.
TEST(MicroPDF417Scan, WidensTheCodewordWidthsOnlyByTheSkew) {
  constexpr int kModule = 4;
  constexpr int kRowHeight = 3 * kModule;
  constexpr int kCodewordWidth = kCodewordModules * kModule;
  const QVMatrix modules = EncodeModules({BARCODE_MICROPDF417, "Widths of a micro symbol", -1, 2});
  const Picture picture = DrawModules(QVTransform::Scale(modules, 1, 3, Interpolation::Nearest), kModule, 6);
  const auto& [topLeft, topRight, bottomRight, bottomLeft] = picture.corners;
  for (const auto& [extra, widest] : {std::pair{1, 1}, {2, 2}, {3, 0}, {4, 0}}) {
    SCOPED_TRACE(testing::Message() << extra << " pixels wider");
    // In the symbol's fourth row, the first data codeword's closing space widens and pushes the rest of the row on.
    QVMatrix image = Binary(picture);
    const int end = topLeft.x + (kRapModules + kCodewordModules) * kModule;
    for (int y = topLeft.y + 3 * kRowHeight; y < topLeft.y + 4 * kRowHeight; ++y) {
      std::uint8_t* row = image.ptr(y);
      std::copy_backward(row + end, row + image.GetCols() - extra, row + image.GetCols());
      std::fill(row + end, row + end + extra, 0);
    }
    const MicroZone zone{.bounds = {topLeft.x, bottomRight.x + extra, topLeft.y, bottomRight.y}, .moduleSize = kModule};
    const auto scan = DecodeMicroPDF417Zone(image, zone, StopCondition{});
    ASSERT_TRUE(scan);
    int widestRead = 0;
    for (const Codeword& codeword : scan->detection.columns[1].codewords)
      if (codeword.isDecoded()) widestRead = std::max(widestRead, codeword.width());
    EXPECT_EQ(widestRead, kCodewordWidth + extra);
    EXPECT_EQ(scan->detection.codewordWidths.max, kCodewordWidth + widest);
  }
}

}  // namespace
}  // namespace quorvex::codec::pdf417
