#pragma once

#include <optional>
#include <vector>

#include "platform/core/line_segment.h"
#include "platform/core/point.h"
#include "platform/imaging/matrix.h"

namespace quorvex::qcr::dpm {

// The part of the rectified image that holds the symbol, ends included.
struct SearchRange {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
};

enum class LineOrientation { Rows, Columns };

// A grid position: the coordinate of a module row (y) or column (x) boundary or centre.
using GridPositions = std::vector<int>;
using GridLines = std::vector<QV_LineSegmentEnhanced>;

// What the grid search of a dotted symbol works on, and the reference dots that its position adjustment gathers
// once and shares between rows and columns.
struct DotGridContext {
  const QVMatrix& binary;  // marks at 255
  const QVMatrix& grey;
  SearchRange range;
  float columnStep = 0;  // module pitch along x
  float rowStep = 0;     // module pitch along y
  // 1 when the top (or left) border band holds more marks than the opposite one: the solid side lies there, and the
  // separate dots of the timing side are sought at the bottom (or right).
  int borderSide = 0;
  std::optional<std::vector<QVPoint>> referenceDots;

  int LastColumn() const { return binary.GetCols() - 1; }
  int LastRow() const { return binary.GetRows() - 1; }
  int HalfColumnStep() const { return static_cast<int>(columnStep * 0.5f); }
  int HalfRowStep() const { return static_cast<int>(rowStep * 0.5f); }
  // Start and end of the range across lines of an orientation, and the extent along them.
  int StartAcross(LineOrientation o) const { return o == LineOrientation::Rows ? range.top : range.left; }
  int EndAcross(LineOrientation o) const { return o == LineOrientation::Rows ? range.bottom : range.right; }
  int StartAlong(LineOrientation o) const { return o == LineOrientation::Rows ? range.left : range.top; }
  int EndAlong(LineOrientation o) const { return o == LineOrientation::Rows ? range.right : range.bottom; }
};

// The coordinate of a line end across lines of the orientation: y for rows, x for columns.
inline int Across(QVPoint p, LineOrientation o) { return o == LineOrientation::Rows ? p.y : p.x; }
inline QVPoint LinePoint(int across, int along, LineOrientation o) {
  return o == LineOrientation::Rows ? QVPoint(along, across) : QVPoint(across, along);
}
// A grid line at a coordinate across the whole range.
inline QV_LineSegmentEnhanced RangeLine(const DotGridContext& context, int across, LineOrientation o) {
  return {LinePoint(across, context.StartAlong(o), o), LinePoint(across, context.EndAlong(o), o)};
}

// Completes a sorted list of fitted lines: fills gaps of whole pitches, and with `extend` adds lines up to the ends
// of the range. Empties the list when it is impossible (a line outside the image, a gap of no or too many pitches).
void CompleteGridLines(const DotGridContext& context, GridLines& lines, float spacing, LineOrientation o, bool extend);

// The coordinate within `distance` of `position` whose line crosses the most changes between marks and bare surface.
int SnapLineToMostTransitions(const DotGridContext& context, int position, int distance, LineOrientation o);

// The mean absolute grey difference of the pixels on either side of a line, or -1 at the image's edge.
float MeanCrossLineDifference(const QVMatrix& grey, int position, int from, int to, LineOrientation o);

// Adds positions beyond the ends of a sorted list and inside gaps of one and a half pitches or more.
void ExtendGridPositions(const DotGridContext& context, GridPositions& positions, float spacing, LineOrientation o);

// Moves positions onto the reference dots and drops those that come too close; the first call gathers the dots.
void AdjustGridPositions(DotGridContext& context, GridPositions& positions, LineOrientation o);

// Length of the mark run through a point along its row (width) and its column (height); -1 for both at x = 0.
struct RunExtent {
  int width = -1;
  int height = -1;
};
RunExtent MeasureWhiteRunsAtPoint(const QVMatrix& binary, QVPoint point);

}  // namespace quorvex::qcr::dpm
