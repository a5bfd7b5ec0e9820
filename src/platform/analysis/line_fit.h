#pragma once

#include <optional>
#include <span>

#include "platform/core/line_segment.h"
#include "platform/core/point.h"

namespace quorvex::QVLineSegmentAlgorithm {

// The least-squares line through the points, directed from the first point towards the last. With a positive width
// and height it runs from border to border of such an image; otherwise, or when it misses the image, it spans the
// points. Nothing for fewer than two distinct points.
std::optional<QV_LineSegmentEnhanced> FitLine(std::span<const QVPoint> points, int width = 0, int height = 0);

}  // namespace quorvex::QVLineSegmentAlgorithm
