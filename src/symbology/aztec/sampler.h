#pragma once

#include "platform/imaging/transform.h"
#include "settings/modes.h"
#include "symbology/aztec/sampler_result.h"
#include "symbology/twod/module_sampler.h"

namespace quorvex::qcr {

class QCR_CodeArea;

// `CreateAztecSampler` is this class's constructor, called directly by the reader.
class AztecSampler : public QCRBarocdeModuleSampler {
 public:
  using QCRBarocdeModuleSampler::QCRBarocdeModuleSampler;
  // `SampleAztecBitMatrix` is the base's SampleThroughTransform: sampling through the symbol's perspective transform at
  // its dimension needs nothing of Aztec's own, so no entry wraps it.
  using QCRBarocdeModuleSampler::SampleThroughTransform;

  // From module space onto the image; the points are the centres of the symbol's corner modules. Aztec symbols are
  // square, so only dimension X counts.
  std::optional<Matrix3> CreateTransform(QVPointF topLeft, QVPointF topRight, QVPointF bottomLeft, QVPointF bottomRight,
                                         int dimensionX, int /*dimensionY*/) const override {
    const float far = dimensionX - 0.5f;
    return QVTransform::GetPerspectiveTransform({QVPointF(0.5f, 0.5f), {far, 0.5f}, {far, far}, {0.5f, far}},
                                                {topLeft, topRight, bottomRight, bottomLeft});
  }
  // The same, where the points are the symbol's outer corners.
  static std::optional<Matrix3> CalcOuterCornerTransform(QVPointF topLeft, QVPointF topRight, QVPointF bottomLeft,
                                                         QVPointF bottomRight, int dimension) {
    return TransformFromOuterCorners({topLeft, topRight, bottomRight, bottomLeft}, dimension, dimension);
  }

  // From the bullseye that the code area records to the mode message and the symbol's corners. A rune has no transform.
  // `RunAztecSampler` is this function under the sampler's own name: the library is linked whole, so the reader calls
  // it directly instead of through an entry table.
  std::optional<AztecSamplerResult> DetectSymbol(const QCR_CodeArea& area, MirrorMode mirrorMode) const;

  // The two retries for a full-range symbol.

  // Measures the symbol anew along its central row and column. The result is yet to be sampled.
  std::optional<AztecSamplerResult> RedetectCorners(const AztecSamplerResult& symbol) const;

  // Locates every crossing of the reference grid and samples each block between them through a transform of its own.
  // The symbol must have more grid lines than the central ones.
  std::optional<AztecSamplerResult> SampleByGridLines(const AztecSamplerResult& symbol, QVMatrix& moduleImage) const;

 private:
  QuadPoints AdjustSymbolBounds(const codec::aztec::ModeReading& mode, bool mirrored) const;
};

// In each direction.
inline int ReferenceGridLineCount(int dimension) { return 2 * (dimension / 2 / codec::aztec::kGridSpacing) + 1; }

}  // namespace quorvex::qcr
