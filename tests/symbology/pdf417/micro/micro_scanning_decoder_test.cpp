#include "symbology/pdf417/micro/micro_scanning_decoder.h"

#include <gtest/gtest.h>

#include "symbology/pdf417/stacked_rows.h"

namespace quorvex::codec::pdf417 {
namespace {

using test::Binary;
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

}  // namespace
}  // namespace quorvex::codec::pdf417
