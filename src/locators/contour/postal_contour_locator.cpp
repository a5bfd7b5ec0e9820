/*
 * Turns a group of bar blocks into at most one postal area. The group first grows along its row by
 * a neighbour search, then sheds strays and is refitted with a rotated rectangle until nothing
 * more falls away, and only a rectangle that passes verification becomes an area. The block list
 * inside the zone is edited in place by these steps, while the flags tell the search which blocks
 * are already in the zone and tell later work which are used up.
 */
#include "locators/contour/postal_contour_locator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "bounds/quad_measures.h"
#include "locators/postal_area.h"
#include "platform/analysis/statistical_indicator.h"
#include "platform/core/sequences.h"

namespace quorvex::qcr {

bool QCRPostalCodeContourLocator::LocatePostalCodes(CodeAreaList& areas, ContourZoneInfo& zone, GroupKind kind,
                                                    BlockFlags& flags) {
  Blocks& blocks = zone.blockIndices;
  if (blocks.empty()) return false;
  // Growing may replace the list, so the blocks given are kept for marking after a failure.
  const Blocks original = blocks;
  GrowGroup(zone, kind, flags);

  const QVRef<QCR_CodeArea> area = NewCodeArea();
  if (!BuildPostalAreaFromBlocks(*area, blocks)) {
    // A failed group of few blocks frees the neighbours it gathered, so that they can still be
    // part of something else.
    for (const int block : blocks) flags[block] = 0;
    for (const int block : kind == GroupKind::FewBlocks ? original : blocks) flags[block] = kBlockUsed;
    return false;
  }
  // Marked before the collection below, which skips used blocks and would otherwise list these
  // twice.
  for (const int block : blocks) flags[block] |= kBlockUsed;
  CollectBlocksInsideArea(*area, blocks, flags);
  area->barDirection = BarDirection::AlongEdges1And3;
  area->localizationMode = kind == GroupKind::Statistical ? LM_STATISTICS : LM_CONNECTED_BLOCKS;
  area->format.families = family::kPostal;
  areas.push_back(area);
  return true;
}

// The list must not be empty. Of equally long blocks the first is returned.
int QCRPostalCodeContourLocator::TallestOf(const Blocks& blocks) const {
  return std::ranges::max(blocks, {}, [this](int block) { return m_source.BarBlock(block).length; });
}

// Bars of different heights share their middle or one of their ends, so all three are searched for neighbours.
void QCRPostalCodeContourLocator::GrowGroup(ContourZoneInfo& zone, GroupKind kind, BlockFlags& flags) {
  using RecordPtType = QVSpatialIndexOfPolygons::RecordPtType;
  constexpr float kMinBarWidth = 2;
  if (!m_barEnds) {
    m_barEnds.emplace(Image().GetRows(), Image().GetCols());
    // Both ends go into one index, which serves the Start and the End search alike.
    for (const RecordPtType end : {RecordPtType::FirstEnd, RecordPtType::SecondEnd}) {
      m_barEnds->InsertBlocksToSpatialIndex(m_source.GetOnedPdf417ConnBlockSet(), end,
                                            m_source.GetPostalCodeShortestBlockSet());
    }
  }

  // Lengths and width are taken from the whole group before it is cut down to one block, since the
  // walk derives its limits from them. A widest bar of 6 pixels gives a reach of 6 * 8 = 48.
  const int tallest = TallestOf(zone.blockIndices);
  zone.minBarLength = zone.maxBarLength = m_source.BarBlock(tallest).length;
  zone.barWidth = kMinBarWidth;
  for (const int block : zone.blockIndices) {
    zone.minBarLength = std::min<float>(zone.minBarLength, m_source.BarBlock(block).length);
    zone.barWidth = std::max<float>(zone.barWidth, m_source.BarBlock(block).width);
  }
  // The walk passes over blocks flagged as in the zone, so the others are cleared to be found
  // again in order. The tallest is flagged here because a postal walk flags its seed only when the
  // list is empty. A statistical group stays whole and is extended from both ends.
  if (kind != GroupKind::Statistical) {
    for (const int block : zone.blockIndices) flags[block] = 0;
    zone.blockIndices = {tallest};
    flags[tallest] = kBlockInZone;
  }
  const NeighbourList neighbours[] = {
      {Alignment::Middle, &m_centres}, {Alignment::Start, &*m_barEnds}, {Alignment::End, &*m_barEnds}};
  AssembleBlocksToZones(m_source, zone.blockIndices.front(), zone, neighbours, AssemblyMode::Postal, flags);
}

// False when the blocks are too few, too different or too far apart, or when their rectangle leaves the image.
bool QCRPostalCodeContourLocator::FitRectangle(QCR_CodeArea& area, const Blocks& blocks) const {
  constexpr int kTinyRatio = 6, kMaxTinyBlocks = 3;
  constexpr int kMaxBarsOfTallCode = 10, kManyBars = 16;
  const int count = static_cast<int>(blocks.size());
  const bool fewBars = AllowsFewBars(m_source);
  if (count < (fewBars ? 3 : 8)) return false;

  const int maxLength = m_source.BarBlock(TallestOf(blocks)).length;
  std::vector<int> angles;
  std::vector<QVPoint> points;
  int tinyBlocks = 0;
  for (const int index : blocks) {
    const CodeConnBlock& block = m_source.BarBlock(index);
    angles.push_back(block.angle);
    points.insert(points.end(), block.vertices.begin(), block.vertices.end());
    // With a tallest bar of 60 pixels, a block of 9 is tiny and one of 10 is not.
    tinyBlocks += block.length * kTinyRatio < maxLength;
  }
  if (tinyBlocks > kMaxTinyBlocks) return false;

  const QuadPoints corners = GetRotatedRectCorners(QVContour::QVMinRect(points));
  area.SetVertices(corners);
  if (corners[0] == corners[1] || corners[2] == corners[3] || area.IsOutOfBounds(area.imageWidth, area.imageHeight))
    return false;
  // Bar angles repeat every 180 degrees, so 179 and 1 are neighbours and a plain median would
  // mislead.
  OrientPostalArea(area, QVStatisticalIndicator::CalcMedianOfLoopVec(angles, 180, 30),
                   fewBars && count <= kMaxBarsOfTallCode);
  // A heading of 177 to 183 degrees is turned half round, to about 0.
  if (MathUtils::AngleDistance(area.angle, 180, 360) <= 3) {
    area.ReorderVertices(2);
    area.UpdateAngle();
  }
  // The mean pitch may not exceed the tallest bar: 8 bars of at most 20 pixels may span 7 * 20 =
  // 140. From 16 bars on, the number is proof enough.
  return count >= kManyBars || EdgePairLength(area, 0) <= (count - 1) * maxLength;
}

// Print beyond the quiet zone can join the group, and would tilt its rectangle off the symbol.
void QCRPostalCodeContourLocator::DropBlocksBeyondQuietZones(Blocks& blocks) const {
  constexpr int kQuietZoneBars = 8, kMaxStrays = 2;
  constexpr size_t kMinKept = 3;
  if (blocks.size() <= kMinKept) return;
  std::vector<int> angles, widths;
  for (const int block : blocks) {
    angles.push_back(m_source.BarBlock(block).angle);
    widths.push_back(m_source.BarBlock(block).width);
  }
  const int quietZone = kQuietZoneBars * std::max(2, UpperMedian(std::move(widths)));
  // A block's angle runs across its long sides, hence along the row of bars.
  const double axis = QVStatisticalIndicator::CalcMedianOfLoopVec(angles, 180, 30) * std::numbers::pi / 180;
  const auto along = [&, dx = std::cos(axis), dy = std::sin(axis)](int block) {
    return m_source.BarBlock(block).center.x * dx + m_source.BarBlock(block).center.y * dy;
  };
  Blocks kept = blocks;
  std::ranges::sort(kept, {}, along);
  for (int end = 0; end < 2; ++end) {
    // Two strays are tried before one, so that a pair goes together. With bars 3 wide the limit is
    // 24: of positions 0, 10, 60, 70 and 80 the first two go, and the three left are too few to
    // lose more.
    for (size_t strays = kMaxStrays; strays > 0; --strays) {
      if (kept.size() < strays + kMinKept || std::abs(along(kept[strays]) - along(kept[strays - 1])) <= quietZone)
        continue;
      kept.erase(kept.begin(), kept.begin() + strays);
      break;
    }
    // Reversed, the far end comes first for the second round; positions then fall, hence the
    // absolute gap.
    std::ranges::reverse(kept);
  }
  std::erase_if(blocks, [&](int block) { return std::ranges::find(kept, block) == kept.end(); });
}

// Drops the blocks that lie farther from the tallest bar's edge than that bar is long, until none is left.
bool QCRPostalCodeContourLocator::BuildPostalAreaFromBlocks(QCR_CodeArea& area, Blocks& blocks) const {
  DropBlocksBeyondQuietZones(blocks);
  while (FitRectangle(area, blocks)) {
    const CodeConnBlock& tallest = m_source.BarBlock(TallestOf(blocks));
    const auto distance = [&](int edge, QVPoint point) { return area.GetEdge(edge).CalcAbsDistanceToPoint(point); };
    const int edge = distance(2, tallest.center) < distance(0, tallest.center) ? 2 : 0;
    const auto isStray = [&](int block) {
      return MathUtils::trunc(distance(edge, m_source.BarBlock(block).center)) > tallest.length;
    };
    // Each removal can change the rectangle and the tallest bar, so both are taken anew.
    // Verification sees only a rectangle fitted to exactly the blocks that remain.
    if (std::erase_if(blocks, isStray) == 0) return VerifyPostalCodeArea(m_source, area);
  }
  return false;
}

void QCRPostalCodeContourLocator::CollectBlocksInsideArea(const QCR_CodeArea& area, Blocks& blocks,
                                                          BlockFlags& flags) const {
  QV_Quad quad(area.GetVertices());
  // The division is of whole numbers: an edge of 40 gives a margin of 2, one under 16 none.
  quad.ExpandQuad(MathUtils::round(EdgePairLength(quad, 1)) / 16);
  const auto isOutside = [&](QVPoint point) { return quad.CalcPointPositionRelation(point) == QuadRelation::Outside; };
  for (const QVPoint cell : m_centres.CellsOfQuad(quad.GetVertices())) {
    for (const int block : m_centres.IdsInCell(cell)) {
      // One corner outside is enough to leave a block alone.
      if ((flags[block] & kBlockUsed) || std::ranges::any_of(m_source.BarBlock(block).vertices, isOutside)) continue;
      flags[block] |= kBlockUsed;
      blocks.push_back(block);
    }
  }
}

}  // namespace quorvex::qcr
