/*
 * Finds one finder pattern in a window by scanning rows from the middle outwards. Each row is
 * split into dark and light runs, and groups of five or three that resemble a cut through the core
 * or beside it are checked in the columns, then measured. Scan state lives in one search object,
 * which keeps the most confident pattern and ends the scan early once that is good enough. A
 * separate helper guesses a module size from dark runs when none has been measured.
 */
#include "symbology/qr/finder_window_search.h"

#include <algorithm>
#include <vector>

#include "symbology/qr/finder_measurement.h"

namespace quorvex::codec::qrcode {
namespace {

constexpr int kRowsPerWindow = 16;

bool IsNear(float value, float nominal, float tolerance) { return std::abs(value - nominal) < tolerance; }

bool LooksLikeCoreLine(std::span<const SegmentInfo> runs, float moduleSize) {
  // Below this fit of the core alone, ScoreFinderRuns returns 0, so the last test fails however
  // well the outer runs fit.
  constexpr float kMinCoreFit = 0.74f;
  // The core is 3 of 7 modules, 0.428 of the width. Runs of 4, 4, 12, 4, 4 give 12 / 28 = 0.429
  // and pass. A module size of 0 stands for unknown and switches the size test off.
  const int core = runs[2].length;
  return core == std::ranges::max(runs, {}, &SegmentInfo::length).length && core > 1.5f * moduleSize &&
         IsNear(static_cast<float>(core) / TotalLength(runs), 0.428f, 0.1f) &&
         ScoreFinderRuns(runs, kMinCoreFit) > kMinLineScore;
}

bool LooksLikeRingLine(std::span<const SegmentInfo> runs, float moduleSize) {
  // Three runs are weaker evidence than five: with this weight they must score above 0.55 / 0.9,
  // about 0.61.
  constexpr float kWeight = 0.9f;
  const int gap = runs[1].length;
  return gap > 2 * std::max(runs[0].length, runs[2].length) && gap > 2.5f * moduleSize &&
         IsNear(static_cast<float>(gap) / TotalLength(runs), 0.714f, 0.1f) &&
         kWeight * ScoreFinderRuns(runs) > kMinLineScore;
}

// From the first dark run to the last.
std::span<const SegmentInfo> TrimLightRuns(std::span<const SegmentInfo> runs) {
  if (!runs.empty() && runs.front().color == kPaper) runs = runs.subspan(1);
  // A row that is a single light run is empty by now, so emptiness is tested again.
  if (!runs.empty() && runs.back().color == kPaper) runs = runs.first(runs.size() - 1);
  return runs;
}

class WindowSearch {
 public:
  WindowSearch(const QVMatrix& image, int top, int bottom, std::optional<float> moduleSize)
      : m_image(image), m_top(top), m_bottom(bottom), m_moduleSize(moduleSize) {}

  const std::optional<FinderPattern>& Best() const { return m_best; }
  bool IsConvinced() const { return m_best && m_best->confidence > kConvincingConfidence; }

  void ScanRow(int row, int left, int right) {
    m_probe.Reset({m_image, {left, row}, {right, row}});
    const auto runs = TrimLightRuns(m_probe.GetSegmentInfoVector());
    if (runs.size() < 3) return;
    const size_t groupSize = std::min<size_t>(runs.size(), 5);
    // Runs alternate in colour, so steps of two keep a dark run at the front of each group.
    for (size_t first = 0; first + groupSize <= runs.size() && !IsConvinced(); first += 2) {
      const auto group = runs.subspan(first, groupSize);
      if (groupSize == 5 && LooksLikeCoreLine(group, m_moduleSize.value_or(0))) {
        Examine(group);
      } else if (LooksLikeRingLine(group.first(3), m_moduleSize.value_or(0))) {
        Examine(group.first(3));
      }
    }
  }

 private:
  static constexpr float kConvincingConfidence = 0.7f;
  static constexpr float kSizeTolerance = 0.3f;

  void Examine(std::span<const SegmentInfo> runs) {
    // Both shapes span seven modules (1+1+3+1+1 and 1+5+1), so a seventh of the width is the
    // module size for either.
    const int width = TotalLength(runs);
    const QVPoint start = runs.front().startPoint;
    const float centreX = start.x + width / 2.0f;
    const auto column = CrossCheckVertically(m_image, RoundPoint(centreX, start.y), width, m_top, m_bottom);
    if (!column) return;

    const auto pattern = MeasureCandidate(m_image, {centreX, *column->centres[kOuterCentre]},
                                          {width / float{kFinderModules}, column->moduleSize});
    if (!pattern) return;
    // With an expected size of 4, only sizes between 2.8 and 5.2 are kept.
    if (m_moduleSize && !IsNear(pattern->getEstimatedModuleSize() / *m_moduleSize, 1, kSizeTolerance)) return;
    // On equal confidence the earlier find stays, which came from a row at least as near the
    // window's middle.
    if (!m_best || pattern->confidence > m_best->confidence) m_best = pattern;
  }

  const QVMatrix& m_image;
  const int m_top;
  const int m_bottom;
  const std::optional<float> m_moduleSize;
  QV_BinaryImageProbeLine m_probe;
  std::optional<FinderPattern> m_best;
};

}  // namespace

std::optional<FinderPattern> SearchFinderInWindow(const QVMatrix& image, QVPoint topLeft, QVPoint bottomRight,
                                                  std::optional<float> moduleSize) {
  const int top = topLeft.y, end = std::min(bottomRight.y, image.GetRows());
  const int right = std::min(topLeft.x + std::abs(bottomRight.x - topLeft.x), image.GetCols() - 1);
  const int step = std::max(1, (end - top) / kRowsPerWindow);

  WindowSearch search(image, top, end - 1, moduleSize);
  // With top 0 and end 160 the step is 10 and the rows run 80, 90, 70, 100, 60 and so on, until
  // one falls outside. An empty window scans nothing.
  for (int i = 1, row = (top + end) / 2; row >= top && row < end && !search.IsConvinced(); ++i) {
    search.ScanRow(row, topLeft.x, right);
    row += (i % 2 == 1 ? i : -i) * step;
  }
  return search.Best();
}

int EstimateModuleSizeInBox(const QVMatrix& image, const QVRect& box) {
  constexpr int kUnknownSize = 9999;
  const int step = std::max(1, box.height / kRowsPerWindow);
  std::vector<int> lengths;
  QV_BinaryImageProbeLine probe;
  for (int row = box.y + step; row < box.Bottom() - step; row += step) {
    probe.Reset({image, {box.x, row}, {box.Right(), row}});
    for (const SegmentInfo& run : probe.GetSegmentInfoVector()) {
      if (run.color == kInk) lengths.push_back(run.length);
    }
  }
  if (lengths.empty()) return kUnknownSize;
  // The tenth percentile skips a few specks yet stays near one module: of 35 runs it takes the
  // fourth shortest.
  const auto firstDecile = lengths.begin() + lengths.size() / 10;
  std::ranges::nth_element(lengths, firstDecile);
  return *firstDecile;
}

}  // namespace quorvex::codec::qrcode
