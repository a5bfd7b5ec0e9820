#include "locators/contour/databar_contour_locator.h"

#include <algorithm>

#include "locators/bar_zones.h"

namespace quorvex::qcr {
namespace {

bool IsLikeBar(const CodeConnBlock& block, const CodeConnBlock& bar, float sideLength) {
  constexpr int kAngleTolerance = 12;
  return MathUtils::AngleDistance(block.angle, bar.angle, 180) <= kAngleTolerance && block.length > 0.8f * sideLength &&
         block.length < 1.2f * sideLength;
}

}  // namespace

bool QCRDataBarContourLocator::LocateZone(CodeAreaList& areas, int seed) {
  if (m_flags[seed] & kBlockUsed) return false;
  const QV_LineSegmentEnhanced startLine = GetBlockSideTowardsAngle(m_blocks[seed], std::nullopt);
  const int barAngle = startLine.GetAngle();
  Chain chain = {{seed}};
  m_flags[seed] |= kBlockInZone;
  GrowChain(chain, startLine, barAngle - 90);
  GrowChain(chain, startLine, barAngle + 90);
  for (const ZoneMemberRecord& member : chain) m_flags[member.index] &= ~kBlockInZone;

  const auto [first, last] = std::ranges::minmax(chain, {}, &ZoneMemberRecord::offset);
  const QV_LineSegmentEnhanced firstBar = GetBlockSideTowardsAngle(m_blocks[first.index], barAngle - 90);
  const QV_LineSegmentEnhanced lastBar = GetBlockSideTowardsAngle(m_blocks[last.index], barAngle + 90);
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

// Searches a narrow strip beside the seed, then beside the farthest block found, and so on.
void QCRDataBarContourLocator::GrowChain(Chain& chain, const QV_LineSegmentEnhanced& startLine, int direction) {
  const CodeConnBlock& seed = m_blocks[chain.front().index];
  const int stripWidth = std::max(MathUtils::trunc(0.3 * seed.length), 5);
  for (const CodeConnBlock* bar = &seed;;) {
    const QV_LineSegmentEnhanced side = GetBlockSideTowardsAngle(*bar, direction);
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
        chain.push_back({index, startLine.CalcDistanceToPoint(block.center)});
      }
    }
    if (chain.size() == known) return;
    const auto distance = [](const ZoneMemberRecord& member) { return std::abs(member.offset); };
    bar = &m_blocks[std::ranges::max(std::span(chain).subspan(known), {}, distance).index];
  }
}

}  // namespace quorvex::qcr
