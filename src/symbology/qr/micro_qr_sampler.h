#pragma once

#include <optional>
#include <utility>

#include "symbology/twod/module_sampler.h"

namespace quorvex::qcr {

class QCR_CodeArea;

// Takes the module size from the single finder pattern and the geometry from the symbol's outline. The grid follows
// the image's axes: the finder pattern has to lie at the top left.
class QCRMicroQRModuleSampler : public QCRBarocdeModuleSampler {
 public:
  using QCRBarocdeModuleSampler::QCRBarocdeModuleSampler;

  // From the symbol's outer corners.
  std::optional<Matrix3> CreateTransform(QVPointF topLeft, QVPointF topRight, QVPointF bottomLeft, QVPointF bottomRight,
                                         int dimensionX, int dimensionY) const override;

  // `SampleMicroQRCode` has no function of its own: its detection is DetectCandidate and its sampling SampleBits, which
  // the reader calls in turn on the one candidate of its area.
  std::optional<QCRSamplerResult> DetectCandidate(const QCR_CodeArea& area) const;

  // Sets the candidate's bits and confidence.
  bool SampleBits(QCRSamplerResult& candidate, QVMatrix& moduleImage) const;
};

// The module counts along the top and bottom sides and along the left and right sides of an outline (clockwise from
// the top left), the smaller one first; an even count goes up to the next odd one. Modules seen at a slant are
// oblong, so each direction is counted with its own module size.
std::pair<int, int> CountMicroQRModules(const QuadPointsF& corners, QVPointF moduleSize);

}  // namespace quorvex::qcr
