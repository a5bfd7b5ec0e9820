#include "locators/contour/zone_assembly.h"

#include <algorithm>

#include "platform/core/log.h"

namespace quorvex::qcr {
namespace {

using Line = QV_LineSegmentEnhanced;
using MathUtils::AngleDistance;

constexpr int kMaxSeedAspect = 128;
constexpr int kZoneAssemblyAngleTolerance = 12;
constexpr int kWideAngleTolerance = 15;
// The direction of a tiny block is uncertain.
constexpr int kTinyBlockAngleTolerance = 24;
constexpr int kMinOrientedLength = 7;

// Two directions run the same way when they lie at most 90 degrees apart around the circle. Kept circular rather
// than taken from the plain difference of the two numbers (below 91 or above 270): a walk direction is a bar angle
// less 90 and may be negative, so -90 and 270 name one direction, and the plain difference would call a side at 180
// along the one and against the other. Only an exact right angle is affected: it always counts as along here.
bool FacesWithFrontSide(const CodeConnBlock& block, int direction) {
  return AngleDistance(Line(block.vertices[1], block.vertices[2]).GetAngle() - 90, direction, 360) <= 90;
}

// A codeword column has one straight side; facing away, it is moved across the column to its far extent, so that it
// keeps its straightness on the ragged side.
Line ColumnSideTowardsAngle(const CodeConnBlock& column, std::optional<int> direction) {
  const auto& vertices = column.vertices;
  const int first = column.sideIndex & 3;
  Line side(vertices[first], vertices[(first + 1) & 3]);
  if (!direction) return ColumnSideTowardsAngle(column, side.GetAngle() - 90);
  const Line entering(vertices[(first + 3) & 3], vertices[first]);
  // Along by the circular distance, an exact right angle included (see FacesWithFrontSide).
  if (AngleDistance(entering.GetAngle(), *direction, 360) <= 90) return side;
  const float across = std::max(side.CalcAbsDistanceToPoint(vertices[(first + 2) & 3]),
                                side.CalcAbsDistanceToPoint(vertices[(first + 3) & 3]));
  // Our blocks carry no angle offset, so the move is always along the direction itself.
  side.TranslateBasedOnAngle(*direction, MathUtils::round(across));
  return side;
}

class ZoneWalk {
 public:
  ZoneWalk(const QVContourImg& source, int seed, ContourZoneInfo& zone, std::span<const NeighbourList> neighbours,
           bool postal, BlockFlags& flags)
      : m_source(source),
        m_seedIndex(seed),
        m_seed(source.BarBlock(seed)),
        m_zone(zone),
        m_neighbours(neighbours),
        m_postal(postal),
        m_flags(flags),
        m_minLength(zone.minBarLength > 0 ? zone.minBarLength : static_cast<float>(m_seed.length)),
        m_maxLength(zone.maxBarLength > 0 ? zone.maxBarLength : static_cast<float>(m_seed.length)),
        m_maxWidth(m_seed.width),
        m_widestPlainBar(m_seed.IsComposite() ? -1 : m_seed.width),
        m_reach(postal && zone.barWidth > 0 ? MathUtils::trunc(std::max(4.0f, zone.barWidth) * 8) : ReachOf(m_seed)) {
    if (zone.directionAngle >= 0) m_barAngle = (zone.directionAngle + 90) % 360;
  }

  void Run() {
    m_zone.hasSideBlocks = m_seed.IsComposite();
    if (!m_postal || m_zone.blockIndices.empty()) {
      m_zone.blockIndices.push_back(m_seedIndex);
      if (!m_postal) m_zone.members.push_back({m_seedIndex});
      m_flags[m_seedIndex] |= kBlockInZone;
    }
    Pass(true);
    Pass(false);
  }

 private:
  // Where the next search box starts.
  struct Foothold {
    int block = 0;
    float advance = 0;  // lengthens the box over blocks that were taken but are no fit start
    bool swapSide = false;
    bool reachedByCentre = true;
  };

  // What one step has met so far.
  struct StepRecord {
    float farthest = -1;
    float footholdDistance = 0;
    int footholdLength = 0;
  };

  struct Hit {
    float distance = 0;
    bool swapSide = false;
    bool byCentre = true;
  };

  // Widths are never negative, so neither is the reach.
  int ReachOf(const CodeConnBlock& block) const {
    const int least = m_postal ? MathUtils::round(5.5 * block.width) : 2 * block.width;
    return std::min(std::max(MathUtils::trunc(0.35 * block.length), least), 10 * block.width);
  }

  // A postal box's width is taken anew at every step from the lengths met so far, so no first width is kept for it.
  int BoxWidth() const {
    if (!m_postal) return std::max(MathUtils::trunc(0.4 * m_seed.length), 7);
    return MathUtils::trunc(4.5 * std::min(MathUtils::round(0.26 * m_maxLength), MathUtils::round(0.74 * m_minLength)));
  }

