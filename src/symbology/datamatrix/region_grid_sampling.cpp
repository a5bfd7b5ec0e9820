// DMSampler's route for symbols of several data regions.

#include <algorithm>
#include <ranges>
#include <span>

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
using codec::datamatrix::SizeDistance;
using codec::datamatrix::SizeOf;
using codec::datamatrix::SnapToAllowedDataMatrixSize;
using codec::datamatrix::SymbolCorners;
using codec::datamatrix::SymbolSize;
using codec::datamatrix::TraceRegionBorder;

// For when the detector finds nothing: the area as it is, measured in its module size. An area without a module size
// gives no counts to lay a grid for.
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

// A size more than half as high as wide is matched among the squares, a flatter
// one among the six rectangles of ISO/IEC 16022: the first exact match, else the nearest, the later one on a tie.
// An exact rectangular extension size is taken as it stands before that: matched among the squares, a 20 x 36 symbol
// would be laid out as 36 x 36 and never read region by region.
const DMVersion& ChooseGridVersion(SymbolSize size) {
  constexpr int kSquareCount = 24, kRectangleCount = 6;
  const std::span<const DMVersion> all = codec::datamatrix::GetAllDataMatrixVersions();
  if (const auto exact = std::ranges::find(all.subspan(kSquareCount + kRectangleCount), size, SizeOf);
      exact != all.end()) {
    return *exact;
  }
  const bool squarish = static_cast<double>(size.rows) / size.columns > 0.5;
  const std::span<const DMVersion> family =
      squarish ? all.first(kSquareCount) : all.subspan(kSquareCount, kRectangleCount);
  if (const auto exact = std::ranges::find(family, size, SizeOf); exact != family.end()) return *exact;
  return *std::ranges::min_element(family | std::views::reverse, {},
                                   [&](const DMVersion& version) { return SizeDistance(SizeOf(version), size); });
}

bool DMSampler::FitsOuterEdges() const { return m_pHints && m_pHints->deformationResisted; }

std::optional<DMSamplerResult> DMSampler::LocateAndSample(const QCR_CodeArea& area) const {
  auto rough = DetectCorners(area);
  const bool detected = rough.has_value();
  if (!rough) rough = GuessFromArea(area);
  if (!rough || IsStopped()) return std::nullopt;

  const bool standing = rough->size.IsStanding();
  const auto allowed = SnapToAllowedDataMatrixSize(area.sizeSettings.get(), rough->size.TransposedIf(standing));
  if (!allowed) return std::nullopt;
  const DMVersion& version = ChooseGridVersion(*allowed);
  if (IsStopped() || version.getDataRegionCount() == 1) return std::nullopt;

  const SymbolSize regionCounts = {version.regionColumnCount(), version.regionRowCount()};
  RegionGrid grid = BuildRegionGridPoints(rough->corners, regionCounts.TransposedIf(standing));
  if (!FitRegionGrid(grid, area.moduleSize)) return std::nullopt;

  // Corners guessed from the area are kept inside the picture; fitted from the detector's, they stay as they lie.
  const bool keepNegative = detected;
  const SymbolCorners corners = {
      ResultPoint(grid.At(0, grid.rows), keepNegative), ResultPoint(grid.At(grid.columns, grid.rows), keepNegative),
      ResultPoint(grid.At(grid.columns, 0), keepNegative), ResultPoint(grid.At(0, 0), keepNegative)};
  auto result = MakeResult({corners, SizeOf(version).TransposedIf(standing)});
  if (result) result->regionGrid = std::move(grid);
  return result;
}

// Each point moves to where the refined borders above it and right of it cross. On the top and the right edge, the
// borders that end in the point stand in for those. A quarter as many borders as there are points may be poor.
bool DMSampler::FitRegionGrid(RegionGrid& grid, float moduleSize) const {
  int toleratedFailures = static_cast<int>(grid.points.size()) / 4;
  // Refines one border into `line`; false when the fit gives up, on one failure too many or the stop flag.
  const auto fitBorder = [&](QV_LineSegmentEnhanced& line, QVPointF from, QVPointF to, bool horizontal,
                             bool outermost) {
    line = QV_LineSegmentEnhanced(RoundPoint(from), RoundPoint(to));
    const BorderKind kind = outermost ? BorderKind::Timing : BorderKind::Solid;
    const bool good =
        TraceRegionBorder(m_binaryImage, line, horizontal, kind, moduleSize, FitsOuterEdges(), m_pTimeoutChecker);
    if (!good) --toleratedFailures;
    return toleratedFailures >= 0 && !IsStopped();
  };

  std::vector<QVPointF> fitted;
  std::vector<QV_LineSegmentEnhanced> verticals(grid.columns + 1);
  QV_LineSegmentEnhanced horizontal;
  for (int row = 0; row <= grid.rows; ++row) {
    for (int column = 0; column <= grid.columns; ++column) {
      const QVPointF point = grid.At(column, row);
      if (row < grid.rows &&
          !fitBorder(verticals[column], point, grid.At(column, row + 1), false, column == grid.columns)) {
        return false;
      }
      if (column < grid.columns && !fitBorder(horizontal, point, grid.At(column + 1, row), true, row == grid.rows)) {
        return false;
      }
      if (IsStopped()) return false;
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
      // A region whose grid points fell on one line has no transform; the symbol is not sampled in part.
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
