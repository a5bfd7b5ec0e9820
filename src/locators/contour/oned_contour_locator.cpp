#include "locators/contour/oned_contour_locator.h"

#include <algorithm>

#include "codec/symbol_constants.h"
#include "platform/analysis/line_fit.h"
#include "platform/core/sequences.h"

namespace quorvex::qcr {
namespace {

using Line = QV_LineSegmentEnhanced;

constexpr int kMinConvincingBars = 11;
constexpr int kConvincingConfidence = 85;
// ISO/IEC 24724: Omnidirectional, Truncated and Limited symbols all have this many bars.
constexpr int kDataBarRowBars = 23;

// Within a right angle the shorter way round: sides 270 degrees apart are a right angle too, as are those 90 apart,
// so that the answer for two sides does not hang on where the count of degrees starts.
bool HaveSameSideDirection(const CodeConnBlock& a, const CodeConnBlock& b) {
  if (!a.IsComposite() || !b.IsComposite()) return false;
  return MathUtils::AngleDistance(SelectZoneSideSegment(a, {}).GetAngle(), SelectZoneSideSegment(b, {}).GetAngle(),
                                  360) <= 90;
}

}  // namespace

QCR1DContourLocator::QCR1DContourLocator(const QVContourImg& source)
    : QCRBarcodeZoneLocatorBase(source),
      m_blocks(source.GetOnedPdf417ConnBlockSet()),
      m_wanted(WantedBarFamilies(source.GetOptionBarcodeFormat())) {}

bool QCR1DContourLocator::LocateZone(CodeAreaList& areas, int seed, ContourZoneInfo& zone, BlockFlags& flags) const {
  Members& members = zone.members;
  for (const ZoneMemberRecord& member : members) flags[member.index] &= ~kBlockInZone;
  DropOutliersOfFewBars(members);
  // The members are marked as used at once, as every outcome but one marks them; the blocks marked here are noted so
  // that, when the first group fails, only these get their chance as seeds back, and a mark that an earlier zone set
  // stays.
  std::vector<int> markedHere;
  const auto markUsed = [&](const Members& marked) {
    for (const ZoneMemberRecord& member : marked) {
      if (flags[member.index] & kBlockUsed) continue;
      flags[member.index] |= kBlockUsed;
      markedHere.push_back(member.index);
    }
  };
  markUsed(members);
  if (members.size() < 2 || (members.size() == 2 && !IsPlausiblePair(members))) return false;

  std::ranges::stable_sort(members, {}, &ZoneMemberRecord::offset);
  const bool isDataBarRow = CompleteDataBarRow(zone);
  if (isDataBarRow) markUsed(members);
  ReplaceOffsetsByGaps(members);
  const bool isDataBarLike = ReviewFewColumns(zone);
  auto [groups, groupOfSeed] = GroupZoneRecordsByGap(members, seed, GapThreshold(zone), true);
  if (isDataBarLike) groups.resize(1);
  if (isDataBarRow) {
    groups = {{0, kDataBarRowBars - 1}};
    groupOfSeed = 0;
  }

  for (int i = 0; i < std::ssize(groups); ++i) {
    const QVRef<QCR_CodeArea> area = BuildArea(zone, groups[i], i == groupOfSeed);
    if (!area) {
      // The bars of a first group that fails get another chance as seeds; those of a later one stay marked, as the
      // groups before it marked every block outside their own.
      for (int member = groups[i].first; i == 0 && member <= groups[i].last; ++member) {
        const int block = members[member].index;
        if (std::ranges::find(markedHere, block) != markedHere.end()) flags[block] &= ~kBlockUsed;
      }
      return false;
    }
    // Added once the area is built, so masked here by what is wanted as the area's other families were: the same as
    // adding them before the unwanted ones are taken away, since nothing in between reads these two.
    if (isDataBarLike) area->format.Add((family::kOneD | family::kDataBar) & m_wanted);
    areas.push_back(area);
  }
  return true;
}

// The bars of the zone's height that stand in line with it, in order. The zone's members are in order too.
QCR1DContourLocator::Members QCR1DContourLocator::FindBarsInLine(const ContourZoneInfo& zone) const {
  const Line axis(BlockOf(zone.members.front()).center, BlockOf(zone.members.back()).center);
  const CodeConnBlock& model = BlockOf(zone.members[zone.members.size() / 2]);
  Members bars;
  for (int index = 0; index < std::ssize(m_blocks); ++index) {
    const CodeConnBlock& block = m_blocks[index];
    if (block.isDark == model.isDark && 5 * std::abs(block.length - model.length) < model.length &&
        !block.IsComposite() && 5 * axis.CalcAbsDistanceToPoint(block.center) < model.length) {
      bars.push_back({index, zone.firstSide.CalcDistanceToPoint(block.center)});
    }
  }
  std::ranges::stable_sort(bars, {}, &ZoneMemberRecord::offset);
  return bars;
}

// A space of a DataBar symbol can be nine modules wide, which ends the zone of a low symbol, and the part may then read
// as a short linear code. Returns true, with all the bars as members, when the zone is part of such a symbol.
bool QCR1DContourLocator::CompleteDataBarRow(ContourZoneInfo& zone) const {
  constexpr int kMinBars = 7;
  constexpr float kMaxSpaceInPitches = 4, kMaxSpaceShare = 0.13f;
  const int count = static_cast<int>(zone.members.size());
  if (!(m_wanted & family::kDataBar) || zone.hasSideBlocks || count < kMinBars || count > kDataBarRowBars) return false;

  const Members bars = FindBarsInLine(zone);
  const auto spaceBefore = [&](Members::const_iterator bar) {
    return bar->offset - (bar - 1)->offset - 0.5f * (BlockOf(*bar).width + BlockOf(*(bar - 1)).width);
  };
  const float maxSpace = kMaxSpaceInPitches * (zone.members.back().offset - zone.members.front().offset) / (count - 1);
  auto first = std::ranges::find(bars, zone.members[count / 2].index, &ZoneMemberRecord::index);
  if (first == bars.end()) return false;
  while (first != bars.begin() && spaceBefore(first) <= maxSpace) --first;
  auto end = first + 1;
  float widestSpace = 0;
  for (; end != bars.end() && spaceBefore(end) <= maxSpace; ++end)
    widestSpace = std::max(widestSpace, spaceBefore(end));
  if (end - first != kDataBarRowBars || widestSpace > kMaxSpaceShare * ((end - 1)->offset - first->offset))
    return false;

  zone.members.assign(first, end);
  return true;
}

// The smaller a few bars are against the image, the more exactly they must agree in length.
void QCR1DContourLocator::DropOutliersOfFewBars(Members& members) const {
  if (members.size() < 2 || members.size() > 4) return;
  std::vector<int> lengths;
  for (const ZoneMemberRecord& member : members) lengths.push_back(BlockOf(member).length);
  const int median = UpperMedian(std::move(lengths));
  const double share = std::min(10.0 * median / std::min(Image().GetCols(), Image().GetRows()), 0.5);
  const int tolerance = MathUtils::trunc(median * share);
  std::erase_if(members, [&](const auto& member) { return std::abs(BlockOf(member).length - median) > tolerance; });
}

bool QCR1DContourLocator::IsPlausiblePair(const Members& members) const {
  const CodeConnBlock& a = BlockOf(members[0]);
  const CodeConnBlock& b = BlockOf(members[1]);
  return std::max(a.width, b.width) > 3 * std::min(a.width, b.width) || HaveSameSideDirection(a, b);
}

// A few columns among many plain bars are flaws of a linear code, and are forgotten. Returns true when they are
// scattered among a few bars, as the merged bars of a stacked DataBar are.
bool QCR1DContourLocator::ReviewFewColumns(ContourZoneInfo& zone) const {
  constexpr int kMaxFewColumns = 4;
  constexpr int kLinearBarRun = 9;
  constexpr int kLinearBarsBetweenColumns = 5;
  constexpr int kStackedColumnRun = 3;
  if (!zone.hasSideBlocks || zone.firstEndVotes + zone.lastEndVotes > kMaxFewColumns) return false;
  int bars = 0;
  int columns = 0;
  bool hasMetColumn = false;
  for (const ZoneMemberRecord& member : zone.members) {
    const bool isColumn = BlockOf(member).IsComposite();
    if (isColumn ? hasMetColumn && bars >= kLinearBarsBetweenColumns : bars + 1 >= kLinearBarRun) {
      zone.hasSideBlocks = false;
      return false;
    }
    bars = isColumn ? 0 : bars + 1;
    columns = isColumn ? columns + 1 : 0;
    hasMetColumn |= isColumn;
    if (columns >= kStackedColumnRun) return false;
  }
  return true;
}

float QCR1DContourLocator::GapThreshold(const ContourZoneInfo& zone) const {
  const Members& members = zone.members;
  if (!zone.hasSideBlocks) return 4 * MedianGap(members);
  float widest = 0;
  for (size_t i = 0; i < members.size(); ++i) {
    if (!BlockOf(members[i]).IsComposite()) continue;
    widest = std::max({widest, i > 0 ? members[i - 1].offset : 0, i + 1 < members.size() ? members[i].offset : 0,
                       1.5f * static_cast<float>(BlockOf(members[i]).width)});
  }
  return 1.05f * widest;
}

QVRef<QCR_CodeArea> QCR1DContourLocator::BuildArea(ContourZoneInfo& zone, MemberRange group, bool holdsSeed) const {
  const Members& members = zone.members;
  const CodeConnBlock& first = BlockOf(members[group.first]);
  const CodeConnBlock& last = BlockOf(members[group.last]);
  const CodeConnBlock& middle = BlockOf(members[(group.first + group.last) / 2]);
  const GroupSides sides{SelectZoneSideSegment(first, &first == &middle ? last.center : middle.center),
                         SelectZoneSideSegment(last, &last == &middle ? first.center : middle.center)};

  // A bent group of columns alone has no bar ends to fit; it is outlined as a straight one.
  auto cross = IsBent(members, group) ? FitCrossLinesThroughBarEnds(members, group) : std::nullopt;
  if (!cross) {
    const Line base = holdsSeed ? zone.firstSide : GetBlockSideTowardsAngle(middle, std::nullopt);
    cross = CrossLines::ThroughEndsOf(base);
    AlignZoneSideLines(base, cross->a, cross->b, sides.first, sides.last,
                       FitZoneAxisThroughTypicalBars(sides.first, sides.last, members, group, m_blocks, middle.center));
  }
  bool isReversed = false;
  const auto corners =
      IntersectZoneSides(*cross, sides.first, sides.last, Image().GetCols(), Image().GetRows(), &isReversed);
  if (!corners) return nullptr;
  // The votes count towards the first and the last corner pair; turned clockwise, those change places.
  if (isReversed) std::swap(zone.firstEndVotes, zone.lastEndVotes);

  QVRef<QCR_CodeArea> area = NewCodeArea();
  area->SetVertices(*corners);
  area->barDirection = BarDirection::AlongEdges1And3;
  area->localizationMode = LM_CONNECTED_BLOCKS;
  if (zone.hasSideBlocks) {
    JudgeStartAndStop(*area, zone, group, sides);
  } else {
    area->format.Add(family::kOneD | family::kPdf417 | family::kDataBar);
  }
  if (group.size() <= 3 && !HasAlignedColumns(members, group)) area->format.Remove(family::kMicroPdf417);
  area->format.Remove(family::kBarred & ~m_wanted);
  area->UpdateAngle();
  for (int i = group.first; i <= group.last; ++i) area->sourceIndices.push_back(members[i].index);
  if (group.size() >= kMinConvincingBars) area->locatorConfidence = kConvincingConfidence;
  return area;
}

// Whether the bars at one end are clearly longer than those at the other.
bool QCR1DContourLocator::IsBent(const Members& members, MemberRange group) const {
  constexpr int kEndBars = 10;
  constexpr int kLow = 2;
  constexpr int kHigh = 7;
  if (group.last - group.first <= 2 * kEndBars) return false;
  const auto sortedLengths = [&](int from) {
    std::array<int, kEndBars> lengths;
    for (int i = 0; i < kEndBars; ++i) lengths[i] = BlockOf(members[from + i]).length;
    std::ranges::sort(lengths);
    return lengths;
  };
  auto longer = sortedLengths(group.first);
  auto shorter = sortedLengths(group.last + 1 - kEndBars);
  if (shorter[kHigh] > longer[kHigh]) std::swap(longer, shorter);
  return longer[kHigh] > 1.1 * shorter[kLow];
}

std::optional<CrossLines> QCR1DContourLocator::FitCrossLinesThroughBarEnds(const Members& members,
                                                                           MemberRange group) const {
  // Every bar's ends are ordered by the heading of the first bar, not by each bar's own main axis: bars that lean
  // about 45 degrees would take x or y by a hair and put their ends on the wrong cross line. Ordered each by its own
  // axis, drawn EAN-13 symbols with add-ons (seed 5154, bwip-js, twelve conditions) read 116 of 121 with two wrong,
  // where this order reads 117 with one wrong.
  const QVPoint heading = GetBlockSideTowardsAngle(BlockOf(members[group.first]), std::nullopt).Delta();
  std::array<std::vector<QVPoint>, 2> ends;
  for (int i = group.first; i <= group.last; ++i) {
    const CodeConnBlock& bar = BlockOf(members[i]);
    if (bar.IsComposite()) continue;
    // The short sides are V0-V1 and V2-V3: our blocks have their long sides at V1-V2 and V3-V0, whatever the contour.
    const Line axis(MidPoint(bar.vertices[0], bar.vertices[1]), MidPoint(bar.vertices[2], bar.vertices[3]));
    const int firstEnd = Dot(axis.Delta(), heading) >= 0 ? 0 : 1;
    ends[firstEnd].push_back(axis.Start());
    ends[1 - firstEnd].push_back(axis.End());
  }
  const auto a = QVLineSegmentAlgorithm::FitLine(ends[0], Image().GetCols(), Image().GetRows());
  const auto b = QVLineSegmentAlgorithm::FitLine(ends[1], Image().GetCols(), Image().GetRows());
  if (!a || !b) return std::nullopt;
  return CrossLines{*a, *b};
}

void QCR1DContourLocator::JudgeStartAndStop(QCR_CodeArea& area, const ContourZoneInfo& zone, MemberRange group,
                                            const GroupSides& sides) const {
  StackedZoneEnd start = CountEndBars(zone.members, group, true);
  StackedZoneEnd stop = CountEndBars(zone.members, group, false);
  start.sideLine = sides.first;
  stop.sideLine = sides.last;
  // The corners are turned here rather than after the patterns are judged: the judgement reads no corner.
  if (zone.lastEndVotes > zone.firstEndVotes) {
    std::swap(start, stop);
    area.ReorderVertices(2);
  }
  // With only one of the two families wanted, the bars are taken for that one's.
  const FormatFamily stacked = m_wanted & (family::kPdf417 | family::kMicroPdf417);
  if (stacked == family::kPdf417) start.raggedCount = stop.raggedCount = 0;
  if (stacked == family::kMicroPdf417) std::tie(start.raggedCount, stop.raggedCount) = std::pair(3, 4);
  JudgePdf417StartStopPatterns(area, start, stop);

  CodeAreaPDF417Info& info = area.pdf417;
  if (info.HasPattern()) {
    area.moduleSize = (info.minCodewordWidth + info.maxCodewordWidth) / 2;
    info.minCodewordWidth *= kPdf417CodewordModules;
    info.maxCodewordWidth *= kPdf417CodewordModules;
  }
  info.microPdf417Evidence = start.raggedCount + stop.raggedCount > 0 ? 100 : 0;
  info.orientationKnown = zone.firstEndVotes != zone.lastEndVotes;
}

StackedZoneEnd QCR1DContourLocator::CountEndBars(const Members& members, MemberRange group, bool atFirst) const {
  StackedZoneEnd end;
  for (; end.barCount < group.size(); ++end.barCount) {
    const CodeConnBlock& block = BlockOf(members[atFirst ? group.first + end.barCount : group.last - end.barCount]);
    if (block.IsComposite()) break;
    end.raggedCount += IsBarSideRagged(block);
    end.innerBar = &block;
  }
  return end;
}

// Whether the contour takes a detour along one of the long sides. Our contours keep no positions of a block's corners,
// so the contour point nearest each corner stands for it; and they go round a dark block the other way than round a
// light one, so a side's span is counted in the sense of the walk. The long sides are always V1-V2 and V3-V0.
bool QCR1DContourLocator::IsBarSideRagged(const CodeConnBlock& bar) const {
  constexpr double kMaxDetour = 0.15;
  const std::span<const QVPoint> points = m_source.GetContourSet().Points(bar.contourIndex);
  const auto positionOf = [&](QVPoint corner) {
    const auto nearest = std::ranges::min_element(points, {}, [&](QVPoint p) { return Dot(p - corner, p - corner); });
    return static_cast<int>(nearest - points.begin());
  };
  return std::ranges::any_of(std::array{1, 3}, [&](int side) {
    const int from = positionOf(bar.vertices[side]);
    const int to = positionOf(bar.vertices[(side + 1) % 4]);
    const int span = MathUtils::Wrap(bar.isDark ? to - from : from - to, static_cast<int>(points.size()));
    const int extent = Line(points[from], points[to]).GetPixelLength();
    return span - extent + 1 > kMaxDetour * extent;
  });
}

bool QCR1DContourLocator::HasAlignedColumns(const Members& members, MemberRange group) const {
  for (int i = group.first; i < group.last; ++i) {
    if (HaveSameSideDirection(BlockOf(members[i]), BlockOf(members[i + 1]))) return true;
  }
  return false;
}

}  // namespace quorvex::qcr
