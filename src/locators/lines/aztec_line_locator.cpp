#include "locators/lines/aztec_line_locator.h"

#include <algorithm>
#include <numeric>

#include "codemodel/geometry.h"

namespace quorvex::qcr {
namespace {

using Line = QV_LineSegmentEnhanced;
using MathUtils::AngleDistance;

constexpr float kAztecLineLocatorMinSideLength = 5;
// A bullseye is small beside the picture that holds it.
constexpr float kMaxSideShareOfImage = 0.45f;
constexpr float kAztecLineLocatorMaxSideRatio = 1.1f;
constexpr int kMaxCornerSkew = 10;
// The core's perimeter spans 28 module sizes, give or take the ring that bounds it.
constexpr float kPerimeterModules = 28;
// Drawn shapes are measured on a page enlarged 64 times: nothing in a core is shorter.
constexpr float kMinVectorSizeEstimate = 64;
constexpr int kMinCoreLines = 4;
constexpr int kMaxCoreLines = 28;
constexpr float kMaxShortestShareOfSeed = 0.9f;
constexpr float kMinPaperShareInCore = 0.1f;
// The runs across a full-range bullseye and across a compact one.
constexpr int kFullRangeRings = 11;
constexpr int kCompactRings = 7;
constexpr int kParallelTilt = 15;
constexpr int kPerpendicularTilt = 75;

bool AztecLineLocatorIsClockwise(const QuadPoints& q) { return Cross(q[1] - q[0], q[2] - q[1]) > 0; }

float SizeRatio(float a, float b) { return std::max(a, b) / std::min(a, b); }

// 0 for lines along each other, 90 across.
int Tilt(const Line& a, int direction) { return AngleDistance(a.GetAngle(AngleDomain::Undirected), direction, 180); }

QVPoint HalfWay(QVPoint a, QVPoint b) { return {(a.x + b.x) >> 1, (a.y + b.y) >> 1}; }

// The direction that leads a side away from the centre of its quadrilateral.
Direction Outward(const Line& side, QVPoint centre) {
  return side.CalcPointPositionStatus(centre) != LineSide::Left ? Direction::Left : Direction::Right;
}

}  // namespace

QVPoint QCRAztecLineLocator::ClampIntoImage(QVPoint p) const {
  return {std::clamp(p.x, 0, Width() - 1), std::clamp(p.y, 0, Height() - 1)};
}

bool QCRAztecLineLocator::LocateZones(CodeAreaList& areas, const std::array<LineNeighbour, 2>& partners, int& seed) {
  const float limit = kMaxSideShareOfImage * static_cast<float>(std::min(Width(), Height()));
  const auto isSideLength = [&](float length) { return length >= kAztecLineLocatorMinSideLength && length <= limit; };
  const Line& seedLine = m_lines[seed];
  const auto& [first, second] = partners;
  const float seedLength = seedLine.GetRealLength();
  if (!isSideLength(seedLength) || first.line < 0 || second.line < 0 || first.line == second.line) return false;
  const float firstLength = m_lines[first.line].GetRealLength();
  const float secondLength = m_lines[second.line].GetRealLength();
  if (!isSideLength(firstLength) || !isSideLength(secondLength)) return false;
  if (SizeRatio(seedLength, firstLength) > kAztecLineLocatorMaxSideRatio ||
      SizeRatio(seedLength, secondLength) > kAztecLineLocatorMaxSideRatio ||
      SizeRatio(firstLength, secondLength) > kAztecLineLocatorMaxSideRatio) {
    return false;
  }
  const int seedDirection = seedLine.GetAngle(AngleDomain::Undirected);
  for (const LineNeighbour* partner : {&first, &second}) {
    if (std::abs(90 - Tilt(m_lines[partner->line], seedDirection)) > kMaxCornerSkew) return false;
  }
  if (seedLine.CalcPointPositionStatus(FarEnd(first)) != seedLine.CalcPointPositionStatus(FarEnd(second))) {
    return false;
  }

  QuadPoints q{seedLine.Start(), seedLine.End(), FarEnd(second), FarEnd(first)};
  if (!first.sharesEndPoint) q[0] = IntersectLineSegments(seedLine, m_lines[first.line]).value_or(q[0]);
  if (!second.sharesEndPoint) q[1] = IntersectLineSegments(seedLine, m_lines[second.line]).value_or(q[1]);
  const float closingLength = static_cast<float>(q[2].DistanceTo(q[3]));
  if (SizeRatio(seedLength, closingLength) > kAztecLineLocatorMaxSideRatio || !isSideLength(closingLength) ||
      !IsInImage(q[2]) || !IsInImage(q[3])) {
    return false;
  }

  const float perimeter = seedLength + firstLength + secondLength + closingLength;
  float sizeEstimate = perimeter / kPerimeterModules;
  if (IsVectorMode()) sizeEstimate = std::max(kMinVectorSizeEstimate, sizeEstimate);
  QuadPoints censusCorners = q;
  if (!AztecLineLocatorIsClockwise(censusCorners)) std::swap(censusCorners[0], censusCorners[2]);
  const CoreCensus census = CountLinesInsideCore(censusCorners, seed, partners, sizeEstimate);
  if (census.shortest > kMaxShortestShareOfSeed * seedLength || census.count < kMinCoreLines ||
      census.count > kMaxCoreLines) {
    return false;
  }

  const QVPointF centre{static_cast<float>(q[0].x + q[1].x + q[2].x + q[3].x) * 0.25f + 0.5f,
                        static_cast<float>(q[0].y + q[1].y + q[2].y + q[3].y) * 0.25f + 0.5f};
  if (!(centre.x >= 0 && centre.y >= 0 && centre.x < static_cast<float>(Width()) &&
        centre.y < static_cast<float>(Height()))) {
    return false;
  }
  const std::optional<int> rings = RingCount(q, censusCorners, census, centre, seed, partners);
  if (!rings) return false;
  const bool compact = *rings != kFullRangeRings;

  // Where the core's sides lie, in the order of its corners: turning the corners round turns the sides behind the seed.
  std::array<Axis, 4> sides = CoreSideAxes(q, seed, partners);
  if (!AztecLineLocatorIsClockwise(q)) {
    q = {q[1], q[0], q[3], q[2]};
    sides = {sides[0], sides[3], sides[2], sides[1]};
  }
  const float ringModules = static_cast<float>(compact ? kCompactRings : kFullRangeRings);
  const float moduleSize = census.shortest > 0 ? census.shortest : perimeter / (4 * ringModules);
  const std::optional<QuadPoints> border = FindSymbolBorder(q, sides, moduleSize);
  if (!border) return false;
  if (!MarkLinesInsideQuad(*border, line_state::kInQrZone, false)) {
    seed = -1;
    return false;
  }

  const QVRef<QCR_CodeArea> area = MakeRef<QCR_CodeArea>(Width(), Height());
  area->SetVertices(*border);
  area->format.Add(family::kAztec);
  area->localizationMode = LM_LINES;
  area->aztec = {.moduleSize = perimeter / (4 * static_cast<float>(*rings)),
                 .centre = centre,
                 .corners = q,
                 .score = 5 * census.count,
                 .kind = compact ? AztecCoreKind::Compact : AztecCoreKind::FullRange};
  area->moduleSize = moduleSize;
  areas.push_back(area);
  return true;
}

Axis QCRAztecLineLocator::WhereLies(const QV_ContourLine& line) const {
  if (line.contourIndex < 0) return ContourLineAxis(line, {});
  return ContourLineAxis(line, m_source.GetContourSet().Points(line.contourIndex));
}

// The four sides of the core where its lines lie: the seed, the second partner, the line that closes the ring's hole
// and the first partner. The closing line follows both partners at their far ends on the hole's contour. Where a line
// strays from the corners by more than their rounding to pixels (a ragged or bent edge, a piece of a side), or where
// there is no line (drawn shapes, an open hole), the side between the corners stands in.
std::array<Axis, 4> QCRAztecLineLocator::CoreSideAxes(const QuadPoints& q, int seed,
                                                      const std::array<LineNeighbour, 2>& partners) const {
  const auto lineAfterFarEnd = [&](const LineNeighbour& partner) {
    const QV_ContourLine& line = m_lines[partner.line];
    return partner.nearStart ? line.next : line.previous;
  };
  int closing = lineAfterFarEnd(partners[1]);
  if (closing != lineAfterFarEnd(partners[0]) || IsFoundationLine(closing, seed, partners)) closing = -1;
  const std::array<int, 4> lines{seed, partners[1].line, closing, partners[0].line};
  constexpr float kMaxCornerOffLine = 1.5f;
  std::array<Axis, 4> sides;
  for (int i = 0; i < 4; ++i) {
    const QVPoint from = q[i];
    const QVPoint to = q[(i + 1) % 4];
    sides[i] = WhereLies(QV_ContourLine(from, to));
    if (lines[i] < 0) continue;
    const Axis axis = WhereLies(m_lines[lines[i]]);
    if (std::abs(axis.Across(ToFloat(from))) <= kMaxCornerOffLine &&
        std::abs(axis.Across(ToFloat(to))) <= kMaxCornerOffLine) {
      sides[i] = axis;
    }
  }
  return sides;
}

// Rings show as runs of pixels across the core; drawn shapes give no pixels, but the number of lines inside tells a
// full-range bullseye from a compact one.
std::optional<int> QCRAztecLineLocator::RingCount(const QuadPoints& q, const QuadPoints& censusCorners,
                                                  const CoreCensus& census, QVPointF centre, int seed,
                                                  const std::array<LineNeighbour, 2>& partners) const {
  if (!IsVectorMode()) {
    int rings = CountRingRuns(ClampIntoImage(HalfWay(q[0], q[3])), ClampIntoImage(HalfWay(q[1], q[2])));
    if (rings < 0) rings = CountRingRuns(ClampIntoImage(HalfWay(q[0], q[1])), ClampIntoImage(HalfWay(q[2], q[3])));
    if (rings < 0 || CalcZeroPixelRatioInQuad(censusCorners) < kMinPaperShareInCore) return std::nullopt;
    return rings;
  }
  constexpr int kMinLinesEachWay = 2;
  constexpr int kMinFullRangeLinesEachWay = 4;
  constexpr int kMinFullRangeLines = 14;
  if (census.parallel < kMinLinesEachWay || census.perpendicular < kMinLinesEachWay) return std::nullopt;
  int rings = 0;
  if (census.count >= kMinFullRangeLines && census.count <= kMaxCoreLines &&
      census.parallel >= kMinFullRangeLinesEachWay && census.perpendicular >= kMinFullRangeLinesEachWay) {
    rings = kFullRangeRings;
  } else if (census.count >= kMinCoreLines && census.count <= kMinFullRangeLines) {
    rings = kCompactRings;
  } else {
    return std::nullopt;
  }
  const QVPoint middle{MathUtils::trunc(centre.x + 0.5f), MathUtils::trunc(centre.y + 0.5f)};
  if (census.shortest > 0 &&
      !CheckCentreModules(middle, m_lines[seed].GetAngle(AngleDomain::Undirected), seed, partners, census.shortest)) {
    return std::nullopt;
  }
  return rings;
}

QCRAztecLineLocator::CoreCensus QCRAztecLineLocator::CountLinesInsideCore(const QuadPoints& corners, int seed,
                                                                          const std::array<LineNeighbour, 2>& partners,
                                                                          float sizeEstimate) const {
  QV_Quad enlarged(corners);
  enlarged.ExpandQuad(std::max(2, MathUtils::trunc(0.25f * sizeEstimate)));
  const int seedDirection = m_lines[seed].GetAngle(AngleDomain::Undirected);
  CoreCensus census;
  std::vector<float> lengths;
  for (QVPoint cell : m_index.CellsOfQuad(corners)) {
    for (const auto& entry : m_index.EntriesInCell(cell)) {
      const QV_ContourLine& line = m_lines[entry.line];
      // Each line once, from the cell of its start. Counted again from the cell of its end, a drawn core's lines pass
      // the 28 that a core holds, and drawn Aztec symbols of 15 to 19 modules a side are lost.
      if (!entry.holdsStart || IsFoundationLine(entry.line, seed, partners) ||
          !IsPointInsideQuad(line.Start(), enlarged.GetVertices()) ||
          !IsPointInsideQuad(line.End(), enlarged.GetVertices())) {
        continue;
      }
      const float length = line.GetRealLength();
      if (length < 0.5f * sizeEstimate) continue;
      const int tilt = Tilt(line, seedDirection);
      if (tilt < kParallelTilt) {
        ++census.parallel;
      } else if (tilt > kPerpendicularTilt) {
        ++census.perpendicular;
      } else {
        continue;
      }
      lengths.push_back(length);
    }
  }
  census.count = census.parallel + census.perpendicular;
  if (lengths.empty()) return census;
  census.shortest = *std::ranges::min_element(lengths);
  // The shortest lines are the central module's four edges; more of about their length (an edge drawn in pieces, or
  // twice) count for nothing beyond those four.
  const float tolerance = std::max(2.0f, 0.3f * census.shortest);
  const auto shortCount =
      std::ranges::count_if(lengths, [&](float length) { return length - census.shortest <= tolerance; });
  constexpr int kCentralModuleEdges = 4;
  if (shortCount > kCentralModuleEdges) census.count -= static_cast<int>(shortCount) - kCentralModuleEdges;
  return census;
}

int QCRAztecLineLocator::CountRingRuns(QVPoint from, QVPoint to) const {
  constexpr size_t kMinPixels = 7;
  const std::vector<QVPoint> pixels = Line(from, to).Pixelate();
  if (pixels.size() < kMinPixels) return -1;
  std::vector<int> runs;
  uint8_t colour = Image().at(pixels.front());
  runs.push_back(0);
  for (QVPoint p : pixels) {
    if (Image().at(p) != colour) {
      colour = Image().at(p);
      runs.push_back(0);
    }
    ++runs.back();
  }
  for (const int rings : {kFullRangeRings, kCompactRings}) {
    for (size_t start = 0; start + rings <= runs.size(); ++start) {
      const auto window = std::span(runs).subspan(start, rings);
      const float mean = static_cast<float>(std::accumulate(window.begin(), window.end(), 0)) / rings;
      const float tolerance = std::max(2.0f, 0.3f * mean);
      if (std::ranges::all_of(window, [&](int run) { return std::abs(run - mean) <= tolerance; })) return rings;
    }
  }
  return -1;
}

std::optional<QuadPoints> QCRAztecLineLocator::FindSymbolBorder(const QuadPoints& core,
                                                                const std::array<Axis, 4>& sides,
                                                                float moduleSize) const {
  const QVPoint centre = (core[0] + core[1] + core[2] + core[3]) / 4;
  const int step = MathUtils::trunc(4 * moduleSize + 0.5f);
  std::array<float, 4> offsets{};
  for (int i = 0; i < 4; ++i) {
    const Line side(core[i], core[(i + 1) % 4]);
    const QVPoint middle = HalfWay(side.Start(), side.End());
    if (middle == centre) return std::nullopt;
    const Direction outward = Outward(side, centre);
    Line inner = side.Translated(outward, 1);
    std::optional<Line> lastContent;
    while (true) {
      const Line outer = inner.Translated(outward, step);
      if (!IsInImage(HalfWay(inner.Start(), inner.End()))) break;
      const QuadPoints band{ClampIntoImage(outer.Start()), ClampIntoImage(outer.End()), ClampIntoImage(inner.End()),
                            ClampIntoImage(inner.Start())};
      if (!HasContent(band, inner)) {
        if (!lastContent) return std::nullopt;
        break;
      }
      offsets[i] = static_cast<float>(middle.DistanceTo(HalfWay(inner.Start(), inner.End())));
      lastContent = outer;
      inner = outer;
    }
    if (lastContent) offsets[i] = RefineSideOffset(side, sides[i], *lastContent, moduleSize, offsets[i]);
  }
  const auto [smallest, largest] = std::ranges::minmax(offsets);
  if (!(smallest > 0) || largest / smallest > kAztecLineLocatorMaxSideRatio) return std::nullopt;

  std::array<Line, 4> moved;
  for (int i = 0; i < 4; ++i) {
    const Line side(core[i], core[(i + 1) % 4]);
    moved[i] = side.Translated(Outward(side, centre), MathUtils::trunc(offsets[i] + 0.5f));
  }
  QuadPoints border;
  for (int j = 0; j < 4; ++j) {
    // Two moved sides that never meet give no corner, and so no border.
    const std::optional<QVPoint> corner = IntersectLineSegments(moved[j], moved[(j + 3) % 4]);
    if (!corner) return std::nullopt;
    border[j] = ClampIntoImage(*corner);
  }
  return border;
}

bool QCRAztecLineLocator::HasContent(const QuadPoints& band, const Line& inner) const {
  if (!IsVectorMode()) {
    constexpr double kMinInkShare = 0.05;
    const std::vector<QVPoint> pixels = inner.Pixelate();
    const auto ink = std::ranges::count_if(pixels, [&](QVPoint p) { return Image().IsInk(p); });
    return static_cast<double>(ink) >= kMinInkShare * static_cast<double>(pixels.size());
  }
  for (QVPoint cell : m_index.CellsOfQuad(band)) {
    for (const auto& entry : m_index.EntriesInCell(cell)) {
      const QV_ContourLine& line = m_lines[entry.line];
      if (entry.IsMarked() && (IsPointInsideQuad(line.Start(), band) || IsPointInsideQuad(line.End(), band))) {
        return true;
      }
    }
  }
  return false;
}

// The outermost line along the side, within the bands that had content, is the symbol's edge.
float QCRAztecLineLocator::RefineSideOffset(const Line& side, const Axis& sideAxis, const Line& lastContent,
                                            float moduleSize, float offset) const {
  constexpr float kReachAlongSide = 32;
  const QVPointF unit = side.UnitVector();
  const QVPoint reach{MathUtils::trunc(unit.x * kReachAlongSide * moduleSize + 0.5f),
                      MathUtils::trunc(unit.y * kReachAlongSide * moduleSize + 0.5f)};
  // Cut off by the image, not pressed into it: corners moved one by one would flatten a slanted region.
  const QuadPoints region{side.Start() - reach, side.End() + reach, lastContent.End() + reach,
                          lastContent.Start() - reach};
  const int sideDirection = side.GetAngle(AngleDomain::Undirected);
  float farthest = 0;
  for (QVPoint cell : m_index.CellsOfQuad(region)) {
    for (const auto& entry : m_index.EntriesInCell(cell)) {
      const QV_ContourLine& line = m_lines[entry.line];
      if (!entry.IsMarked() || Tilt(line, sideDirection) > kParallelTilt ||
          !(IsPointInsideQuad(line.Start(), region) || IsPointInsideQuad(line.End(), region))) {
        continue;
      }
      // Beside the side, between where the two lines lie rather than between their ends: the offsets of a small
      // symbol are a few pixels that must agree within a tenth, and on a slanted edge a pixel end, or a side between
      // two of them, strays by half a pixel. Farther along, a degree off in the side's direction moves a point by
      // more than that, and neither the side's line nor its corners tell the direction so well: the ends stay.
      const QVPointF middle = WhereLies(line).origin;
      const float distance =
          std::abs(sideAxis.Along(middle)) <= side.GetRealLength()
              ? std::abs(sideAxis.Across(middle))
              : std::abs(0.5f * (side.CalcDistanceToPoint(line.Start()) + side.CalcDistanceToPoint(line.End())));
      if (distance >= 0.5f * moduleSize) farthest = std::max(farthest, distance);
    }
  }
  return farthest > 0 ? farthest : offset;
}

bool QCRAztecLineLocator::CheckCentreModules(QVPoint centre, int seedDirection, int seed,
                                             const std::array<LineNeighbour, 2>& partners, float moduleSize) const {
  if (!(moduleSize > 0)) return false;
  const int half = std::max(2, MathUtils::trunc(2 * moduleSize + 0.5f));
  const QVPoint low = ClampIntoImage(centre - QVPoint(half, half));
  const QVPoint high = ClampIntoImage(centre + QVPoint(half, half));
  const QuadPoints box = PixelRectangleCorners(low.x, low.y, high.x, high.y);
  int parallel = 0;
  int perpendicular = 0;
  for (QVPoint cell : m_index.CellsOfQuad(box)) {
    for (const auto& entry : m_index.EntriesInCell(cell)) {
      const QV_ContourLine& line = m_lines[entry.line];
      const float length = line.GetRealLength();
      if (!entry.IsMarked() || IsFoundationLine(entry.line, seed, partners) || !IsPointInsideQuad(line.Start(), box) ||
          !IsPointInsideQuad(line.End(), box) || length < 0.8f * moduleSize || length > 1.2f * moduleSize ||
          line.GetMidPoint().DistanceTo(centre) > 0.7 * moduleSize) {
        continue;
      }
      const int tilt = Tilt(line, seedDirection);
      parallel += tilt < kParallelTilt;
      perpendicular += tilt > kPerpendicularTilt;
    }
  }
  constexpr int kMinEdgesEachWay = 2;
  return parallel >= kMinEdgesEachWay && perpendicular >= kMinEdgesEachWay;
}

}  // namespace quorvex::qcr
