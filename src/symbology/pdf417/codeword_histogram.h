// One codeword cell of a blurred PDF417 symbol measured from its column darkness: the eight elements, the nine edges
// between them, the flat core of each element, and for each edge the columns where a blurred edge may lie.
#pragma once

#include <array>
#include <vector>

#include "platform/imaging/matrix.h"

namespace quorvex::qcr {

inline constexpr int kCellElements = 8;
inline constexpr int kCellEdges = 9;

// Columns count from the cell's left end. Reused from cell to cell.
struct CellMeasure {
  explicit CellMeasure(int capacity) : histogram(capacity), gradient(capacity) {}

  std::vector<float> histogram;  // darkness: 255 less the mean grey of each column
  std::vector<float> gradient;   // histogram[i + 1] - histogram[i]
  // Element m (bars even) lies between edge m and edge m + 1; -1 while unset.
  std::array<int, kCellEdges> edges{};
  std::array<int, 2 * kCellElements> cores{};                 // centre and width of each element's flat part
  std::array<std::vector<float>, kCellEdges> edgeCandidates;  // ascending
  int ambiguousEdges = 0;                                     // edges with more than three candidate columns
  int extremumCount = 0;                                      // bar and space centres found
};

// Measures the cell of rows [y0, y1) and columns [x0, x1]; the column count on success, -1 otherwise.
// `moduleWidth` is in pixels; the caller widens the cell by one whole module on each side.
int AnalyseCodewordHistogram(const QVMatrix& image, int y0, int y1, int x0, int x1, float moduleWidth,
                             CellMeasure& cell);

// Exposed for tests: drops the weakest extrema, marking them -1 or merging them (negated), until eight remain.
void PruneWeakExtrema(std::vector<int>& extrema, const std::vector<float>& histogram,
                      const std::vector<float>& gradient, int limit);

}  // namespace quorvex::qcr
