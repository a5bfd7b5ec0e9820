/*
 * Corrects element counts by comparing each element's level with those of the same count.
 * RefineCountsByContrast sorts the levels, then runs ApplyContrastClasses, which handles count one
 * before the wide class because the second uses levels found by the first. A split in the sorted
 * levels yields a low and a high side whose elements are stepped; those that cannot be stepped yet
 * may keep a grow or shrink mark, which PairMarkedElements weighs against their neighbours. In a
 * non-binary row without a target format, wide elements that look too weak are narrowed last. Even
 * indices are bars, odd ones spaces.
 */
#include <algorithm>
#include <cmath>

#include "platform/core/math_utils.h"
#include "symbology/oned/deblur/contrast_lists.h"
#include "symbology/oned/deblur/element_evidence.h"

namespace quorvex::qcr {

namespace {

// A split entry this far from the class's typical level is plainly outside the class: its step is committed.
constexpr float kFarLevel = 40.0f;
constexpr float kContrastLevelDifference = 35.0f;
constexpr float kDimHighMean = 150.0f;
constexpr int kSteepEdges = 85;
constexpr double kSplitWidth = 2.2;
constexpr double kWideWidth = 2.3;
constexpr double kContrastClassesOverlapShare = 0.3;
constexpr double kFourModuleRatio = 3.5;

// With 11 entries, a share of 0.7 gives index 7; the cap keeps a share of 1 inside the list.
float ContrastClassesLevelAt(const std::vector<IndexedLevel>& sorted, double share, float empty) {
  if (sorted.empty()) return empty;
  return sorted[std::min(static_cast<int>(share * sorted.size()), static_cast<int>(sorted.size()) - 1)].second;
}

// An element counted 1 or 2 belongs to both classes and can be stepped in either pass.
bool InClass(const OnedDeblurBar& e, int value) { return e.count == value || e.altCount == value; }

void ClearMarks(OnedDeblurBar& e) { e.shrinkMark = e.growMark = false; }

}  // namespace

// The derived levels of one run of the contrast classes.
struct OneD_Debluring::ContrastSetup {
  float barThreshold = 0;
  float spaceThreshold = 255.0f;
  bool contrast = true;
  // Class one's steps move these levels to the edge of the split, and class two's split search is
  // then given them.
  ClassLevels classOne;
  // Negative means that no limit was found, and NarrowDimWideElements then takes no evidence from
  // sums.
  float sumLimit[2] = {-1.0f, -1.0f};  // bars, spaces
};

void OneD_Debluring::SortBarAndSpaceLevels() {
  m_barLevels.clear();
  m_spaceLevels.clear();
  for (size_t i = 0; i + 1 < m_bars.size(); ++i) {
    (i % 2 == 0 ? m_barLevels : m_spaceLevels).emplace_back(static_cast<int>(i), m_bars[i].peakLevel);
  }
  std::sort(m_barLevels.begin(), m_barLevels.end(), CompareLevelPairsAscending);
  std::sort(m_spaceLevels.begin(), m_spaceLevels.end(), CompareLevelPairsAscending);
}

void OneD_Debluring::RefineCountsByContrast(bool binary) {
  if (m_bars.empty()) return;
  SortBarAndSpaceLevels();
  m_contrastFlag = false;
  for (OnedDeblurBar& e : m_bars) e.lastStep = 0;
  const size_t records = m_bars.size();
  ApplyContrastClasses(m_bars, binary, nullptr, nullptr);
  // A changed number of records means that elements were split, so the classes are applied once
  // more to the new list.
  if (m_bars.size() != records) ApplyContrastClasses(m_bars, binary, nullptr, nullptr);
  if (binary) return;
  const int n = static_cast<int>(m_bars.size()) - 1;
  for (int k = 0; k < n; ++k) {
    OnedDeblurBar& e = m_bars[k];
    if (e.fixed || e.locked) continue;
    if (e.count == 3 && e.altCount == 0 && e.Width() / e.localModuleSize > kFourModuleRatio) {
      e.altCount = 4;
      e.altWidth = static_cast<float>(e.Width());
    }
    if (e.count < 1 || e.altCount != 0) continue;
    const double d = e.endPos - e.startPos;
    // An element 10 wide whose predecessor ends 4 past its start is overlapped by 0.4, so its
    // width is partly shared and one module fewer is offered: 2 gets the alternative 1.
    const bool overlapsBefore = k > 0 && m_bars[k - 1].endPos - e.startPos > kContrastClassesOverlapShare * d;
    const bool overlapsAfter = k + 1 < n && e.endPos - m_bars[k + 1].startPos > kContrastClassesOverlapShare * d;
    if (overlapsBefore || overlapsAfter) {
      e.altCount = e.count - 1;
      e.altWidth = static_cast<float>(d);
    }
  }
}

void OneD_Debluring::ApplyContrastClasses(std::vector<OnedDeblurBar>& records, bool binary, ClassLevels* classOne,
                                          ClassLevels* classTwo) {
  for (OnedDeblurBar& e : records) {
    ClearMarks(e);
    e.contrastWidened = false;
  }
  ContrastSetup setup;
  if (!m_barLevels.empty()) {
    const float lowest = m_barLevels.front().second;
    // Three tenths of the way up: bar levels from 40 to 140 give 70.
    setup.barThreshold = lowest + 0.3f * (m_barLevels.back().second - lowest);
  }
  setup.spaceThreshold = ContrastClassesLevelAt(m_spaceLevels, 0.7, 255.0f);
  float lowMean = QuantileMeanOfPairs(m_barLevels, 0.1f, 0.4f);
  float highMean = QuantileMeanOfPairs(m_barLevels, 0.7f, 0.9f);
  if (m_readingMode == 6 && !m_barLevels.empty()) {
    lowMean = m_barLevels.front().second;
    highMean = m_barLevels.back().second;
  }
  // Contrast is denied to a row whose bars are uniformly dim: means of 100 and 120 fail, while 140
  // and 160 pass by their height and 80 and 130 by their distance.
  setup.contrast = !(lowMean > 0 && highMean > 0 && std::fabs(highMean - lowMean) < kContrastLevelDifference &&
                     highMean < kDimHighMean);
  for (int moduleClass = 1; moduleClass <= 2; ++moduleClass) {
    ApplyContrastClass(records, binary, moduleClass, setup, moduleClass == 1 ? classOne : classTwo);
  }
  // Comes after both classes, since the marks to be paired may stem from either.
  PairMarkedElements(records, binary);
  if (binary || m_targetFormat != BF_NULL) return;
  NarrowDimWideElements(records, setup);
  if (m_preparationMode == 1 || m_preparationMode == 2) {
    // Runs from the end so that a split that lengthens the list does not shift the records still
    // to be visited.
    for (int i = static_cast<int>(records.size()) - 1; i >= 0; --i) {
      if (records[i].hasInnerPair) SplitIntoModules(records, i);
    }
  }
}

void OneD_Debluring::ApplyContrastClass(std::vector<OnedDeblurBar>& records, bool binary, int moduleClass,
                                        ContrastSetup& setup, ClassLevels* out) {
  const int value = moduleClass == 2 && binary ? 3 : moduleClass;
  std::vector<IndexedLevel> entries[4];  // bar levels, space levels, bar sums, space sums
  for (size_t i = 0; i + 1 < records.size(); ++i) {
    if (!InClass(records[i], value)) continue;
    const int kind = static_cast<int>(i % 2);
    entries[kind].emplace_back(static_cast<int>(i), records[i].peakLevel);
    entries[2 + kind].emplace_back(static_cast<int>(i), records[i].levelSum);
  }
  ContrastList lists[4];
  for (int t = 0; t < 4; ++t) lists[t] = MakeContrastList(std::move(entries[t]));
  const ClassLevels typical{lists[0].typicalValue, lists[1].typicalValue};
  if (moduleClass == 1) setup.classOne = typical;
  if (out != nullptr) *out = typical;
  const bool saturated = moduleClass == 2 && CheckWideBarSaturation(records);
  for (const bool bars : {true, false}) {
    const ContrastList& levels = lists[bars ? 0 : 1];
    if (levels.typicalGap < 0) continue;
    int low = -1;
    int high = -1;
    FindLevelSplit(levels, lists[bars ? 2 : 3], low, high, setup.classOne, moduleClass, bars, saturated);
    // When no low split is found and the edges are soft, the bars under the threshold form the low
    // side, provided the row has contrast.
    if (moduleClass == 2 && bars && low < 0 && m_edgeSteepness < kSteepEdges && setup.contrast) {
      for (int t = 0; t < levels.Size() && levels.Value(t) < setup.barThreshold; ++t) low = t;
    }
    const float typicalLevel = bars ? typical.bar : typical.space;
    if (moduleClass == 2 && !bars && saturated) {
      if (low >= 0) MarkSaturatedSpaces(records, levels, low, setup);
    } else if (low >= 0) {
      StepLowSide(records, binary, moduleClass, levels, low, typicalLevel, bars, setup);
    }
    if (high >= 0) StepHighSide(records, binary, moduleClass, levels, high, typicalLevel, bars, saturated, setup);
  }
  if ((m_preparationMode == 1 || m_preparationMode == 2) && m_readingMode != 3) {
    for (int i = static_cast<int>(records.size()) - 2; i >= 0; --i) {
      OnedDeblurBar& e = records[i];
      if (e.hasInnerPair && BiasedWidth(e, i % 2 == 0, m_widthBias) >= kSplitWidth * e.localModuleSize) {
        SplitAtInnerEdges(records, i);
      }
    }
  }
}

float OneD_Debluring::LargestTwoModuleSum(const std::vector<OnedDeblurBar>& records, const ContrastList& levels,
                                          int from, int to) const {
  float largest = 0;
  for (int t = std::max(from, 0); t <= to && t < levels.Size(); ++t) {
    const OnedDeblurBar& e = records[levels.entries[t].first];
    if (InClass(e, 2)) largest = std::max(largest, e.levelSum);
  }
  return largest;
}

// Steps the elements from the weakest level up to `low`: bars may shrink in class two, spaces may
// grow. When TryStepElementCount succeeds the marks are cleared; otherwise they stay for
// PairMarkedElements, except on an element with an inner pair, which is a case for splitting.
void OneD_Debluring::StepLowSide(std::vector<OnedDeblurBar>& records, bool binary, int moduleClass,
                                 const ContrastList& levels, int low, float typicalLevel, bool bars,
                                 ContrastSetup& setup) {
  const bool far = std::fabs(levels.Value(low) - typicalLevel) > kFarLevel;
  // The first level past the split becomes class one's reference for spaces, leaving the stepped
  // ones out.
  if (moduleClass == 1 && !bars && low + 1 < levels.Size()) setup.classOne.space = levels.Value(low + 1);
  if (moduleClass == 2 && bars && setup.sumLimit[0] < 0 && low + 1 < levels.Size()) {
    setup.sumLimit[0] = LargestTwoModuleSum(records, levels, low + 1, levels.Size() - 1);
  }
  const float strongBar = ContrastClassesLevelAt(m_barLevels, 0.3, 255.0f);
  for (int t = 0; t <= low; ++t) {
    const int k = levels.entries[t].first;
    OnedDeblurBar& e = records[k];
    if (e.fixed || e.locked) continue;
    bool grow = false;
    bool shrink = false;
    if (bars) {
      if (e.peakLevel > strongBar) continue;
      if (moduleClass == 2) {
        shrink = true;
        e.shrinkMark = true;
      }
    } else {
      if (moduleClass == 1 && !IsElementIsolated(records, k, 0)) continue;
      grow = true;
      e.growMark = true;
    }
    if (TryStepElementCount(grow, shrink, records, k, moduleClass, binary, !setup.contrast, far) || e.hasInnerPair) {
      ClearMarks(e);
    }
  }
}

void OneD_Debluring::MarkSaturatedSpaces(std::vector<OnedDeblurBar>& records, const ContrastList& levels, int low,
                                         ContrastSetup& setup) {
  if (low >= 1) setup.sumLimit[1] = records[levels.entries[low - 1].first].levelSum;
  for (int t = low; t < levels.Size(); ++t) {
    OnedDeblurBar& e = records[levels.entries[t].first];
    // Just marks: the step itself waits for a shrinking neighbour in PairMarkedElements.
    e.growMark = !e.hasInnerPair;
  }
}

// The counterpart of StepLowSide, from `high` to the end of the list: here bars grow and spaces
// shrink, and marks are kept or cleared in the same way.
void OneD_Debluring::StepHighSide(std::vector<OnedDeblurBar>& records, bool binary, int moduleClass,
                                  const ContrastList& levels, int high, float typicalLevel, bool bars, bool saturated,
                                  ContrastSetup& setup) {
  const bool far = std::fabs(levels.Value(high) - typicalLevel) > kFarLevel;
  if (moduleClass == 2 && bars && saturated) {
    for (int t = high; t < levels.Size(); ++t) {
      const int k = levels.entries[t].first;
      OnedDeblurBar& e = records[k];
      e.growMark = true;
      if (TryStepElementCount(far, false, records, k, 2, binary, !setup.contrast, far)) {
        // Keeps NarrowDimWideElements from taking this module back.
        e.contrastWidened = true;
        ClearMarks(e);
      } else if (e.hasInnerPair) {
        ClearMarks(e);
      }
    }
    return;
  }
  if (moduleClass == 1 && bars && high >= 1) setup.classOne.bar = levels.Value(high - 1);
  if (moduleClass == 2 && !bars && setup.sumLimit[1] < 0 && high >= 1) {
    setup.sumLimit[1] = LargestTwoModuleSum(records, levels, 0, high - 1);
  }
  for (int t = high; t < levels.Size(); ++t) {
    const int k = levels.entries[t].first;
    OnedDeblurBar& e = records[k];
    if (e.fixed || e.locked) continue;
    bool commit = far;
    if (bars) {
      e.growMark = true;
      commit = commit || (moduleClass == 1 && setup.contrast && m_readingMode != 3 && e.peakLevel > setup.barThreshold);
    } else {
      // A one-module space has nothing left to give up.
      if (moduleClass == 1) continue;
      e.shrinkMark = true;
      commit = commit || e.peakLevel > setup.spaceThreshold;
    }
    if (TryStepElementCount(bars, !bars, records, k, moduleClass, binary, !setup.contrast, commit) || e.hasInnerPair) {
      ClearMarks(e);
    }
  }
}

// Settles marks that a single step did not resolve. First an unmarked element between two
// shrinking neighbours grows while both neighbours shrink, if its level is on the strong side for
// its kind. Then adjacent elements with opposite marks are stepped as a pair, one growing as the
// other shrinks.
void OneD_Debluring::PairMarkedElements(std::vector<OnedDeblurBar>& records, bool binary) {
  const float barMiddle = ContrastClassesLevelAt(m_barLevels, 0.6, 255.0f);
  const float spaceMiddle = ContrastClassesLevelAt(m_spaceLevels, 0.4, 0.0f);
  const int n = static_cast<int>(records.size()) - 1;
  for (int c = 1; c + 1 < n; ++c) {
    OnedDeblurBar& e = records[c];
    OnedDeblurBar& left = records[c - 1];
    OnedDeblurBar& right = records[c + 1];
    if (!left.shrinkMark || !right.shrinkMark || e.shrinkMark || e.growMark || e.count <= 0 || e.altCount != 0) {
      continue;
    }
    const bool wide = c % 2 == 0 ? e.peakLevel > barMiddle : e.peakLevel < spaceMiddle;
    if (!wide) continue;
    e.growMark = true;
    const int target = binary && e.count == 2 ? 3 : e.count;
    const int pair = e.altCount == target ? 1 : 0;
    const int chosen = pair == 0 ? e.count : e.altCount;
    const bool stepBinary = binary && !(chosen + 1 == 0 || (chosen + 1 == 1 && e.keepWide));
    StepElementCount(records, c, pair, stepBinary, true, false, true);
    for (int j : {c - 1, c + 1}) {
      OnedDeblurBar& neighbour = records[j];
      // The smallest count the neighbour may have serves as its class: 3 with alternative 2 gives
      // 2. The value 5 stands for none in range.
      int limit = neighbour.count >= 1 && neighbour.count <= 4 ? neighbour.count : 5;
      if (neighbour.altCount > 0 && neighbour.altCount < limit) limit = neighbour.altCount;
      TryStepElementCount(neighbour.growMark, neighbour.shrinkMark, records, j, limit, binary, true, true);
    }
    // Cleared so that the pair loop below does not step the same elements again.
    ClearMarks(left);
    ClearMarks(e);
    ClearMarks(right);
  }
  for (int moduleClass = 1; moduleClass <= 2; ++moduleClass) {
    const int value = moduleClass == 2 && binary ? 3 : moduleClass;
    for (int r = 0; r < static_cast<int>(records.size()); ++r) {
      OnedDeblurBar& e = records[r];
      if (!InClass(e, value) || !(e.growMark || e.shrinkMark)) continue;
      int partner = -1;
      for (int j : {r - 1, r + 1}) {
        if (j < 0 || j >= static_cast<int>(records.size())) continue;
        if ((e.growMark && records[j].shrinkMark) || (e.shrinkMark && records[j].growMark)) {
          partner = j;
          break;
        }
      }
      if (partner < 0) continue;
      // Each pair is taken from a growing element in class one or a shrinking one in class two, so
      // a wide element gives way to a narrow one.
      if ((moduleClass == 2 && e.growMark) || (moduleClass == 1 && e.shrinkMark)) continue;
      TryStepElementCount(e.growMark, e.shrinkMark, records, r, moduleClass, binary, true, true);
      OnedDeblurBar& other = records[partner];
      TryStepElementCount(other.growMark, other.shrinkMark, records, partner, moduleClass, binary, true, true);
      ClearMarks(e);
      ClearMarks(other);
    }
  }
}

// Looks for elements counted wide whose level or level sum speaks for fewer modules. Both kinds of
// evidence together, with m_contrastFlag clear, commit the step; one alone asks for it without
// committing.
void OneD_Debluring::NarrowDimWideElements(std::vector<OnedDeblurBar>& records, const ContrastSetup& setup) {
  const int size = static_cast<int>(m_barLevels.size());
  float upper = 0;
  float spread = -1.0f;
  // Mean and mean deviation of the strongest three tenths of the bars: levels 100, 110 and 120
  // give 110 and about 6.7.
  if (const int from = static_cast<int>(0.7 * size); from < size) {
    for (int t = from; t < size; ++t) upper += m_barLevels[t].second;
    upper /= static_cast<float>(size - from);
    spread = 0;
    for (int t = from; t < size; ++t) spread += std::fabs(m_barLevels[t].second - upper);
    spread /= static_cast<float>(size - from);
  }
  bool gapFlag = false;
  if (size >= 4) {
    std::vector<float> gaps;
    for (int t = 0; t + 1 < size; ++t) gaps.push_back(m_barLevels[t + 1].second - m_barLevels[t].second);
    std::sort(gaps.begin(), gaps.end());
    // A single jump above 35 with the next largest gap under 15 splits the bars into two clusters;
    // the sum limit is then lowered further, from 200 to 120 rather than to 156.
    gapFlag = gaps.back() > 35.0f && gaps[gaps.size() - 2] < 15.0f;
  }
  const int n = static_cast<int>(records.size()) - 1;
  for (int k = 0; k < n; ++k) {
    OnedDeblurBar& e = records[k];
    if (e.locked) continue;
    const bool bar = k % 2 == 0;
    int pair = -1;
    const int counts[2] = {e.count, e.altCount};
    for (int p = 0; p < 2 && pair < 0; ++p) {
      if (counts[p] >= 3) pair = p;
      if (counts[p] == 2 && BiasedWidth(e, bar, m_widthBias) > kWideWidth * e.localModuleSize) {
        const int level = ClassifyElementByLevel(records, k, 0.3f);
        if (level == 0 || level == 1) pair = p;
      }
    }
    if (pair < 0 || e.contrastWidened) continue;
    const float limit = setup.sumLimit[bar ? 0 : 1];
    const float sumLimit = limit >= 0 ? limit * (gapFlag ? 0.6f : 0.78f) : -1.0f;
    const float levelLimit = bar ? setup.barThreshold * 1.04f : setup.spaceThreshold;
    if (sumLimit < 0 && levelLimit < 0) continue;
    const bool narrow =
        bar ? e.peakLevel < levelLimit || (spread > 0 && std::fabs(e.peakLevel - upper) > spread * m_spreadFactor)
            : ClassifyElementByLevel(records, k, 0.5f) == 1 || IsElementLevelWeak(records, k, 0.7f) ||
                  e.peakLevel > levelLimit;
    const bool sumEvidence = sumLimit > e.levelSum;
    const bool evidence = narrow || sumEvidence;
    const bool commit = narrow && sumEvidence && !m_contrastFlag;
    // Done before the test below, so that an element just found to hold an inner pair is left for
    // splitting instead of being stepped.
    if (evidence && setup.contrast) FlagInnerEdgeTurn(e);
    if (e.hasInnerPair) continue;
    // Without evidence the step neither grows nor shrinks: it only folds an alternative equal to the count.
    if (!StepElementCount(records, k, pair, false, false, evidence, commit) && m_contrastFlag && sumEvidence &&
        e.count > 0 && e.altCount == 0 && e.count - 1 > 0) {
      // With m_contrastFlag set, a small sum is enough to offer one module fewer, but never 0.
      e.altCount = e.count - 1;
      e.altWidth = e.countWidth;
    }
  }
}

void OneD_Debluring::FlagInnerEdgeTurn(OnedDeblurBar& e) const {
  const std::span<const double> g = Gradient();
  const int size = static_cast<int>(g.size());
  // A record whose edges leave the gradient has no turn to read: it is left unflagged rather than read past the
  // samples. One whose end lies before its start is no element; flagged, it would be cut into pieces that run
  // backwards. A record of one sample has nothing to test and is flagged below.
  if (e.startPixel < 0 || e.endPixel >= size || e.startPixel + 1 >= size || e.startPixel > e.endPixel) return;
  int a = -1;
  int b = -1;
  if (!FindInnerEdgePair(e, 4.0f, 0.2f, a, b)) {
    const int d = e.assignedCount >= 4 ? 3 : 2;
    // An interior with no samples beyond the margin leaves -1, below the limit, so a short element
    // goes on to the turn test.
    double strongest = -1.0;
    for (int i = e.startPixel + d; i < e.endPixel - d; ++i) strongest = std::max(strongest, std::fabs(g[i]));
    // Edge gradients of 30 and -30 differ by 60, whose 0.28 is 16.8, so the cap of 12 applies; 10
    // and -10 give 5.6. An interior gradient that reaches the limit rules the turn out.
    if (std::min(12.0, 0.28 * std::fabs(g[e.startPixel] - g[e.endPixel])) <= strongest) return;
  }
  double s = g[e.startPixel + 1] - g[e.startPixel];
  // A flat first step has no sign to compare with, so the next one takes its place.
  if (s == 0 && e.startPixel + 2 < size) s = g[e.startPixel + 2] - g[e.startPixel + 1];
  bool stopped = false;
  bool tested = false;
  for (int k = e.startPixel + 2; k <= e.endPixel - 1 && !stopped; ++k) {
    tested = true;
    const double step = g[k] - g[k - 1];
    // A turn is a step against the first slope by more than 0.1: gradients 5, 8, 6 start with +3
    // and then fall by 2.
    stopped = step * s < 0 && std::fabs(step) > 0.1;
  }
  // Fewer than four samples leave no step to test, and the element is flagged as if it had turned.
  if (stopped || !tested) e.hasInnerPair = true;
}

}  // namespace quorvex::qcr
