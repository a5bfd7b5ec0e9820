#include "locators/lines/qr_line_locator.h"

#include <algorithm>

#include "codemodel/geometry.h"
#include "platform/analysis/probe_line.h"
#include "quorvex/barcode_format.h"

namespace quorvex::qcr {
namespace {

using Line = QV_LineSegmentEnhanced;
using MathUtils::AngleDistance;
using MathUtils::SizeLikeness;

constexpr float kQrLineLocatorFinderModules = 7;
constexpr float kQrLineLocatorMinSideLength = 3;
constexpr int kMaxParallelTilt = 12;
// An intact pattern has twelve lines, of which the seed and its partners are not counted.
constexpr int kMaxLongLines = 10;
constexpr float kMinLongLineModules = 1.6f;
constexpr int kQrLineLocatorMinScore = 60;
constexpr int kMinScoreWithoutRunCheck = 71;

bool QrLineLocatorIsClockwise(const QuadPoints& c) { return Cross(c[1] - c[0], c[2] - c[1]) > 0; }

int ScoreOfSideLineCount(int count) { return count < 2 || count > 7 ? 0 : count >= 3 && count <= 5 ? 50 : 30; }

// The lines of one direction, on either side of the pattern's centre.
class OppositeSides {
 public:
  explicit OppositeSides(QVPoint centre) : m_centre(centre) {}

  // The first line says which side is side 0.
  int SideOf(const Line& line) {
    const int heading = Line(m_centre, line.GetMidPoint()).GetAngle();
    if (!m_firstHeading) m_firstHeading = heading;
    return AngleDistance(heading, *m_firstHeading, 360) < 90 ? 0 : 1;
  }
  void Add(int side, float length) { m_longest[side] = std::max(m_longest[side], length); }

  bool HasBoth() const { return m_longest[0] > 0 && m_longest[1] > 0; }
  int ImbalancePercent() const {
    return std::min(MathUtils::trunc(100 * (1 / SizeLikeness(m_longest[0], m_longest[1]) - 1)), 100);
  }

