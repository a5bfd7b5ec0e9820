#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "platform/core/quad.h"
#include "platform/imaging/transform.h"
#include "symbology/dpm/dot_grid_context.h"
#include "symbology/dpm/feature_classification.h"

namespace quorvex::qcr::dpm {

struct CandidateQuadInput {
  const QVMatrix& grey;                         // the working grey image of the area
  QuadPoints corners;                           // the refined quad, in that image
  std::span<const QVPoint> dots;                // dot centres that localisation found, in that image
  std::array<QV_LineSegmentEnhanced, 4> edges;  // the refiner's edges
  Family family = Family::DataMatrix;
};

// The symbol cut out with a margin and warped upright, with everything the later steps read in its coordinates.
struct CandidateQuad {
  QVMatrix image;
  QV_Quad quad;
  SearchRange range;       // the quad's bounding box within the image
  SearchRange validRange;  // the part of the image that the warp filled, inset by 2 pixels
  std::vector<QVPoint> dots;
  std::array<QV_LineSegmentEnhanced, 4> edges;
  Matrix3 transform;  // from the working image to this one: the cut, then the warp
};

// The map that brings a quad upright: onto the rectangle of its mean side lengths, `margin` pixels in from the origin.
// Nothing when three corners lie on a line.
std::optional<Matrix3> ComputeRectifyingTransform(const QuadPoints& corners, int margin);

// Cuts the area out of the grey image and rectifies it: a DataMatrix is warped upright, a QR code only cut out (its
// sides are then snapped to the axes). Nothing for another family or when the warp would grow without bound.
std::optional<CandidateQuad> BuildCandidateQuad(const CandidateQuadInput& input);

}  // namespace quorvex::qcr::dpm
