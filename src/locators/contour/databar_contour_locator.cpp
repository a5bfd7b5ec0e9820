#include "locators/contour/databar_contour_locator.h"

#include <algorithm>

#include "locators/bar_zones.h"

namespace quorvex::qcr {
namespace {

using Line = QV_LineSegmentEnhanced;

constexpr int kBarAngleTolerance = 12;

// A block more than 0.8 and less than 1.2 times as long as the side, compared in fifths: in floats, 1.2 times a side of
// 45 or 50 pixels rounds up, and took a bar exactly that long.
bool IsLikeBar(const CodeConnBlock& block, const CodeConnBlock& bar, float sideLength) {
  const int fifths = 5 * block.length;
  return MathUtils::AngleDistance(block.angle, bar.angle, 180) <= kBarAngleTolerance &&
         static_cast<float>(fifths) > 4 * sideLength && static_cast<float>(fifths) < 6 * sideLength;
}

// True when the direction lies behind the heading, 91 to 270 degrees from it.
bool PointsAway(int heading, int direction) {
  const int difference = std::abs(heading - direction);
  return difference >= 91 && difference <= 270;
}

// Turns the side onto the bar's own direction, which the block's angle gives more surely than two rounded corners.
void TurnAlongBar(Line& side, const CodeConnBlock& bar) {
  const int target = bar.angle + 90 < 180 ? bar.angle + 90 : bar.angle - 90;
  int turn = target - side.GetAngle(AngleDomain::Undirected);
  // Both angles are undirected: a bar that lies near 0 degrees may give 179 for one and 0 for the other. Turned by
  // the whole difference, the side would swing round its end and leave the bar, so it is turned the short way.
  if (turn >= 90) turn -= 180;
  if (turn < -90) turn += 180;
  const QVPoint centre = bar.center;
  side.Rotate(side.Start().DistanceTo(centre) <= side.End().DistanceTo(centre) ? Alignment::End : Alignment::Start,
              turn);
}

// Lengthens or shortens the side to the bar's length.
void StretchAlongBar(Line& side, const CodeConnBlock& bar) {
  const QVPoint centre = bar.center;
  side.StretchLength(
      side.Start().DistanceTo(centre) > side.End().DistanceTo(centre) ? Alignment::End : Alignment::Start,
      bar.length - side.GetRealLength(), StretchMode::Pixels);
}

// The long side of a bar that faces the direction, along the bar and as long as it; without a direction, the side that
// faces its own angle less 90 degrees. Our contour image gives every DataBar bar its long sides from corner 0 to 3
// and from corner 1 to 2, so the choice is always between these two.
Line BarSideTowards(const CodeConnBlock& bar, std::optional<int> direction) {
  const auto& corners = bar.vertices;
  const bool frontFaces = direction && !PointsAway(Line(corners[0], corners[1]).GetAngle(), *direction);
  Line side = frontFaces ? Line(corners[1], corners[2]) : Line(corners[0], corners[3]);
  TurnAlongBar(side, bar);
  StretchAlongBar(side, bar);
  if (!direction) return BarSideTowards(bar, side.GetAngle() - 90);
  return side;
}

// Negative on the left of the line.
float SignedDistance(const Line& line, QVPoint point) {
  const float distance = line.CalcAbsDistanceToPoint(point);
  return line.CalcPointPositionStatus(point) == LineSide::Left ? -distance : distance;
}

}  // namespace

bool QCRDataBarContourLocator::LocateZone(CodeAreaList& areas, int seed) {
  if (m_flags[seed] & kBlockUsed) return false;
  const Line startLine = BarSideTowards(m_blocks[seed], std::nullopt);
  const int barAngle = startLine.GetAngle();
  Chain chain = {{seed}};
  m_flags[seed] |= kBlockInZone;
  GrowChain(chain, startLine, barAngle - 90, startLine);
  GrowChain(chain, startLine, barAngle + 90, std::nullopt);
  for (const ZoneMemberRecord& member : chain) m_flags[member.index] &= ~kBlockInZone;

  const auto [first, last] = std::ranges::minmax(chain, {}, &ZoneMemberRecord::offset);
  const Line firstBar = BarSideTowards(m_blocks[first.index], barAngle - 90);
  const Line lastBar = BarSideTowards(m_blocks[last.index], barAngle + 90);
  CrossLines cross = CrossLines::ThroughEndsOf(startLine);
  AlignZoneSideLines(startLine, cross.a, cross.b, firstBar, lastBar, {firstBar.GetMidPoint(), lastBar.GetMidPoint()});
  const auto corners = IntersectZoneSides(cross, firstBar, lastBar, Image().GetCols(), Image().GetRows());
  if (!corners) return false;

  const QVRef<QCR_CodeArea> area = NewCodeArea();
  area->format.Add(family::kDataBar);
  area->SetVertices(*corners);
  area->barDirection = BarDirection::AlongEdges1And3;
  area->localizationMode = LM_CONNECTED_BLOCKS;
  area->UpdateAngle();
  for (const ZoneMemberRecord& member : chain) m_flags[member.index] |= kBlockUsed;
  areas.push_back(area);
  return true;
}

// Searches a narrow strip beside the seed, then beside the farthest block found, and so on. Of blocks equally far, the
// one taken last goes on.
void QCRDataBarContourLocator::GrowChain(Chain& chain, const Line& startLine, int direction,
                                         std::optional<Line> seedSide) {
  const CodeConnBlock& seed = m_blocks[chain.front().index];
  const int stripWidth = std::max(MathUtils::trunc(0.3 * seed.length), 5);
  for (const CodeConnBlock* bar = &seed;; seedSide.reset()) {
    const Line side = seedSide ? *seedSide : BarSideTowards(*bar, direction);
    const auto strip = MakeBoxAlongLineSegment(side, stripWidth, seed.length, startLine.GetAngle(), direction,
                                               Alignment::Middle, false);
    if (!strip) return;

    const size_t known = chain.size();
    for (const QVPoint cell : m_index.CellsOfQuad(*strip)) {
      for (const int index : m_index.IdsInCell(cell)) {
        const CodeConnBlock& block = m_blocks[index];
        if ((m_flags[index] & kBlockInZone) || !IsPointInsideQuad(block.center, *strip)) continue;
        if (!IsLikeBar(block, *bar, side.GetRealLength())) continue;
        m_flags[index] |= kBlockInZone;
        chain.push_back({index, SignedDistance(startLine, block.center)});
      }
    }
    if (chain.size() == known) return;
    const auto taken = std::span(chain).subspan(known);
    std::ranges::stable_sort(taken, {}, [](const ZoneMemberRecord& member) { return std::abs(member.offset); });
    bar = &m_blocks[taken.back().index];
  }
}

}  // namespace quorvex::qcr
