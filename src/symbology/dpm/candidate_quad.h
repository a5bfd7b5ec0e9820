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
  std::span<const int> solidSides;              // the quad sides that carry the finder's L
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

// The map that squares the L of a DataMatrix quad (corners in order, side k from corner k to corner k + 1): the corner
// that the two solid sides share goes to the top left, 5 pixels in, and its two legs keep their lengths at exactly a
// right angle. Sides that are not adjacent are taken as sides 3 and 0. Nothing when three corners lie on a line.
std::optional<Matrix3> ComputeRectifyingTransform(const QuadPoints& corners, std::span<const int> solidSides);

// Cuts the area out of the grey image and rectifies it: a DataMatrix is warped upright, a QR code only cut out (its
// sides are then snapped to the axes). Nothing for another family or when the warp would grow without bound.
std::optional<CandidateQuad> BuildCandidateQuad(const CandidateQuadInput& input);

}  // namespace quorvex::qcr::dpm
