#include "locators/scan/row_runs.h"

#include <algorithm>
#include <numeric>

namespace quorvex::qcr {

void RowRuns::Read(const QVMatrix& image, int row, ColumnRange stretch, bool startWithInk) {
  // Kept: the stretch is cut to the image, so that a row or columns outside it read as no runs rather than past the
  // pixels. A stretch inside the image, as the row scan passes, is read unchanged.
  int x = std::max(stretch.first, 0);
  const int end = image.isValidPoint(0, row) ? std::min(stretch.last + 1, image.GetCols()) : 0;
  const std::uint8_t* pixels = x < end ? image.ptr(row) : nullptr;
  while (x < end && (pixels[x] == kInk) != startWithInk) ++x;

  // Every column is written and only a change is kept: no branch to mispredict on a row of bars. The list only grows,
  // so that it is not cleared again for every row.
  const auto room = static_cast<std::size_t>(std::max(end - x, 0) + 1);
  if (m_starts.size() < room) m_starts.resize(room);
  m_starts[0] = x;
  int count = x < end ? 1 : 0;
  for (int column = x + 1; column < end; ++column) {
    m_starts[count] = column;
    count += pixels[column] != pixels[column - 1];
  }
  m_starts[count] = std::max(x, end);
  m_widths.resize(count);
  for (int run = 0; run < count; ++run) m_widths[run] = m_starts[run + 1] - m_starts[run];
}

int RowRuns::WidestRun(int firstRun, int count) const {
  int widest = firstRun;
  for (int run = firstRun + 1; run < firstRun + count; ++run) {
    if (Width(run) >= Width(widest)) widest = run;
  }
  return widest;
}

ColumnRange WithoutCutRuns(const QVMatrix& image, int row, ColumnRange stretch, bool keepAtBorder) {
  ColumnRange inner{std::max(stretch.first, 0), std::min(stretch.last, image.GetCols() - 1)};
  if (!image.isValidPoint(0, row) || inner.Width() <= 0) return {0, -1};
  const std::uint8_t* pixels = image.ptr(row);
  const std::uint8_t firstValue = pixels[inner.first];
  const std::uint8_t lastValue = pixels[inner.last];
  if (!keepAtBorder || inner.first == stretch.first) {
    while (inner.Width() > 0 && pixels[inner.first] == firstValue) ++inner.first;
  }
  if (!keepAtBorder || inner.last == stretch.last) {
    while (inner.Width() > 0 && pixels[inner.last] == lastValue) --inner.last;
  }
  return inner;
}

// Each list is scaled by its total over the compared runs. That is the ratio of the two lists' ends, plus one, when
// each starts at its first run, as every caller's does; a list taken from within a row then needs no offset. The count
// is the shorter list's length, as callers pass lists of one length or want the common part, and no runs score 0.
float CalcRunWidthSimilarity(std::span<const int> a, std::span<const int> b) {
  const std::size_t count = std::min(a.size(), b.size());
  if (count == 0) return 0;
  const float totalA = std::accumulate(a.begin(), a.begin() + count, 0);
  const float totalB = std::accumulate(b.begin(), b.begin() + count, 0);
  float sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += MathUtils::SizeLikeness(a[i] * totalB, b[i] * totalA);
  return sum / count;
}

float ScoreFinderRuns(std::span<const int, 5> widths, float minMiddleLikeness) {
  const float unit = std::accumulate(widths.begin(), widths.end(), 0) / 7.0f;
  return MathUtils::SizeLikeness(widths[2], 3 * unit) < minMiddleLikeness ? 0 : ScoreRunRatios(widths, {1, 1, 3, 1, 1});
}

}  // namespace quorvex::qcr
