#pragma once

#include <vector>

#include "symbology/dpm/quick_grid.h"

namespace quorvex::qcr::dpm {

// Judges each doubtful inner cell by the shape of what the binary image holds around it: arcs curving round its
// centre and a closed contour about it speak for a dot, arcs bending the other way, an uncovered wide angle and a cut
// edge against it, and grey breaks ties. Sets each judged cell's preferred bit and its module, and returns the cells
// taken up, in order.
std::vector<DpmCell*> ScoreAmbiguousCells(QuickGrid& grid, const std::vector<GridPosition>& ambiguous);

// The evidence for and against a dot about `centre` (in crop pixels) that the contours of a binary crop give, before
// grey breaks a tie.
struct DotShapeScores {
  float set = 0;
  float clear = 0;
};
DotShapeScores ScoreDotShape(const QVMatrix& binaryCrop, QVPointF centre);

// One stretch of a contour between two places where it runs along its own bounding box or the crop's border.
struct ContourArc {
  int start = 0;
  int end = 0;
};

struct ContourArcs {
  std::vector<ContourArc> arcs;
  int longestLength = 0;
  int longestIndex = 0;
};

// Splits a closed contour (points within a crop of the given size) into arcs; `box` is the contour's bounding box.
ContourArcs SplitContourIntoArcs(std::span<const QVPoint> points, const QVRect& box, int cropWidth, int cropHeight);

}  // namespace quorvex::qcr::dpm
