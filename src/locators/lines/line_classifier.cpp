#include "locators/lines/line_classifier.h"

#include <algorithm>

namespace quorvex::qcr {
namespace {

using Line = QV_LineSegmentEnhanced;

constexpr float kMaxComparableRatio = 1.9f;
constexpr float kMinBrokenArmLength = 30;

// The neighbours at one end, by their length against the line's.
struct EndCensus {
  int stubs = 0;  // perpendicular and clearly shorter
  int comparable = 0;
  int unlike = 0;   // perpendicular, and still possible as the other arm of a rectangular symbol
  int extreme = 0;  // perpendicular, and too unlike for that
};

}  // namespace

LineClass LineClassifier::ClassifyLineByEndNeighbours(int line, float dataMatrixRatio) {
  if (!CollectEndNeighbourLines(line, 0, m_neighbours[0]) || !CollectEndNeighbourLines(line, 1, m_neighbours[1])) {
    return {};
  }
  // A perpendicular neighbour unlike the line by the middle limit or more, but not past the high one, is too unlike
  // for an arm and ends nothing: at a ratio of 0.25 one of 4.6 leaves a line with no other neighbour a bar.
  const float maxArmRatio = dataMatrixRatio > 0 ? 1.1f / dataMatrixRatio : 4.2f;
  const float maxRatio = dataMatrixRatio > 0 ? 1.2f / dataMatrixRatio : 5.0f;
  const QV_ContourLine& own = m_lines[line];

  LineClass result;
  std::array<EndCensus, 2> ends;
  float lastUnlikeRatio = 1;
  for (int end = 0; end < 2; ++end) {
    for (const LineNeighbour& neighbour : m_neighbours[end]) {
      const float ratio = m_lines[neighbour.line].length / own.length;
      if (ratio > maxRatio) return {};
      const bool isPerpendicular = neighbour.skew == CornerSkew::None;
      ends[end].stubs += isPerpendicular && ratio > 0.05f && ratio < 0.6f;
      const float unlikeness = std::max(ratio, 1 / ratio);
      if (unlikeness < kMaxComparableRatio) {
        ++ends[end].comparable;
        result.partners[end] = neighbour;
      } else if (isPerpendicular && unlikeness < maxArmRatio) {
        ++ends[end].unlike;
        result.partners[end] = neighbour;
        lastUnlikeRatio = ratio;
      } else if (isPerpendicular) {
        ++ends[end].extreme;
      }
    }
  }

  if (own.length > kMinBrokenArmLength && ends[0].stubs + ends[1].stubs == 1) {
    const LineNeighbour& piece = m_neighbours[ends[1].stubs].front();
    // The continuation is told apart by `hasBrokenArm` rather than by a negative line number, so its partner record
    // holds its line index as it is, and its orientation.
    if (const auto continuation = FindCollinearContinuation(own, piece)) {
      return {line_state::kLSide, {*continuation, piece}, true};
    }
  }

  const int comparable = ends[0].comparable + ends[1].comparable;
  int unlike = ends[0].unlike + ends[1].unlike;
  // The tip of an arm is no second arm.
  if (comparable == 1 && unlike == 1 && m_neighbours[0].size() == 1 && m_neighbours[1].size() == 1 &&
      lastUnlikeRatio < 0.3f) {
    result.partners[ends[1].unlike].line = LineNeighbour::kNone;
    // Only the sum is cleared: with one long neighbour in all, the test of a long one at each end fails either way.
    unlike = 0;
  }

  // The cases are disjoint, so testing them in this order gives the classes of any other order.
  if (comparable + unlike == 1) {
    result.kind = line_state::kLSide;
  } else if (ends[0].comparable == 1 && ends[1].comparable == 1 && unlike + ends[0].extreme + ends[1].extreme == 0) {
    result.kind = line_state::kFinderSide;
  } else if (comparable + unlike == 0 || (ends[0].unlike == 1 && ends[1].unlike == 1)) {
    result.kind = line_state::kBar;
  }
  return result;
}

// The line that takes up a short perpendicular piece after a small gap, and brings it to about the length of `line`.
std::optional<LineNeighbour> LineClassifier::FindCollinearContinuation(const QV_ContourLine& line,
                                                                       const LineNeighbour& piece) const {
  constexpr int kMaxTilt = 10;
  const QV_ContourLine& pieceLine = m_lines[piece.line];
  const QVPoint corner = NearEnd(piece);
  const QVPoint tip = FarEnd(piece);
  const float gap = std::max(0.08f * line.length, 1.0f);
  Line one(tip, Line(corner, tip).CalcTranslatedPoint(tip, Direction::Forward, 1.05 * gap + 0.5));
  one.TranslateBasedOnAngle(line.angle, MathUtils::round(gap / 2));
  Line other = one;
  other.TranslateBasedOnAngle(line.angle + 180, MathUtils::round(gap));

  // The two probes bound the quad in either winding; its cells are listed from its outline alone, so the corners need
  // no reordering.
  for (QVPoint cell : m_index.CellsOfQuad({one.Start(), one.End(), other.End(), other.Start()})) {
    for (const auto& entry : m_index.EntriesInCell(cell)) {
      const QV_ContourLine& next = m_lines[entry.line];
      if (!entry.IsMarked() || entry.line == piece.line) continue;
      if (MathUtils::AngleDistance(next.angle, pieceLine.angle, 180) > kMaxTilt) continue;
      const double armLength = std::max(corner.DistanceTo(next.Start()), corner.DistanceTo(next.End()));
      const bool nearStart = tip.DistanceTo(next.End()) > tip.DistanceTo(next.Start());
      const QVPoint nearEnd = nearStart ? next.Start() : next.End();
      if (std::abs(armLength - line.length) < 0.3 * line.length && tip.DistanceTo(nearEnd) < 3 * gap &&
          pieceLine.CalcAbsDistanceToPoint(nearEnd) <= std::max(0.25f * gap, 1.0f)) {
        return LineNeighbour{entry.line, nearStart};
      }
    }
  }
  return std::nullopt;
}

}  // namespace quorvex::qcr
