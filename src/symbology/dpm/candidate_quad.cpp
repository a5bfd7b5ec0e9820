/*
 * Cuts a candidate symbol out of the grey image, warps it by family and carries its corners, edges
 * and dots into the new image's coordinates. Geometry takes the same path throughout: first the
 * shift by the cut's origin, then the warp. Sides are snapped to the axes only after that, and the
 * search range is taken from the snapped corners. A failed step gives no result rather than a
 * partly filled one.
 */
#include "symbology/dpm/candidate_quad.h"

#include <algorithm>
#include <cmath>

#include "bounds/refiner/quad_refiner.h"

namespace quorvex::qcr::dpm {
namespace {

constexpr int kCandidateQuadMinMargin = 5;
constexpr int kMarginDivisor = 20;
constexpr int kValidInset = 2;
// A warp that would make the image this many times larger than the cut-out each way comes from a near-singular map.
constexpr int kMaxWarpGrowth = 4;

struct CandidateQuadRange {
  int minX, maxX, minY, maxY;
};

template <typename Points>
CandidateQuadRange RangeOf(const Points& points) {
  CandidateQuadRange r{points[0].x, points[0].x, points[0].y, points[0].y};
  for (const auto& p : points) {
    r.minX = std::min(r.minX, static_cast<int>(p.x));
    r.maxX = std::max(r.maxX, static_cast<int>(p.x));
    r.minY = std::min(r.minY, static_cast<int>(p.y));
    r.maxY = std::max(r.maxY, static_cast<int>(p.y));
  }
  return r;
}

// Makes a side of two points exactly horizontal or vertical, at the larger coordinate.
void SnapToAxis(QVPoint& a, QVPoint& b) {
  const QVPoint d = b - a;
  // A side whose two differences are equal is treated as vertical.
  if (std::abs(d.y) < std::abs(d.x)) {
    a.y = b.y = std::max(a.y, b.y);
  } else {
    a.x = b.x = std::max(a.x, b.x);
  }
}

}  // namespace

std::optional<Matrix3> ComputeRectifyingTransform(const QuadPoints& corners, std::span<const int> solidSides) {
  // Checks just the count and the range of the side numbers; whether the two sides adjoin is not
  // looked at here.
  const bool given = solidSides.size() == 2 && std::min(solidSides[0], solidSides[1]) >= 0 &&
                     std::max(solidSides[0], solidSides[1]) <= 3;
  return given ? BuildEdgeRectifyTransform(corners, solidSides[0], solidSides[1])
               : BuildEdgeRectifyTransform(corners, 3, 0);
}

std::optional<CandidateQuad> BuildCandidateQuad(const CandidateQuadInput& input) {
  if (input.family != Family::DataMatrix && input.family != Family::QrCode) return std::nullopt;
  const CandidateQuadRange box = RangeOf(input.corners);
  const int w = box.maxX - box.minX;
  const int h = box.maxY - box.minY;
  // The margin is a twentieth of the longer side but at least 5 pixels: a side of 200 gives 10, a
  // side of 60 gives 5 instead of 3.
  const int margin = std::max(kCandidateQuadMinMargin, std::max(w, h) / kMarginDivisor);
  // Clamping the origin does not narrow the cut. A box starting at x = 2 with a margin of 5 starts
  // its cut at 0, and the 3 columns missing on the left are asked for on the right.
  const QVPoint origin(std::max(0, box.minX - margin), std::max(0, box.minY - margin));
  // The cut-out ends where the picture does: past its right or bottom edge there are no pixels to copy, and the
  // range that the warp fills is then measured from what was cut.
  const QVMatrix cut = input.grey.Crop({origin.x, origin.y, w + 2 * margin, h + 2 * margin});
  if (cut.empty()) return std::nullopt;
  QuadPoints corners = input.corners;
  for (QVPoint& corner : corners) corner -= origin;
  // A QR code keeps this default matrix, so the steps below run alike for both families.
  Matrix3 warp;
  if (input.family == Family::DataMatrix) {
    const std::optional<Matrix3> rectifying = ComputeRectifyingTransform(corners, input.solidSides);
    if (!rectifying) return std::nullopt;
    warp = *rectifying;
  }
  const QuadPoints cutCorners{QVPoint(0, 0), QVPoint(cut.GetCols(), 0), QVPoint(cut.GetCols(), cut.GetRows()),
                              QVPoint(0, cut.GetRows())};
  const CandidateQuadRange mapped = RangeOf(warp.Map(cutCorners));
  const int width = mapped.minX < 0 ? mapped.maxX - mapped.minX : mapped.maxX;
  const int height = mapped.minY < 0 ? mapped.maxY - mapped.minY : mapped.maxY;
  const int limit = kMaxWarpGrowth * std::max(cut.GetCols(), cut.GetRows());
  // Bounds the size before memory is spent on the warp: a cut of 100 by 80 may grow to 400 each
  // way.
  if (width <= 0 || height <= 0 || width > limit || height > limit) return std::nullopt;

  CandidateQuad result;
  result.transform = warp * Matrix3::Translation(-origin.x, -origin.y);
  result.validRange = {mapped.minX < 0 ? kValidInset : mapped.minX + kValidInset, mapped.maxX - kValidInset,
                       mapped.minY < 0 ? kValidInset : mapped.minY + kValidInset, mapped.maxY - kValidInset};
  result.image = QVTransform::QVWarpPerspective(cut, warp, width, height);
  if (result.image.empty()) return std::nullopt;
  for (int k = 0; k < 4; ++k) {
    // The input edges are still in the coordinates of the working image, unlike the local corners,
    // which were shifted above.
    QVPoint a = warp.Map(input.edges[k].Start() - origin);
    QVPoint b = warp.Map(input.edges[k].End() - origin);
    SnapToAxis(a, b);
    result.edges[k].SetVertices(a, b);
  }
  QuadPoints vertices = warp.Map(corners);
  // Sides that alternate between horizontal and vertical set different coordinates of their shared
  // corner, so a later snap does not undo an earlier one. The last side closes the loop at corner
  // 0.
  for (int k = 0; k < 4; ++k) SnapToAxis(vertices[k], vertices[(k + 1) % 4]);
  result.quad = QV_Quad(vertices);
  const CandidateQuadRange quadBox = RangeOf(vertices);
  // The bounds are inclusive, hence the last column and row rather than the image size.
  result.range = {std::max(quadBox.minX, 0), std::min(quadBox.maxX, result.image.GetCols() - 1),
                  std::max(quadBox.minY, 0), std::min(quadBox.maxY, result.image.GetRows() - 1)};
  for (QVPoint dot : input.dots) result.dots.push_back(warp.Map(dot - origin));
  return result;
}

}  // namespace quorvex::qcr::dpm
