#include "localization/code_range.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <span>
#include <vector>
#include "platform/core/sequences.h"
#include "platform/imaging/pixel_memory.h"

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
  if (*peak == 0) return std::nullopt;
  const int64_t typical = inkInBucket[peak - columnsInBucket.begin()] / *peak;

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

struct Concentration {
  int peakCount = 0;
  int nearPeak = 0;
};

// How many values equal the most frequent one, and how many lie within `radius` of it.
Concentration ConcentrationOf(std::span<const int> values, int radius) {
  if (values.empty()) return {};
  std::vector<int> histogram(std::ranges::max(values) + 1);
  for (int value : values) ++histogram[value];
  const auto peak = std::ranges::max_element(histogram);
  return {*peak, std::accumulate(peak - std::min<ptrdiff_t>(radius, peak - histogram.begin()),
                                 peak + std::min<ptrdiff_t>(radius + 1, histogram.end() - peak), 0)};
}

void AddWeighted(Scores& scores, double value, const std::array<double, kClassCount>& weights) {
  for (int i = 0; i < kClassCount; ++i) scores[i] += MathUtils::trunc(value * weights[i]);
}

// All rows of a matrix code change colour about equally often.
void ScoreTransitionHistogram(std::span<const RowStatistics> rows, Scores& scores) {
  constexpr int kMaxSparseTransitions = 5;
  std::vector<int> transitions;
  for (const RowStatistics& row : rows) {
    if (row.transitions > 1) transitions.push_back(row.transitions);
  }
  const int sum = Sum(transitions);
  if (transitions.empty() || sum / std::ssize(transitions) <= kMaxSparseTransitions) {
    scores[kBars] += 100;
    scores[kOther] += 100;
    return;
  }
  const int percent = ConcentrationOf(transitions, 5).nearPeak * 100 / static_cast<int>(rows.size());
  AddWeighted(scores, percent, {1, 0.9, 0.8, 0.7, 0.6});
}

// Most of its runs are one module long.
void ScoreRunLengthHistogram(std::span<const RowStatistics> rows, Scores& scores) {
  constexpr int kMinSignificantPeak = 5;
  // Every run of a picture of noise: megabytes.
  WorkVector<int> lengths;
  for (const RowStatistics& row : rows) lengths.insert(lengths.end(), row.runs.begin(), row.runs.end());
  if (lengths.empty()) return;
  const Concentration concentration = ConcentrationOf(lengths, 2);
  AddWeighted(scores, concentration.nearPeak * 100.0 / static_cast<double>(lengths.size()),
              {1, 0.95, 0.9, 0.8, concentration.peakCount < kMinSignificantPeak ? 1.2 : 0});
}

bool IsMatrixCode(std::span<const RowStatistics> rows, int width) {
  const auto percentOfRows = [&](auto holds) {
    return static_cast<double>(std::ranges::count_if(rows, holds)) * 100 / static_cast<double>(rows.size());
  };
  const double dense = percentOfRows([&](const RowStatistics& row) { return row.ink > kDenseShare * width; });
  Scores scores;
  scores.fill(MathUtils::trunc(dense));
  scores[kOther] = MathUtils::trunc(100 - dense);
  ScoreTransitionHistogram(rows, scores);
  ScoreRunLengthHistogram(rows, scores);

  const int withLongRun = MathUtils::trunc(
      percentOfRows([&](const RowStatistics& row) { return row.longestRun > MathUtils::trunc(0.3 * width); }));
  for (int i = 0; i < kClassCount; ++i) scores[i] += i == kBars ? withLongRun : 100 - withLongRun;
  const auto best = std::ranges::max_element(scores);
  return *best > kMinCodeScore && best - scores.begin() < kBars;
}

}  // namespace

std::optional<QVRect> JudgeCodeRange(const QVMatrix& binaryImage, const QVRect& rect, CodeRowSearch search) {
  const QVRect visible = rect.Intersect(binaryImage.Bounds());
  const auto columns = visible.empty() ? std::nullopt : FindInkedColumns(binaryImage, visible);
  if (!columns) return std::nullopt;
  const int width = columns->last - columns->first + 1;

  const int rowStep = visible.height < 50 ? 1 : visible.height < 100 ? 2 : 4;
  std::vector<RowStatistics> rows;
  rows.reserve(static_cast<size_t>(std::max(visible.height - 1 + rowStep - 1, 0) / rowStep));
  for (int y = visible.y; y < visible.Bottom() - 1; y += rowStep)
    rows.push_back(MeasureRow(binaryImage.ptr(y), *columns));
  const auto codeRows = FindCodeRows(rows, search, std::max((visible.height - 1) / 20 / rowStep, 1));
  if (!codeRows) return std::nullopt;
  if (!IsMatrixCode(std::span(rows).subspan(codeRows->first, codeRows->last - codeRows->first + 1), width)) {
    return std::nullopt;
  }

  const QVPoint margin(width / 10, (codeRows->last - codeRows->first) * rowStep / 4);
  return QVRect::FromCorners(QVPoint(columns->first, visible.y + codeRows->first * rowStep) - margin,
                             QVPoint(columns->last, visible.y + codeRows->last * rowStep) + margin)
      .Intersect(rect);
}

}  // namespace quorvex::qcr
