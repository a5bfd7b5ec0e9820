#include "symbology/dpm/dot_grid.h"

#include <gtest/gtest.h>

#include "support/dotted_marks.h"
#include "symbology/dpm/quick_path.h"

namespace quorvex::qcr::dpm {
namespace {

struct DottedPicture {
  test::Picture picture;
  QVMatrix binary;
  std::vector<QVPoint> dots;
  SearchRange range;
};

DottedPicture DrawDotted(const QVMatrix& modules, const test::DotStyle& style) {
  DottedPicture drawn{.picture = test::DrawDots(modules, style)};
  drawn.binary = test::Binary(drawn.picture);
  const QVPoint origin = drawn.picture.corners[0];
  const int pitch = style.pixelsPerModule;
  for (int y = 0; y < modules.GetRows(); ++y) {
    for (int x = 0; x < modules.GetCols(); ++x) {
      if (modules.at(x, y) == kInk)
        drawn.dots.push_back(origin + QVPoint(x * pitch + pitch / 2, y * pitch + pitch / 2));
    }
  }
  const QVPoint end = drawn.picture.corners[2];
  drawn.range = {origin.x, end.x, origin.y, end.y};
  return drawn;
}

TEST(DpmDotGrid, FindsTheModuleGridOfADottedDataMatrixAndReadsIt) {
  for (const char* text : {"Dots 123", "serial 0815-4711-XY"}) {
    SCOPED_TRACE(text);
    const QVMatrix modules = test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = text});
    const test::DotStyle style{.pixelsPerModule = 10, .dotShare = 0.75f};
    const DottedPicture drawn = DrawDotted(modules, style);
    const auto bands = FindGridLinesFromDots({.binary = drawn.binary,
                                              .grey = drawn.picture.gray,
                                              .range = drawn.range,
                                              .dots = drawn.dots,
                                              .columnStep = 10,
                                              .rowStep = 10});
    ASSERT_TRUE(bands);
    EXPECT_NEAR(static_cast<int>((*bands)[0].size()), modules.GetCols(), 1);
    EXPECT_NEAR(static_cast<int>((*bands)[1].size()), modules.GetRows(), 1);
    const auto read = ReadQuickPath(drawn.binary, drawn.picture.gray, *bands);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->decoded.text, text);
  }
}

TEST(DpmDotGrid, RefusesARangeNarrowerThanTwoSteps) {
  const QVMatrix modules = test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "A1"});
  const DottedPicture drawn = DrawDotted(modules, {});
  SearchRange narrow = drawn.range;
  narrow.right = narrow.left + 19;
  EXPECT_FALSE(FindGridLinesFromDots({.binary = drawn.binary,
                                      .grey = drawn.picture.gray,
                                      .range = narrow,
                                      .dots = drawn.dots,
                                      .columnStep = 10,
                                      .rowStep = 10}));
}

}  // namespace
}  // namespace quorvex::qcr::dpm
