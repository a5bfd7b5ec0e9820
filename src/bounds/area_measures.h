#pragma once

// Measurements on a code area that the bound detector and its adjusters share.

#include <array>

#include "codemodel/code_area.h"

namespace quorvex::qcr {

// Whether the area was assembled from contours or lines, so that its edges start on the outline of what was seen.
inline bool IsFoundByShape(const QCR_CodeArea& area) {
  return area.localizationMode == LM_CONNECTED_BLOCKS || area.localizationMode == LM_LINES;
}

// Logs the label and the edges, which need not meet at the vertices.
void LogEdges(int level, const char* label, const QV_Quad& quad);

struct SimilarModuleSize {
  // Negative when the cuts show no run; 0 when they cannot be laid, or show too little for an area found by statistics.
  float moduleSize = -1.0f;
  int longestRun = 0;
};

// A rough module size, from the runs on three cuts that lead from `edge` to the opposite edge.
SimilarModuleSize CalcSimilar1DModuleSize(const QCR_CodeArea& area, const QVMatrix& binaryImage, int edge);

// A DataBar symbol ends this many modules beyond its outermost finder.
constexpr float kDataBarModulesBeyondFinder = 20.0f;

enum class DataBarSideStatus {
  Unknown = 0,
  TooClose = 1,  // the edge cuts off the outer character, or the finder itself
  TooFar = 2,
  InPlace = 3,
};

struct DataBarSide {
  DataBarSideStatus status = DataBarSideStatus::Unknown;
  int distance = 0;  // from the edge to the nearest finder; negative when that lies outside
};

// For edge 1 and for edge 3.
std::array<DataBarSide, 2> MeasureDataBarSideDistances(const QCR_CodeArea& area);

}  // namespace quorvex::qcr
