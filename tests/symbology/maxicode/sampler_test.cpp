#include <gtest/gtest.h>

#include "support/matrix_codes.h"
#include "symbology/maxicode/decoder.h"
#include "symbology/maxicode/sampler.h"

namespace quorvex::qcr {
namespace {

using namespace test;

constexpr char kText[] = "THE QUICK BROWN FOX JUMPS OVER 13 LAZY DOGS, TWICE.";

// The bullseye lies half a module left of the middle and is nine of the 30 modules wide.
CodeAreaImageRecord BullseyeOf(const Picture& picture) {
  const QV_Quad outline(picture.corners);
  CodeAreaImageRecord record;
  record.centre = outline.CalcPointFromRelativeCoord(14.5f / 30, 0.5f);
  record.bullseyeRadius = outline.GetEdge(0).GetRealLength() * 4.5f / 30;
  return record;
}

void ExpectCornersNear(const QCRSamplerResult& sampled, std::span<const QVPoint> corners, float tolerance = 15) {
  for (const QVPoint corner : corners) {
    const auto isNear = [&](const auto& point) { return point.DistanceTo(ToFloat(corner)) <= tolerance; };
    EXPECT_TRUE(std::ranges::any_of(sampled.points, isNear)) << corner.x << ", " << corner.y;
  }
}

std::string SamplerTextOf(const QCRSamplerResult& sampled) {
  return codec::maxicode::DecodeMaxiCode(sampled.bits).value_or(codec::DecoderResult{}).text;
}

TEST(MaxiCodeSampler, SamplesEveryPoseAlsoWhenTilted) {
  const Picture upright = DrawSymbol({BARCODE_MAXICODE, kText, 4}, 2);
  for (int pose = 0; pose < 8; ++pose) {
    for (const int tilt : {0, 3, 6}) {
      SCOPED_TRACE(testing::Message() << pose << ' ' << tilt);
      const Picture turned = Turned(upright, 90 * pose + tilt);
      const Picture picture = pose >= 4 ? Mirrored(turned) : turned;
      MXSampler sampler(Binary(picture), picture.gray, nullptr, MM_BOTH);
      QVMatrix moduleImage;
      auto sampled = sampler.SampleMaxiCodeGrid(BullseyeOf(picture), moduleImage);
      if (sampled && SamplerTextOf(*sampled).empty()) sampled = sampler.SampleSecondPass();
      ASSERT_TRUE(sampled);
      EXPECT_EQ(SamplerTextOf(*sampled), kText);
      EXPECT_EQ(sampler.IsMirrored(), pose >= 4);
      ExpectCornersNear(*sampled, picture.corners);
    }
  }
}

TEST(MaxiCodeSampler, RetriesOnTheSourceImageWhenTheCropCutsTheSymbol) {
  const Picture picture = Turned(DrawSymbol({BARCODE_MAXICODE, kText, 4}, 2), 180);
  const QVPoint origin = picture.corners[2] - QVPoint{10, 10};
  const QVRect crop = QVRect::FromCorners(origin, picture.corners[0] - QVPoint{50, 50});
  CodeAreaImageRecord record = BullseyeOf(picture);
  record.sourceImage = picture.gray;
  record.sourceCentre = record.centre;
  record.centre -= origin;
  record.transform = Matrix3::Translation(-origin.x, -origin.y);

  QVMatrix moduleImage;
  MXSampler sampler(Binary(picture).Crop(crop), picture.gray.Crop(crop), nullptr, MM_NORMAL);
  auto sampled = sampler.SampleMaxiCodeGrid(record, moduleImage);
  if (sampled && SamplerTextOf(*sampled).empty()) sampled = sampler.SampleSecondPass();
  ASSERT_TRUE(sampled);
  EXPECT_EQ(SamplerTextOf(*sampled), kText);
  ExpectCornersNear(*sampled, std::array{picture.corners[0] - origin}, 3);  // no module is cut in half
}

TEST(MaxiCodeSampler, GivesUpOnABullseyeThatIsNone) {
  const Picture picture = DrawSymbol({BARCODE_MAXICODE, kText, 4}, 1);
  const CodeAreaImageRecord real = BullseyeOf(picture);
  const std::pair<QVPoint, float> kBullseyes[] = {
      {real.centre, 0}, {real.centre, 1}, {real.centre, 1e9f}, {{0, 0}, 20}, {{-5, 9000}, 20}};
  for (const auto& [centre, radius] : kBullseyes) {
    QVMatrix moduleImage;
    MXSampler sampler(Binary(picture), picture.gray, nullptr, MM_BOTH);
    const auto sampled = sampler.SampleMaxiCodeGrid({.centre = centre, .bullseyeRadius = radius}, moduleImage);
    EXPECT_TRUE(!sampled || SamplerTextOf(*sampled).empty());
  }
}

}  // namespace
}  // namespace quorvex::qcr
