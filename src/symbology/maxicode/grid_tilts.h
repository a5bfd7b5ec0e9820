#pragma once

#include "symbology/maxicode/reference_points.h"

namespace quorvex::codec::maxicode {

// Whole degrees, clockwise, from -5 to 5.
struct BorderTilts {
  bool operator==(const BorderTilts&) const = default;

  int top = 0;
  int bottom = 0;
  int left = 0;
  int right = 0;
};

// The modules of a nearly upright symbol form rows in three directions, 60 degrees apart. The level ones give the tilt
// of the top and the bottom border, the two others that of the sides.
BorderTilts EstimateMaxiCodeGridTilts(const QVMatrix& grey, QVPoint centre, ModulePitch pitch);

}  // namespace quorvex::codec::maxicode
