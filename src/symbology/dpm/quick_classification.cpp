#include "symbology/dpm/quick_classification.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "bounds/refiner/dpm_statistics.h"
#include "platform/analysis/probe_line.h"

namespace quorvex::qcr::dpm {
namespace {

// A cell is called clear when its mark share is this many times closer to the light level than to the dark one...
constexpr float kClearDistanceRatio = 2.3f;
// ...unless it holds more than this many times the light level of marks, which earns it a closer look.
constexpr float kExtraMarkRatio = 2.0f;
// A cell is set when its share is this many times closer to the dark level.
constexpr float kSetDistanceRatio = 2.0f;
// Grey spread in the centre third of a cell above which it is not bare surface.
constexpr float kMaxBareCentreDeviation = 20.0f;
// Boundary points are thinned to no fewer than this while looking for a ring.
constexpr size_t kMinRingPoints = 4;

struct MeanDeviation {
  float mean = 0;
  float deviation = 0;
};

MeanDeviation MeanAndDeviation(const std::vector<int>& values) {
  MeanDeviation result;
  CalcIntMeanAndDeviation(values, &result.mean, &result.deviation);
  return result;
}

MeanDeviation MeanAndDeviation(const std::vector<double>& values) {
  MeanDeviation result;
  CalcDoubleMeanAndDeviation(values, &result.mean, &result.deviation);
  return result;
}

QV_Quad OffsetCorners(const QV_Quad& quad, int dx, int dy) {
  return QV_Quad(quad.GetVertex(0) + QVPoint(dx, dy), quad.GetVertex(1) + QVPoint(-dx, dy),
                 quad.GetVertex(2) + QVPoint(-dx, -dy), quad.GetVertex(3) + QVPoint(dx, -dy));
}

bool StraddlesCentre(QVPoint start, QVPoint end, QVPoint centre) {
  const auto across = [](int a, int c, int b) { return (a < c && c < b) || (a > c && c > b); };
  return across(start.x, centre.x, end.x) || across(start.y, centre.y, end.y);
}

// Distances from the centre of the boundaries of the runs that pass it on each probe line.
std::vector<double> BoundaryDistances(const QVMatrix& binary, const QV_Quad& widened, QVPoint centre) {
  const QuadEdges& edges = widened.GetEdges();
  const QV_LineSegmentEnhanced lines[] = {
      {edges[3].GetMidPoint(), edges[1].GetMidPoint()},
      {edges[0].GetMidPoint(), edges[2].GetMidPoint()},
      {widened.GetVertex(0), widened.GetVertex(2)},
      {widened.GetVertex(3), widened.GetVertex(1)},
  };
  std::vector<double> distances;
  for (const QV_LineSegmentEnhanced& line : lines) {
    const QV_BinaryImageProbeLine probe(binary, line);
    const auto& runs = probe.GetSegmentInfoVector();
    if (runs.empty()) continue;
    const int lastEnd = runs.back().endOffset;
    for (const auto& run : runs) {
      if (!StraddlesCentre(run.startPoint, run.endPoint, centre)) continue;
      distances.push_back(run.startPoint.DistanceTo(centre));
      if (run.endOffset != lastEnd) distances.push_back(run.endPoint.DistanceTo(centre));
    }
  }
  return distances;
}

// Drops the points farthest from the mean until the rest lie on a ring of little spread, or too few are left.
bool FormsRing(std::vector<double> distances, double tolerance) {
  std::ranges::sort(distances);
  MeanDeviation spread = MeanAndDeviation(distances);
  if (spread.deviation < tolerance) return true;
  while (distances.size() > kMinRingPoints) {
    const auto farthest = std::ranges::max_element(
        distances, [&](double a, double b) { return std::abs(a - spread.mean) < std::abs(b - spread.mean); });
    distances.erase(farthest);
    spread = MeanAndDeviation(distances);
    if (spread.deviation < tolerance) return true;
  }
  return false;
}

// The borders of every data region: solid on its left column and bottom row, alternating on the others. Only the
// output matrix takes them; the decoder reads the bit matrix without the inner borders.
void PaintRegionBorder(QuickGrid& grid, int column, int row, std::pair<int, int> regionSize) {
  const auto [regionRows, regionColumns] = regionSize;
  const int rr = row % regionRows;
  const int cc = column % regionColumns;
  const bool dark = (rr == 0 || cc == 0) ? column % 2 == 0 : row % 2 == 1;
  grid.SetOutputByte(column, row, dark ? QuickModule::Set : QuickModule::Clear);
}

bool IsRegionBorder(int column, int row, std::pair<int, int> regionSize) {
  const auto [regionRows, regionColumns] = regionSize;
  const int rr = row % regionRows;
  const int cc = column % regionColumns;
  return rr == 0 || cc == 0 || rr == regionRows - 1 || cc == regionColumns - 1;
}

void MarkAmbiguous(QuickGrid& grid, int row, int column, std::vector<GridPosition>& ambiguous) {
  const DpmCell& cell = grid.Cell(row, column);
  grid.SetOutputByte(cell.outputColumn, cell.outputRow, QuickModule::Ambiguous);
  ambiguous.push_back({row, column});
}

void ClassifyDataCell(QuickGrid& grid, int row, int column, std::vector<GridPosition>& ambiguous) {
  DpmCell& cell = grid.Cell(row, column);
  const float dark = grid.DarkTimingLevel();
  const float light = grid.LightTimingLevel();
  const float share = cell.markRatio;
  cell.ambiguity = 1 - std::abs(share - (dark + light) / 2);
  const float belowDark = dark - share;
  const float aboveLight = share - light;
  if (belowDark > kClearDistanceRatio * aboveLight) {
    if (share > kExtraMarkRatio * light && LooksLikeFaintDot(grid, row, column)) {
      MarkAmbiguous(grid, row, column, ambiguous);
    } else {
      grid.SetOutputByte(cell.outputColumn, cell.outputRow, QuickModule::Clear);
    }
  } else if (aboveLight > kSetDistanceRatio * belowDark) {
    grid.SetModule(cell.outputColumn, cell.outputRow, QuickModule::Set);
  } else if (!grid.IsOuterCell(row, column)) {
    MarkAmbiguous(grid, row, column, ambiguous);
  }
}

// The solid left column and bottom row, and the dark timing modules of the top row and the right column.
void PaintOuterBorder(QuickGrid& grid) {
  const int rows = grid.OutputRows();
  const int columns = grid.OutputColumns();
  for (int k = 0; k < columns; ++k) {
    grid.SetModule(k, rows - 1, QuickModule::Set);
    if (k % 2 == 0) grid.SetModule(k, 0, QuickModule::Set);
  }
  for (int k = 1; k <= rows - 2; ++k) {
    grid.SetModule(0, k, QuickModule::Set);
    if (k % 2 == 1) grid.SetModule(columns - 1, k, QuickModule::Set);
  }
}

}  // namespace

bool LooksLikeFaintDot(const QuickGrid& grid, int row, int column) {
  const QV_Quad quad = grid.BuildCellQuad(row, column, 1.0f);
  const QuadPoints& p = quad.GetVertices();
  const int width = ((p[1].x - p[0].x) + (p[2].x - p[3].x)) / 2;
  const int height = ((p[2].y - p[1].y) + (p[3].y - p[0].y)) / 2;
  const int thirdWidth = width / 3;
  const int thirdHeight = height / 3;
  const QVMatrix& grey = grid.Grey();
  std::vector<int> centreGreys;
  for (QVPoint pixel : OffsetCorners(quad, thirdWidth, thirdHeight).GetAllPixels(0, grey.GetCols(), grey.GetRows())) {
    centreGreys.push_back(grey.at(pixel));
  }
  if (MeanAndDeviation(centreGreys).deviation > kMaxBareCentreDeviation) return true;
  const QV_Quad widened = OffsetCorners(quad, -thirdWidth, -thirdHeight);
  const std::vector<double> distances = BoundaryDistances(grid.Binary(), widened, quad.CalcCentralPoint());
  // No run passes the centre: there is no rim to judge, and the cell stays clear.
  if (distances.empty()) return false;
  const double tolerance = std::max(std::min(width, height) / 3.0, 1.0);
  return FormsRing(distances, tolerance);
}

std::vector<GridPosition> ClassifyQuickCells(QuickGrid& grid) {
  std::vector<GridPosition> ambiguous;
  if (!grid.RegionSize()) return ambiguous;
  const std::pair<int, int> regionSize = *grid.RegionSize();
  for (int i = 0; i < grid.GridRows(); ++i) {
    for (int j = 0; j < grid.GridColumns(); ++j) {
      DpmCell& cell = grid.Cell(i, j);
      std::tie(cell.outputColumn, cell.outputRow) = grid.ToOutput(i, j);
      if (IsRegionBorder(cell.outputColumn, cell.outputRow, regionSize)) {
        PaintRegionBorder(grid, cell.outputColumn, cell.outputRow, regionSize);
      } else {
        ClassifyDataCell(grid, i, j, ambiguous);
      }
    }
  }
  PaintOuterBorder(grid);
  return ambiguous;
}

}  // namespace quorvex::qcr::dpm
