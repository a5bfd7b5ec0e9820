#include "rectify/block_warps.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/core/line_segment.h"

namespace quorvex::qcr {
namespace {

// The inverse map, from target pixels back to the source, and the images that a row span works on.
struct RowSampler {
  RowSampler(const QVMatrix& from, QVMatrix& to, const Matrix3& sourceToTarget)
      : inverse(sourceToTarget.Inverted()), source(from), target(to) {}

  void CopyPixel(int x, int y) const {
    const double w = inverse(2, 0) * x + inverse(2, 1) * y + inverse(2, 2);
    const double sx = (inverse(0, 0) * x + inverse(0, 1) * y + inverse(0, 2)) / w;
    const double sy = (inverse(1, 0) * x + inverse(1, 1) * y + inverse(1, 2)) / w;
    // Comparing before converting keeps an infinite or undefined position out of the integer range.
    if (!(sx > -1.0 && sx < source.GetCols() && sy > -1.0 && sy < source.GetRows())) return;
    const int column = static_cast<int>(sx);
    const int row = static_cast<int>(sy);
    if (column < 0 || row < 0) return;
    target.at(x, y) = source.at(column, row);
  }

  // Pixels from xStart to xEnd inclusive, clamped to the target.
  void SampleRowSpan(int y, int xStart, int xEnd) const {
    if (y < 0 || y >= target.GetRows()) return;
    const int last = std::min(xEnd, target.GetCols() - 1);
    for (int x = std::max(xStart, 0); x <= last; ++x) CopyPixel(x, y);
  }

  Matrix3 inverse;
  const QVMatrix& source;
  QVMatrix& target;
};

bool IsUnanswered(float value) { return value == FLT_MAX; }

// The x of the line through two corners at a given y, or its y at a given x.
struct CornerLines {
  bool Failed() const { return failed; }
  int X(QVPoint a, QVPoint b, int y) { return Answer(QV_LineSegmentEnhanced(a, b).CalcX(static_cast<float>(y))); }
  int Y(QVPoint a, QVPoint b, int x) { return Answer(QV_LineSegmentEnhanced(a, b).CalcY(static_cast<float>(x))); }

  int Answer(float value) {
    if (IsUnanswered(value) || !std::isfinite(value) || std::abs(value) > 1e9f) {
      failed = true;
      return 0;
    }
    return static_cast<int>(value);
  }

  bool failed = false;
};

// Moves the outer corners of a border cell onto the image's border. False when a line gives no answer.
bool StretchToBorder(std::array<QVPoint, 4>& p, CellPosition position, int width, int height) {
  CornerLines lines;
  const int right = width - 1;
  const int bottom = height - 1;
  switch (position) {
    case CellPosition::Interior:
      break;
    case CellPosition::TopLeft: {
      const QVPoint p1(lines.X(p[1], p[2], 0), 0);
      const QVPoint p3(0, lines.Y(p[2], p[3], 0));
      p[0] = {0, 0}, p[1] = p1, p[3] = p3;
      break;
    }
    case CellPosition::Top: {
      const QVPoint p0(lines.X(p[3], p[0], 0), 0);
      const QVPoint p1(lines.X(p[1], p[2], 0), 0);
      p[0] = p0, p[1] = p1;
      break;
    }
    case CellPosition::TopRight: {
      const QVPoint p0(lines.X(p[3], p[0], 0), 0);
      const QVPoint p2(right, lines.Y(p[2], p[3], right));
      p[1] = {right, 0}, p[0] = p0, p[2] = p2;
      break;
    }
    case CellPosition::Left: {
      const QVPoint p0(0, lines.Y(p[0], p[1], 0));
      const QVPoint p3(0, lines.Y(p[2], p[3], 0));
      p[0] = p0, p[3] = p3;
      break;
    }
    case CellPosition::Right: {
      const QVPoint p1(right, lines.Y(p[0], p[1], right));
      const QVPoint p2(right, lines.Y(p[2], p[3], right));
      p[1] = p1, p[2] = p2;
      break;
    }
    case CellPosition::BottomLeft: {
      const QVPoint p0(0, lines.Y(p[0], p[1], 0));
      const QVPoint p2(lines.X(p[1], p[2], bottom), bottom);
      p[3] = {0, bottom}, p[0] = p0, p[2] = p2;
      break;
    }
    case CellPosition::Bottom: {
      const QVPoint p3(lines.X(p[3], p[0], bottom), bottom);
      const QVPoint p2(lines.X(p[1], p[2], bottom), bottom);
      p[3] = p3, p[2] = p2;
      break;
    }
    case CellPosition::BottomRight: {
      const QVPoint p1(right, lines.Y(p[0], p[1], right));
      const QVPoint p3(lines.X(p[3], p[0], bottom), bottom);
      p[2] = {right, bottom}, p[1] = p1, p[3] = p3;
      break;
    }
  }
  return !lines.Failed();
}

// The crossings of one row with the edges, made whole: a span starts at a truncated crossing and ends at one that is
// rounded up, so that neighbouring cells leave no gap. False when a horizontal edge has filled the row.
bool RowCrossings(const RowSampler& sampler, const std::array<QVPoint, 4>& p, int y, std::vector<float>& crossings) {
  crossings.clear();
  for (int e = 0; e < 4; ++e) {
    const QVPoint a = p[e];
    const QVPoint b = p[(e + 1) % 4];
    // A crossing counts where the row meets the edge itself, not the line beyond its ends.
    if (a == b || y < std::min(a.y, b.y) || y > std::max(a.y, b.y)) continue;
    const float x = QV_LineSegmentEnhanced(a, b).CalcX(static_cast<float>(y));
    if (IsUnanswered(x)) {
      sampler.SampleRowSpan(y, std::max(0, std::min(a.x, b.x)), std::max(a.x, b.x));
      return false;
    }
    crossings.push_back(x);
  }
  return true;
}

// The row loop hands in the same lists for every row, so that no row allocates; the few crossings are put in order in
// place, as a stable sort would take a buffer of its own.
void WholeCrossings(std::vector<float>& crossings, int width, std::vector<int>& columns) {
  for (size_t i = 1; i < crossings.size(); ++i) {
    for (size_t j = i; j > 0 && crossings[j] < crossings[j - 1]; --j) std::swap(crossings[j], crossings[j - 1]);
  }
  columns.clear();
  const size_t count = crossings.size();
  for (size_t i = 0; i < count; ++i) {
    const bool roundsUp = count > 1 && (i % 2 == 1 || i + 1 == count);
    columns.push_back(static_cast<int>(roundsUp ? crossings[i] + 0.9f : crossings[i]));
  }
  for (size_t i = columns.size(); i-- > 1;) {
    if (columns[i] == columns[i - 1]) columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(i));
  }
  for (int& column : columns) column = std::clamp(column, 0, width - 1);
}

void FillRow(const RowSampler& sampler, int y, const std::vector<int>& columns) {
  if (columns.size() == 1) return sampler.SampleRowSpan(y, columns[0], columns[0]);
  if (columns.size() < 4) return sampler.SampleRowSpan(y, columns.front(), columns.back());
  sampler.SampleRowSpan(y, columns[0], columns[1]);
  sampler.SampleRowSpan(y, columns[2], columns[3]);
}

}  // namespace

