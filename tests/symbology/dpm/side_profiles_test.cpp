#include "symbology/dpm/side_profiles.h"

#include <gtest/gtest.h>

namespace quorvex::qcr::dpm {
namespace {

// Grey x + 10 y on a 6 x 4 image.
QVMatrix Ramp() {
  QVMatrix image(4, 6);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) image.at(x, y) = static_cast<std::uint8_t>(x + 10 * y);
  }
  return image;
}

TEST(DpmSideProfiles, AverageAcrossTheRangeAlongTheSide) {
  const QVMatrix image = Ramp();
  const QuadPoints quad{QVPoint(0, 0), QVPoint(5, 0), QVPoint(5, 3), QVPoint(0, 3)};
  SideProfiles profiles;
  ASSERT_TRUE(ComputeSideProfile(image, quad, {.left = 1, .right = 3, .top = 0, .bottom = 2}, 0, true, profiles));
  EXPECT_EQ(profiles.raw[0], (std::vector<double>{11, 12, 13}));  // columns 1 to 3, rows 0 to 2
  ASSERT_TRUE(ComputeSideProfile(image, quad, {.left = 1, .right = 3, .top = 0, .bottom = 2}, 1, false, profiles));
  EXPECT_EQ(profiles.inverted[1], (std::vector<double>{253, 243, 233}));  // rows, 255 less the mean
  EXPECT_TRUE(profiles.raw[1].empty());

  // A side at 45 degrees counts as horizontal; a range of one column is widened to two.
  const QuadPoints slanted{QVPoint(0, 0), QVPoint(3, 3), QVPoint(0, 3), QVPoint(0, 0)};
  ASSERT_TRUE(ComputeSideProfile(image, slanted, {.left = 2, .right = 2, .top = 1, .bottom = 1}, 0, true, profiles));
  EXPECT_EQ(profiles.raw[0], (std::vector<double>{17, 18}));
}

TEST(DpmSideProfiles, StayInsideTheImage) {
  const QVMatrix image = Ramp();
  const QuadPoints quad{QVPoint(0, 0), QVPoint(5, 0), QVPoint(5, 3), QVPoint(0, 3)};
  SideProfiles profiles;
  // On the last column the widening would read past the image: the one column is kept.
  ASSERT_TRUE(ComputeSideProfile(image, quad, {.left = 5, .right = 5, .top = 3, .bottom = 3}, 0, true, profiles));
  EXPECT_EQ(profiles.raw[0], (std::vector<double>{35}));
  EXPECT_FALSE(ComputeSideProfile(image, quad, {.left = 7, .right = 9, .top = 0, .bottom = 2}, 0, true, profiles));
  EXPECT_TRUE(profiles.raw[0].empty());
}

}  // namespace
}  // namespace quorvex::qcr::dpm
