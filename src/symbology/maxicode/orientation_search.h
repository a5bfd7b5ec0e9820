#pragma once

#include "settings/modes.h"
#include "symbology/maxicode/orientation_candidates.h"
#include "symbology/maxicode/reference_points.h"

namespace quorvex::codec::maxicode {

struct Orientation {
  ReferencePoints references;
  int angle = 0;  // Turning the image counter-clockwise by this many degrees brings the symbol upright.
};

// Looks for the six orientation patterns in every permitted pose, and picks those that agree best with one view.
std::optional<Orientation> AnalyseMaxiCodeBullseye(const QVMatrix& binary, const Bullseye& bullseye,
                                                   MirrorMode mirrorMode);

// The direction of the rows through the patterns, when they agree on a noticeable tilt; otherwise that of the pose.
int MeasureAngle(const ReferencePoints& references, const Pose& pose);

}  // namespace quorvex::codec::maxicode
