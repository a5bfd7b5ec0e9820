#include "localization/code_range.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/core/math_utils.h"
#include "platform/core/sequences.h"

namespace quorvex::qcr {
namespace {

constexpr int kColumnStep = 4;
// Densities are scaled so that 60 is an ink share of 30 %.
constexpr int kDense = 60;
constexpr int kInked = 30;
constexpr double kDenseShare = 0.3;
constexpr int kMinCodeScore = 120;

// Three grades of matrix code, then bars, then anything else.
constexpr int kClassCount = 5;
constexpr int kBars = 3;
constexpr int kOther = 4;
using Scores = std::array<int, kClassCount>;

struct Extent {
  int first;
  int last;
};

struct RowStatistics {
  int transitions = 1;
  int ink = 0;  // in the runs that end within the row
  int longestRun = 0;
  int density = 0;
  std::vector<int> runs;
};

// The sampled columns that hold a fair part of the typical column's ink, and one more on each side.
std::optional<Extent> FindInkedColumns(const QVMatrix& image, const QVRect& rect) {
  constexpr int kBucketSize = 16;
  std::vector<int> counts((rect.width + kColumnStep - 1) / kColumnStep);
  for (int y = rect.y; y < rect.Bottom(); ++y) {
    const uint8_t* row = image.ptr(y) + rect.x;
    for (size_t i = 0; i < counts.size(); ++i) counts[i] += row[i * kColumnStep] == kInk;
  }
  std::vector<int> columnsInBucket(rect.height / kBucketSize + 1);
  std::vector<int64_t> inkInBucket(columnsInBucket.size());
  for (int count : counts) {
    columnsInBucket[count / kBucketSize] += count > 0;
    inkInBucket[count / kBucketSize] += count;
  }
  const auto peak = std::ranges::max_element(columnsInBucket);
  // With no ink at all no row could be dense, so the answer is no at once rather than after scanning empty rows.
  if (*peak == 0) return std::nullopt;
  const int64_t typical = inkInBucket[peak - columnsInBucket.begin()] / *peak;

  // A tenth of a whole count, cut to an integer, as the product with 0.1 would be.
  const auto isInked = [&](int count) { return count >= std::max<int64_t>(typical / 10, 1); };
  const int lastIndex = static_cast<int>(counts.size()) - 1;
  const auto first = static_cast<int>(std::ranges::find_if(counts, isInked) - counts.begin());
  const int last =
      lastIndex - static_cast<int>(std::find_if(counts.rbegin(), counts.rend(), isInked) - counts.rbegin());
  return Extent{rect.x + kColumnStep * std::max(first - 1, 0), rect.x + kColumnStep * std::min(last + 1, lastIndex)};
}

// The first x from `x` to `end` whose pixel differs from the one before it, else `end`. Eight neighbours are compared
// at once: a word against the same word one pixel on.
int NextColourChange(const uint8_t* row, int x, int end) {
  if constexpr (std::endian::native == std::endian::little) {
    for (; x + 8 <= end; x += 8) {
      uint64_t before = 0, here = 0;
      std::memcpy(&before, row + x - 1, sizeof before);
      std::memcpy(&here, row + x, sizeof here);
      if (const uint64_t changes = before ^ here; changes != 0) return x + std::countr_zero(changes) / 8;
    }
  }
  while (x < end && row[x] == row[x - 1]) ++x;
  return x;
}

RowStatistics MeasureRow(const uint8_t* row, Extent columns) {
  RowStatistics statistics;
  int runStart = columns.first;
  for (int x = columns.first + 1; x < columns.last; ++x) {
    x = NextColourChange(row, x, columns.last);
    if (x == columns.last) break;
    ++statistics.transitions;
    if (row[x - 1] == kInk) {
      statistics.runs.push_back(x - runStart);
      statistics.ink += x - runStart;
      statistics.longestRun = std::max(statistics.longestRun, x - runStart);
    }
    runStart = x;
  }
  statistics.density = MathUtils::trunc(statistics.ink * (kDense / (kDenseShare * (columns.last - columns.first + 1))));
  return statistics;
}

// `stride` rows are a twentieth of the rectangle.
std::optional<Extent> FindCodeRows(const std::vector<RowStatistics>& rows, CodeRowSearch search, int stride) {
  constexpr int kMinDenseRows = 4;
  const auto dense = std::ranges::search_n(rows, kMinDenseRows, kDense, std::greater(), &RowStatistics::density);
  if (dense.empty()) return std::nullopt;
  const int count = static_cast<int>(rows.size());
  const auto isInked = [&](int row) { return row >= 0 && row < count && rows[row].density > kInked; };
  const auto outermost = [&](int direction) {
    auto found = static_cast<int>(dense.begin() - rows.begin());
    for (int row = found; row >= 0 && row < count; row += direction) {
      const int step = direction * stride;
      if (search == CodeRowSearch::Outermost) {
        if (isInked(row)) found = row;
      } else if (isInked(row) || isInked(row + step) || isInked(row + 2 * step) || isInked(row + 3 * step)) {
        found = row;
      } else {
        break;
      }
    }
    return found;
  };
  return Extent{outermost(-1), outermost(1)};
}

// Runs of length b + 1 in bucket b, up to the longest run of the rows.
struct RunLengths {
  std::vector<int> histogram;
  int64_t runs = 0;
};

RunLengths HistogramOfRuns(std::span<const RowStatistics> rows) {
  RunLengths lengths;
  lengths.histogram.resize(std::ranges::max(rows, {}, &RowStatistics::longestRun).longestRun);
  for (const RowStatistics& row : rows) {
    for (int run : row.runs) ++lengths.histogram[run - 1];
    lengths.runs += std::ssize(row.runs);
  }
  return lengths;
}

struct Concentration {
  int peakCount = 0;
  int nearPeak = 0;
};

// The count of the first fullest bucket, and the counts of the buckets within `radius` of it.
Concentration ConcentrationIn(std::span<const int> histogram, int radius) {
  if (histogram.empty()) return {};
  const auto peak = std::ranges::max_element(histogram);
  const ptrdiff_t at = peak - histogram.begin();
  return {*peak, std::accumulate(histogram.begin() + std::max<ptrdiff_t>(at - radius, 0),
                                 histogram.begin() + std::min<ptrdiff_t>(at + radius + 1, std::ssize(histogram)), 0)};
}

int PercentOfRows(std::span<const RowStatistics> rows, auto holds) {
  return static_cast<int>(std::ranges::count_if(rows, holds) * 100 / std::ssize(rows));
}

void AddWeighted(Scores& scores, double value, const std::array<double, kClassCount>& weights) {
  for (int i = 0; i < kClassCount; ++i) scores[i] += MathUtils::trunc(value * weights[i]);
}

// All rows of a matrix code change colour about equally often.
void ScoreTransitionHistogram(std::span<const RowStatistics> rows, Scores& scores) {
  constexpr int kMaxSparseTransitions = 5;
  // Rows that change colour more than once, by their number of changes less one.
  std::vector<int> histogram;
  int count = 0;
  int sum = 0;
  for (const RowStatistics& row : rows) {
    if (row.transitions <= 1) continue;
    if (row.transitions > std::ssize(histogram)) histogram.resize(row.transitions);
    ++histogram[row.transitions - 1];
    ++count;
    sum += row.transitions;
  }
  if (count == 0 || sum / count <= kMaxSparseTransitions) {
    scores[kBars] += 100;
    scores[kOther] += 100;
    return;
  }
  // Shared among all the rows, also those left out of the histogram: blank rows among the code weigh against it.
  const int percent = ConcentrationIn(histogram, 5).nearPeak * 100 / static_cast<int>(rows.size());
  AddWeighted(scores, percent, {1, 0.9, 0.8, 0.7, 0.6});
}

// Most of its runs are one module long.
void ScoreRunLengthHistogram(const RunLengths& lengths, Scores& scores) {
  constexpr int kMinSignificantPeak = 5;
  const Concentration concentration = ConcentrationIn(lengths.histogram, 2);
  if (concentration.peakCount == 0) return;
  // The share is kept in float, so that a third of the runs weighs 29 and not 30 at 0.9.
  const float share = static_cast<float>(concentration.nearPeak * 100.0 / static_cast<double>(lengths.runs));
  AddWeighted(scores, share, {1, 0.95, 0.9, 0.8, concentration.peakCount < kMinSignificantPeak ? 1.2 : 0});
}

bool IsMatrixCode(std::span<const RowStatistics> rows, const RunLengths& lengths, int width) {
  // The share is taken in float and compared in double: one of exactly 30 % would count as dense.
  const auto isDense = [&](const RowStatistics& row) {
    return static_cast<float>(row.ink) / static_cast<float>(width) > kDenseShare;
  };
  const auto dense = static_cast<float>(static_cast<double>(std::ranges::count_if(rows, isDense)) * 100.0 /
                                        static_cast<double>(rows.size()));
  Scores scores;
  scores.fill(MathUtils::trunc(dense));
  scores[kOther] = MathUtils::trunc(100 - dense);
  ScoreTransitionHistogram(rows, scores);
  ScoreRunLengthHistogram(lengths, scores);

  const int withLongRun =
      PercentOfRows(rows, [&](const RowStatistics& row) { return row.longestRun > MathUtils::trunc(0.3 * width); });
  for (int i = 0; i < kClassCount; ++i) scores[i] += i == kBars ? withLongRun : 100 - withLongRun;
  const auto best = std::ranges::max_element(scores);
  return *best > kMinCodeScore && best - scores.begin() < kBars;
}

// A large code whose most frequent long runs are well above ten pixels, and whose runs are mostly not that short,
// has modules big enough to read at a fraction of the size: the level is that run length in tens.
int EstimateScaleLevel(const RunLengths& lengths, const QVRect& range) {
  constexpr int kMinSide = 500;
  constexpr int kMaxAspect = 4;
  constexpr int kPeakReach = 5;
  constexpr int kMaxPeakBucket = 100;
  constexpr int kShortRunBuckets = 10;
  const int shorter = std::min(range.width, range.height);
  if (shorter <= kMinSide || std::max(range.width, range.height) >= kMaxAspect * shorter) return 1;

  const std::vector<int>& histogram = lengths.histogram;
  const int n = static_cast<int>(histogram.size());
  std::vector<std::pair<int, int>> peaks;
  for (int bucket = 0; bucket < std::min(n, kMaxPeakBucket); ++bucket) {
    const auto from = histogram.begin() + std::max(bucket - kPeakReach, 0);
    const auto to = histogram.begin() + std::min(bucket + kPeakReach + 1, n);
    if (std::all_of(from, to, [&](int count) { return count <= histogram[bucket]; }))
      peaks.emplace_back(bucket, histogram[bucket]);
  }
  // Peaks of one count stay in the order of their run lengths.
  std::ranges::stable_sort(peaks, ComparePeaksByCount);
  const auto coarse = std::ranges::find_if(peaks, [](const auto& peak) { return peak.first > kShortRunBuckets; });
  if (coarse == peaks.end()) return 1;
  const int shortRuns = std::accumulate(histogram.begin(), histogram.begin() + kShortRunBuckets, 0);
  return 2 * shortRuns < lengths.runs ? MathUtils::trunc(coarse->first / 10.0 + 0.5) : 1;
}

}  // namespace

CodeRangeJudgement JudgeCodeRange(const QVMatrix& binaryImage, const QVRect& rect, CodeRowSearch search) {
  constexpr int kBusyRowTransitions = 20;
  CodeRangeJudgement judgement{.range = rect};
  // The rectangle is held to the image, so a caller's rectangle that reaches past an edge reads no pixel outside it.
  const QVRect visible = rect.Intersect(binaryImage.Bounds());
  const auto columns = visible.empty() ? std::nullopt : FindInkedColumns(binaryImage, visible);
  if (!columns) return judgement;
  const int width = columns->last - columns->first + 1;

  const int rowStep = visible.height < 50 ? 1 : visible.height < 100 ? 2 : 4;
  std::vector<RowStatistics> rows;
  rows.reserve(static_cast<size_t>(std::max(visible.height - 1 + rowStep - 1, 0) / rowStep));
  for (int y = visible.y; y < visible.Bottom() - 1; y += rowStep)
    rows.push_back(MeasureRow(binaryImage.ptr(y), *columns));
  const auto codeRows = FindCodeRows(rows, search, std::max((visible.height - 1) / 20 / rowStep, 1));
  if (!codeRows) return judgement;
  const auto code = std::span<const RowStatistics>(rows).subspan(codeRows->first, codeRows->last - codeRows->first + 1);
  const RunLengths lengths = HistogramOfRuns(code);
  if (!IsMatrixCode(code, lengths, width)) {
    int64_t longestRuns = 0;
    for (const RowStatistics& row : code) longestRuns += row.longestRun;
    judgement.meanLongestRun = static_cast<int>(longestRuns / std::ssize(code));
    judgement.busyRowShare =
        PercentOfRows(code, [](const RowStatistics& row) { return row.transitions > kBusyRowTransitions; });
    return judgement;
  }

  const QVPoint margin(width / 10, (codeRows->last - codeRows->first) * rowStep / 4);
  judgement.holdsCode = true;
  judgement.range = QVRect::FromCorners(QVPoint(columns->first, visible.y + codeRows->first * rowStep) - margin,
                                        QVPoint(columns->last, visible.y + codeRows->last * rowStep) + margin)
                        .Intersect(rect);
  judgement.scaleLevel = EstimateScaleLevel(lengths, judgement.range);
  return judgement;
}

}  // namespace quorvex::qcr
