/*
 * Reads a symbol's modules through a transform from module coordinates to the image.
 * SampleThroughTransform takes a located symbol's transform and dimensions, samples by way of
 * SampleGrid, and stores the outcome in the same result.
 */
#include "symbology/twod/module_sampler.h"

#include "codemodel/decode_hints.h"

namespace quorvex::qcr {

codec::SampledGrid QCRBarocdeModuleSampler::SampleGrid(QVMatrix& moduleImage, int dimensionX, int dimensionY,
                                                       const Matrix3& transform,
                                                       const codec::GridSamplingOptions& options) const {
  const codec::GridImages images = {m_binaryImage, m_greyImage, m_greyTransform ? &*m_greyTransform : nullptr};
  return codec::SampleGrid(images, moduleImage, dimensionX, dimensionY, transform, options);
}

bool QCRBarocdeModuleSampler::SampleThroughTransform(QCRSamplerResult& result, QVMatrix& moduleImage,
                                                     codec::GridSamplingOptions options) const {
  if (!result.transform) return false;
  // Replaces whatever the caller set for this option.
  options.markOutside = result.mayLeaveImage;
  codec::SampledGrid grid = SampleGrid(moduleImage, result.dimensionX, result.dimensionY, *result.transform, options);
  // The grid stays local until it proves non-empty, which leaves the result untouched on failure.
  if (grid.bits.empty()) return false;
  result.bits = std::move(grid.bits);
  result.confidence = grid.score;
  return true;
}

bool QCRBarocdeModuleSampler::IsStopped() const { return m_pHints && m_pHints->stop.IsRaised(); }

// Whole coordinates are module edges here, so the centre of the first module is (0.5, 0.5).
std::optional<Matrix3> TransformFromOuterCorners(const QuadPointsF& corners, int dimensionX, int dimensionY) {
  return QVTransform::GetPerspectiveTransform(RectangleCorners(0, 0, dimensionX, dimensionY), corners);
}

}  // namespace quorvex::qcr
