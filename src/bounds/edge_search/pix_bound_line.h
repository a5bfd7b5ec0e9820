#pragma once

#include <array>

#include "bounds/image_side.h"
#include "platform/core/line_segment.h"
#include "platform/imaging/matrix.h"

namespace quorvex::qcr {

enum class PixLineState { Boundary = 1, Inside = 2, Empty = 3 };

// One position of a side line, judged by the ink one pixel behind it (toward the code) and one pixel in front. The
// line's ends stay with the detector, which has the line; the counts of changes per half and of the middle thirds
// are used inside the judgement only, so they are not kept here.
struct PixBoundLineRecord {
  float InnerImbalance() const { return std::abs(innerRatios[1] - innerRatios[0]); }

  PixLineState state = PixLineState::Boundary;
  int tiltDirection = 0;  // +1 when the start of a boundary line should move outward, -1 for its end
  // The share of ink per half, from the line's start.
  std::array<float, 2> innerRatios{};
  std::array<float, 2> outerRatios{};
};

// No far distance is taken: every line is judged where it lies.
PixBoundLineRecord JudgeProbeLine(const QVMatrix& binaryImage, const QV_LineSegmentEnhanced& line, ImageSide side);

}  // namespace quorvex::qcr
