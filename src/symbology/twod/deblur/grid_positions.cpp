#include "symbology/twod/deblur/grid_positions.h"

#include <array>
#include <cmath>
#include <numeric>

namespace quorvex::qcr {
namespace {

struct AxisSpan {
  int start;
  int end;
};

AxisSpan SpanOf(const DeblurRect& rect, GridAxis axis) {
  return axis == GridAxis::Rows ? AxisSpan{rect.top, rect.bottom} : AxisSpan{rect.left, rect.right};
}

// Walks the transitions in order: the last one before a position, never going back.
class TransitionCursor {
 public:
  TransitionCursor(const TransitionList& transitions, int offset) : m_transitions(transitions), m_offset(offset) {}

  int Count() const { return static_cast<int>(m_transitions.size()); }
  int Coordinate(int index) const { return m_transitions[index].position + m_offset; }
  // The index of the last transition before `position`, -1 for none.
  int LastBefore(double position) {
    while (m_next < Count() && Coordinate(m_next) < position) ++m_next;
    return m_next - 1;
  }

 private:
  const TransitionList& m_transitions;
  int m_offset;
  int m_next = 0;
};

// A step that does not move the line on stops the axis: with a module size under a pixel, or a step pulled back onto
// the line before it, the grid would gain a line on or behind the last one, which no caller can sample.
bool Advances(const std::vector<int>& lines, double position) { return MathUtils::round(position) > lines.back(); }

void FitBetweenValleys(const RegionOfInterest1D& band, AxisSpan span, float moduleSize, bool roundSteps,
                       std::vector<int>& lines) {
  constexpr double kMaxDistanceToCentre = 0.9;
  constexpr double kMaxCentreSpacing = 1.3;
  constexpr double kEndMargin = 0.5;
  TransitionCursor valleys(band.valleys, band.acrossStart);
  const double m = moduleSize;
  lines.push_back(span.start);
  double accumulated = span.start, position = span.start;
  while (true) {
    if (roundSteps) {
      accumulated += m;
      position = MathUtils::round(accumulated);
    } else {
      position += m;
    }
    const int last = valleys.LastBefore(position);
    if (last >= 0 && last < valleys.Count() - 1) {
      const int before = valleys.Coordinate(last), after = valleys.Coordinate(last + 1);
      if (kMaxDistanceToCentre * m > position - before && kMaxDistanceToCentre * m > after - position &&
          kMaxCentreSpacing * m > after - before) {
        position =
            band.acrossStart + MathUtils::round((band.valleys[last].position + band.valleys[last + 1].position) * 0.5);
      }
    }
    if (!(span.end - kEndMargin * m > position) || !Advances(lines, position)) break;
    lines.push_back(MathUtils::round(position));
  }
  lines.push_back(span.end);
}

// The last four gaps, whose mean becomes the module size when the count of modules is known.
class GapWindow {
 public:
  explicit GapWindow(float moduleSize) { m_gaps.fill(moduleSize); }
  float Add(float gap) {
    m_gaps[m_oldest] = gap;
    m_oldest = (m_oldest + 1) % m_gaps.size();
    return std::accumulate(m_gaps.begin(), m_gaps.end(), 0.0f) * 0.25f;
  }