  void Pass(bool forward) {
    m_forward = forward;
    m_direction.reset();
    if (m_barAngle) m_direction = *m_barAngle + (forward ? -90 : 90);
    const int start = !m_postal ? m_seedIndex : forward ? m_zone.blockIndices.back() : m_zone.blockIndices.front();
    m_foothold = {start};
    for (bool isFirstStep = true;; isFirstStep = false) {
      const size_t firstNewMember = m_zone.members.size();
      const size_t blockCount = m_zone.blockIndices.size();
      Step(m_foothold.block == start && m_foothold.advance <= 0);
      if (m_zone.blockIndices.size() == blockCount) return;
      if (!m_postal && !KeepCloseMembers(firstNewMember, isFirstStep)) return;
    }
  }

  void Step(bool atStart) {
    m_side = GetBlockSideTowardsAngle(m_source.BarBlock(m_foothold.block), m_direction);
    if (m_foothold.swapSide) m_side.SwapVertices();
    if (m_postal) KeepPostalSideLong(atStart);
    if (m_forward && atStart) FixDirection();
    m_sideLength = m_side.GetRealLength();
    m_sideAngle = m_side.GetAngle();

    const int reach = MathUtils::trunc(static_cast<float>(m_reach) + m_foothold.advance);
    const int boxLength = m_postal && atStart ? reach * 3 / 2 : reach;
    const int boxWidth = BoxWidth();
    StepRecord record;
    for (const NeighbourList& list : m_neighbours) {
      const auto box =
          MakeBoxAlongLineSegment(m_side, boxWidth, boxLength, *m_barAngle, *m_direction, list.anchor, m_postal);
      if (!box) continue;
      for (QVPoint cell : list.index->CellsOfQuad(*box)) {
        for (int index : list.index->IdsInCell(cell)) {
          if (const auto hit = Examine(index, *box, list.anchor)) Take(index, *hit, record);
        }
      }
    }
  }

  // A tracker bar is searched from as if it were as tall as the tallest bar so far.
  void KeepPostalSideLong(bool atStart) {
    const float length = m_side.GetRealLength();
    if (!atStart && length < m_referenceLength / 2 && m_foothold.reachedByCentre) {
      m_side.StretchLength(Alignment::Middle, m_referenceLength - length, StretchMode::Pixels);
    } else {
      m_referenceLength = atStart ? length : std::max(m_referenceLength, length);
    }
  }

  void FixDirection() {
    const int angle = m_side.GetAngle();
    const bool againstPreset = m_zone.directionAngle >= 0 && AngleDistance(angle, *m_barAngle, 360) > 90;
    m_barAngle = againstPreset ? (angle + 180) % 360 : angle;
    m_direction = m_postal && std::abs(*m_barAngle - 90) < 5 ? 0 : *m_barAngle - 90;
    if (m_postal) return;
    m_zone.firstSide = m_side;
    if (m_seed.IsComposite()) Vote(m_seed);
  }

  // A column whose entering side runs against the walk's first direction votes for the first end, one whose entering
  // side runs along it for the last. Against is more than 90 degrees around the circle, so an entering side at an exact
  // right angle votes for the last end whichever way the difference is written (see FacesWithFrontSide).
  void Vote(const CodeConnBlock& column) {
    const auto& vertices = column.vertices;
    const int first = column.sideIndex & 3;
    const int entering = Line(vertices[(first + 3) & 3], vertices[first]).GetAngle();
    ++(AngleDistance(entering + 90, *m_barAngle, 360) > 90 ? m_zone.firstEndVotes : m_zone.lastEndVotes);
  }

  bool ResemblesZone(const CodeConnBlock& block) const {
    const auto length = static_cast<float>(block.length);
    const auto width = static_cast<float>(block.width);
    if (block.isDark != m_seed.isDark || (length < 0.25f * m_maxLength && 2 * block.width < m_maxWidth)) return false;
    const bool isOriented = block.length >= kMinOrientedLength && (!m_postal || block.width > 2);
    // Our blocks, columns included, carry their angle across their long sides, so it is always compared from a right
    // angle with the side; compared straight, columns were refused and stacked zones lost their codeword columns.
    if (AngleDistance(block.angle + 90, m_sideAngle, 180) >
        (isOriented ? kZoneAssemblyAngleTolerance : kTinyBlockAngleTolerance)) {
      return false;
    }
    if (!m_postal) return length > 0.8f * m_sideLength && length < 1.2f * m_sideLength;

    // Before any block has a width, the block searched from stands in for the widest one.
    const int widest = m_maxWidth > 0 ? m_maxWidth : m_source.BarBlock(m_foothold.block).width;
    const float maxWidth = (widest < 5 ? 2.0f : 1.67f) * static_cast<float>(widest);
    float minWidth = 0.55f * (m_maxWidth > 0 ? m_zone.barWidth : static_cast<float>(widest));
    if (minWidth < 3) minWidth = 0.9f;  // thin bars of a low-resolution picture, though never a blank one
    return width >= minWidth && width <= maxWidth && length > 0.1f * m_maxLength && length < 10 * m_minLength;
  }

