#include "platform/analysis/uniform_bars.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

// One track of a two-track pharmacode, along a line that begins just before its first bar.
TEST(UniformBars, ASliverAtTheEndOfTheLineIsNoNarrowSpace) {
  QVMatrix image(1, 120);
  for (const int x : {1, 17, 97}) image.Fill({x, 0, 8, 1}, kInk);
  const QV_BinaryImageProbeLine line(image, QVPoint(0, 0), QVPoint(119, 0));
  EXPECT_TRUE(JudgeUniformBarRuns(line.GetSegmentInfoVector(), true, UniformityMode::IgnoreSpaces).uniform);
}

}  // namespace
}  // namespace quorvex