 private:
  std::array<float, 4> m_gaps{};
  size_t m_oldest = 0;
};

void FitOnPeaks(const RegionOfInterest1D& band, AxisSpan span, float moduleSize, bool roundSteps,
                std::optional<int> expectedCount, std::vector<int>& lines) {
  constexpr double kSnapDistance = 0.5;
  constexpr double kWideSpan = 1.5;
  constexpr double kEndMargin = 0.2;
  TransitionCursor peaks(band.peaks, band.acrossStart);
  lines.push_back(span.start);
  if (expectedCount && peaks.Count() == *expectedCount + 1) {
    for (int i = 1; i < peaks.Count(); ++i) lines.push_back(peaks.Coordinate(i));
    return;
  }
  double m = moduleSize;
  GapWindow window(moduleSize);
  int accumulated = span.start;
  double position = span.start;
  while (true) {
    if (roundSteps) {
      accumulated = MathUtils::trunc(accumulated + m);
      position = accumulated;
    } else {
      position += m;
    }
    const int last = peaks.LastBefore(position);
    if (last >= 0 && last < peaks.Count() - 1) {
      const int before = peaks.Coordinate(last), after = peaks.Coordinate(last + 1);
      double toBefore = position - before;
      const double toAfter = after - position;
      if (toAfter > toBefore && kSnapDistance * m > toBefore) {
        position = before;
      } else if (toAfter <= toBefore && kSnapDistance * m > toAfter) {
        position = after;
      } else if (expectedCount) {
        toBefore = std::min(toBefore, position - lines.back());
        if (toBefore + toAfter > kWideSpan * m) position += (toAfter - toBefore) * 0.5;
      }
    }
    if (!(span.end - kEndMargin * m > position) || !Advances(lines, position)) break;
    if (expectedCount) m = window.Add(static_cast<float>(position - lines.back()));
    lines.push_back(MathUtils::round(position));
  }
  const bool isComplete = expectedCount && static_cast<int>(lines.size()) == *expectedCount + 1 &&
                          std::abs(lines.back() - span.end) < kSnapDistance * m;
  if (!isComplete) lines.push_back(span.end);
}

void LayEvenly(AxisSpan span, int count, std::vector<int>& lines) {
  const float step = static_cast<float>(span.end - span.start) / static_cast<float>(count);
  if (!(step > 0)) return;
  lines.clear();
  const auto bound = static_cast<float>(span.end + 0.1 * step);  // worked out in double, compared in float
  for (float x = static_cast<float>(span.start); x < bound; x += step) lines.push_back(MathUtils::round(x));
}

constexpr int kFinderLines = 8;

void KeepFinderLines(int count, std::vector<int>& lines) {
  const std::vector<int> head(lines.begin(), lines.begin() + kFinderLines);
  const std::vector<int> tail(lines.end() - kFinderLines, lines.end());
  const float step = static_cast<float>(tail.front() - head.back()) / static_cast<float>(count - 14);
  lines = head;
  for (int i = 1; i <= count - 15; ++i) lines.push_back(MathUtils::round(head.back() + i * step));
  lines.insert(lines.end(), tail.begin(), tail.end());
}

// Peaks of a histogram of run lengths, which lie at one, two, three and more modules.
float ModuleSizeFromRuns(const std::vector<int>& histogram) {
  int peaks = 0, lengthSum = 0, empties = 0;
  bool rising = false;
  const int size = static_cast<int>(histogram.size());
  for (int length = 2; length < size - 1 && empties < 2; ++length) {
    if (histogram[length] == 0) ++empties;
    if (histogram[length] > histogram[length - 1]) rising = true;
    if (histogram[length] < histogram[length - 1]) rising = false;
    if (rising && histogram[length] > histogram[length + 1]) {
      ++peaks;
      lengthSum += length;
    }
  }
  return peaks == 0 ? -1.0f : static_cast<float>(lengthSum) / static_cast<float>(peaks * (peaks + 1) / 2);
}

// Run lengths, in samples, along every `lineStep`th line, sampling every `step`th pixel after the first.
std::vector<int> RunHistogram(const QVMatrix& binary, bool alongRows, int lineStep, int step) {
  const int lines = alongRows ? binary.GetRows() : binary.GetCols();
  const int length = alongRows ? binary.GetCols() : binary.GetRows();
  std::vector<int> histogram(length, 0);
  const auto pixel = [&](int line, int at) { return alongRows ? binary.at(at, line) : binary.at(line, at); };
  for (int line = 0; line < lines; line += lineStep) {
    uint8_t value = pixel(line, 0);
    int run = 1;
    for (int at = 1; at < length; at += step) {
      if (pixel(line, at) == value) {
        ++run;
        continue;
      }
      ++histogram[std::min(run, length - 1)];
      value = pixel(line, at);
      run = 1;
    }
  }
  return histogram;
}

}  // namespace

void FitGridPositions(const DeblurRect& rect, const AxisSizes& moduleSizes, const BandPair& bands,
                      GridPositions& positions, const GridFit& fit) {
  for (GridAxis axis : kGridAxes) {
    const float moduleSize = moduleSizes[axis];
    // Sizes of none or less, and rounded peak steps under a pixel, would never reach the far edge; a size that is not
    // finite has no step to place. The axis stays empty, which tells the caller.
    const bool usable = moduleSize > 0 && std::isfinite(moduleSize) &&
                        !(fit.snap == GridSnap::Peaks && fit.roundSteps && moduleSize < 1);
    if (!usable || !bands[axis]) continue;
    const AxisSpan span = SpanOf(rect, axis);
    if (fit.snap == GridSnap::ValleyMidpoints) {
      FitBetweenValleys(*bands[axis], span, moduleSize, fit.roundSteps, positions[axis]);
    } else {
      const std::optional<int> expected =
          fit.expectedCounts ? std::optional((*fit.expectedCounts)[axis]) : std::nullopt;
      FitOnPeaks(*bands[axis], span, moduleSize, fit.roundSteps, expected, positions[axis]);
    }
  }
}

void RegularizeGridPositions(const DeblurRect& rect, const AxisPair<int>& counts, GridPositions& positions,
                             RegularizeMode mode) {
  for (GridAxis axis : kGridAxes) {
    const int count = counts[axis];
    std::vector<int>& lines = positions[axis];
    // No modules lay no grid: with a negative count the even walk would never end.
    if (count <= 0 || static_cast<int>(lines.size()) == count + 1) continue;
    const bool keepsFinders =
        mode == RegularizeMode::KeepFinderLines && count >= 15 && static_cast<int>(lines.size()) >= 2 * kFinderLines;
    if (keepsFinders) {
      KeepFinderLines(count, lines);
    } else {
      LayEvenly(SpanOf(rect, axis), count, lines);
    }
  }
}

RunLengthModuleSizes EstimateModuleSizeByRunLengths(const QVMatrix& binary) {
  if (binary.empty()) return {};
  const int rowStep = ((binary.GetRows() - 1) >> 8) + 1;
  const int columnStep = ((binary.GetCols() - 1) >> 8) + 1;
  return {.horizontal = ModuleSizeFromRuns(RunHistogram(binary, true, rowStep, columnStep)),
          .vertical = ModuleSizeFromRuns(RunHistogram(binary, false, columnStep, rowStep))};
}

}  // namespace quorvex::qcr