  std::optional<Hit> Examine(int index, const QuadPoints& box, Alignment anchor) const {
    if (m_flags[index] & kBlockInZone) return std::nullopt;
    if (!m_postal && index >= std::ssize(m_source.GetOnedPdf417ConnBlockSet())) return std::nullopt;
    const CodeConnBlock& block = m_source.BarBlock(index);
    if (!ResemblesZone(block)) return std::nullopt;
    if (m_postal) return HitPostalBar(block, box, anchor);
    if (!IsPointInsideQuad(block.center, box)) return std::nullopt;
    return Hit{m_zone.firstSide.CalcDistanceToPoint(block.center)};
  }

  // Postal bars of different heights share their middle or one of their ends. The end met first is the side from V0 to
  // V3 going forwards, from V1 to V2 going back; an index of end points takes that side's own end, else the other.
  // Our bars always have their long sides at V1-V2 and V3-V0, so these two always face along the walk.
  std::optional<Hit> HitPostalBar(const CodeConnBlock& block, const QuadPoints& box, Alignment anchor) const {
    const auto& vertices = block.vertices;
    const Line end = m_forward ? Line(vertices[0], vertices[3]) : Line(vertices[1], vertices[2]);
    const QVPoint middle = end.GetMidPoint();
    Alignment point = anchor;
    if (anchor != Alignment::Middle) {
      if (!IsPointInsideQuad(end.GetVertex(anchor), box)) {
        point = anchor == Alignment::Start ? Alignment::End : Alignment::Start;
      }
      if (!IsPointInsideQuad(end.GetVertex(point), box)) return std::nullopt;
      if (AngleDistance(Line(end.GetVertex(point), middle).GetAngle(), m_sideAngle, 180) > kWideAngleTolerance) {
        return std::nullopt;
      }
    } else if (!IsPointInsideQuad(middle, box)) {
      return std::nullopt;
    }
    const QVPoint hit = end.GetVertex(point);
    const auto distance = static_cast<float>(hit.DistanceTo(m_side.GetVertex(anchor)));
    return Hit{m_forward ? distance : -distance, point == Alignment::End, anchor == Alignment::Middle};
  }

  void Take(int index, const Hit& hit, StepRecord& record) {
    const CodeConnBlock& block = m_source.BarBlock(index);
    if (!m_postal) {
      if (block.IsComposite()) {
        Vote(block);
        m_zone.hasSideBlocks = true;
      } else {
        m_widestPlainBar = std::max(m_widestPlainBar, block.width);
      }
      m_zone.members.push_back({index, hit.distance});
    }
    m_flags[index] |= kBlockInZone;
    // Kept: a wider bar lengthens the reach from its own length and width even where a preset bar width gave the
    // first reach of a postal zone. The preset says where the walk starts; a bar wider than any before needs the
    // longer reach whether or not a width was preset. No caller presets a bar width so far.
    if (block.width > m_maxWidth) {
      m_maxWidth = block.width;
      m_reach = std::max(m_reach, ReachOf(block));
    }
    m_minLength = std::min(m_minLength, static_cast<float>(block.length));
    m_maxLength = std::max(m_maxLength, static_cast<float>(block.length));
    FileAndChooseFoothold(index, hit, record);
  }

  // The walk goes on from the farthest block, unless that is too short to give a direction.
  void FileAndChooseFoothold(int index, const Hit& hit, StepRecord& record) {
    const float distance = std::abs(hit.distance);
    const bool isFarthest = distance > record.farthest;
    std::vector<int>& order = m_zone.blockIndices;
    const int inset = isFarthest ? 0 : 1;
    order.insert(m_forward ? order.end() - inset : order.begin() + inset, index);

    const int length = m_source.BarBlock(index).length;
    const double best = record.footholdLength;
    record.farthest = std::max(record.farthest, distance);
    const bool isFit = isFarthest ? (1.2 * m_referenceLength > best || length > 0.8 * best) &&
                                        length > (m_maxLength > 12 ? 0.35 : 0.5) * m_maxLength
                                  : length > 1.2 * m_referenceLength && length > 1.25 * best;
    // Linear mode never examines a postal block, so every block taken may become the next start. A nearer start
    // remembers its own distance and length as a farther one does: a farther block met after it then lengthens the box
    // from where that start lies.
    if (isFit) {
      m_foothold = {index, record.farthest - distance, hit.swapSide, hit.byCentre};
      record.footholdDistance = distance;
      record.footholdLength = length;
    } else if (isFarthest) {
      m_foothold.advance = distance - record.footholdDistance;
    }
  }

