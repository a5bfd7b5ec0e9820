#include "symbology/pdf417/column_grid_reading.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "platform/imaging/transform.h"
#include "symbology/pdf417/codeword_candidates.h"
#include "symbology/pdf417/codeword_decoder.h"
#include "symbology/twod/deblur/boundary_segment.h"
#include "symbology/twod/deblur/grid_positions.h"
#include "symbology/twod/deblur/region_of_interest.h"

namespace quorvex::qcr {
namespace {

using codec::pdf417::BarcodeMatrix;
using codec::pdf417::BarcodeValue;
using codec::pdf417::PDF417CodewordDecoder;

constexpr int kColumnGridReadingCodewordModules = 17;
constexpr int kTiltDegrees = 10;
constexpr int kEdgeGroup = 10;  // 9 edge columns and the row
constexpr int kRereadVotes = 3;

int EmptyCells(const BarcodeMatrix& cells, size_t column) {
  int empty = 0;
  for (const std::vector<BarcodeValue>& row : cells) {
    if (column < row.size() && row[column].getValue().empty()) ++empty;
  }
  return empty;
}

// The margin's ink threshold, from its grey levels.
int MarginThreshold(const QVMatrix& strip, DeblurRect rect) {
  const std::optional<CriticalGreyLevels> levels = CalcCriticalGreyLevelsInRect(strip, rect);
  return levels ? levels->threshold : 0;
}

QV_LineSegmentEnhanced RefinedSide(BoundarySearchContext& context, QVPoint from, QVPoint to, int shift, int threshold) {
  EdgePolarity polarity = EdgePolarity::LightBefore;
  QV_LineSegmentEnhanced refined;
  const QV_LineSegmentEnhanced guess(from, to);
  const SegmentRefinement refinement{.maxShift = shift, .tiltDegrees = kTiltDegrees, .threshold = threshold};
  if (RefineBoundarySegment(context, polarity, refinement, guess, refined) != RefineOutcome::Refined) return guess;
  return refined;
}

// Straightens the strip so that the column's sides become the ideal ones; false when they do not meet its top and
// bottom.
bool StraightenStrip(QVMatrix& strip, const QuadPointsF& ideal, int margin, int top, int bottom) {
  const int width = strip.GetCols();
  const int left = MarginThreshold(strip, {top, bottom, 0, 2 * margin});
  const int right = MarginThreshold(strip, {top, bottom, width - 2 * margin, width});
  BoundarySearchContext context(strip, nullptr);
  const auto point = [](QVPointF p) { return RoundPoint(p); };
  const QV_LineSegmentEnhanced leftSide = RefinedSide(context, point(ideal[3]), point(ideal[0]), margin, left);
  const QV_LineSegmentEnhanced rightSide = RefinedSide(context, point(ideal[1]), point(ideal[2]), margin, right);
  const QV_LineSegmentEnhanced topSide(point(ideal[0]), point(ideal[1]));
  const QV_LineSegmentEnhanced bottomSide(point(ideal[2]), point(ideal[3]));
  const auto q0 = leftSide.CalcLineIntersection(topSide), q1 = rightSide.CalcLineIntersection(topSide);
  const auto q2 = rightSide.CalcLineIntersection(bottomSide), q3 = leftSide.CalcLineIntersection(bottomSide);
  if (!q0 || !q1 || !q2 || !q3) return false;
  const std::optional<Matrix3> map = QVTransform::GetPerspectiveTransform({*q0, *q1, *q2, *q3}, ideal);
  if (!map) return false;
  strip = QVTransform::QVWarpPerspective(strip, *map, width, strip.GetRows(), Interpolation::Linear, 0);
  return !strip.empty();
}

// Module counts of a candidate's edges snapped onto the module lines `lines` of its column.
void RereadColumn(const ColumnGridInput& in, int gridColumn, size_t matrixColumn, BarcodeMatrix& cells,
                  const std::vector<int>& lines) {
  const std::vector<int>& edges = in.edges[static_cast<size_t>(gridColumn)];
  for (size_t group = 0; group + kEdgeGroup <= edges.size(); group += kEdgeGroup) {
    const std::span<const int> candidate(edges.data() + group, kCellEdges);
    const int row = edges[group + kCellEdges];
    const std::vector<int> counts = SnapEdgesToModuleLines(candidate, lines);
    if (!IsRowCodewordPattern(counts, row) || row < 0 || row >= static_cast<int>(cells.size())) continue;
    codec::pdf417::ElementWidths widths{};
    std::ranges::copy(counts, widths.begin());
    codec::pdf417::CodewordEntry entry =
        PDF417CodewordDecoder::lookupCodeword(PDF417CodewordDecoder::getPatternBits(widths));
    if (entry.value < 0) {
      entry = PDF417CodewordDecoder::lookupCodeword(PDF417CodewordDecoder::getClosestPattern(widths));
    }
    if (entry.value < 0 || matrixColumn >= cells[static_cast<size_t>(row)].size()) continue;
    BarcodeValue& cell = cells[static_cast<size_t>(row)][matrixColumn];
    cell = BarcodeValue{};
    cell.addVotes(entry.value, kRereadVotes, entry.pattern);
  }
}

}  // namespace

std::vector<int> SnapEdgesToModuleLines(std::span<const int> edges, const std::vector<int>& lines) {
  std::vector<int> counts;
  const int end = static_cast<int>(lines.size());
  int previous = 0;
  for (int k = 1; k < kCellEdges; ++k) {
    int g = previous + 1;
    while (g < end && lines[g] < edges[k]) ++g;
    // Past the last line, or nearer the line before: the line before.
    if (g == end || (g > 0 && edges[k] - lines[g - 1] < lines[g] - edges[k])) --g;
    counts.push_back(g - previous);
    previous = g;
  }
  return counts;
}

std::vector<size_t> ColumnsToReread(const BarcodeMatrix& cells) {
  if (cells.empty() || cells.front().size() < 3) return {};
  const size_t columns = cells.front().size();
  // The row indicator columns are never voted here, so only data columns count their empty cells.
  std::vector<int> empty(columns, 0);
  for (size_t c = 1; c + 1 < columns; ++c) empty[c] = EmptyCells(cells, c);
  const size_t start = static_cast<size_t>(std::ranges::max_element(empty) - empty.begin());
  if (empty[start] == 0) return {};
  size_t last = start;
  for (size_t c = start; c < columns; ++c) {
    if (empty[c] > 0) last = c;
  }
  std::vector<size_t> reread(last - start + 1);
  std::iota(reread.begin(), reread.end(), start);
  return reread;
}

bool ReadColumnsOnGrid(const ColumnGridInput& in, BarcodeMatrix& cells, const codec::pdf417::StopCondition& stop) {
  const int margin = static_cast<int>(in.moduleWidth);
  const int boundaryRows = in.table.Rows();
  for (const size_t column : ColumnsToReread(cells)) {
    if (stop.isStoppedOrLate()) return false;
    // Matrix columns count the data columns from 1 and the grid's from its first column read; the rebuilding stores
    // cells and edge lists that way, so a matrix column is looked up in the grid through that offset. Taken as the
    // same index, a symbol read without its left indicator would have one column's edges snapped into the next one's
    // cells. Columns whose strip would leave the image are not read again.
    const int grid = static_cast<int>(column) + in.firstGridColumn - 1;
    if (grid < 0 || grid + 1 >= static_cast<int>(in.boundaries.size()) || grid >= in.table.Columns() ||
        grid >= static_cast<int>(in.edges.size()) || in.rows < 1 || in.rows >= boundaryRows) {
      continue;
    }
    const int x0 = in.boundaries[grid] - margin;
    const int span = in.boundaries[grid + 1] - in.boundaries[grid];
    const int width = span + 2 * margin;
    const int top = in.table.at(0, grid).y;
    const int bottom = in.table.at(in.rows, grid).y;
    if (x0 < 0 || x0 + width > in.image.GetCols() || top < 0 || bottom <= top || bottom >= in.image.GetRows()) {
      continue;
    }
    QVMatrix strip = in.image.Crop({x0, 0, width, in.image.GetRows()});
    const float w = static_cast<float>(width - margin);
    const QuadPointsF ideal{QVPointF{static_cast<float>(margin), static_cast<float>(top)},
                            QVPointF{w, static_cast<float>(top)}, QVPointF{w, static_cast<float>(bottom)},
                            QVPointF{static_cast<float>(margin), static_cast<float>(bottom)}};
    if (!StraightenStrip(strip, ideal, margin, top, bottom)) continue;
    const DeblurRect area{top, bottom, margin, margin + span};
    const AxisSizes sizes{{static_cast<float>(bottom - top) / static_cast<float>(in.rows),
                           static_cast<float>(span) / kColumnGridReadingCodewordModules}};
    const BandPair bands = CreateRegionsOfInterestForRect(strip, area, sizes);
    GridPositions lines;
    FitGridPositions(area, sizes, bands, lines, {.roundSteps = true});
    if (stop.isStoppedOrLate()) return false;
    if (lines[GridAxis::Columns].size() != kColumnGridReadingCodewordModules + 1) continue;
    RereadColumn(in, grid, column, cells, lines[GridAxis::Columns]);
  }
  return true;
}

}  // namespace quorvex::qcr
