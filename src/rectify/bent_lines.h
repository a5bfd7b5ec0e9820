#pragma once

// Contour lines that bend, as a wrinkle bends a module boundary, are cut at their farthest point into two straight
// ones. A line's deviation record keeps, for the side to the right of it (positive distances, index 0) and the
// side to its left (index 1), the mean and greatest distance of its contour points and the farthest point.

#include <span>
#include <vector>

#include "platform/analysis/contours.h"
#include "platform/analysis/line_set.h"
#include "platform/core/timeout_checker.h"

namespace quorvex::qcr {

// The contour position of a line's last point.
int LastContourPoint(const QV_ContourLine& line, int contourSize);

// Fills the deviation record from a sample of the contour points between the line's ends.
void MeasureLineDeviation(QV_ContourLine& line, std::span<const QVPoint> contour);

// Looks for a farther point on one side around the one the sample found.
void RefineFarthestPoint(QV_ContourLine& line, std::span<const QVPoint> contour, bool positiveSide);

// Measures every line and cuts each that strays 4 pixels or more to a side, until none does. Lines cut off are
// appended. False when time ran out.
bool SplitBentLines(std::vector<QV_ContourLine>& lines, std::span<const std::span<const QVPoint>> contours,
                    const QVTimeoutChecker* timeout);

// The points of every contour of the set, by contour index.
std::vector<std::span<const QVPoint>> ContourPointsOf(const ContourptsAndHierarchySet& contours);

}  // namespace quorvex::qcr
