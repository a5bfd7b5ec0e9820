#include "bounds/edge_search/edge_candidates.h"

#include <algorithm>

#include "bounds/binary_colors.h"
#include "bounds/edge_search/edge_probing.h"
#include "codemodel/geometry.h"

namespace quorvex::qcr {
namespace {

constexpr int kNoEdge = -1;

// To one end of an edge from the end that faces it. Within a round the neighbouring edges no longer span that way.
QVPoint SpanFromOppositeEdge(const QV_Quad& quad, int edge, int end) {
  return quad.GetEdge(edge).GetVertex(end) - quad.GetEdge(edge + 2).GetVertex(1 - end);
}

// Roughly at right angles to `from`, towards `to`.
QVPoint DirectionAcross(const QV_LineSegmentEnhanced& from, const QV_LineSegmentEnhanced& to) {
  const QVPoint delta = from.Delta();
  const QVPoint normal = delta.x == 0 ? QVPoint(1, 0) : QVPoint(std::abs(delta.y / delta.x), 1);
  const QVPoint towards = to.GetMidPoint() - from.GetMidPoint();
  return {towards.x < 0 ? -normal.x : normal.x, towards.y < 0 ? -normal.y : normal.y};
}

}  // namespace

// Each border in turn: left, top, right, bottom. Where the line runs along the border it crossed, the end stays.
QVPoint MoveEndOntoImage(const QV_LineSegmentEnhanced& line, QVPoint end, int width, int height) {
  // A coordinate that no int holds is no point of the image: the other one is then left as it was, which keeps the
  // conversion defined and leaves such an end off the image as before.
  const auto onLine = [](float coordinate, int& out) {
    if (!(std::abs(coordinate) < MathUtils::kIntLimit)) return;
    out = MathUtils::trunc(coordinate);
  };
  if (end.x < 0 && line.Delta().x != 0) {
    end.x = 0;
    onLine(line.CalcY(0), end.y);
  }
  if (end.y < 0 && line.Delta().y != 0) {
    end.y = 0;
    onLine(line.CalcX(0), end.x);
  }
  if (end.x >= width && line.Delta().x != 0) {
    end.x = width - 1;
    onLine(line.CalcY(static_cast<float>(width - 1)), end.y);
  }
  if (end.y >= height && line.Delta().y != 0) {
    end.y = height - 1;
    onLine(line.CalcX(static_cast<float>(height - 1)), end.x);
  }
  return end;
}

std::span<const QV_LineSegmentEnhanced> EdgeCandidates::CollectEdgeCandidateLines(int edge, bool firstRound) {
  Lines& lines = m_lines[edge];
  // The lines before this round's are those already tried; their count is the list's size, not a field of its own.
  const size_t firstNew = lines.size();
  const bool fixedByFinder = (m_area.format.Is(family::kDataMatrix) && edge >= 2) || HasFindersAtBothEnds(edge);
  if (firstRound || (fixedByFinder && !IsGood(edge))) {
    lines.push_back(OwnLine(edge));
  } else {
    for (const QV_LineSegmentEnhanced& line : DeriveLines(edge)) {
      lines.push_back(QuadWithEdge(m_area, edge, line).GetEdge(edge));
    }
    // The edge's own line is appended only when nothing is derived: a derived line would replace it anyway.
    if (lines.size() == firstNew) lines.push_back(OwnLine(edge));
    CleanUp(lines, firstNew);
  }
  return std::span(lines).subspan(firstNew);
}

bool EdgeCandidates::HasFindersAtBothEnds(int edge) const {
  const auto& finders = m_area.qr.finders;
  return m_area.format.Is(family::kQr) && finders[edge].IsMeasured() && finders[NextEdge(edge)].IsMeasured();
}

QV_LineSegmentEnhanced EdgeCandidates::OwnLine(int edge) const {
  const QV_LineSegmentEnhanced& line = m_area.GetEdge(edge);
  if (m_area.wholeEdges || edge % 2 == 0) return line;
  // A side parallel to one of the input edges meets it nowhere; it is then taken whole.
  return CutLineBetween(line, m_input.InputEdge(PreviousEdge(edge)), m_input.InputEdge(NextEdge(edge))).value_or(line);
}

EdgeCandidates::Lines EdgeCandidates::DeriveLines(int edge) const {
  Lines lines;
  if (IsGood(edge)) return lines;
  if (const QVPoint offset = IsGood(OppositeEdge(edge)) ? OffsetFromOppositeEdge(edge) : QVPoint();
      offset != QVPoint()) {
    lines.push_back(Reversed(m_area.GetEdge(edge + 2)));
    lines.back().Translate(offset);
  }
  if (m_area.format.Is(family::kMaxiCode) || m_area.format.HasOnly(family::kAnyQr))
    AppendLinesAcrossNeighbours(edge, lines);
  return lines;
}

// How to move a copy of the opposite edge across the code; (0, 0) when nothing tells.
QVPoint EdgeCandidates::OffsetFromOppositeEdge(int edge) const {
  const int previous = PreviousEdge(edge);
  const int next = NextEdge(edge);
  const auto along = [&](int neighbour) { return SpanFromOppositeEdge(m_area, edge, neighbour == previous ? 0 : 1); };
  const int finderEdge = HasFindersAtBothEnds(previous) ? previous : HasFindersAtBothEnds(next) ? next : kNoEdge;
  for (const int neighbour : {previous, next}) {
    if (HasFindersAtBothEnds(neighbour) && IsGood(neighbour)) return along(finderEdge);
  }

  const auto [timingSide, solidSide] = std::minmax(previous, next);
  const int guide = IsGood(solidSide) ? solidSide : IsGood(timingSide) ? timingSide : kNoEdge;
  const QVPoint direction =
      guide != kNoEdge ? along(guide) : DirectionAcross(m_area.GetEdge(edge + 2), m_area.GetEdge(edge));
  const double distance =
      finderEdge != kNoEdge ? along(finderEdge).DistanceTo({}) : DistanceFromOppositeEdge(edge, guide);
  // A guide edge whose ends meet those of the opposite edge gives no direction; the move would divide by its zero
  // length, so nothing is derived from it.
  if (distance <= 0 || direction == QVPoint()) return {};
  return TruncPoint(ToFloat(direction) * static_cast<float>(distance / direction.DistanceTo({})));
}

// Not positive when unknown. The side lengths are whole pixels; the distance to the patterns' centres keeps its
// fraction, which the move across the code still shares among its two components.
double EdgeCandidates::DistanceFromOppositeEdge(int edge, int goodNeighbour) const {
  constexpr int kMaxSkew = 10;
  constexpr int kPerfectScore = 200;
  constexpr float kSafeShare = 0.8f;
  const QV_LineSegmentEnhanced& opposite = m_area.GetEdge(edge + 2);
  double distance = -1;
  if (m_area.format.Is(family::kDataMatrix)) {
    if (goodNeighbour >= 2 && IsGood(OppositeEdge(goodNeighbour))) distance = DataMatrixSideLength(goodNeighbour);
  } else if (m_area.format.HasOnly(family::kAnyQr)) {
    distance = QRSideLength(edge);
  } else if (m_area.format.Is(family::kMaxiCode)) {
    // Unlike the pattern centres' distance, this one is cut to whole pixels before the move is shared out: kept
    // with its fraction, drawn MaxiCode symbols read 3 fewer and 1 more in 8 runs of 116 (seeds 4736, 7583, 2121 and
    // 3131, both encoders, twelve conditions).
    distance = MathUtils::trunc(opposite.CalcAbsDistanceToPoint(m_estimatedEdges[edge].GetMidPoint()));
  }
  const bool skewed = opposite.CalcAngleBetweenLines(m_area.GetEdge(edge), AngleDomain::Acute) > kMaxSkew;
  if (!skewed || m_area.edgeBounds[edge].score >= kPerfectScore) return distance;
  const auto spanLength = [&](int end) { return SpanFromOppositeEdge(m_area, edge, end).DistanceTo({}); };
  return std::max(distance, static_cast<double>(MathUtils::trunc(kSafeShare * (spanLength(0) + spanLength(1)) / 2)));
}

// The shorter of what a solid side and the timing side opposite to it measure, from the other solid side.
int EdgeCandidates::DataMatrixSideLength(int solidEdge) const {
  const BinaryColorInvertor colors(m_area.inverted);
  const float module = m_area.moduleSize;
  int shortest = -1;
  for (const int edge : {solidEdge, OppositeEdge(solidEdge)}) {
    const QV_LineSegmentEnhanced line = edge == 0 || edge == 3 ? m_area.GetEdge(edge) : Reversed(m_area.GetEdge(edge));
    if (line.GetPixelLength() <= 1) continue;
    const double measured = edge == solidEdge
                                ? line.Start().DistanceTo(FindDataMatrixSideEnd(m_image, colors, line, edge, module))
                                : line.Start().DistanceTo(FindRegularRunsEnd(m_image, colors, line, module)) + module;
    const int length = std::max(MathUtils::trunc(measured), line.GetPixelLength());
    if (shortest < 0 || length < shortest) shortest = length;
  }
  return shortest;
}

// The length of a good edge between two finder patterns; failing that, how far the edge's own patterns are.
double EdgeCandidates::QRSideLength(int edge) const {
  const auto& finders = m_area.qr.finders;
  for (int side = 0; side < 4; ++side) {
    const CodeAreaFinderPattern& first = finders[side];
    const CodeAreaFinderPattern& second = finders[NextEdge(side)];
    if (IsGood(side) && first.IsMeasured() && second.IsMeasured()) {
      return MathUtils::trunc(EdgeLength(m_area, side) - (first.moduleSize + second.moduleSize) / 2);
    }
  }
  float sum = 0;
  int count = 0;
  for (const int corner : {edge, NextEdge(edge)}) {
    if (!finders[corner].IsMeasured()) continue;
    // The line measures to whole-pixel points, so the centre loses its fraction here (less than a pixel).
    sum += m_area.GetEdge(edge + 2).CalcAbsDistanceToPoint(TruncPoint(finders[corner].centre));
    ++count;
  }
  return count > 0 ? sum / static_cast<float>(count) : -1;
}

// Lines at right angles to the good neighbours, through the middle of the first estimate.
void EdgeCandidates::AppendLinesAcrossNeighbours(int edge, Lines& lines) const {
  int lastAngle = -1;
  for (const auto& [neighbour, turn] : {std::pair(PreviousEdge(edge), 90), std::pair(NextEdge(edge), -90)}) {
    const int angle = MathUtils::Wrap(m_area.GetEdge(neighbour).GetAngle() + turn, 360);
    if (!IsGood(neighbour) || angle == lastAngle) continue;
    lastAngle = angle;
    // Both lines start at the edge's first vertex, also the one at right angles to the next edge, which would start at
    // the edge's last: the line is moved onto the estimate's middle next, so where it starts changes at most how its
    // ends round.
    lines.emplace_back(m_area.GetEdge(edge).Start(), angle, EdgeLength(m_area, edge));
    lines.back().TranslateToPoint(m_estimatedEdges[edge].GetMidPoint(), Alignment::Middle);
  }
}

// Cuts the new lines to the image and drops those that repeat another.
void EdgeCandidates::CleanUp(Lines& lines, size_t firstNew) const {
  const float tolerance = std::max(3.0f, m_area.moduleSize);
  for (size_t index = firstNew; index < lines.size();) {
    QV_LineSegmentEnhanced& line = lines[index];
    const QV_LineSegmentEnhanced uncut = line;
    line.SetVertices(MoveEndOntoImage(uncut, uncut.Start(), m_image.GetCols(), m_image.GetRows()),
                     MoveEndOntoImage(uncut, uncut.End(), m_image.GetCols(), m_image.GetRows()));
    const bool repeated = std::ranges::any_of(lines, [&](const QV_LineSegmentEnhanced& other) {
      return &other != &line && other.Start().DistanceTo(line.Start()) <= tolerance &&
             other.End().DistanceTo(line.End()) <= tolerance;
    });
    if (repeated) {
      lines.erase(lines.begin() + index);
    } else {
      ++index;
    }
  }
}

}  // namespace quorvex::qcr
