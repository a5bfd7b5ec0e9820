// Re-fitting each zone edge to the marks beside it, then moving corners that lie outside the image onto its border.
#include <algorithm>
#include <climits>
#include <cmath>

#include "codemodel/geometry.h"
#include "locators/marks/marks_locator.h"

namespace quorvex::qcr {
namespace {

constexpr int kMinNearMembers = 15;
constexpr int kTiltBins = 11;  // offsets of -5 to +5 degrees
constexpr int kZoneFittingMaxTurn = 3;
constexpr int kUnknownAngle = 255;

bool Meets(SegmentCrossing crossing) {
  return crossing != SegmentCrossing::Parallel && crossing != SegmentCrossing::Coincident;
}

using TiltHistogram = std::array<int, kTiltBins>;

// Counts the directions of pairs of points that run within five degrees of the edge. The pairs grow with the square
// of the marks, so the clock is read once a point; a partial count on time-out is never used. Directions are taken
// across the wrap of the half turn: an edge at 179 degrees and a pair at 1 degree lie two degrees apart, and a plain
// difference would drop every such pair of an upright zone whose edge leans the other way. Two marks at one point give
// no direction and are not counted.
TiltHistogram CountPairTilts(const std::vector<QVPoint>& points, int edgeAngle, int minApart,
                             const QVTimeoutChecker* timeout) {
  TiltHistogram histogram{};
  for (std::size_t i = 0; i < points.size() && !IsNeedExiting(timeout); ++i)
    for (std::size_t j = i + 1; j < points.size(); ++j) {
      if (std::abs(points[i].x - points[j].x) < minApart && std::abs(points[i].y - points[j].y) < minApart) continue;
      if (points[i] == points[j]) continue;
      const int angle = QV_LineSegmentEnhanced(points[i], points[j]).GetAngle(AngleDomain::Undirected);
      int offset = angle - edgeAngle;
      if (offset > 90) offset -= 180;
      if (offset < -90) offset += 180;
      if (std::abs(offset) <= 5) ++histogram[offset + 5];
    }
  return histogram;
}

int FirstLargest(const TiltHistogram& histogram) {
  return static_cast<int>(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
}

// False when the time ran out; the record's corners are then left as they were.
bool RefineZoneEdges(CodeAreaRefineInfo& record, const QVTimeoutChecker* timeout) {
  std::array<QV_LineSegmentEnhanced, 4> edges;
  const int span = record.pitchA + record.pitchB;
  for (int k = 0; k < 4; ++k) {
    QV_LineSegmentEnhanced edge(record.vertices[k], record.vertices[(k + 1) % 4]);
    const int angle = edge.GetAngle(AngleDomain::Undirected);
    const int half = static_cast<int>(edge.CalcAbsDistanceToPoint(record.vertices[(k + 2) % 4])) >> 1;
    const int limit = static_cast<int>(1.2 * (k % 2 == 0 ? record.pitchA : record.pitchB));
    std::vector<QVPoint> nearMembers;
    std::vector<QVPoint> closeMembers;
    int nearest = INT_MAX;
    for (const QVPoint centre : record.markPoints) {
      const int distance = static_cast<int>(edge.CalcAbsDistanceToPoint(centre));
      if (distance > half) continue;
      nearMembers.push_back(centre);
      nearest = std::min(nearest, distance);
      if (distance < limit) closeMembers.push_back(centre);
    }
    record.edgeScore[k] = 0;  // the edge's `edgeSupport`
    record.edgeAngle[k] = kUnknownAngle;
    if (nearMembers.size() >= static_cast<std::size_t>(kMinNearMembers)) {
      const TiltHistogram aligned = CountPairTilts(nearMembers, angle, span, timeout);
      if (closeMembers.size() >= 2) {
        const TiltHistogram support = CountPairTilts(closeMembers, angle, 0, timeout);
        const bool any = std::any_of(support.begin(), support.end(), [](int count) { return count > 0; });
        const int b = any ? FirstLargest(support) : 5;
        // Taken across the wrap, the offset can reach below 0 or past 179; the direction is brought back into the
        // half turn so that it never reads as the unknown 255.
        record.edgeAngle[k] = (angle - 5 + b + 180) % 180;
        record.edgeScore[k] =
            (support[b] + (b > 0 ? support[b - 1] : 0) + (b < kTiltBins - 1 ? support[b + 1] : 0)) & 0xFF;
      }
      const int turn = FirstLargest(aligned) - 5;
      if (std::any_of(aligned.begin(), aligned.end(), [](int count) { return count > 0; }) &&
          std::abs(turn) <= kZoneFittingMaxTurn)
        edge.Rotate(Alignment::Middle, turn);
      const int pitch = k % 2 == 0 ? record.pitchB : record.pitchA;
      edge.TranslateBasedOnAngle(edge.GetAngle(AngleDomain::Full) + 90, nearest - (pitch >> 1));
    }
    if (IsNeedExiting(timeout)) return false;
    // The stretch adds twice the length, half at each end: the edge comes out three times as long, as every other
    // proportional stretch of 2.0 in the system does (a finder's sides grow so to three pattern sides).
    edge.StretchLength(Alignment::Middle, 2.0, StretchMode::ShareOfLength);
    edges[k] = edge;
  }
  for (int k = 0; k < 4; ++k) {
    // Parallel or coincident edges give no point, and the corner stays where it was.
    QVPoint corner;
    if (Meets(GetLineSegmentsIntersection(edges[k], edges[(k + 3) % 4], corner))) record.vertices[k] = corner;
  }
  return true;
}

// Moves corner k onto the image border along one of its two edges; false when neither edge reaches the border.
bool ClampCorner(std::array<QVPoint, 4>& p, int k, int maxX, int maxY) {
  const QVPoint corner = p[k];
  const bool vertical = corner.x < 0 || corner.x > maxX;
  const int border = corner.x < 0 ? 0 : corner.x > maxX ? maxX : corner.y < 0 ? 0 : maxY;
  QV_LineSegmentEnhanced l0(p[k], p[(k + 1) % 4]);
  QV_LineSegmentEnhanced l1(p[(k + 1) % 4], p[(k + 2) % 4]);
  QV_LineSegmentEnhanced l2(p[(k + 2) % 4], p[(k + 3) % 4]);
  QV_LineSegmentEnhanced l3(p[(k + 3) % 4], p[k]);
  const auto onBorder = [&](const QV_LineSegmentEnhanced& line) -> std::optional<QVPoint> {
    constexpr float kNone = std::numeric_limits<float>::max();
    if (vertical) {
      const float y = line.CalcY(static_cast<float>(border));
      if (y == kNone) return std::nullopt;
      return QVPoint(border, std::clamp(static_cast<int>(y), 0, maxY));
    }
    const float x = line.CalcX(static_cast<float>(border));
    if (x == kNone) return std::nullopt;
    return QVPoint(std::clamp(static_cast<int>(x), 0, maxX), border);
  };
  const std::optional<QVPoint> q1 = onBorder(l0);
  const std::optional<QVPoint> q2 = onBorder(l3);
  if (!q1 && !q2) return false;
  // A missing point weighs more than any product, so the edge without a border point is never the one moved. The
  // products are held in 64 bits, so a long edge of a large image cannot overflow an int; for every product that fits
  // an int the choice is the same as with an int and 2147483647 for a missing point.
  const auto product = [&](const std::optional<QVPoint>& q, QVPoint far) {
    return q ? static_cast<long long>(corner.DistanceTo(far) * corner.DistanceTo(*q)) : LLONG_MAX;
  };
  const long long d1 = product(q1, p[(k + 3) % 4]);
  const long long d2 = product(q2, p[(k + 1) % 4]);
  QVPoint meet;
  if (d1 < d2) {
    l3.TranslateToPoint(*q1, Alignment::End);
    p[k] = *q1;
    if (Meets(GetLineSegmentsIntersection(l3, l2, meet))) p[(k + 3) % 4] = meet;
  } else {
    l0.TranslateToPoint(*q2, Alignment::Start);
    p[k] = *q2;
    if (Meets(GetLineSegmentsIntersection(l0, l1, meet))) p[(k + 1) % 4] = meet;
  }
  return true;
}

}  // namespace

// The image's size is that of the binary image the zones were found in, which the locator holds, so it is not passed.
void MarksStatisticsLocator::FitZonesToImage(CodeAreaList& results) {
  const int maxX = m_binary.GetCols() - 1;
  const int maxY = m_binary.GetRows() - 1;
  for (const QVRef<QCR_CodeArea>& area : results) {
    CodeAreaRefineInfo& record = area->refine;
    // Kept: once the time has run out, this and every later area keep the corners and quadrilateral they came with;
    // the read is being abandoned, and half-refined corners would be worse than the projection's ones.
    if (!RefineZoneEdges(record, m_timeout)) return;
    // A moved corner lands on the border inside the image, so each corner is moved at most once; one moved earlier
    // can be pushed outside again by a later one, and stays so.
    const auto outside = [&](QVPoint corner) {
      return corner.x < 0 || corner.x > maxX || corner.y < 0 || corner.y > maxY;
    };
    for (int k = 0; k < 4; ++k)
      while (outside(record.vertices[k]) && ClampCorner(record.vertices, k, maxX, maxY)) {
      }
    area->SetVertices(record.vertices);
  }
}

}  // namespace quorvex::qcr
