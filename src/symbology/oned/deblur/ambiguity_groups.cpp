/*
 * Collects the elements of a row whose module counts are in doubt into groups and ranks ways of
 * counting each group. BuildAmbiguityGroups cuts the row at symbol borders or at runs of doubtful
 * elements, resolves each group and turns those with a single candidate back into plain counts.
 * The resolvers try combinations by writing `assignedCount` into m_bars, where the scoring methods
 * read it. Scoring a run also moves element edges in m_bars, so the records are working state.
 */
#include "symbology/oned/deblur/ambiguity_groups.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/analysis/prior_iterators.h"
#include "platform/core/math_utils.h"
#include "symbology/oned/deblur/deblurring.h"
#include "symbology/oned/deblur/element_evidence.h"
#include "symbology/oned/deblur/module_counts.h"
#include "symbology/oned/formats/symbologies.h"
#include "symbology/oned/width_scores.h"

namespace quorvex::qcr {

namespace {

// Limits the walk, since the combinations double with each doubtful element.
constexpr int kMaxCombinations = 8;
constexpr int kAmbiguityGroupsSymbolElements = 6;
constexpr int kEanDigitElements = 4;
constexpr int kEanElements = 59;
constexpr int kEanCentreFirst = 27;
constexpr int kEanCentreLast = 31;
// Runs of a group that are no whole symbol pay for a module sum away from a Code 128 character's.
constexpr int kRunBaseScore = 100;
constexpr int kAmbiguityGroupsCharacterModules = 11;
constexpr int kMinModuleMatch = 29;

struct AmbiguityGroupsRange {
  int first = 0;
  int last = 0;
};

bool IsDoubtful(const OnedDeblurBar& e) { return e.count < 1 || e.altCount > 0; }

// Ten times the distance between the counted and the measured width: count 2 at module size 3 is
// 6, so a width of 6.75 scores 7.
int FitScore(const OnedDeblurBar& e, int count) {
  return MathUtils::trunc(std::fabs(count * e.localModuleSize - (e.endPos - e.startPos)) * 10);
}

std::vector<int> AssignedCounts(const std::vector<OnedDeblurBar>& records, const AmbiguityGroup& group) {
  std::vector<int> counts;
  for (int i = group.firstElement; i <= group.lastElement; ++i) counts.push_back(records[i].assignedCount);
  return counts;
}

bool AllPrimary(const std::vector<OnedDeblurBar>& records, const AmbiguityGroup& group) {
  for (int i = group.firstElement; i <= group.lastElement; ++i) {
    if (records[i].assignedCount != records[i].count) return false;
  }
  return true;
}

// An element without a primary count takes 0 on choice 0, so that no earlier combination's count lingers in it.
void ApplyChoice(OnedDeblurBar& e, int choice) { e.assignedCount = choice == 0 ? e.count : e.altCount; }

// An area too short for a start and a stop symbol has no groups below six elements; from six to eleven its one
// group is both the first, from element 0, and the last, to the last element, so it takes the whole area.
std::vector<AmbiguityGroupsRange> SymbolRanges(int n, int direction) {
  std::vector<AmbiguityGroupsRange> ranges;
  const int groups = n / kAmbiguityGroupsSymbolElements;
  if (groups == 0) return ranges;
  if (groups == 1) return {{0, n - 1}};
  // The seven-element group lies last in direction 1 and first otherwise. For 25 elements,
  // direction 1 gives 0-5, 6-11, 12-17 and 18-24, the other 0-6, 7-12, 13-18 and 19-24.
  const int d = direction == 1 ? kAmbiguityGroupsSymbolElements : kAmbiguityGroupsSymbolElements + 1;
  ranges.push_back({0, d - 1});
  for (int k = 1; k <= groups - 2; ++k) ranges.push_back({d + 6 * (k - 1), d + 6 * (k - 1) + 5});
  ranges.push_back({n - kAmbiguityGroupsSymbolElements - (direction == 1 ? 1 : 0), n - 1});
  return ranges;
}

// Elements 0-2 and 56-58 are the outer guards and 27-31 the centre; the loops give six digits of
// four elements on each side, 3-6 to 23-26 and 32-35 to 52-55.
std::vector<AmbiguityGroupsRange> EanRanges() {
  std::vector<AmbiguityGroupsRange> ranges = {{0, 2}};
  for (int k = 1; k <= 6; ++k) ranges.push_back({4 * k - 1, 4 * k + 2});
  ranges.push_back({kEanCentreFirst, kEanCentreLast});
  for (int k = 8; k <= 13; ++k) ranges.push_back({4 * k, 4 * k + 3});
  ranges.push_back({56, 58});
  return ranges;
}

}  // namespace

// Symbol borders in Code 128 and Code 93 depend on the reading direction, as the longer group may
// lie at either end, so with direction 0 the row falls back to runs. The EAN layout is symmetric
// and needs no direction.
bool OneD_Debluring::UsesStructuredGroups() const {
  const bool code128or93 = m_targetFormat == BF_CODE_128 || m_targetFormat == BF_CODE_93;
  return (code128or93 && m_direction != 0) || m_targetFormat == (BF_EAN_13 | BF_UPC_A);
}

void OneD_Debluring::BuildAmbiguityGroups(bool binary, std::vector<CountEntry>& counts,
                                          std::vector<AmbiguityGroup>& groups) {
  counts.clear();
  groups.clear();
  const int n = static_cast<int>(m_bars.size()) - 1;
  if (n <= 0) return;
  const auto addGroup = [&](int first, int last) {
    AmbiguityGroup group;
    group.firstElement = first;
    group.lastElement = last;
    counts.push_back({0, static_cast<int>(groups.size())});
    groups.push_back(std::move(group));
  };
  std::vector<AmbiguityGroupsRange> ranges;
  const bool ean = m_targetFormat == (BF_EAN_13 | BF_UPC_A);
  if (ean) {
    // Both lists stay empty here, and also when the row is too short for a symbol, so a caller
    // gets no partial result.
    if (n != kEanElements) return;
    ranges = EanRanges();
  } else if (UsesStructuredGroups()) {
    ranges = SymbolRanges(n, m_direction);
    if (ranges.empty()) return;
  }
  if (UsesStructuredGroups()) {
    for (const AmbiguityGroupsRange& r : ranges) {
      bool doubtful = false;
      for (int i = r.first; i <= r.last; ++i) doubtful = doubtful || m_bars[i].altCount > 0;
      if (doubtful) {
        addGroup(r.first, r.last);
      } else {
        for (int i = r.first; i <= r.last; ++i) counts.push_back({m_bars[i].count, -1});
      }
    }
  } else {
    int runStart = -1;
    for (int i = 0; i < n; ++i) {
      if (IsDoubtful(m_bars[i])) {
        if (runStart < 0) runStart = i;
        continue;
      }
      if (runStart >= 0) addGroup(runStart, i - 1);
      runStart = -1;
      counts.push_back({m_bars[i].count, -1});
    }
    if (runStart >= 0) addGroup(runStart, n - 1);
  }
  for (AmbiguityGroup& group : groups) {
    ResolveAmbiguityGroup(group, binary);
    // Sorts the filled slots alone: the unused ones hold score 0 and would come out ahead as the
    // best candidates.
    std::sort(group.candidates.begin(), group.candidates.begin() + group.candidateCount,
              [](const GroupCandidate& a, const GroupCandidate& b) { return a.score < b.score; });
  }
  std::vector<CountEntry> settled;
  for (const CountEntry& entry : counts) {
    // The settled group stays in `groups`, so the indices in the other entries remain valid. A
    // group without candidates also keeps its entry.
    if (entry.group >= 0 && groups[entry.group].candidateCount == 1) {
      for (int c : groups[entry.group].candidates[0].counts) settled.push_back({c, -1});
    } else {
      settled.push_back(entry);
    }
  }
  counts = std::move(settled);
}

// Looks the group's assigned counts up as one data character. The groups at both ends are refused
// outright, as they hold guards or a start or stop symbol, and so is a group too short for a
// character.
bool OneD_Debluring::IsValidDataSymbol(const AmbiguityGroup& group) const {
  const int n = static_cast<int>(m_bars.size()) - 1;
  const bool ean = m_targetFormat == (BF_EAN_13 | BF_UPC_A);
  const int firstAbove = ean ? 2 : 5;
  if (group.firstElement <= firstAbove || group.lastElement >= n - 1) return false;
  const int length = ean ? kEanDigitElements : kAmbiguityGroupsSymbolElements;
  if (group.lastElement - group.firstElement + 1 < length) return false;
  std::vector<int> symbol;
  for (int i = 0; i < length; ++i) symbol.push_back(m_bars[group.firstElement + i].assignedCount);
  if (m_direction == -1) std::reverse(symbol.begin(), symbol.end());
  if (!ean) {
    return (m_targetFormat == BF_CODE_128 ? FindCode128Pattern(symbol) : FindCode93Pattern(symbol)) >= 0;
  }
  const int index = FindEanDigitPattern(symbol);
  if (index < 0) return false;
  // With a known direction, an index from 10 up is accepted only in the half read first. At
  // direction -1 that is the half after the centre, at 1 the half before it.
  if (index >= 10 && m_direction == -1 && group.lastElement < kEanCentreFirst) return false;
  if (index >= 10 && m_direction == 1 && group.firstElement > kEanCentreLast) return false;
  return true;
}

// The runs of doubtful elements inside the group, each scored; -1 when a run's middle fits neither of its counts.
int OneD_Debluring::ScoreGroupRuns(const AmbiguityGroup& group, bool binary) {
  int sum = 0;
  int runs = 0;
  int i = group.firstElement;
  while (i <= group.lastElement) {
    if (!IsDoubtful(m_bars[i])) {
      ++i;
      continue;
    }
    int last = i;
    while (last + 1 <= group.lastElement && IsDoubtful(m_bars[last + 1])) ++last;
    if (last == i) {
      sum += FitScore(m_bars[i], m_bars[i].assignedCount);
    } else {
      sum += ScoreRunFromBothEnds(m_bars, i, last, binary, false);
      const OnedDeblurBar& middle = m_bars[(i + last) / 2];
      if (middle.assignedCount != middle.count && middle.assignedCount != middle.altCount) return -1;
    }
    ++runs;
    i = last + 1;
  }
  if (runs == 0) return -1;
  int modules = 0;
  for (int k = group.firstElement; k <= group.lastElement; ++k) modules += m_bars[k].assignedCount;
  // A sum of exactly one character's modules is kept at a penalty, as the runs are then no whole symbol.
  const int penalty =
      modules == kAmbiguityGroupsCharacterModules ? 2 : std::abs(modules - kAmbiguityGroupsCharacterModules);
  // Two runs scoring 14 together give 7, plus 100, plus 100 for 12 modules, hence 207; 11 modules
  // give 307 and 14 give 407. The result is at least 200, so a valid symbol's 0 ranks ahead.
  return sum / runs + kRunBaseScore + kRunBaseScore * penalty;
}

std::vector<AmbiguousIndexValuesInfo> OneD_Debluring::GroupChoices(const AmbiguityGroup& group, int skipped,
                                                                   bool alternativesOnly) const {
  const int length = group.lastElement - group.firstElement + 1;
  // The ends have priority 100 and each step inwards takes off `step`: six elements give 100, 92,
  // 84, 84, 92, 100. Past 50 elements the step is held at 1 so that it does not vanish.
  const int step = std::max(50 / length, 1);
  std::vector<AmbiguousIndexValuesInfo> choices;
  for (int i = group.firstElement; i <= group.lastElement; ++i) {
    if (i == skipped) continue;
    AmbiguousIndexValuesInfo info;
    info.values = {0};
    // An element without an alternative still gets a choice with 0 alone, so that ApplyChoice sets
    // its assigned count back to the primary one.
    if (!alternativesOnly || m_bars[i].altCount > 0) info.values.push_back(1);
    info.priority = 100 - step * std::min(i - group.firstElement, group.lastElement - i);
    info.index = i;
    choices.push_back(std::move(info));
  }
  return choices;
}

void OneD_Debluring::ResolveAmbiguityGroup(AmbiguityGroup& group, bool binary) {
  if (group.firstElement == group.lastElement) {
    const OnedDeblurBar& e = m_bars[group.firstElement];
    group.candidateCount = 0;
    group.Add({e.count}, FitScore(e, e.count));
    group.Add({e.altCount}, FitScore(e, e.altCount));
    return;
  }
  group.candidateCount = 0;
  if (UsesStructuredGroups()) {
    ResolveStructuredGroup(group, binary);
  } else {
    ResolveRunGroup(group, binary);
  }
}

void OneD_Debluring::ResolveStructuredGroup(AmbiguityGroup& group, bool binary) {
  std::vector<AmbiguousIndexValuesInfo> choices = GroupChoices(group, -1, true);
  if (choices.empty()) return;
  QVDataPriorIterater iterator(choices);
  for (int tried = 0; tried < kMaxCombinations && !group.IsFull(); ++tried) {
    const std::vector<int>& words = iterator.GetCurAmbiguousWordsArray();
    for (size_t t = 0; t < choices.size(); ++t) ApplyChoice(m_bars[choices[t].index], words[t]);
    if (IsValidDataSymbol(group)) {
      group.Add(AssignedCounts(m_bars, group), 0);
    } else if (const int score = ScoreGroupRuns(group, binary); score >= 0) {
      group.Add(AssignedCounts(m_bars, group), score);
    }
    if (!iterator.UpdateCurAmbiguousWordsArray()) break;
  }
}

void OneD_Debluring::ResolveRunGroup(AmbiguityGroup& group, bool binary) {
  const int middle = (group.firstElement + group.lastElement) / 2;
  // The middle gets no choice of its own, because its count follows from the space left once the
  // others are laid out, or is tried both ways in mode 3.
  std::vector<AmbiguousIndexValuesInfo> choices = GroupChoices(group, middle, false);
  if (choices.empty()) return;
  if (m_readingMode != 3) {
    // The primary counts enter first, scored by their worst element. This has to precede the walk,
    // which overwrites the edges that FitScore reads.
    std::vector<int> primaries;
    int worst = 0;
    for (int i = group.firstElement; i <= group.lastElement; ++i) {
      primaries.push_back(m_bars[i].count);
      worst = std::max(worst, FitScore(m_bars[i], m_bars[i].count));
    }
    group.Add(std::move(primaries), worst);
  }
  const int length = group.lastElement - group.firstElement + 1;
  std::vector<int> countWork(length);
  std::vector<int> widthWork(length);
  QVDataPriorIterater iterator(choices);
  for (int tried = 0; tried < kMaxCombinations && !group.IsFull(); ++tried) {
    const std::vector<int>& words = iterator.GetCurAmbiguousWordsArray();
    for (size_t t = 0; t < choices.size(); ++t) ApplyChoice(m_bars[choices[t].index], words[t]);
    if (m_readingMode == 3) {
      ScoreGroupByModuleMatch(group, middle, countWork, widthWork);
    } else {
      ScoreRunCombination(group, middle, binary);
    }
    if (!iterator.UpdateCurAmbiguousWordsArray()) break;
  }
}

void OneD_Debluring::ScoreRunCombination(AmbiguityGroup& group, int middle, bool binary) {
  const int score = ScoreRunFromBothEnds(m_bars, group.firstElement, group.lastElement, binary, true);
  OnedDeblurBar& m = m_bars[middle];
  // The all-primary reading is already a candidate and is not entered twice.
  if (!AllPrimary(m_bars, group) && (m.assignedCount == m.count || m.assignedCount == m.altCount)) {
    group.Add(AssignedCounts(m_bars, group), score);
  }
  const double span = m.endPos - m.startPos;
  // A misfit near half a module leaves the rounding open, so the neighbouring count becomes a
  // candidate too. At module size 4, a span of 10 counted as 2 is off by 0.5: count 3 is entered
  // with score 20.
  const double misfit = std::fabs(m.assignedCount * m.localModuleSize - span) / m.localModuleSize;
  if (!(misfit > 0.4 && misfit < 0.6) || group.IsFull()) return;
  const int before = m.assignedCount;
  if (span > m.assignedCount * m.localModuleSize) {
    m.assignedCount = std::min(m.assignedCount + 1, 4);
  } else {
    m.assignedCount = std::max(m.assignedCount - 1, 1);
  }
  if (m.assignedCount != before && !AllPrimary(m_bars, group)) {
    group.Add(AssignedCounts(m_bars, group), FitScore(m, m.assignedCount));
  }
}

// Lays the run out from its outer edges towards the middle, each element as wide as its assigned
// count, and scores how well the middle fills what is left. With module size 3, a run from 10 to
// 34 and outer counts 2 and 3, the middle lies from 16 to 25, and a count of 2 there scores 30.
// The new edges stay in the records.
int OneD_Debluring::ScoreRunFromBothEnds(std::vector<OnedDeblurBar>& records, int first, int last, bool binary,
                                         bool recount) const {
  const int middle = (first + last) / 2;
  const auto leftEnd = [&](int i) { return i == 0 ? records[i].startPos : records[i - 1].endPos; };
  const auto rightStart = [&](int i) {
    return i + 1 < static_cast<int>(records.size()) ? records[i + 1].startPos : records[i].endPos;
  };
  // Each element starts where the one before it has just been put, so the order is outside in; the
  // second loop mirrors this from the right.
  for (int i = first; i < middle; ++i) {
    records[i].endPos = std::trunc(leftEnd(i)) + records[i].assignedCount * records[i].localModuleSize;
  }
  for (int i = last; i > middle; --i) {
    records[i].startPos = std::trunc(rightStart(i)) - records[i].assignedCount * records[i].localModuleSize;
  }
  OnedDeblurBar& m = records[middle];
  m.startPos = std::trunc(leftEnd(middle));
  m.endPos = std::trunc(rightStart(middle));
  const double span = m.endPos - m.startPos;
  if (recount) {
    const int largest = middle % 2 == 0 ? m_maxBarCount : m_maxSpaceCount;
    m.assignedCount =
        ElementModuleCount(binary, largest, static_cast<float>(span), static_cast<float>(m.localModuleSize));
  }
  return MathUtils::trunc(std::fabs(m.localModuleSize * m.assignedCount - span) * 10);
}

void OneD_Debluring::ScoreGroupByModuleMatch(AmbiguityGroup& group, int middle, std::vector<int>& countWork,
                                             std::vector<int>& widthWork) {
  OnedDeblurBar& m = m_bars[middle];
  // The middle is tried with both its counts against the measured edges, which stay in place in
  // this mode.
  for (int c : {m.count, m.altCount}) {
    m.assignedCount = c;
    for (int i = group.firstElement; i <= group.lastElement; ++i) {
      countWork[i - group.firstElement] = m_bars[i].assignedCount;
      widthWork[i - group.firstElement] = MathUtils::trunc((m_bars[i].endPos - m_bars[i].startPos) * 100);
    }
    const int moduleWidth = MathUtils::trunc(m.localModuleSize * 100);
    const int score = CalcModuleCountMatchScore(moduleWidth, widthWork, countWork, 0);
    // A match score grows with the fit while a candidate's score shrinks with it: 80 is stored as
    // 20.
    if (score > kMinModuleMatch && !group.IsFull()) group.Add(countWork, 100 - score);
  }
}

}  // namespace quorvex::qcr