  // Drops the new members beyond a gap that is too wide for one symbol; false when there was one.
  bool KeepCloseMembers(size_t firstNew, bool isFirstStep) {
    std::vector<ZoneMemberRecord>& members = m_zone.members;
    std::ranges::stable_sort(members.begin() + static_cast<ptrdiff_t>(firstNew), members.end(), {},
                             [](const ZoneMemberRecord& member) { return std::abs(member.offset); });
    const double maxBarGap = std::max(0.5 * m_sideLength, 2.5 * m_widestPlainBar);
    const double maxColumnGap = 1.65 * m_sideLength;
    QVLog::WriteTextLog(99, "distanceOneDThresholdTmp %d, distancePdf417ThresholdTmp %d", MathUtils::trunc(maxBarGap),
                        MathUtils::trunc(maxColumnGap));
    for (size_t i = firstNew; i < members.size(); ++i) {
      const CodeConnBlock& block = m_source.BarBlock(members[i].index);
      const CodeConnBlock& before = isFirstStep && i == firstNew ? m_seed : m_source.BarBlock(members[i - 1].index);
      const double maxGap = block.IsComposite() || before.IsComposite() ? maxColumnGap : maxBarGap;
      if (block.center.DistanceTo(before.center) <= maxGap) continue;
      for (size_t dropped = i; dropped < members.size(); ++dropped) m_flags[members[dropped].index] &= ~kBlockInZone;
      members.resize(i);
      return false;
    }
    return true;
  }

  const QVContourImg& m_source;
  const int m_seedIndex;
  const CodeConnBlock& m_seed;
  ContourZoneInfo& m_zone;
  const std::span<const NeighbourList> m_neighbours;
  const bool m_postal;
  BlockFlags& m_flags;

  // Over the whole zone.
  float m_minLength;
  float m_maxLength;
  int m_maxWidth;
  int m_widestPlainBar;
  int m_reach;
  float m_referenceLength = -1;
  std::optional<int> m_barAngle;

  // Of the current pass and step.
  bool m_forward = true;
  std::optional<int> m_direction;
  Foothold m_foothold;
  Line m_side;
  float m_sideLength = 0;
  int m_sideAngle = 0;
};

}  // namespace

// The contour image is a reference, so there is no missing image to test for.
void AssembleBlocksToZones(const QVContourImg& source, int seed, ContourZoneInfo& zone,
                           std::span<const NeighbourList> neighbours, AssemblyMode mode, BlockFlags& flags) {
  const CodeConnBlock& block = source.BarBlock(seed);
  const bool isLinearSeed =
      block.length < kMaxSeedAspect * block.width && seed < std::ssize(source.GetOnedPdf417ConnBlockSet());
  const bool postal = mode == AssemblyMode::Postal;
  if (postal ? !block.IsComposite() : isLinearSeed) ZoneWalk(source, seed, zone, neighbours, postal, flags).Run();
}

Line GetBlockSideTowardsAngle(const CodeConnBlock& block, std::optional<int> direction) {
  const auto& vertices = block.vertices;
  if (block.IsComposite()) return ColumnSideTowardsAngle(block, direction);
  // A bar's long sides are always V1-V2 and V3-V0 (see SelectZoneSideSegment), so V1-V2 faces its angle less 90.
  // Our bars therefore carry no flag for the other layout, long sides V0-V1 and V2-V3, and there is no branch for it.
  // With no direction the side towards its own angle less 90 is V1-V2 itself, so it is returned at once.
  return !direction || FacesWithFrontSide(block, *direction) ? Line(vertices[1], vertices[2])
                                                             : Line(vertices[0], vertices[3]);
}

std::optional<QuadPoints> MakeBoxAlongLineSegment(const Line& segment, int width, int length, int referenceAngle,
                                                  int boxAngle, Alignment anchor, bool wideTolerance) {
  int angle = segment.GetAngle();
  if (AngleDistance(angle, referenceAngle, 180) > (wideTolerance ? kWideAngleTolerance : kZoneAssemblyAngleTolerance)) {
    return std::nullopt;
  }
  if (AngleDistance(angle, referenceAngle, 360) > 90) angle += 180;
  Line one(segment.GetVertex(anchor), boxAngle, length);
  one.TranslateBasedOnAngle(angle, width / 2);
  Line other = one;
  other.TranslateBasedOnAngle(angle + 180, width);
  return QuadPoints{one.End(), one.Start(), other.Start(), other.End()};
}

}  // namespace quorvex::qcr
