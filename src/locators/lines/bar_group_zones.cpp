// What the line search does with the edge of a bar: it gathers the parallel edges and offers them to the postal and
// then to the one-dimensional locator.

#include <algorithm>
#include <numeric>

#include "locators/lines/postal_line_locator.h"
#include "locators/lines/zone_line_locator.h"
#include "locators/postal_area.h"
#include "platform/analysis/probe_line.h"
#include "platform/core/format_groups.h"

namespace quorvex::qcr {
namespace {

// Pages wider than this may carry a frame round their content.
constexpr int kLargePageWidth = 30000;

// The widest bar is left out, as it may be a start pattern. Every width is one more than a distance between sorted
// offsets, so both means are at least one and need no guard against zero or less. This is `IsWidthRatioAbove5`, named
// for what a ratio above five means here.
bool AreSpacesTooWide(const std::vector<MeasuredBar>& sortedBars, const std::vector<float>& spaces) {
  constexpr float kMaxSpaceToBarRatio = 5;
  float barSum = 0;
  for (size_t i = 0; i + 1 < sortedBars.size(); ++i) barSum += sortedBars[i].width;
  const float meanBar = barSum / static_cast<float>(sortedBars.size() - 1);
  const float meanSpace = std::accumulate(spaces.begin(), spaces.end(), 0.0f) / static_cast<float>(spaces.size());
  return meanSpace / meanBar > kMaxSpaceToBarRatio;
}

}  // namespace

bool QCRBarcodeZoneLineLocator::LocateOneDAndPostalZones(CodeAreaList& areas, int seed, int level) {
  const QV_ContourLine& seedLine = m_lineSet.GetLinesVec()[seed];
  if (seedLine.length < kMinBarSeedLength) return true;
  // A large page's frame and rules are long straight lines that run along the page; they bound no bars.
  if (IsVectorMode() && m_lineSet.Width() > kLargePageWidth) {
    constexpr float kPageSpanShare = 0.9f;
    const int angle = seedLine.GetAngle(AngleDomain::Full);
    if ((angle % 180 == 0 && seedLine.length >= kPageSpanShare * static_cast<float>(m_lineSet.Width())) ||
        (angle % 90 == 0 && seedLine.length >= kPageSpanShare * static_cast<float>(m_lineSet.Height()))) {
      return true;
    }
  }
  BarEdgeGroup group = FitQuadFromLines(m_lineSet, seed, level, m_states, IsVectorMode());
  std::vector<MeasuredBar> bars;

  if (IsVectorMode() && Wants(kMultiStateFormats)) {
    std::vector<int> barStates;
    if (GrowZoneFromParallelLines(seed, group, areas, barStates)) return true;
  }
  bool isPostalZone = false;
  if (IsPostalGroup(group)) {
    isPostalZone = QCRPostalCodeLineLocator(m_source, m_lineSet, m_states)
                       .LocatePostalCodes(areas, group.edges, seed, level, QCRPostalCodeLineLocator::Origin::SeedLine);
    // A group that looked postal and gave no postal zone stays marked, whatever the linear search makes of it; a search
    // cut short by the clock leaves the line as it was and ends the walk. A zone found is judged like any other.
    // The locators give no seed index back to tell that they were cut short, so the clock is asked here: a search
    // that ended just as the time ran out counts as cut short too, which only ends the walk one line sooner.
    if (!isPostalZone) {
      if (IsTimeSpent()) return false;
      m_states[seed] |= line_state::kExamined;
    }
  }
  if ((isPostalZone || group.edges.size() >= QCR1DLineLocator::kMinEdges) && RejectIrregularBarGroup(group, bars)) {
    if (isPostalZone) areas.pop_back();
    // Already set on every line of the group by the judgement; set again for the seed, which changes nothing.
    m_states[seed] |= line_state::kExamined;
    return true;
  }
  if (isPostalZone) m_states[seed] |= line_state::kInLinearZone;
  // The linear locator is the walk's member and keeps nothing between calls; the postal one is made for each group.
  const bool isLinearZone = Wants(kWidthCodedFormats) && m_oneDLocator.LocateZones(areas, group, bars);
  // The linear search ends early when the time runs out, leaving the line as it was; the walk then ends too. As for
  // the postal search, the clock stands for the seed index the locator does not give back; with linear codes not
  // wanted no search ran, and a spent clock ends the walk here rather than at its next line.
  if (!isLinearZone && IsTimeSpent()) return false;
  m_states[seed] |= isLinearZone ? line_state::kInLinearZone : line_state::kExamined;
  // Asked once more after a zone was found, so that a walk whose time ran out in that search ends at once.
  return !IsTimeSpent();
}

bool QCRBarcodeZoneLineLocator::IsPostalGroup(BarEdgeGroup& group) const {
  constexpr float kMinSeedLength = 12;
  constexpr int kMinPairedEdges = 6;
  // Drawn bars have no pixels to pair their edges on.
  if (IsVectorMode() || !Wants(kMultiStateFormats) || m_lineSet.GetLinesVec()[group.seed].length < kMinSeedLength) {
    return false;
  }
  CollectBarsFromContourLinePairs(m_source, m_lineSet, group.edges);
  return std::ranges::count(group.edges, true, &ZoneMemberRecord::paired) >= kMinPairedEdges &&
         CheckPostalCodeLines(m_source, m_lineSet, group.edges);
}

// Measures the bars of a group. A group with hardly any, or with far more paper than ink, is marked and rejected.
bool QCRBarcodeZoneLineLocator::RejectIrregularBarGroup(BarEdgeGroup& group, std::vector<MeasuredBar>& bars) {
  // Edges farther apart may belong to different bars.
  constexpr float kMaxUncheckedBarWidth = 20;
  std::vector<ZoneMemberRecord>& edges = group.edges;
  std::ranges::stable_sort(edges, {}, &ZoneMemberRecord::offset);
  std::vector<float> spaces;
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    if (edges[i].sameDirection == edges[i + 1].sameDirection) continue;
    const float width = edges[i + 1].offset - edges[i].offset + 1;
    if (edges[i].sameDirection) {
      spaces.push_back(width);
    } else if (IsVectorMode() || width <= kMaxUncheckedBarWidth ||
               CalcLineWRatioBetweenMiddles(edges[i].index, edges[i + 1].index) > 0.8f) {
      bars.push_back({width, edges[i].index, edges[i + 1].index});
    }
  }

