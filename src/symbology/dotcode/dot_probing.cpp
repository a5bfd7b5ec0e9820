// Finding dots along lines of the binary image, and the corners of a DotCode symbol from its outer lines of dots.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/analysis/probe_line.h"
#include "symbology/dotcode/sampler.h"

namespace quorvex::qcr {
namespace {

// A dot spans 0.6 to 1.4 of the expected size, and never less than 3 or more than 7 pixels for that reason alone.
constexpr float kDotProbingMinDotShare = 0.6f;
constexpr float kDotProbingMaxDotShare = 1.4f;
constexpr int kSmallestMinRun = 3;
constexpr int kSmallestMaxRun = 7;
// The blob search gives up on blobs this many times the largest dot.
constexpr int kBlobSearchLimit = 4;
// Lines through dots of this size bridge one-pixel gaps.
constexpr float kBridgingModuleSize = 6.0f;
// A dot counts for a line only within this share of a module from it.
constexpr float kLineDistanceShare = 0.4f;
// The dots found must span this share of an outer line, or of an inner one.
constexpr float kOuterSpanShare = 0.4f;
constexpr float kInnerSpanShare = 0.2f;
// An outer line whose dots span too little is tried slanted by up to this many half modules either way.
constexpr int kSlantSteps = 6;
constexpr int kSweepProbes = 21;
// A traced row keeps the runs of 0.4 to 1.6 modules; line ends search dots of 0.5 to 2 modules.
constexpr float kMinRowDotShare = 0.4f;
constexpr float kMaxRowDotShare = 1.6f;
constexpr float kMinEndDotShare = 0.5f;
constexpr float kMaxEndDotShare = 2.0f;
// Dots this close together give no reliable slope.
constexpr float kSlopeSpanShare = 0.4f;

// The bounding box of the 4-connected blob of the seed's value, or nothing when it outgrows the limit either way.
std::optional<QVRect> BlobRectangle(const QVMatrix& image, QVPoint seed, int limit) {
  if (!image.isValidPoint(seed)) return std::nullopt;
  const std::uint8_t value = image.at(seed);
  // The blob cannot leave this window, the part of the image within the limit of the seed.
  const QVPoint origin{std::max(seed.x - limit, 0), std::max(seed.y - limit, 0)};
  const int columns = std::min(seed.x + limit + 1, image.GetCols()) - origin.x;
  const int rows = std::min(seed.y + limit + 1, image.GetRows()) - origin.y;
  std::vector<std::uint8_t> visited(static_cast<size_t>(columns) * rows);
  const auto visit = [&](QVPoint p) {
    const QVPoint local = p - origin;
    if (local.x < 0 || local.y < 0 || local.x >= columns || local.y >= rows) return false;
    std::uint8_t& cell = visited[static_cast<size_t>(local.y) * columns + local.x];
    if (cell || image.at(p) != value) return false;
    cell = 1;
    return true;
  };
  int left = seed.x, right = seed.x, top = seed.y, bottom = seed.y;
  std::vector<QVPoint> pending{seed};
  visit(seed);
  while (!pending.empty()) {
    const QVPoint p = pending.back();
    pending.pop_back();
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
    if (right - left + 1 > limit || bottom - top + 1 > limit) return std::nullopt;
    for (const QVPoint step : {QVPoint{1, 0}, QVPoint{-1, 0}, QVPoint{0, 1}, QVPoint{0, -1}}) {
      if (visit(p + step)) pending.push_back(p + step);
    }
  }
  return QVRect{left, top, right - left + 1, bottom - top + 1};
}

int CountInk(const QVMatrix& image, const QVRect& rect) {
  int count = 0;
  for (int y = std::max(rect.y, 0); y < std::min(rect.y + rect.height, image.GetRows()); ++y) {
    for (int x = std::max(rect.x, 0); x < std::min(rect.x + rect.width, image.GetCols()); ++x) {
      count += image.at(x, y) != kPaper;
    }
  }
  return count;
}

// The ink run through the point along one axis; the image's first and last pixel are never counted.
int RunThrough(const QVMatrix& image, QVPoint point, int axis) {
  const int limit = axis == 0 ? image.GetCols() : image.GetRows();
  const auto isInk = [&](int coordinate) {
    QVPoint p = point;
    p[axis] = coordinate;
    return image.at(p) != kPaper;
  };
  int length = 0;
  for (int c = point[axis]; c > 0 && isInk(c); --c) ++length;
  for (int c = point[axis] + 1; c < limit - 1 && isInk(c); ++c) ++length;
  return length;
}

QVPoint MidPointOf(const SegmentInfo& run) {
  return {(run.startPoint.x + run.endPoint.x) / 2, (run.startPoint.y + run.endPoint.y) / 2};
}

std::optional<QVPoint> DotProbingIntersection(const QV_LineSegmentEnhanced& a, const QV_LineSegmentEnhanced& b) {
  const auto crossing = a.CalcLineIntersection(b);
  if (!crossing) return std::nullopt;
  return QVPoint{MathUtils::round(crossing->x), MathUtils::round(crossing->y)};
}

bool IsInImage(const QVMatrix& image, const QuadPoints& corners) {
  return std::ranges::all_of(corners, [&](QVPoint p) { return image.isValidPoint(p); });
}

ScanParameters DotScan(const QVMatrix& image, QVPoint from, QVPoint to, float moduleSize) {
  ScanParameters parameters(image, from, to);
  if (moduleSize >= kBridgingModuleSize) parameters.gapMode = QV_BinaryImageProbeLine::GapMode::Bridge;
  return parameters;
}

bool DotProbingIsWithin(float length, float moduleSize, float minShare, float maxShare) {
  return length >= minShare * moduleSize && length <= maxShare * moduleSize;
}

}  // namespace

bool MeasureDotAt(QVPoint& point, int directionStatus, const QVMatrix& image, DotSize& size,
                  const QVMatrix& blobImage) {
  const int minRun = std::max(MathUtils::round(kDotProbingMinDotShare * size[0]), kSmallestMinRun);
  const int maxRun = std::max(MathUtils::round(kDotProbingMaxDotShare * size[0]), kSmallestMaxRun);
  const QVRect rect = BlobRectangle(blobImage, point, kBlobSearchLimit * maxRun).value_or(QVRect{});
  const auto fits = [&](int length) { return length >= minRun && length <= maxRun; };
  if (!fits(rect.width) || !fits(rect.height)) return false;
  if (2 * CountInk(image, rect) < rect.width * rect.height) return false;
  point = {rect.x + rect.width / 2, rect.y + rect.height / 2};
  size = {static_cast<float>(rect.width), static_cast<float>(rect.height)};
  if (!image.isValidPoint(point)) return false;

  const int mainAxis = directionStatus == 0 ? 1 : 0;
  const int mainRun = RunThrough(image, point, mainAxis);
  if (!fits(mainRun) || !fits(RunThrough(image, point, 1 - mainAxis))) return false;
  size[mainAxis == 1 ? 1 : 0] = static_cast<float>(mainRun);
  return true;
}

bool DotCodeSmapler::ProbeDotLine(QV_LineSegmentEnhanced& line, bool outer, bool checkDistance, float moduleSize) {
  // Inner and outer lines are cut into runs alike. An inner line of the slanted search starts on the centre of its
  // anchor dot: its first run is the rest of that dot, whose middle still lies on it, so the anchor is counted.
  ScanParameters parameters = DotScan(m_binaryImage, line.Start(), line.End(), moduleSize);
  parameters.firstRunColor = kInk;
  const QV_BinaryImageProbeLine probe(parameters);
  const auto& runs = probe.GetSegmentInfoVector();
  if (runs.empty()) return false;

  const int directionStatus = line.GetLineDirectionStatus();
  std::vector<QVPoint> dots;
  float widthSum = 0;
  float heightSum = 0;
  for (size_t i = 0; i < runs.size(); i += 2) {
    QVPoint middle = MidPointOf(runs[i]);
    if (!m_binaryImage.isValidPoint(middle)) continue;
    DotSize size = {moduleSize, moduleSize};
    if (!MeasureDotAt(middle, directionStatus, m_binaryImage, size, m_contourImage)) continue;
    if (checkDistance && line.CalcAbsDistanceToPoint(middle) >= kLineDistanceShare * moduleSize) continue;
    dots.push_back(middle);
    widthSum += size[0];
    heightSum += size[1];
  }
  if (dots.empty()) return false;

  const float spanShare = outer ? kOuterSpanShare : kInnerSpanShare;
  if (dots.size() == 1 || dots.front().DistanceTo(dots.back()) < spanShare * line.GetRealLength()) {
    if (!outer) return false;
    // Slanted lines about the first dot, each end of the far side in turn.
    const std::array<QVPoint, 2> ends = line.GetVertices();
    const int nearEnd = dots.front().DistanceTo(ends[1]) <= dots.front().DistanceTo(ends[0]) ? 1 : 0;
    const int farEnd = 1 - nearEnd;
    const int axis = directionStatus == 0 ? 1 : 0;
    for (int k = 1; k <= kSlantSteps; ++k) {
      QVPoint end = ends[farEnd];
      end[axis] = MathUtils::trunc(ends[farEnd][axis] - k * moduleSize / 2);
      for (int side = 0; side < 2; ++side) {
        if (side == 1) end[axis] = MathUtils::trunc(end[axis] + 2 * k * moduleSize / 2);
        QV_LineSegmentEnhanced slanted(dots.front(), end);
        if (ProbeDotLine(slanted, false, false, moduleSize)) {
          // The slanted line runs from the anchor outward; the line keeps its own direction.
          line.SetVertices(slanted.GetVertex(nearEnd), slanted.GetVertex(farEnd));
          return true;
        }
      }
    }
    return true;
  }
  if (dots.front() == dots.back()) return false;
  line.SetVertices(dots.front(), dots.back());
  const auto count = static_cast<float>(dots.size());
  m_dotWidths.push_back(widthSum / count);
  m_dotHeights.push_back(heightSum / count);
  return true;
}

void DotCodeSmapler::LocateDotCorners(const QuadPoints& vertices, QuadPoints& corners, float moduleSize) {
  const float half = moduleSize / 2;
  const int step = MathUtils::trunc(std::max(half, 1.0f));
  const int outside = MathUtils::trunc(half);
  const auto& [v0, v1, v2, v3] = vertices;
  const QV_LineSegmentEnhanced top(v0, v1), bottom(v3, v2), left(v0, v3), right(v1, v2);
  const int yMax = std::max(v2.y, v3.y), yMin = std::min(v0.y, v1.y);
  const int xMax = std::max(v1.x, v2.x), xMin = std::min(v0.x, v3.x);

  // Moves the line inward until a probe finds its dots; then it is cut by the two crossing sides of the area.
  const auto sweep = [&](QV_LineSegmentEnhanced line, Direction inward, auto goesOn,
                         const QV_LineSegmentEnhanced& sideA, const QV_LineSegmentEnhanced& sideB, int axis, int low,
                         int high) -> std::optional<QV_LineSegmentEnhanced> {
    line.TranslateBasedOnDirection(Opposite(inward), outside);
    for (int probe = 0; probe < kSweepProbes && goesOn(line); ++probe) {
      if (IsTimeUp()) return std::nullopt;
      if (ProbeDotLine(line, true, false, moduleSize)) {
        const auto a = DotProbingIntersection(line, sideA);
        const auto b = DotProbingIntersection(line, sideB);
        if (!a || !b || (*a)[axis] < low || (*a)[axis] > high) return std::nullopt;
        return QV_LineSegmentEnhanced(*a, *b);
      }
      line.TranslateBasedOnDirection(inward, step);
    }
    return std::nullopt;
  };

  const auto topLine = sweep(
      top, Direction::ImageDown, [&](const auto& s) { return s.Start().y < yMax; }, left, right, 1, yMin, yMax);
  if (!topLine) return;
  QV_LineSegmentEnhanced lowest = *topLine;
  lowest.TranslateToPoint(v3.y >= v2.y ? v3 : v2, v3.y >= v2.y ? Alignment::Start : Alignment::End);
  const auto bottomLine = sweep(
      lowest, Direction::ImageUp, [&](const auto& s) { return s.Start().y > yMin; }, left, right, 1, yMin, yMax);
  if (!bottomLine) return;
  const auto leftLine = sweep(
      left, Direction::ImageRight, [&](const auto& s) { return s.Start().x < xMax; }, top, bottom, 0, xMin, xMax);
  if (!leftLine) return;
  QV_LineSegmentEnhanced rightmost = *leftLine;
  rightmost.TranslateToPoint(v1.x >= v2.x ? v1 : v2, v1.x >= v2.x ? Alignment::Start : Alignment::End);
  const auto rightLine = sweep(
      rightmost, Direction::ImageLeft, [&](const auto& s) { return s.Start().x > xMin; }, top, bottom, 0, xMin, xMax);
  if (!rightLine) return;

  // The lines run through the centres of the outer dots; the symbol ends half a module further out.
  const int margin = MathUtils::round(half);
  const auto outward = [&](QV_LineSegmentEnhanced line, Direction direction) {
    return line.Translated(direction, margin);
  };
  const QV_LineSegmentEnhanced t = outward(*topLine, Direction::ImageUp),
                               b = outward(*bottomLine, Direction::ImageDown);
  const QV_LineSegmentEnhanced l = outward(*leftLine, Direction::ImageLeft),
                               r = outward(*rightLine, Direction::ImageRight);
  const auto c0 = DotProbingIntersection(t, l), c1 = DotProbingIntersection(t, r), c2 = DotProbingIntersection(b, r),
             c3 = DotProbingIntersection(b, l);
  // Neighbouring lines that run parallel give no corner; the output is then left as the caller set it, like any
  // other failed search, rather than filled with a point that was never computed.
  if (!c0 || !c1 || !c2 || !c3) return;
  corners = {*c0, *c1, *c2, *c3};
  if (!IsInImage(m_binaryImage, corners)) corners[0].x = -1;
}

bool DotCodeSmapler::TraceDotRow(QV_LineSegmentEnhanced& line, std::vector<int>* positions, float moduleSize) {
  const int directionStatus = line.GetLineDirectionStatus();
  QV_LineSegmentEnhanced traced(line.Start(), line.End());
  if (!ProbeDotLine(traced, false, true, moduleSize)) return true;

  QVPoint first, second;
  if (directionStatus == 0) {
    first = {line.Start().x, MathUtils::round(traced.CalcY(static_cast<float>(line.Start().x)))};
    second = {line.End().x, MathUtils::round(traced.CalcY(static_cast<float>(line.End().x)))};
  } else {
    first = {MathUtils::trunc(traced.CalcX(static_cast<float>(line.Start().y))), line.Start().y};
    second = {MathUtils::trunc(traced.CalcX(static_cast<float>(line.End().y))), line.End().y};
  }
  RefineLineEnds(first, second, m_binaryImage, directionStatus == 0 ? 0 : 1, moduleSize, m_contourImage);
  line.SetVertices(first, second);
  if (!positions) return false;

  QV_BinaryImageProbeLine probe(ScanParameters(m_binaryImage, first, second));
  probe.CalcNormalizedValueInSegmentInfoForOneDClassifier();
  for (const SegmentInfo& run : probe.GetSegmentInfoVector()) {
    if (run.color != kInk || run.length <= kMinRowDotShare * moduleSize || run.length >= kMaxRowDotShare * moduleSize) {
      continue;
    }
    positions->push_back(run.normalizedStart + run.normalizedLength / 2);
    m_dotRunSum += run.length;
    ++m_dotRunCount;
  }
  return false;
}

void RefineLineEnds(QVPoint& first, QVPoint& second, const QVMatrix& image, int mainCoordinate, float moduleSize,
                    const QVMatrix& blobImage) {
  const QV_BinaryImageProbeLine probe(DotScan(image, first, second, moduleSize));
  const auto& runs = probe.GetSegmentInfoVector();
  const int count = static_cast<int>(runs.size());
  if (count == 0) return;
  const int firstInk = runs.front().color == kPaper ? 1 : 0;
  const int lastInk = runs.back().color != kPaper ? count - 1 : count - 2;
  if (firstInk == count) return;
  const auto isEndDot = [&](int i) {
    return DotProbingIsWithin(static_cast<float>(runs[i].length), moduleSize, kMinEndDotShare, kMaxEndDotShare);
  };
  int i = firstInk;
  while (i < count && !isEndDot(i)) i += 2;
  if (i >= count - 1) return;
  int j = lastInk;
  while (j > 0 && !isEndDot(j)) j -= 2;
  if (j < 1) return;

  const int directionStatus = probe.GetLineDirectionStatus();
  DotSize size = {moduleSize, moduleSize};
  QVPoint m1;
  for (; i < count; i += 2) {
    m1 = MidPointOf(runs[i]);
    if (MeasureDotAt(m1, directionStatus, image, size, blobImage)) break;
  }
  if (j <= i) return;
  QVPoint m2;
  for (; j > i; j -= 2) {
    m2 = MidPointOf(runs[j]);
    if (MeasureDotAt(m2, directionStatus, image, size, blobImage)) break;
  }
  const int other = 1 - mainCoordinate;
  if (m1[mainCoordinate] == first[mainCoordinate] || m2[mainCoordinate] == second[mainCoordinate]) return;

  if (m1.DistanceTo(m2) >= kSlopeSpanShare * first.DistanceTo(second)) {
    // Dots with one main coordinate give no slope; the ends stay.
    if (m2[mainCoordinate] == m1[mainCoordinate]) return;
    const float slope =
        static_cast<float>(m2[other] - m1[other]) / static_cast<float>(m2[mainCoordinate] - m1[mainCoordinate]);
    first[other] = MathUtils::round((first[mainCoordinate] - m1[mainCoordinate]) * slope + m1[other]);
    second[other] = MathUtils::round((second[mainCoordinate] - m1[mainCoordinate]) * slope + m1[other]);
    return;
  }
  const QV_LineSegmentEnhanced line(first, second);
  if (line.GetLineDirectionStatus() == 0) {
    const float shift =
        ((m1.y - line.CalcY(static_cast<float>(m1.x))) + (m2.y - line.CalcY(static_cast<float>(m2.x)))) / 2;
    first.y = MathUtils::round(first.y + shift);
    second.y = MathUtils::round(second.y + shift);
  } else {
    const float shift =
        ((m1.x - line.CalcX(static_cast<float>(m1.y))) + (m2.x - line.CalcX(static_cast<float>(m2.y)))) / 2;
    first.x = MathUtils::round(first.x + shift);
    second.x = MathUtils::round(second.x + shift);
  }
}

}  // namespace quorvex::qcr
