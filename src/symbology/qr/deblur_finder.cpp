#include "symbology/qr/deblur_finder.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "symbology/twod/deblur/code_boundary.h"
#include "symbology/twod/deblur/region_of_interest.h"

namespace quorvex::qcr {
namespace {

// A finder pattern is seven modules square; its two outer dark lines lie six modules apart.
constexpr float kDeblurFinderModules = 7;
constexpr float kOuterLineModules = 6;
// The side searches may look this many modules to either side of a side.
constexpr int kQRWindowModules = 3;
constexpr int kMicroQRWindowModules = 2;

DeblurRect BoxOf(const CodeCornersF& corners) {
  return {MathUtils::trunc((corners.topRight.y + corners.topLeft.y) * 0.5f),
          MathUtils::trunc((corners.bottomLeft.y + corners.bottomRight.y) * 0.5f),
          MathUtils::trunc((corners.topLeft.x + corners.bottomLeft.x) * 0.5f),
          MathUtils::trunc((corners.topRight.x + corners.bottomRight.x) * 0.5f)};
}

// The dark lines of a band nearest to its two bounds, or -1 where none passes the line test.
struct NearestLines {
  int first = -1;
  int second = -1;
};

NearestLines FindNearestDarkLines(const QVMatrix& image, const RegionOfInterest1D& band, const DeblurRect& box) {
  const bool horizontal = band.horizontal;
  const int firstBound = horizontal ? box.top : box.left;
  const int secondBound = horizontal ? box.bottom : box.right;
  const int alongStart = horizontal ? box.left : box.top;
  const int alongEnd = horizontal ? box.right : box.bottom;
  NearestLines nearest;
  int toFirst = std::numeric_limits<int>::max();
  int toSecond = std::numeric_limits<int>::max();
  for (const Transition& valley : band.valleys) {
    const int position = band.ToImage(valley.position);
    if (!IsDarkLine(image, position, horizontal, alongStart, alongEnd)) continue;
    if (std::abs(position - firstBound) < toFirst) {
      toFirst = std::abs(position - firstBound);
      nearest.first = position;
    }
    if (std::abs(position - secondBound) < toSecond) {
      toSecond = std::abs(position - secondBound);
      nearest.second = position;
    }
  }
  return nearest;
}

// Moves a side to a valley-based candidate that lies within a module, when the band across it is blurred.
int ChooseSide(int boxSide, int line, int halfModule, bool outwardIsDecreasing, bool blurred, float moduleSize) {
  if (line <= 0 || !blurred) return boxSide;
  const int candidate = outwardIsDecreasing ? line - halfModule : line + halfModule;
  return moduleSize > std::abs(static_cast<double>(boxSide - candidate)) ? candidate : boxSide;
}

}  // namespace

std::optional<DeblurFinder> LocateDeblurFinder(const QVMatrix& image, const QVTimeoutChecker* timeout, float moduleSize,
                                               FinderSearch search, DeblurRect& window) {
  const bool isQR = search == FinderSearch::QRCode;
  BoundarySearchContext context(image, timeout);
  const CodeBoundaryRequest request{
      .rect = window,
      .window = (isQR ? kQRWindowModules : kMicroQRWindowModules) * MathUtils::round(moduleSize),
      .mode = isQR ? BoundaryMode::PerSide : BoundaryMode::Iterative,
      .polaritySet = PolaritySet::LightOutside,
      .kind = BoundaryScoreKind::Strict,
      .family = family::kAztec};
  const std::optional<CodeCornersF> refined = RefineCodeBoundary(context, request);
  if (!refined) return std::nullopt;

  DeblurFinder finder;
  finder.corners = {RoundPoint(refined->topLeft), RoundPoint(refined->topRight), RoundPoint(refined->bottomRight),
                    RoundPoint(refined->bottomLeft)};
  // The box may reach a little outside the image; the line tests leave out what lies beyond it, and the window is
  // brought inside at the end.
  const DeblurRect box = BoxOf(*refined);
  constexpr float kOneOverFinderSides = 1.0f / (2 * kDeblurFinderModules);
  const float size = static_cast<float>(box.Width() + box.Height()) * kOneOverFinderSides;
  finder.moduleSize = size;
  const int rows = image.GetRows();
  const int columns = image.GetCols();

  // The bands reach a module beyond the box, so that the outer dark lines lie well inside them.
  const int margin = MathUtils::trunc(size);
  const DeblurRect expanded{std::max(box.top - margin, 0), std::min(box.bottom + margin, rows - 1),
                            std::max(box.left - margin, 0), std::min(box.right + margin, columns - 1)};
  const QVPoint topLeft{expanded.left, expanded.top};
  const QVPoint topRight{expanded.right, expanded.top};
  const QVPoint bottomLeft{expanded.left, expanded.bottom};
  const QVPoint bottomRight{expanded.right, expanded.bottom};
  const RegionOfInterest1D rowBand(
      image, {QV_LineSegmentEnhanced(topLeft, topRight), QV_LineSegmentEnhanced(bottomLeft, bottomRight)}, 0, false,
      nullptr, size);
  const RegionOfInterest1D columnBand(
      image, {QV_LineSegmentEnhanced(topLeft, bottomLeft), QV_LineSegmentEnhanced(topRight, bottomRight)}, 0, false,
      nullptr, size);

  const NearestLines rowLines = FindNearestDarkLines(image, rowBand, box);
  const NearestLines columnLines = FindNearestDarkLines(image, columnBand, box);
  finder.lineModuleSizes[GridAxis::Rows] = static_cast<float>(rowLines.second - rowLines.first) / kOuterLineModules;
  finder.lineModuleSizes[GridAxis::Columns] =
      static_cast<float>(columnLines.second - columnLines.first) / kOuterLineModules;
  const int halfModule =
      MathUtils::round((finder.lineModuleSizes[GridAxis::Rows] + finder.lineModuleSizes[GridAxis::Columns]) * 0.25f);

  // The top and left sides follow the blur of the row band, the bottom and right ones that of the column band.
  const bool rowsBlurred = IsBandBlurred(rowBand, size);
  const bool columnsBlurred = IsBandBlurred(columnBand, size);
  DeblurRect tightened{ChooseSide(box.top, rowLines.first, halfModule, true, rowsBlurred, size),
                       ChooseSide(box.bottom, rowLines.second, halfModule, false, columnsBlurred, size),
                       ChooseSide(box.left, columnLines.first, halfModule, true, rowsBlurred, size),
                       ChooseSide(box.right, columnLines.second, halfModule, false, columnsBlurred, size)};
  window = {std::max(tightened.top, 0), std::min(tightened.bottom, rows - 1), std::max(tightened.left, 0),
            std::min(tightened.right, columns - 1)};
  return finder;
}

}  // namespace quorvex::qcr