  const bool hasFewBars = bars.size() <= 1;
  std::ranges::stable_sort(bars, {}, &MeasuredBar::width);
  while (!IsVectorMode() && bars.size() > 1 && bars.back().width > 10 * bars[(bars.size() - 1) / 2].width &&
         CalcLineWRatioBetweenMiddles(bars.back().firstLine, bars.back().secondLine) < 0.2f) {
    bars.pop_back();
  }
  if (bars.size() > 1 && !spaces.empty() && !AreSpacesTooWide(bars, spaces)) return false;

  // A group of one gap or none also gets the recheck bit on its other lines; callers pass six edges or more, so a
  // group without gaps does not arrive.
  for (const ZoneMemberRecord& edge : edges) {
    m_states[edge.index] |= line_state::kExamined | (hasFewBars && edge.index != group.seed ? line_state::kRecheck : 0);
  }
  return true;
}

float QCRBarcodeZoneLineLocator::CalcLineWRatioBetweenMiddles(int first, int second) const {
  const ContourLines& lines = m_lineSet.GetLinesVec();
  // A segment mostly outside the image counts as holding no ink: a wide pair across it is not taken as a bar, and a
  // widest gap across it may be dropped.
  return LineWRatio(m_source.GetBinImg(), {lines[first].GetMidPoint(), lines[second].GetMidPoint()}).value_or(0);
}

}  // namespace quorvex::qcr
