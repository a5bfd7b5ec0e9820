// DMSampler's route for symbols of several data regions.

#include <algorithm>

#include "codemodel/decode_hints.h"
#include "symbology/datamatrix/dm_sampler.h"
#include "symbology/datamatrix/edge_line_refinement.h"

namespace quorvex::qcr {
namespace {

using codec::ResultPoint;
using codec::datamatrix::BorderKind;
using codec::datamatrix::DetectedSymbol;
using codec::datamatrix::DMVersion;
using codec::datamatrix::OnTie;
using codec::datamatrix::SizeOf;
using codec::datamatrix::SnapToAllowedDataMatrixSize;
using codec::datamatrix::SymbolCorners;
using codec::datamatrix::SymbolSize;
using codec::datamatrix::TraceRegionBorder;

// For when the detector finds nothing: the area as it is, measured in its module size.
std::optional<DetectedSymbol> GuessFromArea(const QCR_CodeArea& area) {
  if (!(area.moduleSize > 0)) return std::nullopt;
  const auto& [topLeft, topRight, bottomRight, bottomLeft] = area.GetVertices();
  const int width = (std::abs(topRight.x - topLeft.x) + std::abs(bottomLeft.x - bottomRight.x)) / 2;
  const int height = (std::abs(bottomLeft.y - topRight.y) + std::abs(bottomRight.y - topLeft.y)) / 2;
  return DetectedSymbol{{ResultPoint(topLeft, true), ResultPoint(topRight, true), ResultPoint(bottomRight, true),
                         ResultPoint(bottomLeft, true)},
                        {MathUtils::round(width / area.moduleSize), MathUtils::round(height / area.moduleSize)}};
}

RegionGrid BuildRegionGridPoints(const SymbolCorners& corners, SymbolSize regionCounts) {
  const auto whole = [](QVPointF point) { return ToFloat(TruncPoint(point)); };
  const auto between = [](QVPointF from, QVPointF to, float i, float count) { return from + (to - from) * i / count; };
  RegionGrid grid = {regionCounts.columns, regionCounts.rows, {}};
  for (int row = 0; row <= grid.rows; ++row) {
    const QVPointF left = whole(between(whole(corners.bottomLeft), whole(corners.topLeft), row, grid.rows));
    const QVPointF right = whole(between(whole(corners.bottomRight), whole(corners.topRight), row, grid.rows));
    for (int column = 0; column <= grid.columns; ++column) {
      grid.points.push_back(between(left, right, column, grid.columns));
    }
  }
  return grid;
}

}  // namespace

bool DMSampler::FitsOuterEdges() const { return m_pHints && m_pHints->deformationResisted; }

std::optional<DMSamplerResult> DMSampler::LocateAndSample(const QCR_CodeArea& area) const {
  auto rough = DetectCorners(area);
  if (!rough) rough = GuessFromArea(area);
  if (!rough || IsStopped()) return std::nullopt;

  const bool standing = rough->size.IsStanding();
  const auto allowed = SnapToAllowedDataMatrixSize(area.sizeSettings.get(), rough->size.TransposedIf(standing));
  if (!allowed) return std::nullopt;
  const DMVersion& version = NearestVersion(*allowed, OnTie::Later);
  if (version.getDataRegionCount() == 1) return std::nullopt;

  const SymbolSize regionCounts = {version.regionColumnCount(), version.regionRowCount()};
  RegionGrid grid = BuildRegionGridPoints(rough->corners, regionCounts.TransposedIf(standing));
  if (!FitRegionGrid(grid, area.moduleSize)) return std::nullopt;

  const SymbolCorners corners = {ResultPoint(grid.At(0, grid.rows)), ResultPoint(grid.At(grid.columns, grid.rows)),
                                 ResultPoint(grid.At(grid.columns, 0)), ResultPoint(grid.At(0, 0))};
  auto result = MakeResult({corners, SizeOf(version).TransposedIf(standing)});
  if (result) result->regionGrid = std::move(grid);
  return result;
}

// Each point moves to where the refined borders above it and right of it cross. On the top and the right edge, the
// borders that end in the point stand in for those. A quarter as many borders as there are points may be poor.
bool DMSampler::FitRegionGrid(RegionGrid& grid, float moduleSize) const {
  int toleratedFailures = static_cast<int>(grid.points.size()) / 4;
  const auto fitBorder = [&](QVPointF from, QVPointF to, bool horizontal, bool outermost) {
    QV_LineSegmentEnhanced line(RoundPoint(from), RoundPoint(to));
    const BorderKind kind = outermost ? BorderKind::Timing : BorderKind::Solid;
    const bool good =
        TraceRegionBorder(m_binaryImage, line, horizontal, kind, moduleSize, FitsOuterEdges(), m_pTimeoutChecker);
    if (!good) --toleratedFailures;
    return line;
  };

  std::vector<QVPointF> fitted;
  std::vector<QV_LineSegmentEnhanced> verticals(grid.columns + 1);
  QV_LineSegmentEnhanced horizontal;
  for (int row = 0; row <= grid.rows; ++row) {
    for (int column = 0; column <= grid.columns; ++column) {
      const QVPointF point = grid.At(column, row);
      if (row < grid.rows)
        verticals[column] = fitBorder(point, grid.At(column, row + 1), false, column == grid.columns);
      if (column < grid.columns) horizontal = fitBorder(point, grid.At(column + 1, row), true, row == grid.rows);
      if (toleratedFailures < 0 || IsStopped()) return false;
      fitted.push_back(horizontal.CalcLineIntersection(verticals[column]).value_or(point));
    }
  }
  grid.points = std::move(fitted);
  return true;
}

bool DMSampler::SampleBitsByRegionGrid(DMSamplerResult& result) const {
  const RegionGrid& grid = result.regionGrid;
  const int width = result.dimensionX / grid.columns, height = result.dimensionY / grid.rows;
  codec::BitMatrix bits(result.dimensionX, result.dimensionY);
  QVMatrix moduleImage(result.dimensionY, result.dimensionX);
  for (int row = 1; row <= grid.rows; ++row) {
    for (int column = 0; column < grid.columns; ++column) {
      if (IsStopped()) return false;
      // A border's centre line runs through the solid modules above or right of it, if the symbol has any there.
      const int left = width * column, top = result.dimensionY - height * row;
      const QuadPointsF borders =
          FitsOuterEdges()
              ? RectangleCorners(left, top, left + width, top + height)
              : RectangleCorners(left + 0.5f, std::max(top - 0.5f, 0.5f),
                                 std::min(left + width + 0.5f, result.dimensionX - 0.5f), top + height - 0.5f);
      const auto transform = QVTransform::GetPerspectiveTransform(
          borders,
          {grid.At(column, row), grid.At(column + 1, row), grid.At(column + 1, row - 1), grid.At(column, row - 1)});
      if (!transform) return false;
      SampleGrid(moduleImage, width, height, *transform,
                 {.offsetX = left, .offsetY = top, .target = &bits, .score = false});
    }
  }
  result.confidence = codec::CalcModuleContrastScore(moduleImage, bits);
  result.bits = std::move(bits);
  return true;
}

}  // namespace quorvex::qcr
