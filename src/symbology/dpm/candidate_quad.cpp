#include "symbology/dpm/candidate_quad.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorvex::qcr::dpm {
namespace {

constexpr int kCandidateQuadMinMargin = 5;
constexpr int kMarginDivisor = 20;
// The squared symbol starts this far in from the top left of the working image.
constexpr int kLCornerMargin = 5;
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
  if (std::abs(d.y) < std::abs(d.x)) {
    a.y = b.y = std::max(a.y, b.y);
  } else {
    a.x = b.x = std::max(a.x, b.x);
  }
}

}  // namespace

std::optional<Matrix3> ComputeRectifyingTransform(const QuadPoints& corners, std::span<const int> solidSides) {
  // The corner of the L and its two legs, along the lower-numbered solid side first.
  int low = 0;
  int high = 3;
  if (solidSides.size() == 2) {
    const int a = std::min(solidSides[0], solidSides[1]);
    const int b = std::max(solidSides[0], solidSides[1]);
    if (a >= 0 && b <= 3 && b - a == 1) {
      low = a;
      high = b;
    }
  }
  const int corner = high - low == 1 ? high : 0;
  const auto farEnd = [corner](int side) { return side == corner ? (side + 1) % 4 : side; };
  QuadPoints source{corners[corner], corners[farEnd(low)], corners[(corner + 2) % 4], corners[farEnd(high)]};

  // Square the legs: the second at 90 or 270 degrees from the first, then both turned until the first is level.
  const QVPoint c = source[0];
  QV_LineSegmentEnhanced first(c, source[1]);
  QV_LineSegmentEnhanced second(c, source[3]);
  const int firstAngle = first.GetAngle(AngleDomain::Full);
  int between = second.GetAngle(AngleDomain::Full) - firstAngle;
  if (between < 0) between += 360;
  second.Rotate(Alignment::Start, (between < 180 ? 90 : 270) - between);
  const int level = firstAngle >= 91 && firstAngle <= 269 ? 180 : 0;
  first.Rotate(Alignment::Start, level - firstAngle);
  second.Rotate(Alignment::Start, level - firstAngle);
  QuadPoints target{c, first.End(), first.End() - c + second.End(), second.End()};

  // Keep the source and target in the same turning order.
  const QVPoint d0 = target[0];
  const QVPoint d1 = target[1];
  const QVPoint d2 = target[2];
  const bool kept = std::abs(d1.x - d0.x) > std::abs(d1.y - d0.y)
                        ? (d2.y > d1.y && d1.x > d0.x) || (d2.y <= d1.y && d1.x < d0.x)
                        : (d2.x > d1.x && d1.y > d0.y) || (d2.x <= d1.x && d1.y < d0.y);
  if (!kept) {
    std::swap(source[1], source[3]);
    std::swap(target[1], target[3]);
  }

  // Quarter turns about the middle of the target bring the corner of the L to the top left.
  int smallerX = 0;
  int smallerY = 0;
  for (int k = 1; k < 4; ++k) {
    smallerX += target[k].x < target[0].x ? 1 : 0;
    smallerY += target[k].y < target[0].y ? 1 : 0;
  }
  int turns = 0;
  if (smallerX >= 2)
    turns = smallerY >= 2 ? 2 : 1;
  else if (smallerY >= 2)
    turns = 3;
  if (turns > 0) {
    const QVPointF centre(static_cast<float>((target[0].x + target[2].x) / 2),
                          static_cast<float>((target[0].y + target[2].y) / 2));
    const Matrix3 turn = QVTransform::GetRotationMatrix(centre, 90.0 * turns, 1.0);
    for (QVPoint& p : target) {
      p = QVPoint(static_cast<int>(turn(0, 0) * p.x + turn(0, 1) * p.y + turn(0, 2)),
                  static_cast<int>(turn(1, 0) * p.x + turn(1, 1) * p.y + turn(1, 2)));
    }
  }

  // Into the image, a few pixels in from its top left.
  const CandidateQuadRange box = RangeOf(target);
  const QVPoint shift(std::max(0, -box.minX) + kLCornerMargin, std::max(0, -box.minY) + kLCornerMargin);
  for (QVPoint& p : target) p += shift;

  return QVTransform::GetPerspectiveTransform(
      {ToFloat(source[0]), ToFloat(source[1]), ToFloat(source[2]), ToFloat(source[3])},
      {ToFloat(target[0]), ToFloat(target[1]), ToFloat(target[2]), ToFloat(target[3])});
}

std::optional<CandidateQuad> BuildCandidateQuad(const CandidateQuadInput& input) {
  if (input.family != Family::DataMatrix && input.family != Family::QrCode) return std::nullopt;
  const CandidateQuadRange box = RangeOf(input.corners);
  const int w = box.maxX - box.minX;
  const int h = box.maxY - box.minY;
  const int margin = std::max(kCandidateQuadMinMargin, std::max(w, h) / kMarginDivisor);
  const QVPoint origin(std::max(0, box.minX - margin), std::max(0, box.minY - margin));
  const QVMatrix cut = input.grey.Crop({origin.x, origin.y, w + 2 * margin, h + 2 * margin});
  if (cut.empty()) return std::nullopt;
  QuadPoints corners = input.corners;
  for (QVPoint& corner : corners) corner -= origin;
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
  if (width <= 0 || height <= 0 || width > limit || height > limit) return std::nullopt;

  CandidateQuad result;
  result.transform = warp * Matrix3::Translation(-origin.x, -origin.y);
  result.validRange = {mapped.minX < 0 ? kValidInset : mapped.minX + kValidInset, mapped.maxX - kValidInset,
                       mapped.minY < 0 ? kValidInset : mapped.minY + kValidInset, mapped.maxY - kValidInset};
  result.image = QVTransform::QVWarpPerspective(cut, warp, width, height);
  if (result.image.empty()) return std::nullopt;
  for (int k = 0; k < 4; ++k) {
    QVPoint a = warp.Map(input.edges[k].Start() - origin);
    QVPoint b = warp.Map(input.edges[k].End() - origin);
    SnapToAxis(a, b);
    result.edges[k].SetVertices(a, b);
  }
  QuadPoints vertices = warp.Map(corners);
  for (int k = 0; k < 4; ++k) SnapToAxis(vertices[k], vertices[(k + 1) % 4]);
  result.quad = QV_Quad(vertices);
  const CandidateQuadRange quadBox = RangeOf(vertices);
  result.range = {std::max(quadBox.minX, 0), std::min(quadBox.maxX, result.image.GetCols() - 1),
                  std::max(quadBox.minY, 0), std::min(quadBox.maxY, result.image.GetRows() - 1)};
  for (QVPoint dot : input.dots) result.dots.push_back(warp.Map(dot - origin));
  return result;
}

}  // namespace quorvex::qcr::dpm