CellPosition PositionOfCell(int row, int column, int rows, int columns) {
  const bool firstColumn = column == 1;
  const bool lastColumn = column == columns;
  if (row == 1) {
    return firstColumn ? CellPosition::TopLeft : lastColumn ? CellPosition::TopRight : CellPosition::Top;
  }
  if (row == rows) {
    return firstColumn ? CellPosition::BottomLeft : lastColumn ? CellPosition::BottomRight : CellPosition::Bottom;
  }
  return firstColumn ? CellPosition::Left : lastColumn ? CellPosition::Right : CellPosition::Interior;
}

void WarpPerspectiveBlock(const QVMatrix& source, QVMatrix& target, const Matrix3& sourceToTarget, int x0, int y0,
                          int x1, int y1) {
  const RowSampler sampler(source, target, sourceToTarget);
  for (int y = y0; y < y1; ++y) sampler.SampleRowSpan(y, x0, x1 - 1);
}

void PerspectiveRowSampler(const QVMatrix& source, QVMatrix& target, const Matrix3& sourceToTarget,
                           const QuadPointsF& quad, CellPosition position) {
  const RowSampler sampler(source, target, sourceToTarget);
  std::array<QVPoint, 4> p;
  for (int i = 0; i < 4; ++i) {
    if (!std::isfinite(quad[i].x) || !std::isfinite(quad[i].y) || std::abs(quad[i].x) > 1e9f ||
        std::abs(quad[i].y) > 1e9f)
      return;
    p[i] = QVPoint(static_cast<int>(quad[i].x), static_cast<int>(quad[i].y));
  }
  if (!StretchToBorder(p, position, target.GetCols(), target.GetRows())) return;
  if (p[0] == p[1] && p[1] == p[2] && p[2] == p[3]) return sampler.SampleRowSpan(p[0].y, p[0].x, p[0].x);

  const auto [low, high] = std::ranges::minmax({p[0].y, p[1].y, p[2].y, p[3].y});
  const int lastRow = std::min(high, target.GetRows() - 1);
  std::vector<float> crossings;
  std::vector<int> columns;
  crossings.reserve(4);
  columns.reserve(4);
  for (int y = std::max(low, 0); y <= lastRow; ++y) {
    if (!RowCrossings(sampler, p, y, crossings) || crossings.empty()) continue;
    WholeCrossings(crossings, target.GetCols(), columns);
    FillRow(sampler, y, columns);
  }
}

}  // namespace quorvex::qcr
