#pragma once

#include <array>
#include <initializer_list>
#include <span>
#include <vector>

#include "platform/analysis/probe_line.h"
#include "platform/imaging/matrix.h"

namespace quorvex::qcr {

// Columns of one row, both included.
struct ColumnRange {
  int first = 0;
  int last = 0;

  int Width() const { return last - first + 1; }
  ColumnRange Widened(int margin) const { return {first - margin, last + margin}; }
  // Each end moved on by `factor` times its way from `origin` to here.
  ColumnRange Extrapolated(ColumnRange origin, double factor) const {
    return {MathUtils::trunc(first + factor * (first - origin.first)),
            MathUtils::trunc(last + factor * (last - origin.last))};
  }
};

// Where a pattern crosses one row.
struct RowCrossing {
  int row = 0;
  ColumnRange columns;

  QVPoint First() const { return {columns.first, row}; }
  QVPoint Last() const { return {columns.last, row}; }
};

// The runs of equal pixels in a stretch of a row of a binary image, from the first pixel of a given colour on.
class RowRuns {
 public:
  // The part of the stretch that lies in the image is read.
  void Read(const QVMatrix& image, int row, ColumnRange stretch, bool startWithInk);

  int size() const { return static_cast<int>(m_widths.size()); }
  // Runs past the last one have no width.
  int Width(int run) const { return run < size() ? m_widths[run] : 0; }
  int Start(int run) const { return m_starts[run < size() ? run : size()]; }
  int Sum(int firstRun, int count) const { return Start(firstRun + count) - Start(firstRun); }
  int Middle(int run) const { return Start(run) + Width(run) / 2; }
  ColumnRange Columns(int firstRun, int count) const { return {Start(firstRun), Start(firstRun + count) - 1}; }
  // Of equal runs, the last.
  int WidestRun(int firstRun, int count) const;

  template <int Count>
  std::array<int, Count> Window(int firstRun) const {
    std::array<int, Count> widths;
    for (int i = 0; i < Count; ++i) widths[i] = Width(firstRun + i);
    return widths;
  }

 private:
  std::vector<int> m_widths;
  std::vector<int> m_starts{0};  // the start of each run and the end of the last; what follows is stale
};

// A stretch without the runs that touch its ends, which may be cut. With `keepAtBorder` an end that lies outside the
// image keeps its run.
ColumnRange WithoutCutRuns(const QVMatrix& image, int row, ColumnRange stretch, bool keepAtBorder);

// The mean likeness, 0 to 1, of two lists of widths once their totals are made equal, over the shorter list.
float CalcRunWidthSimilarity(std::span<const int> a, std::span<const int> b);
inline float ScoreRunRatios(std::span<const int> widths, std::initializer_list<int> modules) {
  return CalcRunWidthSimilarity(widths, {modules.begin(), modules.size()});
}

// The open range of shares of a pattern's width that one of its runs may take: its modules' share, a tenth either
// way. The limits are those of single precision, and a share that lands on one of them is outside.
struct RunShareRange {
  float low;
  float high;

  bool Holds(int width, int total) const {
    const float share = static_cast<float>(width) / total;
    return share > low && share < high;
  }
};
inline constexpr RunShareRange kFinderCoreShare{0.32857144f, 0.5285714f};    // 3 of 7 modules
inline constexpr RunShareRange kBullseyeCoreShare{0.5363636f, 0.73636365f};  // 7 of 11
inline constexpr RunShareRange kBullseyeRingShare{0.35454547f, 0.5545454f};  // 5 of 11

// The score of five runs as the 1:1:3:1:1 of a finder pattern; 0 when the middle one is less alike than asked.
float ScoreFinderRuns(std::span<const int, 5> widths, float minMiddleLikeness);

}  // namespace quorvex::qcr
