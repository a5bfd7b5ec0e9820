#include "symbology/databar/expanded_row_groups.h"

#include <algorithm>

#include "bounds/databar/databar_finder.h"
#include "symbology/oned/oned_decoder_base.h"

namespace quorvex::qcr {
namespace {

// The start or stop finder of a scan row; all -1 when the row has none.
struct FinderKey {
  int value = -1;
  int colour = -1;
  bool operator==(const FinderKey&) const = default;
};
using RowKey = std::array<FinderKey, 2>;

struct RowMeasures {
  std::array<int, 2> moduleWidths{-1, -1};
  int finderDistance = -1;
};

struct RowTraits {
  RowKey key;
  RowMeasures measures;
};

struct Cluster {
  RowKey key;
  RowList rows;

  int StartValue() const { return key[kStartSide].value; }
  int StopValue() const { return key[kStopSide].value; }
};

const OnedUnit* FinderOf(const QCROnedRowDecoder& row, RowSide side) {
  if (row.GuardUnit(side) == -1) return nullptr;
  const OnedUnit& finder = row.m_pDecoder->Unit(row.GuardUnit(side));
  return row.HasRunsOf(finder) ? &finder : nullptr;
}

RowTraits TraitsOf(const QCROnedRowDecoder& row) {
  RowTraits traits;
  std::array<int, 2> x{};
  for (const RowSide side : {kStartSide, kStopSide}) {
    const OnedUnit* finder = FinderOf(row, side);
    if (!finder) continue;
    const OnedRun& firstRun = row.m_vecRuns[finder->m_nFirstRun];
    traits.key[side] = {finder->Best().m_nFinderValue, firstRun.color};
    traits.measures.moduleWidths[side] = finder->Best().m_nModuleWidth;
    x[side] = firstRun.startPoint.x;
  }
  if (x[kStartSide] > 0 && x[kStopSide] > 0) traits.measures.finderDistance = std::abs(x[kStopSide] - x[kStartSide]);
  return traits;
}

// One finder in common is enough, unless the two finders lie at a different distance.
bool BelongsTo(const RowTraits& row, const RowKey& key, const RowMeasures& reference) {
  if (reference.finderDistance > 0 && row.measures.finderDistance > 0) {
    const double ratio = static_cast<double>(row.measures.finderDistance) / reference.finderDistance;
    if (ratio < 0.8 || ratio > 1.25) return false;
  }
  const auto matches = [&](RowSide side) {
    const int module = row.measures.moduleWidths[side], expected = reference.moduleWidths[side];
    return row.key[side] == key[side] && expected / 2 < module && module < 2 * expected;
  };
  return matches(kStartSide) || matches(kStopSide);
}

// Runs of neighbouring rows with the same finders. `reference` ends up as the measures of the last run.
std::vector<Cluster> ClusterRows(const RowList& rows, RowMeasures& reference) {
  constexpr int kMaxRuns = 215, kMaxMismatches = 3;
  constexpr size_t kMinRows = 2, kMinRowsAtEnd = 3;
  std::vector<Cluster> clusters;
  int mismatches = 0;
  for (const RowRef& row : rows) {
    if (row->RunCount() > kMaxRuns || !row->HasBothGuards()) continue;
    const RowTraits traits = TraitsOf(*row);
    if (!clusters.empty() && BelongsTo(traits, clusters.back().key, reference)) {
      clusters.back().rows.push_back(row);
      // The first row may have misread a finder, so a value gives way when other rows keep contradicting it. A value
      // that the first row did not show is taken from the first row that shows it.
      for (const RowSide side : {kStartSide, kStopSide}) {
        int& value = clusters.back().key[side].value;
        if (value == -1) {
          value = traits.key[side].value;
          continue;
        }
        if (value == traits.key[side].value || ++mismatches <= kMaxMismatches) continue;
        value = traits.key[side].value;
        mismatches = 0;
      }
      continue;
    }
    if (!clusters.empty() && clusters.back().rows.size() < kMinRows) clusters.pop_back();
    clusters.push_back({traits.key, {row}});
    mismatches = 0;
    reference.moduleWidths = traits.measures.moduleWidths;
    if (traits.measures.finderDistance != -1) reference.finderDistance = traits.measures.finderDistance;
  }
  if (!clusters.empty() && clusters.back().rows.size() < kMinRowsAtEnd) clusters.pop_back();
  return clusters;
}

void Append(RowList& rows, const RowList& more) { rows.insert(rows.end(), more.begin(), more.end()); }

struct Chain {
  std::vector<Cluster> clusters;
  int lastFinderValue = -1;
};

// Follows the finder sequence through the clusters from `first` on.
Chain FollowSequence(std::span<const Cluster> clusters, size_t first) {
  Chain chain;
  for (size_t i = first; i < clusters.size(); ++i) {
    const Cluster& cluster = clusters[i];
    size_t twin = clusters.size() - 1;  // the last cluster with the same key: a damaged stretch has split the row
    while (clusters[twin].key != cluster.key) --twin;

    int lastValue = cluster.StopValue();
    if (chain.clusters.empty()) {
      if (cluster.StartValue() != 0) continue;
    } else if (twin != i) {
      if (!IsAdjacentPatternPair(clusters[i - 1].StopValue(), cluster.StartValue())) continue;
    } else if (cluster.StartValue() == chain.clusters.back().StartValue()) {
      continue;
    } else if (!IsAdjacentPatternPair(chain.lastFinderValue, cluster.StartValue())) {
      if (!IsAdjacentPatternPair(chain.lastFinderValue, cluster.StopValue())) continue;
      lastValue = cluster.StartValue();  // the row is printed from right to left
    }
    chain.lastFinderValue = lastValue;
    chain.clusters.push_back(cluster);
    if (twin != i) Append(chain.clusters.back().rows, clusters[twin].rows);
    i = twin;
  }
  return chain;
}

// No finder occurs twice in a symbol, so clusters that share one are the same row.
void MergeClustersOfOneRow(std::vector<Cluster>& clusters) {
  const auto middleKey = [](const Cluster& cluster) { return TraitsOf(*cluster.rows[cluster.rows.size() / 2]).key; };
  for (size_t earlier = 0; earlier < clusters.size(); ++earlier) {
    for (size_t later = earlier + 1; later < clusters.size();) {
      const RowKey a = middleKey(clusters[earlier]), b = middleKey(clusters[later]);
      if (a[kStartSide].value != b[kStartSide].value && a[kStopSide].value != b[kStopSide].value) {
        ++later;
        continue;
      }
      Append(clusters[earlier].rows, clusters[later].rows);
      clusters.erase(clusters.begin() + later);
    }
  }
}

// Gives each cluster the unused rows between its neighbours that show one of its finders.
void FillClusters(std::vector<Cluster>& clusters, const RowList& rows, int finderDistance) {
  RowList unused(rows.begin(), rows.end() - 1);
  for (const Cluster& cluster : clusters) {
    for (const RowRef& row : cluster.rows) std::erase(unused, row);
  }
  for (size_t i = 0; i < clusters.size(); ++i) {
    const int above = (i > 0 ? clusters[i - 1].rows.back() : rows.front())->m_nRowPos;
    const int below = (i + 1 < clusters.size() ? clusters[i + 1].rows.front() : rows.back())->m_nRowPos;
    const RowMeasures reference{TraitsOf(*clusters[i].rows.front()).measures.moduleWidths, finderDistance};
    for (const RowRef& row : unused) {
      if (row->m_nRowPos > above && row->m_nRowPos < below && BelongsTo(TraitsOf(*row), clusters[i].key, reference)) {
        clusters[i].rows.push_back(row);
      }
    }
  }
}

// The runs from the first to the last finder of all rows of the symbol.
int SumOfFinderSpans(std::span<const RowList> groups) {
  int sum = 0;
  for (const RowList& group : groups) {
    const auto row = std::find_if(group.rbegin(), group.rend(), [](const RowRef& r) { return r->HasBothGuards(); });
    if (row == group.rend()) continue;
    const QCROnedDecoderBase& decoder = *(*row)->m_pDecoder;
    sum += decoder.Unit((*row)->m_nStopGuardUnit).m_nLastRun - decoder.Unit((*row)->m_nStartGuardUnit).m_nFirstRun;
  }
  return sum;
}

// The lengths of the finder sequences that end with this value, the likelier first.
std::vector<int> PossibleFinderCounts(int lastValue, int spanSum, int rows) {
  const auto ordered = [](bool isShorter, int shorter, int longer) {
    return isShorter ? std::vector{shorter, longer} : std::vector{longer, shorter};
  };
  switch (lastValue) {
    case 1:
      return {2};
    case 2:
      return {3};
    case 4:
      return {5};
    case 7:
      return ordered(spanSum < 100, 4, 8);
    case 8:
      return {9};
    case 10:
      return ordered(spanSum < 100 || (spanSum < 153 && rows < 4), 7, 11);
    case 11:
      return ordered(spanSum < 130 && rows < 4, 6, 10);
    default:
      return {};
  }
}

// Where the rows of a group begin.
struct RowStart {
  int finderRun = -1;
  OnedRun firstBar{.startPoint = {-1, -1}};
};

RowStart StartOf(const RowList& group) {
  for (const RowRef& row : group) {
    const OnedUnit* finder = FinderOf(*row, kStartSide);
    if (finder) return {finder->m_nFirstRun, *std::ranges::find_if(row->m_vecRuns, IsBarRun)};
  }
  return {};
}

}  // namespace

bool IsAdjacentPatternPair(int value, int next) {
  const std::array pair = {value, next};
  for (int finders = kMinExpandedFinders; finders <= kMaxExpandedFinders; ++finders) {
    if (!std::ranges::search(ExpandedFinderSequence(finders), pair).empty()) return true;
  }
  return false;
}

RowList WithoutOuterRows(RowList rows) {
  constexpr size_t kManyRows = 50, kOuterRows = 5;
  if (rows.size() > kManyRows) {
    rows.erase(rows.end() - kOuterRows, rows.end() - 1);
    rows.erase(rows.begin(), rows.begin() + kOuterRows);
  }
  return rows;
}

ExpandedRowGroups GroupRowsByFinders(const RowList& rows, bool reversed) {
  RowMeasures reference;
  std::vector<Cluster> clusters = ClusterRows(rows, reference);
  if (clusters.size() < 2) return {};
  if (reversed) std::ranges::reverse(clusters);
  clusters.front().key[kStartSide].value = 0;

  Chain chain = FollowSequence(clusters, 0);
  for (size_t first = 1; chain.clusters.size() == 1; ++first) chain = FollowSequence(clusters, first);
  if (chain.clusters.empty()) return {};
  MergeClustersOfOneRow(chain.clusters);
  if (chain.clusters.size() > 1) {
    // Filling goes from top to bottom, whichever way the symbol does.
    if (reversed) std::ranges::reverse(chain.clusters);
    FillClusters(chain.clusters, rows, reference.finderDistance);
    if (reversed) std::ranges::reverse(chain.clusters);
  }

  ExpandedRowGroups result{.firstRowStopValue = chain.clusters.front().StopValue(),
                           .lastFinderValue = chain.lastFinderValue};
  for (Cluster& cluster : chain.clusters) {
    std::ranges::sort(cluster.rows, {}, [](const RowRef& row) { return row->m_nRowPos; });
    result.groups.push_back(std::move(cluster.rows));
  }
  return result;
}

// The span sum picks the likelier of two sequences that end alike, but a row lost from a group shortens it: the other
// sequence is tried where the first has no place for the first row's last finder or leaves the last row none, and a
// layout whose last row holds no more finders than the others is taken over one that does. Taking the likelier alone
// reads 51 of 54 drawn Expanded Stacked symbols of one to six columns a row, against 54 with both.
std::optional<ExpandedRowLayout> DetermineRowLayout(const ExpandedRowGroups& rowGroups) {
  const int rows = static_cast<int>(rowGroups.groups.size());
  std::optional<ExpandedRowLayout> fallback;
  for (const int finders : PossibleFinderCounts(rowGroups.lastFinderValue, SumOfFinderSpans(rowGroups.groups), rows)) {
    const auto sequence = ExpandedFinderSequence(finders);
    const auto firstRowEnd = std::ranges::find(sequence, rowGroups.firstRowStopValue);
    // A first row whose last finder has no place in the sequence gives it no row width; a width found on the other
    // pass belongs to rows read the other way, and is not borrowed.
    if (firstRowEnd == sequence.end()) continue;
    const int perRow = static_cast<int>(firstRowEnd - sequence.begin()) + 1;
    const ExpandedRowLayout layout{rows, perRow, finders - (rows - 1) * perRow};
    if (layout.findersInLastRow < 1) continue;
    if (layout.findersInLastRow <= perRow) return layout;
    if (!fallback) fallback = layout;
  }
  return fallback;
}

bool StartAlike(const RowList& a, const RowList& b) {
  const RowStart first = StartOf(a), second = StartOf(b);
  return first.finderRun == second.finderRun &&
         2 * std::abs(first.firstBar.startPoint.x - second.firstBar.startPoint.x) < first.firstBar.length;
}

}  // namespace quorvex::qcr
