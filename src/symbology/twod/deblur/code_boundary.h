#pragma once

// Moving the four sides of a code's rectangle onto its real edges, and the corners where they meet.

#include <optional>

#include "codemodel/format_container.h"
#include "platform/core/line_segment.h"
#include "symbology/twod/deblur/boundary_search_context.h"

namespace quorvex::qcr {

enum class BoundaryMode {
  Iterative,  // all sides shifted, then tilted, in turns
  PerSide,    // each side first found on a binarised strip, then refined on the grey image
};

struct CodeBoundaryRequest {
  DeblurRect rect;
  int window = 0;  // pixels on either side of each side that its search may use
  BoundaryMode mode = BoundaryMode::PerSide;
  PolaritySet polaritySet = PolaritySet::LightOutside;
  BoundaryScoreKind kind = BoundaryScoreKind::Strict;
  // Aztec skips the binarised search; DataMatrix, whose two solid sides are cleaner, measures and refines its sides
  // differently.
  FormatFamily family = family::kNone;
  bool inwardOnly = false;  // the sides may only move into the code
  // A quadrilateral that each side's window stays inside.
  std::optional<CodeCornersI> limitCorners;
};

// The corners of the refined sides. Nothing when the rectangle and its window leave the image, on time-out, or when
// two neighbouring sides do not meet near the image.
std::optional<CodeCornersF> RefineCodeBoundary(BoundarySearchContext& context, const CodeBoundaryRequest& request);

// The strip of each side that its threshold and its binarised search read: `window` pixels on either side of it, with
// the outer bound kept inside the quadrilateral `limits` where given. Not yet clipped to the image.
SideArray<DeblurRect> SideWindows(const DeblurRect& rect, int window, const std::optional<CodeCornersI>& limits);

// Finds a side on the binarised strip `window` of the image, starting from `input` (image coordinates). True when
// the boundary found is clear; the output is then in image coordinates, else it is the input.
bool RefineSideByPixBoundDetector(const QVMatrix& binaryWindow, const DeblurRect& window,
                                  const QV_LineSegmentEnhanced& input, QV_LineSegmentEnhanced& output, CodeSide side);

}  // namespace quorvex::qcr
