/*
 * Chooses the rows and columns that a row scan visits and adjusts the areas it finds. PlanScanRows
 * fixes the row order; FreeStretchesOfRow cuts boxes, such as those ExclusionBoxAround makes, out
 * of a row, and IsWorthScanning judges what is left. ExtendOneDAreaAlongBars grows an area by the
 * ink share that CalcForegroundRatioOnSegment measures. No state is kept here, so the boxes are
 * the caller's to hold.
 */
#include "localization/scan_plan.h"

#include <algorithm>
#include <utility>

#include "bounds/quad_measures.h"

namespace quorvex::qcr {

std::vector<int> PlanScanRows(int imageRows, int stride, int minBands) {
  constexpr int kDefaultBands = 32;
  const bool byStride = stride > 0 && stride < imageRows;
  const int bands = byStride ? std::max(minBands, imageRows / stride) : kDefaultBands;
  const int step = byStride ? stride : std::max(1, imageRows / kDefaultBands);
  // Halving the gaps breadth first gives the middle band, then the quarters, the eighths and so on; for 32 bands that
  // is the fixed order 16, 8, 24, 4, 12, ... with no list of bands to keep.
  std::vector<int> rows;
  std::vector<std::pair<int, int>> gaps{{0, bands}};
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    // The pair is copied because the insert below may reallocate `gaps`.
    const auto [low, high] = gaps[i];
    if (high - low < 2) continue;
    const int middle = (low + high) / 2;
    // With 480 rows and no usable stride the step is 15, so the first row is 16 * 15 - 1 = 239.
    rows.push_back(middle * step - 1);
    gaps.insert(gaps.end(), {{low, middle}, {middle, high}});
  }
  return rows;
}

std::vector<ColumnRange> FreeStretchesOfRow(int row, int imageColumns, std::span<const ScanBox> boxes) {
  std::vector<int> bounds{0};
  for (const ScanBox& box : boxes) {
    if (box.CoversRow(row)) bounds.insert(bounds.end(), {box.left - 1, box.right + 1});
  }
  // The leading 0 stays out of the sort: a box at column 0 adds -1, which must end the first
  // stretch, leaving it too short to scan.
  std::sort(bounds.begin() + 1, bounds.end());
  bounds.push_back(imageColumns - 1);
  std::vector<ColumnRange> stretches;
  // With 100 columns, a box over 30 to 49 gives 0 to 29 and 50 to 99.
  for (std::size_t i = 0; i < bounds.size(); i += 2) stretches.push_back({bounds[i], bounds[i + 1]});
  return stretches;
}

bool IsWorthScanning(ColumnRange stretch) {
  constexpr int kMinStretch = 20;
  return stretch.last - stretch.first >= kMinStretch;
}

ScanBox ExclusionBoxAround(const QV_Quad& area) {
  constexpr int kRowMargin = 4;
  const QVRect rect = area.GetBoundingRect();
  return {rect.y - kRowMargin, rect.Bottom() - 1 + kRowMargin, rect.x, rect.Right() - 1};
}

float CalcForegroundRatioOnSegment(const QVMatrix& image, const QV_LineSegmentEnhanced& line) {
  // This 0 also stops ExtendOneDAreaAlongBars at the image border.
  if (line.IsOutOfBounds(image.GetCols(), image.GetRows())) return 0;
  const std::vector<QVPoint> pixels = line.Pixelate(std::max(1, line.GetPixelLength() / 64));
  return static_cast<float>(std::ranges::count_if(pixels, [&](QVPoint p) { return image.IsInk(p); })) / pixels.size();
}

QV_Quad ExtendOneDAreaAlongBars(const QVMatrix& image, const QV_Quad& area) {
  constexpr int kMaxMoves = 65;
  const int down = QV_LineSegmentEnhanced(area.GetEdge(0).GetMidPoint(), area.GetEdge(2).GetMidPoint()).GetAngle();
  const int step = std::max(2, (area.GetEdge(1).GetPixelLength() + area.GetEdge(3).GetPixelLength()) / 32);
  const int height = MathUtils::round(MeanEdgePairLength(area, 1));
  const auto pushed = [&](QV_LineSegmentEnhanced line, int signedStep) {
    // A translation here is never refused, so the step never has to be doubled to get past one.
    for (int moves = std::min(MathUtils::round(0.2 * height) / step, kMaxMoves); moves > 0; --moves) {
      const float ink = CalcForegroundRatioOnSegment(image, line);
      // The test precedes the move, so the returned line may lie one step beyond the last that
      // passed.
      if (ink <= 0.25f || ink >= 0.75f) break;
      line.TranslateBasedOnAngle(down, signedStep);
    }
    return line;
  };
  const QV_LineSegmentEnhanced top = pushed(area.GetEdge(0), -step);
  const QV_LineSegmentEnhanced bottom = pushed(area.GetEdge(2), step);
  return {top.Start(), top.End(), bottom.Start(), bottom.End()};
}

ScanBox TurnedBox(const ScanBox& box, const Matrix3& turn) {
  const QVPoint topLeft = turn.Map(QVPoint(box.left, box.top));
  const QVPoint bottomRight = turn.Map(QVPoint(box.right, box.bottom));
  // Holds only for that quarter turn: the mapped top left corner supplies bottom and left, the
  // other top and right.
  return {bottomRight.y, topLeft.y, topLeft.x, bottomRight.x};
}

}  // namespace quorvex::qcr
