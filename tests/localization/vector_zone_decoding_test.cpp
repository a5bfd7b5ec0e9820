#include "localization/vector_zone_decoding.h"

#include <gtest/gtest.h>

#include "symbology/pdf417/codeword_decoder.h"

namespace quorvex::qcr {
namespace {

constexpr int kModule = 10;

// One module of row `row` from column `column` on, `modules` wide.
ScaledRect ModuleRun(int column, int row, int modules = 1) {
  ScaledRect rect{column * kModule, row * kModule, modules * kModule, kModule};
  rect.centre = {rect.x + rect.width / 2, rect.y + rect.height / 2};
  return rect;
}

// A PDF417 zone whose first codeword column begins so far right that the next column would run past the matrix: the
// attempt ends there instead of reading modules outside it.
TEST(DrawnPdf417Zones, ColumnsThatRunPastTheMatrixEndTheAttempt) {
  constexpr int kColumns = 52;  // 18 outside columns and two codeword columns
  constexpr int kRows = 3;
  constexpr int kFirstCodewordColumn = 20;
  std::vector<ScaledRect> rects;
  for (const int column : {0, 2, 4, 6}) rects.push_back(ModuleRun(column, 0));
  const int pattern = codec::pdf417::PDF417CodewordDecoder::lookupPattern(0, 0);
  ASSERT_GT(pattern, 0);
  for (int k = 0; k < codec::pdf417::kCodewordModules; ++k) {
    if (pattern & (1 << (codec::pdf417::kCodewordModules - 1 - k)))
      rects.push_back(ModuleRun(kFirstCodewordColumn + k, 0));
  }
  rects.push_back(ModuleRun(kColumns - 1, kRows - 1));

  QCR_CodeArea zone(kColumns * kModule, kRows * kModule);
  zone.SetVertices({QVPoint{0, 0}, QVPoint{kColumns * kModule, 0}, QVPoint{kColumns * kModule, kRows * kModule},
                    QVPoint{0, kRows * kModule}});
  zone.format.Add(family::kPdf417);
  zone.moduleSize = kModule;
  zone.angle = 0;
  const DrawnPage page{.scale = 1, .rects = rects};

  const ZoneReading reading = DecodePdf417Zone(zone, page);
  EXPECT_EQ(reading.outcome, ZoneOutcome::Retry);
  EXPECT_FALSE(reading.result);
}

}  // namespace
}  // namespace quorvex::qcr
