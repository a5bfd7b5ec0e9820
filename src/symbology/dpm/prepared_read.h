#pragma once

#include <array>
#include <span>

#include "codec/result.h"
#include "platform/core/quad.h"
#include "platform/core/timeout_checker.h"
#include "platform/imaging/transform.h"
#include "symbology/dpm/feature_classification.h"
#include "symbology/dpm/solid_sides.h"

namespace quorvex::qcr::dpm {

// A located marked area once its quad is refined and checked, in the working image of the read.
struct PreparedArea {
  const QVMatrix& grey;
  QuadPoints corners;
  std::span<const QVPoint> dots;
  std::array<QV_LineSegmentEnhanced, 4> edges;
  std::array<int, 4> edgeSteps{};  // module size per quad edge: entries 0 and 1 for x, 2 and 3 for y
  float moduleSizeX = 0;
  float moduleSizeY = 0;
  int smallerMarkSize = 0;  // the smaller of the marks' two sizes
  Family family = Family::DataMatrix;
  QuadSideLists sides;  // the solid sides that the quad refinement chose
  Matrix3 toWorking;    // from the caller's image to the working one
  int upscale = 1;
  float halving = 1;
  const QVTimeoutChecker* timeout = nullptr;  // the read gives up with nothing once it is spent
};

// Rectifies the area, binarises it, finds its module grid and reads it; the result has its corners in the caller's
// image. Null when nothing decodes.
QVRef<codec::Result> ReadPreparedArea(const PreparedArea& area);

}  // namespace quorvex::qcr::dpm
