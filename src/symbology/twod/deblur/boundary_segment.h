#pragma once

// Moving one edge line of a code onto the real edge on the grey image: candidates shifted across the line and tilted
// are scored by the grey difference between their two sides, and the best one for the side's polarity is kept.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/core/line_segment.h"
#include "symbology/twod/deblur/boundary_search_context.h"

namespace quorvex::qcr {

// The signed grey difference (far side less near side) along the segment, one pixel across on either side; with
// `deep`, up to `depth` pixels. Without `deep`, a line whose light side is clean and whose dark side is not gets a
// score weighted by the share of light samples. The smallest int for a segment of no length along its axis.
int ScoreBoundaryLine(const BoundarySearchContext& context, EdgePolarity polarity, BoundaryScoreKind kind,
                      int threshold, const QV_LineSegmentEnhanced& segment, bool deep, int depth);

// The scores of the segment moved across its axis by 0 to shifts - 1 pixels, each as ScoreBoundaryLine gives it,
// from one pass along the segment.
std::vector<int> ScoreShiftedBoundaryLines(const BoundarySearchContext& context, EdgePolarity polarity,
                                           BoundaryScoreKind kind, int threshold, const QV_LineSegmentEnhanced& segment,
                                           int shifts, bool deep, int depth);

// The best of the input moved across by -range to range pixels; true when a candidate lay in the image. Otherwise
// the output is the input.
bool ShiftBoundaryLine(const BoundarySearchContext& context, EdgePolarity polarity, const QV_LineSegmentEnhanced& input,
                       int range, int threshold, QV_LineSegmentEnhanced& output);
// The best of the input tilted about its middle by up to 5 degrees at either end.
bool TiltBoundaryLine(const BoundarySearchContext& context, EdgePolarity polarity, const QV_LineSegmentEnhanced& input,
                      int threshold, QV_LineSegmentEnhanced& output);

// The mean of the sorted values from `start` to `end` (exclusive); the first value for an empty range, 0 for a
// reversed one or no values.
int MeanOfSortedRange(std::span<const uint8_t> sorted, int start, int end);

// Which shifts across the line a refinement may try; "increasing" moves towards larger coordinates.
enum class ShiftDirections { Both = 0, DecreasingOnly = 1, IncreasingOnly = 2, None = 3 };

struct SegmentRefinement {
  int maxShift = 0;
  std::optional<int> tiltDegrees;  // without, the tilt is bounded by the shift and so is the window across
  int threshold = 0;
  ShiftDirections shifts = ShiftDirections::Both;
  bool deep = false;
  // With a side, its grey levels are measured and stored, and a move that loses the contrast is refused by
  // reversing that side's polarity.
  std::optional<CodeSide> side;
};

enum class RefineOutcome {
  Refined,   // the output is the best candidate
  Kept,      // no candidate, or a refused one: the output is the input
  TimedOut,  // the output is undefined
};

// Refines `segment` into `output`. `polarity` is the side's polarity, which a refused move reverses.
RefineOutcome RefineBoundarySegment(BoundarySearchContext& context, EdgePolarity& polarity,
                                    const SegmentRefinement& refinement, QV_LineSegmentEnhanced segment,
                                    QV_LineSegmentEnhanced& output);

// Two grey levels of a window: the level of its ink, and the threshold that parts ink from ground.
struct CriticalGreyLevels {
  int dark = 0;
  int threshold = 0;
};
// Clips the rectangle to the image in place; nothing when no pixel remains.
std::optional<CriticalGreyLevels> CalcCriticalGreyLevelsInRect(const QVMatrix& image, DeblurRect& rect);

}  // namespace quorvex::qcr
