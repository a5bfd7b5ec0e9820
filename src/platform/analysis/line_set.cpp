#include "platform/analysis/line_set.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <unordered_map>

#include "platform/analysis/contour_edges.h"

namespace quorvex {
namespace {

// The core of a finder pattern of two-pixel modules is the smallest thing that lines must outline.
constexpr int kMinContourPoints = 16;
constexpr float kMinLineLength = 3.5f;
// A few pixels give no better line than their chord.
constexpr float kMinFittedLength = 8;

std::array<QV_ContourLine::Deviation, 2> MeasureDeviations(std::span<const QVPoint> points, const ContourEdge& edge,
                                                           const Axis& axis) {
  const ContourEdge inner = WithoutCorners(edge);
  std::array<float, 2> sum{}, greatest{}, count{};
  for (int i = inner.first; i <= inner.last; ++i) {
    const float across = axis.Across(ToFloat(PointAt(points, i)));
    const int side = across < 0;
    sum[side] += std::abs(across);
    greatest[side] = std::max(greatest[side], std::abs(across));
    ++count[side];
  }
  const auto toByte = [](float pixels) { return static_cast<uint8_t>(std::min(pixels, 255.0f)); };
  return {{{toByte(sum[0] / std::max(count[0], 1.0f)), toByte(greatest[0])},
           {toByte(sum[1] / std::max(count[1], 1.0f)), toByte(greatest[1])}}};
}

// The line of an edge, and the axis that it lies on: the fitted one, or the chord's for a short edge.
struct LineOnAxis {
  QV_ContourLine line;
  Axis axis;
};

Axis ChordAxis(QVPoint from, QVPoint to) {
  const QVPointF chord = ToFloat(to - from);
  const float length = std::hypot(chord.x, chord.y);
  return {ToFloat(from), length > 0 ? chord / length : QVPointF{1, 0}};
}

LineOnAxis MakeLine(std::span<const QVPoint> points, const ContourEdge& edge) {
  QV_ContourLine line(PointAt(points, edge.first), PointAt(points, edge.last));
  Axis lineAxis = ChordAxis(line.Start(), line.End());
  if (edge.length >= kMinFittedLength) {
    const Axis axis = FitEdge(points, edge);
    lineAxis = axis;
    const auto onAxis = [&](QVPoint point) { return RoundPoint(axis.At(axis.Along(ToFloat(point)))); };
    line.SetVertices(onAxis(line.Start()), onAxis(line.End()));
    line.deviations = MeasureDeviations(points, edge, axis);
  }
  line.firstPoint = edge.first % static_cast<int>(points.size());
  line.pointCount = edge.Steps() + 1;
  line.length = line.GetRealLength();
  line.angle = line.GetAngle();
  return {line, lineAxis};
}

// With exact detail: a module of 3 x 3 pixels has 8 contour points, and the side of one is two pixels long between
// the centres of its boundary pixels; smaller specks stay without lines.
constexpr int kMinExactContourPoints = 8;
constexpr float kMinExactLineLength = 0.9f;
// A contour that moves sideways this far within a few steps, and forward no more than that and half a pixel, steps
// from one edge to the next: a straight edge at any slant stays within a pixel of its line. In a long edge, such as a
// bar's, a step must also stand out against its length; a smaller one is a nick that the fit passes over.
constexpr float kMinStep = 1.5f;
constexpr float kMinStepShareOfLength = 1.0f / 16;
constexpr int kMaxStepPoints = 3;
constexpr float kMaxStepSpan = kMaxStepPoints * std::numbers::sqrt2_v<float>;
// Where a step is measured across the two pieces of an edge beside it, the longer piece takes at least this many steps
// of the contour: the stairs of a turned edge, and the caps of a turned module, take one or two.
constexpr int kMinPieceSteps = 3;
constexpr float kStepForwardSlack = 0.5f;
// A short stretch is a side of its own where the contour turns at least this much at both its ends, and at most the
// supplement: a diagonal pixel at a rounded corner turns half as much.
constexpr float kMinSquareTurn = 60;
// Around a hole, the contour cuts each corner diagonally: one of the two sides that meet there ends a pixel short, or,
// where the hole is turned a little, both end a pixel or two short. Their axes cross where the corner is; the pixel
// nearest to that point replaces the ends when it lies within this many pixels of both: two diagonal steps and the
// rounding to a pixel. The ink's own corners are on its contour already.
constexpr double kMaxCornerShift = 3.5;

ContourEdge EdgeBetween(std::span<const QVPoint> points, int first, int last) {
  return {first, last, static_cast<float>(PointAt(points, first).DistanceTo(PointAt(points, last)))};
}

// Cuts an edge too short to show a step where the contour turns square from one pixel to the next: around a single
// module of two pixels, one edge holds the module's side and the step beside it.
void SplitAtSquareTurns(std::span<const QVPoint> points, const ContourEdge& edge, std::vector<ContourEdge>& edges) {
  int first = edge.first;
  for (int i = edge.first + 1; i < edge.last; ++i) {
    const QVPoint in = PointAt(points, i) - PointAt(points, i - 1);
    const QVPoint out = PointAt(points, i + 1) - PointAt(points, i);
    if (in.x * out.x + in.y * out.y > 0) continue;
    edges.push_back(EdgeBetween(points, first, i));
    first = i;
  }
  edges.push_back(first == edge.first ? edge : EdgeBetween(points, first, edge.last));
}

// Whether a stretch of contour that moves this far sideways and forward is a step: sideways at least `minStep`, and
// forward hardly farther than sideways.
bool IsStep(float sideways, float forward, float minStep) {
  return sideways >= minStep && forward <= sideways + kStepForwardSlack;
}

// Whether a stretch of contour steps sideways from a piece of edge beside it.
bool StepsAcross(QVPoint step, QVPoint piece, float minStep) {
  const double length = std::hypot(piece.x, piece.y);
  const auto sideways = static_cast<float>(std::abs(Cross(step, piece)) / length);
  const auto forward = static_cast<float>(std::abs(Dot(step, piece)) / length);
  return IsStep(sideways, forward, minStep);
}

// Cuts an edge at each place where the contour steps sideways, keeping each step as an edge of its own; the
// narrowest step first, so that the pieces beside it keep the pixels up to its corners. `across` is room for how far
// the inner points lie beside the chord, which each width of step compares.
void SplitAtSteps(std::span<const QVPoint> points, const ContourEdge& edge, std::vector<ContourEdge>& edges,
                  std::vector<float>& across) {
  if (edge.length < 2 * kMinStep || edge.Steps() < kMaxStepPoints + 1) {
    SplitAtSquareTurns(points, edge, edges);
    return;
  }
  const Axis chord = ChordAxis(PointAt(points, edge.first), PointAt(points, edge.last));
  const float minStep = std::max(kMinStep, kMinStepShareOfLength * edge.length);
  // A step may also be measured across the pieces of the edge beside it, where one of them runs for a few pixels and
  // it steps the same way across both: in a short edge the chord itself slants with the step. Across their
  // sum, the chord less the step, it then steps at least as far, and that is farther than across the chord by the
  // chord's length over the sum's, at most the chord's length over its length less the longest step.
  const auto mayBeStep = [&](float acrossChord) {
    return acrossChord * edge.length >= minStep * (edge.length - kMaxStepSpan);
  };
  // Positions edge.first + 1 to edge.last - 1, from index 0.
  across.resize(edge.Steps() - 1);
  float leastAcross = std::numeric_limits<float>::infinity();
  float mostAcross = -leastAcross;
  for (int i = edge.first + 1; i < edge.last; ++i) {
    const float beside = chord.Across(ToFloat(PointAt(points, i)));
    across[i - edge.first - 1] = beside;
    leastAcross = std::min(leastAcross, beside);
    mostAcross = std::max(mostAcross, beside);
  }
  // No two points lie farther apart sideways than the outermost two: a straight edge has no step.
  if (!mayBeStep(mostAcross - leastAcross)) {
    edges.push_back(edge);
    return;
  }
  for (int width = 1; width <= kMaxStepPoints; ++width) {
    for (int i = edge.first + 1; i + width < edge.last; ++i) {
      const float sideways = std::abs(across[i + width - edge.first - 1] - across[i - edge.first - 1]);
      if (!mayBeStep(sideways)) continue;
      const QVPoint step = PointAt(points, i + width) - PointAt(points, i);
      const float forward =
          std::abs(chord.Along(ToFloat(PointAt(points, i + width))) - chord.Along(ToFloat(PointAt(points, i))));
      bool isStep = IsStep(sideways, forward, minStep);
      if (!isStep && std::max(i - edge.first, edge.last - i - width) >= kMinPieceSteps) {
        const QVPoint before = PointAt(points, i) - PointAt(points, edge.first);
        const QVPoint after = PointAt(points, edge.last) - PointAt(points, i + width);
        isStep = Cross(step, before) * Cross(step, after) > 0 && StepsAcross(step, before, minStep) &&
                 StepsAcross(step, after, minStep);
      }
      if (isStep) {
        SplitAtSteps(points, EdgeBetween(points, edge.first, i), edges, across);
        edges.push_back(EdgeBetween(points, i, i + width));
        SplitAtSteps(points, EdgeBetween(points, i + width, edge.last), edges, across);
        return;
      }
    }
  }
  edges.push_back(edge);
}

float ChordTurn(std::span<const QVPoint> points, const ContourEdge& from, const ContourEdge& to) {
  const QVPointF a = ToFloat(PointAt(points, from.last) - PointAt(points, from.first));
  const QVPointF b = ToFloat(PointAt(points, to.last) - PointAt(points, to.first));
  return std::abs(static_cast<float>(std::atan2(Cross(a, b), a.x * b.x + a.y * b.y)) * 180 / std::numbers::pi_v<float>);
}

bool IsSquareTurn(float turn) { return turn >= kMinSquareTurn && turn <= 180 - kMinSquareTurn; }

// Moves the ends of neighbouring lines of a hole that meet square to their common corner.
void EndAtCorners(std::span<LineOnAxis> lines, std::span<const ContourEdge> edges, int contourSize) {
  const int count = static_cast<int>(lines.size());
  if (count < 2) return;
  std::vector<QVPoint> starts(count), ends(count);
  for (int i = 0; i < count; ++i) {
    starts[i] = lines[i].line.Start();
    ends[i] = lines[i].line.End();
  }
  for (int i = 0; i < count; ++i) {
    const int next = (i + 1) % count;
    const int gap = ((edges[next].first - edges[i].last) % contourSize + contourSize) % contourSize;
    if (gap > kMaxStepPoints - 1) continue;
    const Axis& axis = lines[i].axis;
    const Axis& nextAxis = lines[next].axis;
    const float cosine = axis.direction.x * nextAxis.direction.x + axis.direction.y * nextAxis.direction.y;
    if (std::abs(cosine) > std::cos(kMinSquareTurn * std::numbers::pi_v<float> / 180)) continue;
    const std::optional<QVPointF> crossing = axis.Intersection(nextAxis);
    if (!crossing) continue;
    const QVPoint corner = RoundPoint(*crossing);
    if (corner.DistanceTo(lines[i].line.End()) > kMaxCornerShift ||
        corner.DistanceTo(lines[next].line.Start()) > kMaxCornerShift) {
      continue;
    }
    ends[i] = corner;
    starts[next] = corner;
  }
  for (int i = 0; i < count; ++i) {
    QV_ContourLine& line = lines[i].line;
    line.SetVertices(starts[i], ends[i]);
    line.length = line.GetRealLength();
    line.angle = line.GetAngle();
  }
}

// Room that the exact lines of one contour after another are made in.
struct ExactLineRoom {
  std::vector<ContourEdge> edges;
  std::vector<float> across;
  std::vector<LineOnAxis> made;
  std::vector<ContourEdge> kept;
};

void AppendLinesOfContour(const ContourptsAndHierarchySet& contours, int contour, LineDetail detail,
                          ContourLines& lines, ExactLineRoom& room) {
  const std::span<const QVPoint> points = contours.Points(contour);
  const int first = static_cast<int>(lines.size());
  const bool isHole = contours.Info(contour).IsHole();
  if (detail == LineDetail::Smoothed) {
    for (const ContourEdge& edge : contours.Edges(contour)) {
      if (edge.length >= kMinLineLength) lines.push_back(MakeLine(points, edge).line);
    }
  } else {
    std::vector<ContourEdge>& edges = room.edges;
    std::vector<LineOnAxis>& made = room.made;
    std::vector<ContourEdge>& kept = room.kept;
    edges.clear();
    made.clear();
    kept.clear();
    for (const ContourEdge& edge : contours.Edges(contour)) SplitAtSteps(points, edge, edges, room.across);
    const int edgeCount = static_cast<int>(edges.size());
    for (int i = 0; i < edgeCount; ++i) {
      const ContourEdge& edge = edges[i];
      bool isLine = edge.length >= kMinLineLength;
      if (!isLine && edge.length >= kMinExactLineLength && edgeCount >= 3) {
        isLine = IsSquareTurn(ChordTurn(points, edges[(i + edgeCount - 1) % edgeCount], edge)) &&
                 IsSquareTurn(ChordTurn(points, edge, edges[(i + 1) % edgeCount]));
      }
      if (!isLine) continue;
      made.push_back(MakeLine(points, edge));
      kept.push_back(edge);
    }
    if (isHole) EndAtCorners(made, kept, static_cast<int>(points.size()));
    for (const LineOnAxis& line : made) lines.push_back(line.line);
  }
  const int last = static_cast<int>(lines.size()) - 1;
  for (int index = first; index <= last; ++index) {
    QV_ContourLine& line = lines[index];
    line.contourIndex = contour;
    line.bordersHole = isHole;
    line.previous = index == first ? last : index - 1;
    line.next = index == last ? first : index + 1;
  }
}

ContourLines FindAllContourLines(const QVContourImg& source, const std::vector<bool>& skippedContours,
                                 LineDetail detail) {
  const ContourptsAndHierarchySet& contours = source.GetContourSet();
  const int minPoints = detail == LineDetail::Exact ? kMinExactContourPoints : kMinContourPoints;
  ContourLines lines;
  ExactLineRoom room;
  for (int contour = 0; contour < contours.size(); ++contour) {
    if (IsNeedExiting(source.GetTimeoutChecker())) return {};
    const bool isSkipped = contour < std::ssize(skippedContours) && skippedContours[contour];
    if (!isSkipped && contours.Info(contour).pointCount >= minPoints) {
      AppendLinesOfContour(contours, contour, detail, lines, room);
    }
  }
  return lines;
}

// How far the inner ends of two pieces may lie off the line that joins them.
constexpr float kMergeOffset = 1.5f;

int TurnBetween(const QV_ContourLine& first, const QV_ContourLine& second, bool eitherWay) {
  const int turn = first.CalcAngleBetweenLines(second, eitherWay ? AngleDomain::Undirected : AngleDomain::Full);
  return std::min(turn, (eitherWay ? 180 : 360) - turn);
}

// The line from the start of `first` to the end of `second`, when the two continue each other.
std::optional<QV_ContourLine> JoinedLine(const QV_ContourLine& first, const QV_ContourLine& second, int maxGap,
                                         int angleTolerance) {
  if (first.End().DistanceTo(second.Start()) > maxGap) return std::nullopt;
  if (TurnBetween(first, second, false) > angleTolerance) return std::nullopt;
  QV_ContourLine joined = first;
  joined.SetVertices(first.Start(), second.End());
  if (joined.GetRealLength() <= std::max(first.GetRealLength(), second.GetRealLength())) return std::nullopt;
  if (joined.CalcAbsDistanceToPoint(first.End()) > kMergeOffset) return std::nullopt;
  if (joined.CalcAbsDistanceToPoint(second.Start()) > kMergeOffset) return std::nullopt;
  if (TurnBetween(joined, first, false) > angleTolerance || TurnBetween(joined, second, false) > angleTolerance) {
    return std::nullopt;
  }
  joined.length = joined.GetRealLength();
  joined.angle = joined.GetAngle();
  for (int side = 0; side < 2; ++side) {
    joined.deviations[side].mean = std::max(first.deviations[side].mean, second.deviations[side].mean);
    joined.deviations[side].greatest = std::max(first.deviations[side].greatest, second.deviations[side].greatest);
  }
  joined.farthestPoints = {-1, -1};
  return joined;
}

// Joins neighbours along each contour; lines of one contour stand together in contour order.
std::vector<QV_ContourLine> MergeAlongContours(std::span<const QV_ContourLine> lines, int maxGap, int angleTolerance) {
  std::vector<QV_ContourLine> merged;
  merged.reserve(lines.size());
  for (size_t first = 0; first < lines.size();) {
    size_t last = first + 1;
    while (last < lines.size() && lines[first].contourIndex >= 0 &&
           lines[last].contourIndex == lines[first].contourIndex) {
      ++last;
    }
    const auto begin = static_cast<int>(merged.size());
    merged.push_back(lines[first]);
    for (size_t i = first + 1; i < last; ++i) {
      const QV_ContourLine& piece = lines[i];
      QV_ContourLine& current = merged.back();
      std::optional<QV_ContourLine> joined;
      if (piece.contourIndex >= 0 && piece.firstPoint > current.firstPoint) {
        joined = JoinedLine(current, piece, maxGap, angleTolerance);
      }
      if (joined) {
        joined->pointCount = piece.firstPoint + piece.pointCount - current.firstPoint;
        current = *joined;
      } else {
        merged.push_back(piece);
      }
    }
    const int count = static_cast<int>(merged.size()) - begin;
    if (lines[first].contourIndex >= 0) {
      for (int i = 0; i < count; ++i) {
        merged[begin + i].previous = begin + (i + count - 1) % count;
        merged[begin + i].next = begin + (i + 1) % count;
      }
    }
    first = last;
  }
  return merged;
}

// Joins lines whose ends meet, whatever contour they lie on. Each pass joins every line at most once.
std::vector<QV_ContourLine> MergeAcrossContours(std::vector<QV_ContourLine> lines, int maxGap, int angleTolerance) {
  constexpr int kCellShift = 4;
  for (bool changed = true; changed;) {
    changed = false;
    std::unordered_multimap<int64_t, int> starts;
    const auto cellOf = [](QVPoint point, int dx, int dy) {
      return (static_cast<int64_t>((point.y >> kCellShift) + dy) << 32) + ((point.x >> kCellShift) + dx);
    };
    for (int i = 0; i < std::ssize(lines); ++i) starts.emplace(cellOf(lines[i].Start(), 0, 0), i);
    std::vector<bool> used(lines.size(), false);
    std::vector<QV_ContourLine> merged;
    for (int i = 0; i < std::ssize(lines); ++i) {
      if (used[i]) continue;
      used[i] = true;
      QV_ContourLine current = lines[i];
      for (bool grown = true; grown;) {
        grown = false;
        for (int dy = -1; dy <= 1 && !grown; ++dy) {
          for (int dx = -1; dx <= 1 && !grown; ++dx) {
            const auto [from, to] = starts.equal_range(cellOf(current.End(), dx, dy));
            for (auto entry = from; entry != to && !grown; ++entry) {
              if (used[entry->second]) continue;
              const QV_ContourLine& other = lines[entry->second];
              std::optional<QV_ContourLine> joined = JoinedLine(current, other, maxGap, angleTolerance);
              if (!joined) continue;
              if (joined->contourIndex != other.contourIndex) joined->contourIndex = -1;
              joined->pointCount = current.pointCount + other.pointCount;
              current = *joined;
              used[entry->second] = true;
              grown = changed = true;
            }
          }
        }
      }
      merged.push_back(current);
    }
    lines = std::move(merged);
  }
  return lines;
}

}  // namespace

Axis ContourLineAxis(const QV_ContourLine& line, std::span<const QVPoint> contour) {
  const Axis chord = ChordAxis(line.Start(), line.End());
  const Axis axis{chord.origin + (ToFloat(line.End()) - chord.origin) * 0.5f, chord.direction};
  const int count = static_cast<int>(contour.size());
  if (line.pointCount < 2 || line.pointCount > count || line.firstPoint < 0 || line.firstPoint >= count) return axis;
  const Axis fitted = FitEdge(contour, {line.firstPoint, line.firstPoint + line.pointCount - 1, line.length});
  return {fitted.At(fitted.Along(axis.origin)),
          Dot(fitted.direction, axis.direction) < 0 ? fitted.direction * -1 : fitted.direction};
}

std::vector<QV_ContourLine> MergeLines(std::span<const QV_ContourLine> lines, int maxGap, int angleTolerance,
                                       bool acrossContours) {
  std::vector<QV_ContourLine> merged =
      MergeAlongContours(lines, maxGap < 0 ? kDefaultMergeGap : maxGap, angleTolerance);
  if (!acrossContours) return merged;
  merged = MergeAcrossContours(std::move(merged), maxGap < 0 ? kDefaultTouchGap : maxGap, angleTolerance);
  for (QV_ContourLine& line : merged) line.previous = line.next = -1;
  return merged;
}

namespace {

// A noise picture of millions of pixels has millions of lines; filing them takes a tenth of a second and more.
constexpr size_t kLinesBetweenChecks = 4096;

}  // namespace

QVSpatialIndexOfLines::QVSpatialIndexOfLines(int rows, int columns, std::span<const QV_ContourLine> lines,
                                             int blockSize, const QVTimeoutChecker* timeout)
    : QVSpatialIndex(rows, columns, blockSize) {
  // Each level passes on to the next the lines that are long enough for it, so that the many short lines are read
  // only on the finest level.
  WorkVector<int> filing(lines.size());
  std::iota(filing.begin(), filing.end(), 0);
  WorkVector<int> longer;
  for (int level = 0; level < LevelCount() && !IsNeedExiting(timeout); ++level) {
    m_levels.push_back(BuildLevel(lines, filing, level, longer, level == 0 ? &m_ends : nullptr, timeout));
    filing.swap(longer);
  }
}

QVSpatialIndexOfLines::Level QVSpatialIndexOfLines::BuildLevel(std::span<const QV_ContourLine> lines,
                                                               std::span<const int> filing, int level,
                                                               WorkVector<int>& longer, std::array<EndFile, 2>* ends,
                                                               const QVTimeoutChecker* timeout) const {
  // Sampling at a quarter of the cell size misses only cells of which a line cuts off a corner. Filing those cells as
  // well was tried and lost a close-up QR symbol that this filing reads, so the sampling is kept.
  const auto cellSize = static_cast<float>(1 << CellShift(level));
  const auto nextCellSize = static_cast<float>(1 << CellShift(level + 1));
  longer.clear();
  WorkVector<std::pair<int, Entry>> filed;
  if (level == 0) filed.reserve(2 * lines.size());
  for (size_t i = 0; i < filing.size(); ++i) {
    if (i % kLinesBetweenChecks == 0 && IsNeedExiting(timeout)) return {};
    const int index = filing[i];
    const QV_ContourLine& line = lines[index];
    if (!(line.length < nextCellSize)) longer.push_back(index);
    const int steps = MathUtils::trunc(4 * line.length / cellSize) + 1;
    const QVPoint startCell = CellOf(line.Start(), level);
    filed.emplace_back(CellNumber(startCell, level), Entry{index, true, false});
    // A copy that filing cannot touch, so that its ends are read once.
    const QV_LineSegmentEnhanced segment(line.Start(), line.End());
    // Every sample, rounded, lies between the ends, and so in their cell when they share one.
    const bool staysInCell = CellOf(segment.End(), level) == startCell;
    for (int step = 1; step <= steps && !staysInCell; ++step) {
      const QVPoint point = segment.CalcPointFromRelativeCoord(static_cast<float>(step) / static_cast<float>(steps));
      const int cell = CellNumber(CellOf(point, level), level);
      if (cell != filed.back().first) filed.emplace_back(cell, Entry{index, false, false});
    }
    filed.back().second.holdsEnd = true;
  }

  const int cellCount = CellRows(level) * CellColumns(level);
  Level built{WorkVector<int>(cellCount + 1), WorkVector<Entry>(filed.size())};
  for (const auto& [cell, entry] : filed) ++built.cellStarts[cell];
  std::partial_sum(built.cellStarts.begin(), built.cellStarts.end(), built.cellStarts.begin());
  if (IsNeedExiting(timeout)) return {};
  if (ends) FileEnds(lines, filed, cellCount, *ends, timeout);
  if (IsNeedExiting(timeout)) return {};
  // Filled from the last entry back, so that each cell lists its lines in their order.
  for (auto item = filed.rbegin(); item != filed.rend(); ++item) {
    built.entries[--built.cellStarts[item->first]] = item->second;
  }
  return built;
}

void QVSpatialIndexOfLines::FileEnds(std::span<const QV_ContourLine> lines,
                                     std::span<const std::pair<int, Entry>> filed, int cellCount,
                                     std::array<EndFile, 2>& ends, const QVTimeoutChecker* timeout) {
  for (EndFile& file : ends) {
    file.cellStarts.assign(cellCount + 1, 0);
    file.ends.resize(lines.size());
  }
  for (const auto& [cell, entry] : filed) {
    ends[0].cellStarts[cell] += entry.holdsStart;
    ends[1].cellStarts[cell] += entry.holdsEnd;
  }
  for (EndFile& file : ends) {
    std::partial_sum(file.cellStarts.begin(), file.cellStarts.end(), file.cellStarts.begin());
  }
  for (auto item = filed.rbegin(); item != filed.rend(); ++item) {
    if ((filed.rend() - item) % kLinesBetweenChecks == 0 && IsNeedExiting(timeout)) return;
    const auto& [cell, entry] = *item;
    for (int end = 0; end < 2; ++end) {
      if (!(end == 0 ? entry.holdsStart : entry.holdsEnd)) continue;
      EndFile& file = ends[end];
      file.ends[--file.cellStarts[cell]] = {entry.line, lines[entry.line].GetVertex(end)};
    }
  }
}

ContourLines QVImgLineSet::WithMeasures(std::span<const QV_ContourLine> drawn) {
  ContourLines lines(drawn.begin(), drawn.end());
  for (QV_ContourLine& line : lines) {
    line.length = line.GetRealLength();
    line.angle = line.GetAngle();
  }
  return lines;
}

QVImgLineSet::QVImgLineSet(const QVContourImg& source, const std::vector<bool>& skippedContours, LineDetail detail)
    : m_width(source.GetBinImgWidth()),
      m_height(source.GetBinImgHeight()),
      m_lines(FindAllContourLines(source, skippedContours, detail)),
      m_index(m_height, m_width, m_lines, QVSpatialIndex::kDefaultBlockSize, source.GetTimeoutChecker()) {
  // Lines found in time but not filed in time are given up with the rest: the set is then empty, as one whose time
  // ran out while its lines were found.
  if (IsNeedExiting(source.GetTimeoutChecker())) {
    m_lines = {};
    m_index = QVSpatialIndexOfLines(m_height, m_width, m_lines);
  }
}

QVImgLineSet::QVImgLineSet(int width, int height, std::vector<QV_ContourLine> lines, int blockSize)
    : m_width(width), m_height(height), m_lines(WithMeasures(lines)), m_index(m_height, m_width, m_lines, blockSize) {}

}  // namespace quorvex
