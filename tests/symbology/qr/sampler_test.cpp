#include <gtest/gtest.h>

#include <optional>

#include "symbology/qr/qr_sampler.h"

namespace quorvex::qcr {
namespace {

// A slanted symbol: the finder centres and, where there is one, the pixel of the bottom-right alignment pattern.
constexpr FinderCentres kSlanted = {{10, 12}, {90, 20}, {15, 100}};
constexpr QVPointF kAlignmentPixel = {80, 83};

void ExpectMapsTo(const std::optional<Matrix3>& transform, QVPointF module, QVPointF pixel) {
  ASSERT_TRUE(transform);
  const QVPointF mapped = transform->Map(module);
  EXPECT_NEAR(mapped.x, pixel.x, 1e-3) << "module " << module.x << ", " << module.y;
  EXPECT_NEAR(mapped.y, pixel.y, 1e-3) << "module " << module.x << ", " << module.y;
}

TEST(QRSamplerTransform, FinderCentresSitHalfwayIntoTheirPatterns) {
  struct Case {
    int dimension;
    std::optional<QVPointF> alignment;
  };
  for (const auto& [dimension, alignment] : {Case{21, std::nullopt}, Case{25, kAlignmentPixel}}) {
    SCOPED_TRACE(testing::Message() << "dimension " << dimension);
    const auto transform = CreateQRTransform(kSlanted, alignment, dimension);
    const float far = dimension - 3.5f;
    ExpectMapsTo(transform, {3.5f, 3.5f}, kSlanted.topLeft);
    ExpectMapsTo(transform, {far, 3.5f}, kSlanted.topRight);
    ExpectMapsTo(transform, {3.5f, far}, kSlanted.bottomLeft);
  }
}

// Without an alignment pattern the fourth corner closes the parallelogram of the finder centres. The alignment
// pattern's centre lies three modules further in; the free function takes its pixel at the middle, the sampler's
// own transform takes the point as it is given.
TEST(QRSamplerTransform, BottomRightCornerComesFromTheAlignmentPatternOrTheParallelogram) {
  ExpectMapsTo(CreateQRTransform(kSlanted, std::nullopt, 21), {17.5f, 17.5f}, {95, 108});
  ExpectMapsTo(CreateQRTransform(kSlanted, kAlignmentPixel, 25), {18.5f, 18.5f}, {80.5f, 83.5f});

  const QVMatrix image(8, 8);
  const QCRQRModuleSampler sampler(image, image, nullptr, false);
  ExpectMapsTo(
      sampler.CreateTransform(kSlanted.topLeft, kSlanted.topRight, kSlanted.bottomLeft, kAlignmentPixel, 25, 25),
      {18.5f, 18.5f}, kAlignmentPixel);
}

}  // namespace
}  // namespace quorvex::qcr
