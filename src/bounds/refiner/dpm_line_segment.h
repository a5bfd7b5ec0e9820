#pragma once

#include <vector>

#include "platform/core/line_segment.h"

namespace quorvex::qcr {

// One edge of a quadrilateral under refinement, with what the grey profile along it and beside it showed.
struct DpmLineSegment : QV_LineSegmentEnhanced {
  DpmLineSegment() = default;
  explicit DpmLineSegment(const QV_LineSegmentEnhanced& line) : QV_LineSegmentEnhanced(line) {}
  DpmLineSegment& operator=(const QV_LineSegmentEnhanced& line) {
    QV_LineSegmentEnhanced::operator=(line);
    return *this;
  }
  QV_LineSegmentEnhanced& Line() { return *this; }
  const QV_LineSegmentEnhanced& Line() const { return *this; }

  float score = 0.0f;            // how much the line looks like the outer row of modules
  int extremaCount = 0;          // grey maxima along the line
  int minimaCount = 0;           // grey minima along the line
  float extremaContrast = 0.0f;  // mean grey of the maxima less that of the minima
  float greySpread = 0.0f;       // standard deviation of the profile
  float lowMean = 0.0f;          // mean of the darkest share of the profile
  float highMean = 0.0f;         // mean of the lightest share
  float meanGrey = 0.0f;
  float sideStep = 0.0f;       // grey level of the first side less that of the second
  float sideStepInner = 0.0f;  // the same for a wider share of each side
  // Valleys that lie on the module grid: of all valleys, and of the strongest ones; with their strengths.
  std::vector<int> gridPositions1;
  std::vector<int> gridPositions2;
  std::vector<float> gridLevels1;
  std::vector<float> gridLevels2;
  float gridMeanLevel2 = 0.0f;
  float gridSpan1 = 0.0f;  // share of the line that the grid covers
  float gridSpan2 = 0.0f;
  std::vector<float> sideALevels;  // per pixel, the mean grey beside it on each side
  std::vector<float> sideBLevels;
};

}  // namespace quorvex::qcr
