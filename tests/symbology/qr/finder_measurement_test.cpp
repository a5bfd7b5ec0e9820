#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "platform/imaging/matrix.h"
#include "symbology/qr/finder_measurement.h"

namespace quorvex::codec::qrcode {
namespace {

// A finder pattern of four pixels to the module covering pixels 86 to 113 both ways: its centre is (100, 100).
QVMatrix CleanFinderPattern() {
  constexpr int kModule = 4, kLeft = 86;
  QVMatrix image(200, 200);
  for (int y = 0; y < 7 * kModule; ++y) {
    for (int x = 0; x < 7 * kModule; ++x) {
      const int ring = std::min({x / kModule, y / kModule, 6 - x / kModule, 6 - y / kModule});
      if (ring != 1) image.at(kLeft + x, kLeft + y) = kInk;
    }
  }
  return image;
}

// A pattern stands at its outer centre, moved onto the image where it lies beyond it, while the estimate keeps the
// place; its module size is the mean of its width and height.
TEST(FinderPattern, StandsAtItsOuterCentreInTheImage) {
  const FinderPattern pattern{.centres = {QVPointF(-3, 5)}, .moduleSize = {4, 6}};
  EXPECT_EQ(pattern.position(), ResultPoint(0, 5));
  EXPECT_EQ(*pattern.centres[kOuterCentre], QVPointF(-3, 5));
  EXPECT_FLOAT_EQ(pattern.getEstimatedModuleSize(), 5);
}

// The confidence weighs 0.4 for the offset from the proposed centre (against 0.6 times the two module sizes), 0.3 for
// the module sizes against those expected and 0.3 for the run scores; a pattern further off than that limit fails.
TEST(FinderMeasurement, RatesAPatternByItsOffsetSizeAndRuns) {
  struct Case {
    QVPointF proposedAt;
    QVPointF expectedSize;
    std::optional<float> confidence;
  };
  const Case kCases[] = {
      {{100, 100}, {4, 4}, 1.0f},
      {{102, 100}, {4, 4}, 1 - 0.4f * 2 / (2 * 4.8f)},
      {{100, 100}, {4.4f, 4}, 0.4f + 0.3f * (4 / 4.4f + 1) / 2 + 0.3f},
      {{100, 105}, {4, 4}, std::nullopt},
  };
  const QVMatrix image = CleanFinderPattern();
  for (const auto& [proposedAt, expectedSize, confidence] : kCases) {
    SCOPED_TRACE(testing::Message() << "at " << proposedAt.x << ", " << proposedAt.y << ", size " << expectedSize.x);
    const auto pattern = MeasureCandidate(image, proposedAt, expectedSize);
    ASSERT_EQ(pattern.has_value(), confidence.has_value());
    if (!pattern) continue;
    EXPECT_NEAR(pattern->confidence, *confidence, 1e-4);
    EXPECT_EQ(*pattern->centres[kOuterCentre], QVPointF(100, 100));
    EXPECT_EQ(pattern->moduleSize, QVPointF(4, 4));
    // The rows are proposed through the centre: three through the core (module lines 2, 3, 4: rows 96, 100 and 104)
    // and two beside it (module lines 1 and 5: rows 92 and 109, 2.1 and 2.2 modules away), which cross the outer and
    // the light ring only. Each ring runs from its first pixel to its last: 86-113, 90-109 and the core 94-105.
    std::vector<std::array<int, 3>> lines;  // module line, row, rings
    for (const FinderLineRecord& line : pattern->lines[0]) {
      lines.push_back({line.moduleLine, line.rings.front().start.y, static_cast<int>(line.rings.size())});
      const std::array<int, 6> kRingColumns = {86, 113, 90, 109, 94, 105};
      for (size_t j = 0; j < line.rings.size(); ++j) {
        EXPECT_EQ(std::pair(line.rings[j].start.x, line.rings[j].end.x),
                  std::pair(kRingColumns[2 * j], kRingColumns[2 * j + 1]));
      }
    }
    std::ranges::sort(lines);
    EXPECT_EQ(lines, (std::vector<std::array<int, 3>>{{1, 92, 2}, {2, 96, 3}, {3, 100, 3}, {4, 104, 3}, {5, 109, 2}}));
  }
}

// A column crossing dark, light, dark, light and dark runs is a pattern when its middle run lies between 0.2782 and
// 0.642 of the expected width and fits three modules of the runs' own to 0.69 or better.
TEST(FinderMeasurement, CrossChecksTheMiddleRunOfAColumn) {
  struct Case {
    std::array<int, 5> runs;
    int patternWidth;
    bool found;
  };
  const Case kCases[] = {{{4, 4, 12, 4, 4}, 28, true},
                         {{4, 4, 8, 4, 4}, 24, true},
                         {{4, 4, 8, 4, 4}, 32, false},   // the middle run is 0.25 of the width expected
                         {{6, 6, 7, 6, 6}, 24, false}};  // it fits three modules to 0.53
  for (const auto& [runs, patternWidth, found] : kCases) {
    SCOPED_TRACE(testing::Message() << "middle run " << runs[2] << ", width " << patternWidth);
    QVMatrix image(100, 100);
    int y = 30;
    for (int run = 0; run < 5; ++run, y += runs[run - 1]) {
      if (run % 2 == 1) continue;
      for (int row = y; row < y + runs[run]; ++row)
        for (int x = 30; x < 70; ++x) image.at(x, row) = kInk;
    }
    const auto line = CrossCheckVertically(image, {50, (30 + y) / 2}, patternWidth, 0, 99);
    ASSERT_EQ(line.has_value(), found);
    if (found) {
      EXPECT_FLOAT_EQ(*line->centres[kOuterCentre], (30 + y) / 2.0f);
    }
  }
}

}  // namespace
}  // namespace quorvex::codec::qrcode
