#pragma once

#include <optional>

#include "codec/grid_sampler.h"
#include "symbology/twod/sampler_result.h"

namespace quorvex::qcr {

struct DecodeHints;

// Base of the samplers that find a symbol's grid in a binarised area and read its modules.
class QCRBarocdeModuleSampler {
 public:
  // The images come with construction rather than being set by each derived sampler after an empty start: a sampler
  // has no use before it has them. They are held as QVMatrix values, which share their pixels as a counted reference
  // would. The stop that ends the white-rectangle growth is the hints' stop flag, not a byte of a parameter record.
  QCRBarocdeModuleSampler(const QVMatrix& binaryImage, const QVMatrix& greyImage, const DecodeHints* hints)
      : m_binaryImage(binaryImage), m_greyImage(greyImage), m_pHints(hints) {}
  virtual ~QCRBarocdeModuleSampler() = default;

  // From module coordinates to the image. Each sampler says which places of the symbol the four points are.
  virtual std::optional<Matrix3> CreateTransform(QVPointF topLeft, QVPointF topRight, QVPointF bottomLeft,
                                                 QVPointF bottomRight, int dimensionX, int dimensionY) const = 0;

  codec::SampledGrid SampleGrid(QVMatrix& moduleImage, int dimensionX, int dimensionY, const Matrix3& transform,
                                const codec::GridSamplingOptions& options = {}) const;

 protected:
  // Another decode thread has found a confident result.
  bool IsStopped() const;

  // Sets the bits and the confidence of a located symbol. False, with nothing changed, when it cannot be sampled.
  bool SampleThroughTransform(QCRSamplerResult& result, QVMatrix& moduleImage,
                              codec::GridSamplingOptions options = {}) const;

  QVMatrix m_binaryImage;
  QVMatrix m_greyImage;                    // May be empty.
  std::optional<Matrix3> m_greyTransform;  // From the binary to the grey image, when their coordinates differ.
  const DecodeHints* m_pHints;             // May be null.
};

// From module coordinates onto a symbol's outer corners, which are given clockwise from the top left.
std::optional<Matrix3> TransformFromOuterCorners(const QuadPointsF& corners, int dimensionX, int dimensionY);

}  // namespace quorvex::qcr
