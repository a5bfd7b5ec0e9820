#include "bounds/databar/databar_finder_rows.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "bounds/databar/databar_finder.h"

namespace quorvex::qcr {
namespace {

// By the number of hits of a symbol.
constexpr int HitCountWeights[] = {0, 5, 15, 50, 60, 65, 70, 75, 80, 85, 90, 100};

// The two finders of an Omnidirectional symbol lie 30 modules apart; Expanded finders repeat every 49.
constexpr int kMinGapModules = 25;
constexpr int kMaxOmniGapModules = 35;
constexpr int kExpandedPitchModules = 49;

// `FindSpanInFinderSequence` is this look-up, value by value: each caller takes the places it needs, the span of a row
// or of a pair of hits, from the places it gets.
std::optional<int> PlaceInSequence(std::span<const int> sequence, int value) {
  const auto found = std::ranges::find(sequence, value);
  if (found == sequence.end()) return std::nullopt;
  return static_cast<int>(found - sequence.begin());
}

// Negative when the two overlap along the line.
int GapBetween(const DataBarFinderHit& a, const DataBarFinderHit& b) {
  return std::max(a.startPosition, b.startPosition) - std::min(a.endPosition, b.endPosition);
}

// Whether the gap is the one that the two finders have in some finder sequence.
bool FitsExpandedSequence(int valueA, int valueB, int gap, float module) {
  constexpr int kToleranceModules = 10;
  for (int finders = kMinExpandedFinders; finders <= kMaxExpandedFinders; ++finders) {
    const auto a = PlaceInSequence(ExpandedFinderSequence(finders), valueA);
    const auto b = PlaceInSequence(ExpandedFinderSequence(finders), valueB);
    if (!a || !b) continue;
    // The span is a distance: the hits come ordered by score, not by place. A span that a later sequence repeats gives
    // the same answer again.
    const int expectedModules = kExpandedPitchModules * std::abs(*a - *b) - kDataBarFinderModules;
    const int shortfall = MathUtils::trunc(expectedModules * module) - gap;
    if (std::abs(shortfall) < kToleranceModules * module) return true;
    if (shortfall > 0) return false;
  }
  return false;
}

float MeanRunModuleOfRows(const DataBarFinderRows& rows) {
  float sum = 0;
  const DataBarFinderHits hits = AllHits(rows);
  for (const DataBarFinderHit& hit : hits) sum += hit.runModuleSize;
  return sum / hits.size();
}

// Adds the hit to the row that shares its probe lines, or to a new row. False when it contradicts the symbol.
bool AddToSymbol(const DataBarFinderHit& hit, DataBarFinderRows& rows) {
  const DataBarFinderHit& seed = rows.front().hits.front();
  const bool expanded = seed.kind == DataBarKind::Expanded;
  if (hit.kind != seed.kind) return false;
  if (expanded ? hit.value == seed.value : hit.startsWithSpace == seed.startsWithSpace) return false;
  const float module = MeanRunModuleOfRows(rows);
  if (!HaveSimilarModules(module, hit.runModuleSize)) return false;

  DataBarFinderRow* ownRow = nullptr;
  for (DataBarFinderRow& row : rows) {
    for (const DataBarFinderHit& other : row.hits) {
      const int gap = GapBetween(hit, other);
      if (!expanded && gap > kMaxOmniGapModules * module) return false;
      if (other.minRowOffset > hit.maxRowOffset || other.maxRowOffset < hit.minRowOffset) continue;
      if (gap < kMinGapModules * module) return false;
      if (expanded && !FitsExpandedSequence(other.value, hit.value, gap, module)) return false;
      ownRow = &row;
    }
  }
  (ownRow ? *ownRow : rows.emplace_back()).hits.push_back(hit);
  return true;
}

// Marks the rows that have a finder right above or below one of another row; true when there are any.
bool MarkStackedRows(DataBarFinderRows& rows) {
  const float minOverlap = 4 * MeanRunModuleOfRows(rows);
  bool any = false;
  for (auto upper = rows.begin(); upper != rows.end(); ++upper) {
    for (auto lower = upper + 1; lower != rows.end(); ++lower) {
      for (const DataBarFinderHit& a : upper->hits) {
        if (std::ranges::any_of(lower->hits, [&](const auto& b) { return -GapBetween(a, b) > minOverlap; })) {
          any = upper->isStacked = lower->isStacked = true;
        }
      }
    }
  }
  return any;
}

// Places the rows in a symbol that breaks the sequence after every `perRow` finders; nothing when they do not fit.
std::optional<ExpandedRowCompleteness> JudgeLayout(const DataBarFinderRows& rows, std::span<const int> sequence,
                                                   int perRow) {
  const int finders = static_cast<int>(sequence.size());
  ExpandedRowCompleteness completeness;
  std::array<bool, kMaxExpandedFinders> holdsStackedRow{};
  for (const DataBarFinderRow& row : rows) {
    int first = finders, last = -1;
    for (const DataBarFinderHit& hit : row.hits) {
      const auto place = PlaceInSequence(sequence, hit.value);
      if (!place) return std::nullopt;
      first = std::min(first, *place);
      last = std::max(last, *place);
    }
    const int layoutRow = first / perRow;
    if (last / perRow != layoutRow) return std::nullopt;
    if (row.isStacked && std::exchange(holdsStackedRow[layoutRow], true)) return std::nullopt;

    if (first % perRow != 0) continue;
    const bool isFull = last - first + 1 == perRow;
    completeness.fullRow |= isFull;
    completeness.anyRow |= isFull || (last == finders - 1 && finders < kMaxExpandedFinders);
  }
  return completeness;
}

}  // namespace

DataBarFinderHits AllHits(const DataBarFinderRows& rows) {
  DataBarFinderHits hits;
  for (const DataBarFinderRow& row : rows) hits.insert(hits.end(), row.hits.begin(), row.hits.end());
  return hits;
}

int MeanHitScore(std::span<const DataBarFinderHit> hits) {
  int sum = 0;
  for (const DataBarFinderHit& hit : hits) sum += hit.score;
  return hits.empty() ? 0 : sum / static_cast<int>(hits.size());
}

float MeanHitModuleSize(std::span<const DataBarFinderHit> hits) {
  float sum = 0;
  int count = 0;
  for (const DataBarFinderHit& hit : hits) {
    if (hit.moduleSize <= 0) continue;
    sum += hit.moduleSize;
    ++count;
  }
  return count > 0 ? sum / count : 0;
}

bool HaveSimilarModules(float a, float b) { return std::abs(a - b) <= 0.3f * std::min(a, b); }

DataBarSymbolCandidate GroupFinderHits(std::span<const DataBarFinderHit> hits, float& confidence) {
  DataBarSymbolCandidate best;
  if (hits.size() < 2) {
    confidence = MeanHitScore(hits) * 0.5f;
    return best;
  }

  int bestConfidence = 0;
  for (DataBarFinderHits left(hits.begin(), hits.end()); !left.empty();) {
    DataBarFinderRows rows = {{.hits = {left.front()}}};
    DataBarFinderHits refused;
    for (const DataBarFinderHit& hit : std::span(left).subspan(1)) {
      if (!AddToSymbol(hit, rows)) refused.push_back(hit);
    }
    left = std::move(refused);

    const DataBarFinderHits members = AllHits(rows);
    if (members.size() < 2) continue;
    best.anyStacked |= MarkStackedRows(rows);
    // More than eleven hits take the last weight.
    const int weight = HitCountWeights[std::min(members.size(), std::size(HitCountWeights) - 1)];
    const int symbolConfidence = static_cast<int>(MeanHitScore(members) * 0.7 + weight * 0.3);
    if (symbolConfidence <= bestConfidence) continue;
    confidence = bestConfidence = symbolConfidence;
    best.rows = std::move(rows);
  }
  return best;
}

ExpandedRowCompleteness JudgeExpandedRows(const DataBarFinderRows& rows) {
  constexpr int kMaxFindersPerRow = 9;
  int longestRow = 1;
  for (const DataBarFinderRow& row : rows) longestRow = std::max<int>(longestRow, row.hits.size());

  std::optional<ExpandedRowCompleteness> common;
  for (int finders = kMinExpandedFinders; finders <= kMaxExpandedFinders; ++finders) {
    for (int perRow = longestRow; perRow <= kMaxFindersPerRow; ++perRow) {
      const auto layout = JudgeLayout(rows, ExpandedFinderSequence(finders), perRow);
      if (!layout) continue;
      if (!common) common = layout;
      common->anyRow &= layout->anyRow;
      common->fullRow &= layout->fullRow;
    }
  }
  return common.value_or(ExpandedRowCompleteness{});
}

}  // namespace quorvex::qcr
