#include "bounds/edge_search/edge_search_limits.h"

#include <algorithm>

#include "bounds/edge_search/edge_probing.h"
#include "codemodel/geometry.h"

namespace quorvex::qcr {
namespace {

bool IsTwoRowDataBar(const QCR_CodeArea& area) {
  return area.format.Is(family::kDataBar) && area.dataBar.kind == DataBarKind::Omnidirectional &&
         area.scanRows.rows.size() == 2;
}

// The symbol ends within a fixed number of modules of its finders.
std::optional<int> DataBarShift(const CodeAreaBdInfo& input, int edge) {
  constexpr int kModulesAcrossRows = 60;
  constexpr int kModulesAlongRow = 30;
  const QCR_CodeArea& area = input.Area();
  const bool alongRows = edge % 2 == 0;
  const auto distanceToEdge = [&](QVPoint p) { return MathUtils::trunc(area.GetEdge(edge).CalcAbsDistanceToPoint(p)); };
  // Along the rows the nearest finder counts; across them the first one that has points, since an empty record has
  // no place to measure from.
  std::optional<QVPoint> finder;
  for (const ScanRowInfo& row : area.scanRows.rows) {
    if (row.segments.empty()) continue;
    const QVPoint middle = MidPoint(row.segments.front().start, row.segments.front().end);
    if (!finder || (alongRows && distanceToEdge(middle) < distanceToEdge(*finder))) finder = middle;
  }
  if (!finder) return std::nullopt;

  const QV_LineSegmentEnhanced& inputEdge = input.InputEdge(edge);
  const int reach = MathUtils::trunc((alongRows ? kModulesAcrossRows : kModulesAlongRow) * area.moduleSize);
  const int distance = MathUtils::trunc(inputEdge.CalcAbsDistanceToPoint(*finder));
  const bool finderOutside = inputEdge.CalcPointPositionStatus(*finder) == LineSide::Left;
  return std::max(1, finderOutside ? reach + distance : reach - distance);
}

// For an edge across the bars: a share of their length.
int BarEndShift(const CodeAreaBdInfo& input) {
  const QCR_CodeArea& area = input.Area();
  const float barLength = std::min(EdgeLength(area, 1), EdgeLength(area, 3));
  if (area.format.Is(family::kPdf417) && area.localizationMode == LM_SCAN_DIRECTLY) {
    return std::max(1, MathUtils::trunc(barLength) / 2);
  }
  // The input edges count in whole pixels, the edges as they now lie with their fractions. The input edges are read
  // as they stand rather than copied when the adjuster is made (`m_edgeLengths`): a classification that restarts the
  // area at another corner renumbers them, and a copy would then give the lengths of the other pair of sides.
  const auto wholeLength = [&](int edge) { return MathUtils::trunc(input.InputEdge(edge).GetRealLength()); };
  const float shortest = std::min({barLength, static_cast<float>(std::min(wholeLength(1), wholeLength(3)))});
  return std::max(1, MathUtils::trunc(0.67 * shortest));
}

// A corner stays within a module of its finder pattern. These are the finder module steps (`SetFinderModuleSteps`) of
// the edge's start and end corner, held here as the farthest each end may move; an end without one is left free. With
// the assignment in FindMoveLimits this is `SetQRMoveLimits`, worked out for the one edge being searched.
std::array<std::optional<int>, 2> QrVertexShifts(const QRInfo& qr, int edge) {
  constexpr int kOpenCorner = 2;
  constexpr int kOpenCornerModules = 5;
  float sum = 0;
  int measured = 0;
  for (const CodeAreaFinderPattern& finder : qr.finders) {
    if (!finder.IsMeasured()) continue;
    sum += finder.moduleSize;
    ++measured;
  }
  const int module = measured > 0 ? MathUtils::round(sum / measured) : 0;
  if (qr.FinderCount() == 0 || module < 1) return {};

  const auto shiftAt = [&](int corner) -> std::optional<int> {
    if (qr.FinderCount() == 3) return corner == kOpenCorner ? kOpenCornerModules * module : module;
    return qr.finders[corner].IsMeasured() ? std::optional(module) : std::nullopt;
  };
  return {shiftAt(edge), shiftAt(NextEdge(edge))};
}

// How far a timing edge is from the end of the solid side that it meets; 0 when that side is not settled.
int DistanceToSolidSideEnd(const QCR_CodeArea& area, const QVMatrix& image, int timingEdge, float module) {
  const int solidEdge = 3 - timingEdge;
  const QV_LineSegmentEnhanced side = solidEdge == 3 ? area.GetEdge(3) : Reversed(area.GetEdge(2));
  if (!area.edgeBounds[solidEdge].good || side.GetPixelLength() < 2) return 0;
  const QVPoint sideEnd = FindDataMatrixSideEnd(image, BinaryColorInvertor(area.inverted), side, solidEdge, module);
  return WholeDistance(sideEnd, IntersectLineSegments(side, area.GetEdge(timingEdge)).value_or(side.End()));
}

int DataMatrixShift(const QCR_CodeArea& area, const QVMatrix& image, int edge) {
  constexpr int kAssumedModulesPerSide = 14;
  constexpr int kTimingEdgeModules = 3;
  const int sideLength = MathUtils::trunc(std::max(EdgeLength(area, 2), EdgeLength(area, 3)));
  const float module = area.moduleSize > 0 ? area.moduleSize : std::max(1, sideLength / kAssumedModulesPerSide);
  if (edge >= 2) return MathUtils::trunc(module);
  const int distance = DistanceToSolidSideEnd(area, image, edge, module);
  return distance < 1 ? MathUtils::trunc(kTimingEdgeModules * module) : std::max(distance, MathUtils::trunc(module));
}

}  // namespace

MoveLimits FindMoveLimits(const CodeAreaBdInfo& input, const QVMatrix& image, int edge, int maxDistance) {
  constexpr int kSolidEdgeIterations = 100;
  constexpr int kTimingEdgeIterations = 300;
  const QCR_CodeArea& area = input.Area();
  MoveLimits limits;
  if (maxDistance >= 1) {
    limits.maxShift = maxDistance;
  } else if (area.format.Is(family::kDataBar)) {
    // An Expanded symbol may have up to eleven rows, of which the area began as one: only a two-row symbol is held
    // near its finders, and any other DataBar area is left free rather than held to two thirds of its bar length.
    if (IsTwoRowDataBar(area)) limits.maxShift = DataBarShift(input, edge);
  } else if (area.format.IsBarred() && edge % 2 == 0) {
    limits.maxShift = BarEndShift(input);
  } else if (area.format.Is(family::kQr)) {
    limits.maxVertexShift = QrVertexShifts(area.qr, edge);
  } else if (IsDataMatrixFoundByItsSides(area)) {
    limits.maxShift = DataMatrixShift(area, image, edge);
  }
  if (IsDataMatrixFoundByItsSides(area))
    limits.maxIterations = edge >= 2 ? kSolidEdgeIterations : kTimingEdgeIterations;
  return limits;
}

int InitRotateStep(const QCR_CodeArea& area, int edge, int extentAlong) {
  constexpr int kMinAskewPixels = 18;
  constexpr int kMinAskewDegrees = 10;
  constexpr int kRotationsToAlign = 6;
  const int usualStep = std::clamp(extentAlong / 50, 1, 5);
  int good = 0;
  while (good < 4 && (good == edge || !area.edgeBounds[good].good)) ++good;
  if (good == 4) return usualStep;
  const float goodLength = EdgeLength(area, good);
  if (edge - good == 1 && std::abs(goodLength - EdgeLength(area, good + 2)) < 0.1f * goodLength) return usualStep;

  const QV_LineSegmentEnhanced& line = area.GetEdge(edge);
  const int turn = MathUtils::Wrap(area.GetEdge(good).GetAngle() + (edge - good) * 90, 360) - line.GetAngle();
  QV_LineSegmentEnhanced aligned = line;
  aligned.Rotate(Alignment::Middle, turn);
  const int askew = MathUtils::trunc(aligned.CalcAbsDistanceToPoint(line.Start()));
  return askew < kMinAskewPixels || std::abs(turn) < kMinAskewDegrees ? usualStep : askew / kRotationsToAlign;
}

}  // namespace quorvex::qcr
