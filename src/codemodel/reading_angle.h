#pragma once

#include "platform/core/math_utils.h"

namespace quorvex::qcr {

// How far a direction is from the horizontal, whichever way it points: -90 to 89 degrees.
constexpr int LevelTilt(int angle) { return MathUtils::Wrap(angle + 90, 180) - 90; }

// The angle of a symbol that was read along the rows of its area's image. An area that points left is not turned for
// decoding, so its rows run against it.
constexpr int ReadingAngle(int areaAngle, bool reversed) {
  const bool pointsLeft = MathUtils::AngleDistance(areaAngle, 180, 360) <= 3;
  return pointsLeft != reversed ? MathUtils::Wrap(areaAngle + 180, 360) : areaAngle;
}

}  // namespace quorvex::qcr
