#pragma once

#include "symbology/datamatrix/dm_sampler.h"

namespace quorvex::qcr {

// Samples a DataMatrix symbol from an upright code area whose edges lie roughly on the symbol's outer border, with the
// finder pattern along edges 2 and 3.
class DMOrthoSampler : public DMSampler {
 public:
  using DMSampler::DMSampler;

  // From the symbol's outer corners.
  std::optional<Matrix3> CreateTransform(QVPointF topLeft, QVPointF topRight, QVPointF bottomLeft, QVPointF bottomRight,
                                         int dimensionX, int dimensionY) const override;

  // Straightens the edges, counts the modules unless the area knows them, and fits the transform.
  std::optional<DMSamplerResult> SupplementLocationInfo(const QCR_CodeArea& area) const;

  // The table size that counted columns and rows stand for, or nothing; the odd square itself for ECC 000-140.
  std::optional<codec::datamatrix::SymbolSize> ApplySizeRules(codec::datamatrix::SymbolSize counted,
                                                              const QCR_CodeArea& area) const;

 private:
  std::optional<DMSamplerResult> FitLocation(const QCR_CodeArea& area) const;
};

// Measures the side of the area without a count (columns, rows; 0 for it) in the modules of the other side.
bool CompleteMissingCount(const QCR_CodeArea& area, std::array<int, 2>& counts);

}  // namespace quorvex::qcr