 private:
  QVPoint m_centre;
  std::optional<int> m_firstHeading;
  std::array<float, 2> m_longest{};
};

// The perspective that skews a finder pattern's corners also stretches it.
FinderAspect AspectOf(CornerSkew skew) {
  if (skew == CornerSkew::None) return FinderAspect::Square;
  return skew == CornerSkew::Slight ? FinderAspect::Oblong : FinderAspect::VeryOblong;
}

}  // namespace

int MeanOfParallelDirections(int a, int b) {
  const int small = std::min(MathUtils::Wrap(a, 180), MathUtils::Wrap(b, 180));
  const int large = std::max(MathUtils::Wrap(a, 180), MathUtils::Wrap(b, 180));
  if (large - small <= kMaxParallelTilt) return (small + large) / 2;
  return MathUtils::Wrap((small - large + 180) / 2 + large, 180);
}

bool QCRQRLineLocator::LocateZones(int& seed, const std::array<LineNeighbour, 2>& partners,
                                   QRFinderCandidates& candidates, QVSpatialIndexOfPolygons& index) {
  // The walk stops here: a pattern only half looked at is not added.
  const auto stop = [&] {
    seed = -1;
    return false;
  };
  auto square = SpanSquare(seed, partners);
  if (!square) return false;
  std::optional<Inside> inside = CountLinesInsideQuad(*square);
  if (!inside) return stop();
  if (!DecideShape(*square, inside->longCount) || !HasDarkCore(*square)) return false;

  if (!CloseSquareWithFourthLine(*square)) return stop();
  QuadPoints& corners = square->corners;
  if (!QrLineLocatorIsClockwise(corners)) corners = {corners[1], corners[0], corners[3], corners[2]};
  if (square->shape != Shape::Outer) {
    if (!GrowToOuterSquare(*square)) return false;
    inside = CountLinesInsideQuad(*square);
    if (!inside) return stop();
    if (inside->longCount < 4 || inside->longCount > kMaxLongLines) return false;
  }
  bool isTimeSpent = false;
  const auto verdict = JudgeLines(*square, *inside, isTimeSpent);
  if (isTimeSpent) return stop();
  if (!verdict || verdict->score < kQrLineLocatorMinScore) return false;
  if (!IsVectorMode() && verdict->score < kMinScoreWithoutRunCheck && !CheckFinderRunsAcross(corners, 0) &&
      !CheckFinderRunsAcross(corners, 3)) {
    return false;
  }

  // The lines inside are marked before the pattern is added, so that a walk cut short adds nothing.
  if (!MarkLinesInsideQuad(corners, line_state::kInQrZone, false)) return stop();
  const auto unlikeness = [&](const LineNeighbour& p) {
    return std::abs(m_lines[p.line].length - m_lines[seed].length);
  };
  QRFinderPatternCandidate& candidate = candidates.emplace_back();
  candidate.corners = corners;
  candidate.centre = square->centre;
  candidate.aspect = AspectOf(partners[unlikeness(partners[1]) <= unlikeness(partners[0])].skew);
  candidate.moduleSize = (square->modules[0] + square->modules[1]) / 2;
  candidate.producerScore = verdict->score;
  candidate.confidence = verdict->confidence;
  if (IsVectorMode()) {
    CheckPatternSidesByLines(candidate);
  } else {
    QCRQRLocatorBase(m_source).CollectPatternCandidates(candidate);
  }
  if (candidate.kind != FinderKind::MicroQr) {
    index.InsertCentralPointOfPolygonsToSpatialIndex(candidate.centre, static_cast<int>(candidates.size()) - 1);
  }
  return true;
}

std::optional<QCRQRLineLocator::Square> QCRQRLineLocator::SpanSquare(
    int seed, const std::array<LineNeighbour, 2>& partners) const {
  // Both partners' lengths are measured, so a side without one spans no square.
  if (partners[0].line < 0 || partners[1].line < 0 || partners[0].line == partners[1].line) return std::nullopt;
  const float maxLength = 0.33f * static_cast<float>(std::min(Width(), Height()));
  const auto isSideLength = [&](float length) { return length >= kQrLineLocatorMinSideLength && length <= maxLength; };
  const QV_ContourLine& line = m_lines[seed];
  const QV_ContourLine& first = m_lines[partners[0].line];
  const QV_ContourLine& second = m_lines[partners[1].line];
  if (!isSideLength(line.length) || !isSideLength(first.length) || !isSideLength(second.length) ||
      SizeLikeness(first.length, second.length) < 1 / 1.2f ||
      AngleDistance(first.angle, second.angle, 180) > kMaxParallelTilt) {
    return std::nullopt;
  }

  QuadPoints corners{line.Start(), line.End(), FarEnd(partners[1]), FarEnd(partners[0])};
  const auto openSide = static_cast<float>(corners[2].DistanceTo(corners[3]));
  if (line.CalcPointPositionStatus(corners[2]) != line.CalcPointPositionStatus(corners[3]) || !isSideLength(openSide) ||
      SizeLikeness(openSide, line.length) <= 1 / 1.5f || !IsInside(corners[2]) || !IsInside(corners[3])) {
    return std::nullopt;
  }
  for (int end = 0; end < 2; ++end) {
    if (partners[end].sharesEndPoint) continue;
    // Lines that are parallel have no meeting point; the seed's own vertex then stays the corner.
    corners[end] = IntersectLineSegments(m_lines[partners[end].line], line).value_or(corners[end]);
  }

  return Square{
      seed,
      partners,
      corners,
      RoundPoint(ToFloat(corners[0] + corners[1] + corners[2] + corners[3]) / 4),
      {line.angle, MeanOfParallelDirections(first.angle, second.angle)},
      {line.length / kQrLineLocatorFinderModules, (first.length + second.length) / (2 * kQrLineLocatorFinderModules)},
      {line.length, std::max(first.length, second.length)}};
}

std::optional<QCRQRLineLocator::Inside> QCRQRLineLocator::CountLinesInsideQuad(const Square& square) const {
  // Put in one winding before it is enlarged; which way a square is wound changes nothing in the inside test, so
  // this stands for swapping two opposite corners of a square wound the other way.
  QV_Quad bounds(square.corners);
  bounds.SetVerticesToClockWise();
  bounds.ExpandQuad(std::max(MathUtils::trunc(0.25 * std::min(square.modules[0], square.modules[1])), 2));
  Inside inside;
  bool isTimeSpent = false;
  // Each line counts once, from the cell of its start. Counted again in the cell of its end, most lines of an intact
  // pattern count twice and the outer square exceeds the ten long lines it may hold: of 720 QR and Micro QR pictures
  // read by lines alone, 111 read that way against 619.
  const WorkVector<int> lines = CollectLinesInsideQuad(square.corners, bounds.GetVertices(), 0, &isTimeSpent);
  if (isTimeSpent) return std::nullopt;
  for (int index : lines) {
    if (index == square.seed || index == square.partners[0].line || index == square.partners[1].line) continue;
    const QV_ContourLine& line = m_lines[index];
    const int tolerance = line.length < 13 ? 20 : 15;
    std::optional<int> direction;
    for (int i = 1; i >= 0; --i) {
      if (AngleDistance(line.angle, square.directions[i], 180) < tolerance) direction = i;
    }
    inside.lines.push_back({index, direction});
    inside.longCount += direction && line.length > kMinLongLineModules * square.modules[*direction];
  }
  return inside;
}

float QCRQRLineLocator::OuterScale(Shape shape) {
  return shape == Shape::Core ? 2.333f : shape == Shape::LightRing ? 1.4f : 1.0f;
}

// Which of the three nested squares it is follows from the side that the ink is on and from what it encloses.
bool QCRQRLineLocator::DecideShape(Square& square, int longLines) const {
  // Our lines keep the ink on their right (side 1), so the right is the inside of a seed that is a side of the outer
  // square or of the core. Seen from inside the light ring, the ink is the outer square's and the centre lies left.
  if (m_lines[square.seed].CalcPointPositionStatus(square.centre) == LineSide::Right) {
    if ((longLines >= 2 && longLines < 6) || longLines > kMaxLongLines) return false;
    square.shape = longLines < 2 ? Shape::Core : Shape::Outer;
  } else {
    if (longLines < 3 || longLines > 8) return false;
    square.shape = Shape::LightRing;
  }
  for (float& module : square.modules) module *= OuterScale(square.shape);
  const float margin = std::max(square.modules[0], square.modules[1]);
  const QVPointF centre = ToFloat(square.centre);
  // The margin test also keeps the centre itself inside the image.
  return centre.x >= margin && centre.y >= margin && centre.x + margin < static_cast<float>(Width()) &&
         centre.y + margin < static_cast<float>(Height());
}

// The 3-module core, from the square's corners along its two diagonals: a seventh of each diagonal is about a module of
// the outer square, a fifth one of the light ring; the core square is itself. Its corners are rounded: truncated, 607
// of 720 QR and Micro QR pictures read by lines alone against 620, the losses among the tiniest symbols.
bool QCRQRLineLocator::HasDarkCore(const Square& square) const {
  constexpr float kMaxPaperShare = 0.15f;
  struct CoreSpan {
    float module, from, to;  // a module as a share of the diagonal, and the core's reach in modules
  };
  const QuadPoints& c = square.corners;
  QuadPoints core = c;
  if (square.shape != Shape::Core) {
    const CoreSpan span = square.shape == Shape::Outer ? CoreSpan{0.143f, 2.3f, 4.7f} : CoreSpan{0.2f, 1.2f, 3.8f};
    const QVPointF a = ToFloat(c[2] - c[0]) * span.module;
    const QVPointF b = ToFloat(c[3] - c[1]) * span.module;
    core = {RoundPoint(ToFloat(c[0]) + a * span.from), RoundPoint(ToFloat(c[1]) + b * span.from),
            RoundPoint(ToFloat(c[0]) + a * span.to), RoundPoint(ToFloat(c[1]) + b * span.to)};
  }
  return CalcZeroPixelRatioInQuad(core) <= kMaxPaperShare;
}

// The far corners move onto the line opposite the seed, if there is one. False only when the time is spent: a square
// with no fourth line goes on as it is. Both partners are always present, so no corner is taken from the seed's
// direction alone.
bool QCRQRLineLocator::CloseSquareWithFourthLine(Square& square) {
  const QV_ContourLine& seed = m_lines[square.seed];
  Neighbours candidates;
  for (const LineNeighbour& partner : square.partners) {
    // The lines at the partner's far end come from the end-neighbour search that paired the seed with its partners,
    // rather than from a search of lines starting near that point: it lists those that go on along the contour from
    // that end and turn there, as a closing line does, by the rule that found the square's other corners. A crowded
    // end is still searched; only a spent clock ends the walk, as both partners are present here.
    if (!CollectEndNeighbourLines(partner.line, partner.nearStart ? 1 : 0, candidates) && IsTimeSpent()) return false;
    for (const LineNeighbour& candidate : candidates) {
      const QV_ContourLine& fourth = m_lines[candidate.line];
      if (candidate.line == square.seed || AngleDistance(fourth.angle, seed.angle, 180) > kMaxParallelTilt ||
          SizeLikeness(fourth.length, seed.length) <= 1 / 1.9f) {
        continue;
      }
      for (int end = 0; end < 2; ++end) {
        if (&square.partners[end] == &partner && partner.sharesEndPoint) continue;
        QVPoint& corner = square.corners[3 - end];
        // A partner parallel to the fourth line has no meeting point with it; its corner then stays.
        corner = IntersectLineSegments(fourth, m_lines[square.partners[end].line]).value_or(corner);
      }
      m_states[candidate.line] |= line_state::kInQrZone;
      square.sideLengths[0] = std::max(square.sideLengths[0], fourth.length);
      return true;
    }
  }
  return true;
}

// Each corner goes to where the outer lines meet, or out along the diagonal where one of them is missing.
bool QCRQRLineLocator::GrowToOuterSquare(Square& square) {
  std::array<std::optional<int>, 4> outer;
  for (int side = 0; side < 4; ++side) {
    outer[side] = FindOuterLine(square, side);
    if (!outer[side]) continue;
    m_states[*outer[side]] |= line_state::kInQrZone;
    square.sideLengths[side % 2] = std::max(square.sideLengths[side % 2], m_lines[*outer[side]].length);
  }
  const double rings = square.shape == Shape::Core ? 2 : 1;
  const int diagonal = MathUtils::round(std::sqrt(2.0) * rings * std::max(square.modules[0], square.modules[1]));
  for (int i = 0; i < 4; ++i) {
    QVPoint& corner = square.corners[i];
    const std::optional<int>& before = outer[(i + 3) % 4];
    // Two found lines that happen to be parallel meet nowhere: that corner then moves out as if one were missing.
    if (const auto meeting =
            before && outer[i] ? IntersectLineSegments(m_lines[*before], m_lines[*outer[i]]) : std::nullopt) {
      corner = *meeting;
    } else if (corner == square.centre) {
      return false;
    } else {
      corner = Line(square.centre, corner).CalcTranslatedPoint(corner, Direction::Forward, diagonal);
    }
  }
  for (int side = 0; side < 4; ++side) {
    const auto length = static_cast<float>(square.corners[side].DistanceTo(square.corners[(side + 1) % 4]));
    square.sideLengths[side % 2] = std::max(square.sideLengths[side % 2], length);
  }
  return true;
}

std::optional<int> QCRQRLineLocator::FindOuterLine(const Square& square, int side) const {
  const Line inner(square.corners[side], square.corners[(side + 1) % 4]);
  // The square's shape tells the light ring from the core, so `lightRing` is !isCore rather than an argument.
  const bool isCore = square.shape == Shape::Core;
  const float distance = square.modules[side % 2] * (isCore ? 2.0f : 1.0f);
  const float expectedLength = inner.GetRealLength() * OuterScale(square.shape);
  const QVPoint place = inner.CalcTranslatedPoint(inner.GetMidPoint(), Direction::Left, MathUtils::round(distance));
  if (!IsInside(place)) return std::nullopt;
  for (const auto& entry : m_index.EntriesInCell(m_index.CellOf(place))) {
    const QV_ContourLine& line = m_lines[entry.line];
    const float offset = inner.CalcAbsDistanceToPoint(line.End());
    if (AngleDistance(line.angle, inner.GetAngle(), 180) <= kMaxParallelTilt && line.length > 0.5f * expectedLength &&
        line.length < 1.3f * expectedLength && offset > 0.4f * distance && offset < 1.5f * distance &&
        // Two modules out from the core, the line must have some ink between, that of the outer dark ring. Asking for
        // a fifth of light there instead reads 618 of 720 QR and Micro QR pictures by lines alone, against 619.
        (!isCore || LineWRatio(Image(), {inner.GetMidPoint(), line.GetMidPoint()}).value_or(0) >= 0.2f)) {
      return entry.line;
    }
  }
  return std::nullopt;
}

// Nothing unless there are lines on all four sides of the centre.
std::optional<QCRQRLineLocator::Verdict> QCRQRLineLocator::JudgeLines(const Square& square, const Inside& inside,
                                                                      bool& isTimeSpent) const {
  constexpr int kManyCrumbs = 10;
  constexpr int kMinLinesForFullConfidence = 8;
  const float maxCrumbLength = kMinLongLineModules * std::max(square.modules[0], square.modules[1]);
  const float maxLength = 1.1f * std::max(square.sideLengths[0], square.sideLengths[1]);
  std::array sides{OppositeSides(square.centre), OppositeSides(square.centre)};
  std::array<int, 2> sideLines{};
  int crumbs = 0, penalty = 0;
  // A drawn pattern shows its inner modules as short lines, and the side opposite the seed as a line of its length.
  const QV_ContourLine& seed = m_lines[square.seed];
  const float partnerLength = m_lines[square.partners[0].line].length;
  int shortLines = 0;
  bool hasOppositeSide = false;
  int looked = 0;
  for (const auto& [index, direction] : inside.lines) {
    if (IsTimeSpentAt(++looked)) {
      isTimeSpent = true;
      return std::nullopt;
    }
    const QV_ContourLine& line = m_lines[index];
    if (IsVectorMode()) {
      shortLines += line.length < 0.8f * seed.length;
      const int distance = MathUtils::trunc(seed.CalcAbsDistanceToPoint(line.GetMidPoint()));
      hasOppositeSide |= line.length > 0.9f * seed.length && line.length < 1.1f * seed.length &&
                         static_cast<float>(distance) >= 0.9f * partnerLength &&
                         static_cast<float>(distance) <= 1.1f * partnerLength;
    }
    if (direction && line.length > kMinLongLineModules * square.modules[*direction] &&
        line.length <= 1.1f * square.sideLengths[*direction]) {
      sides[*direction].Add(sides[*direction].SideOf(line), line.length);
      ++sideLines[*direction];
    } else if (line.length <= maxCrumbLength) {
      ++crumbs;
    } else {
      penalty += line.length > maxLength ? 25 : 15;
    }
  }
  constexpr int kMinDrawnShortLines = 2;
  if (IsVectorMode() && (shortLines < kMinDrawnShortLines || !hasOppositeSide)) return std::nullopt;
  // The seed and its partners give each group its sides but are not counted among the side lines: an intact pattern
  // then scores 100, where with them it scores 60 and must show its runs. Counting them reads 611 of 720 QR and Micro
  // QR pictures by lines alone, against 619. Their lengths compete for the group's longest like any side line's and
  // are not summed into it: summed, the seed's group would always outweigh its opposite and lower the confidence of
  // an intact pattern.
  sides[0].Add(sides[0].SideOf(m_lines[square.seed]), m_lines[square.seed].length);
  const int sideOfFirst = sides[1].SideOf(m_lines[square.partners[0].line]);
  sides[1].Add(sideOfFirst, m_lines[square.partners[0].line].length);
  sides[1].Add(1 - sideOfFirst, m_lines[square.partners[1].line].length);
  if (!sides[0].HasBoth() || !sides[1].HasBoth()) return std::nullopt;

  if (crumbs >= kManyCrumbs) penalty += 25;
  const int imbalance = std::max(sides[0].ImbalancePercent(), sides[1].ImbalancePercent());
  return Verdict{ScoreOfSideLineCount(sideLines[0]) + ScoreOfSideLineCount(sideLines[1]) - penalty,
                 sideLines[0] + sideLines[1] < kMinLinesForFullConfidence ? 100 - imbalance : 100};
}

// Whether the line from the middle of a side to the opposite one crosses dark and light as 1:1:3:1:1.
bool QCRQRLineLocator::CheckFinderRunsAcross(const QuadPoints& corners, int side) const {
  constexpr int kMinPixels = 10;
  constexpr int kMinMatchSum = 375;
  constexpr std::array<int, 6> kBandEdges{0, 1, 2, 5, 6, 7};
  const auto middleOf = [&](int i) { return Image().ClampPoint(MidPoint(corners[i % 4], corners[(i + 1) % 4])); };
  const QV_BinaryImageProbeLine probe(Image(), middleOf(side + 2), middleOf(side));
  if (probe.PixelCount() < kMinPixels) return false;
  const auto paperOf = [](const SegmentInfo& run) { return run.color == kInk ? 0 : run.length; };
  const int leading = paperOf(probe.GetSegmentInfoVector().front());
  const int trailing = paperOf(probe.GetSegmentInfoVector().back());
  if (std::max(leading, trailing) > MathUtils::round(0.25 * probe.PixelCount())) return false;

  const double module = (probe.PixelCount() - leading - trailing) / kQrLineLocatorFinderModules;
  int matchSum = 0;
  for (size_t band = 0; band + 1 < kBandEdges.size(); ++band) {
    const int first = leading + MathUtils::round(kBandEdges[band] * module);
    const int width = leading + MathUtils::round(kBandEdges[band + 1] * module) - first;
    const int ink = probe.CountWhitePixelNumber(first, first + width - 1);
    const int matches = band % 2 == 0 ? ink : width - ink;
    // A band rounded to no pixel at all shows nothing of its colour; it fails rather than divide by its width.
    if (width <= 0 || 2 * matches < width) return false;
    matchSum += MathUtils::round(100.0 * matches / width);
  }
  return matchSum >= kMinMatchSum;
}

// Sides beyond which drawn lines lie within three modules may lead on to the rest of the symbol.
void QCRQRLineLocator::CheckPatternSidesByLines(QRFinderPatternCandidate& candidate) const {
  constexpr float kModulesAround = 28;
  constexpr int kFoundSide = 100;
  constexpr float kBandModules = 3;
  float perimeter = 0;
  for (int side = 0; side < 4; ++side) perimeter += candidate.Side(side).GetRealLength();
  candidate.area = static_cast<float>(QV_Quad(candidate.corners).GetArea());
  candidate.aspect = FinderAspect::Square;
  if (candidate.moduleSize < 1) candidate.moduleSize = perimeter / kModulesAround;
  for (int side = 0; side < 4; ++side) {
    const QVPoint middle = candidate.Side(side).GetMidPoint();
    candidate.outwardLines[side] = {middle, middle + (middle - candidate.Side(side + 2).GetMidPoint()) * 2};
  }
  const int module = MathUtils::trunc(candidate.moduleSize);
  const int bandWidth = MathUtils::trunc(kBandModules * candidate.moduleSize);
  std::vector<int> found;
  std::vector<int> bare;
  for (int side = 0; side < 4; ++side) {
    const Line inner = candidate.Side(side).Translated(Direction::Left, module);
    const Line outer = inner.Translated(Direction::Left, bandWidth);
    const QuadPoints band{outer.Start(), inner.Start(), inner.End(), outer.End()};
    bool hasLine = false;
    for (QVPoint cell : m_index.CellsOfQuad(band)) {
      for (const auto& entry : m_index.EntriesInCell(cell)) {
        if (IsPointInsideQuad(m_lines[entry.line].GetMidPoint(), band)) hasLine = true;
      }
    }
    candidate.sideScores[side] = hasLine ? kFoundSide : 0;
    (hasLine ? found : bare).push_back(side);
  }
  // The bare sides fill the rest of the order, so that no side is listed twice: a side met again would be searched
  // again, and its one link counted as a second. Found sides are listed once for both kinds, so the order never
  // holds more than its four places.
  found.insert(found.end(), bare.begin(), bare.end());
  std::ranges::copy(found, candidate.sideOrder.begin());
  const uint64_t formats = m_source.GetOptionBarcodeFormat();
  if ((formats & BF_QR_CODE) == 0) {
    candidate.kind = FinderKind::MicroQr;
  } else if ((formats & BF_MICRO_QR) == 0) {
    candidate.kind = FinderKind::Qr;
  }
}

}  // namespace quorvex::qcr
