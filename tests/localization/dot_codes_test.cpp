#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/imaging/transform.h"
#include "quorvex/barcode_format.h"
#include "support/dot_codes.h"
#include "support/reading.h"
#include "support/symbols.h"

namespace quorvex {
namespace {

using testing::ElementsAre;

constexpr char kDotCodeOnly[] = R"("BarcodeFormatIds": ["BF_DOTCODE"])";

QVMatrix DotCodePicture(const std::string& text, int pitch, int radius) {
  const test::DotPicture dots =
      test::DrawDots(test::EncodeModules({.symbology = BARCODE_DOTCODE, .data = text}), pitch, radius, 4 * pitch);
  QVMatrix gray(dots.binary.GetRows(), dots.binary.GetCols(), 255);
  for (int y = 0; y < gray.GetRows(); ++y)
    for (int x = 0; x < gray.GetCols(); ++x)
      if (dots.binary.at(x, y) == kInk) gray.at(x, y) = 0;
  return gray;
}

// Dots of two and a half to three and a half pixels a module are too small to be told apart as they are printed; a
// picture under 128 pixels a side is searched for marks at twice its size, and what is found there is reported in the
// picture's own pixels.
TEST(DotCodeLocalization, SmallPicturesAreSearchedAtTwiceTheirSize) {
  struct Case {
    const char* text;
    int pitch, radius;  // drawn at twice the size read
  };
  for (const Case& c : {Case{"Tiny 2026", 6, 1}, Case{"1A", 5, 2}, Case{"Hello small", 7, 2}}) {
    SCOPED_TRACE(c.text);
    const QVMatrix picture =
        QVTransform::Scale(DotCodePicture(c.text, c.pitch, c.radius), 0.5, 0.5, Interpolation::Area);
    ASSERT_LT(picture.GetRows(), 128);
    const test::Readings readings = test::Read(picture, {.task = kDotCodeOnly});
    ASSERT_THAT(test::TextsOf(readings), ElementsAre(c.text));
    for (const QVPoint corner : readings[0].points) {
      EXPECT_GE(corner.x, 0);
      EXPECT_GE(corner.y, 0);
      EXPECT_LT(corner.x, picture.GetCols());
      EXPECT_LT(corner.y, picture.GetRows());
    }
  }
}

}  // namespace
}  // namespace quorvex
