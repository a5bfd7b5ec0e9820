#pragma once

// A deblur mode tries several binarisations of its image, its bins. These choose their parameters.

#include <vector>

#include "codemodel/code_area.h"
#include "platform/analysis/statistical_indicator.h"

namespace quorvex::qcr {

// The part of an upright cut-out that the barcode covers, and the grey levels found there.
struct ThresholdRegion {
  int Height() const { return lastRow - firstRow; }
  int MiddleRow() const { return (firstRow + lastRow) / 2; }

  int firstRow = 0;  // the rows that the area covers from side to side
  int lastRow = 0;
  int outerFirstRow = 0;  // the rows that it touches
  int outerLastRow = 0;
  QVStatisticalIndicator::CriticalGreyScale levels;  // with at least one threshold
  // The columns and the row step of the histogram are not kept: the bar repair reads only the rows and the levels.
};

// The grey thresholds of the area (`CollectGreyThresholds`): their count is that of the levels found.
ThresholdRegion CollectThresholdCandidates(const QVMatrix& gray, const QV_Quad& area);

// Exponents of the block sizes for local binarisation, the most promising first. None for an image below 3 x 3.
std::vector<int> CollectBlockSizeExponents(int width, int height, const QCR_CodeArea& area);

}  // namespace quorvex::qcr
