#pragma once

#include "symbology/aztec/mode_message.h"
#include "symbology/twod/sampler_result.h"

namespace quorvex::qcr {

// The points are the symbol's outer corners, clockwise in the symbol from its top left. Compactness, layers and data
// words come with the mode message that gave them, and the module size with it, rather than one by one.
struct AztecSamplerResult : QCRSamplerResult {
  AztecSamplerResult(const QuadPoints& corners, const codec::aztec::ModeReading& reading, bool isMirrored)
      : QCRSamplerResult({}, std::vector<codec::ResultPoint>(corners.begin(), corners.end())),
        mode(reading),
        mirrored(isMirrored) {
    moduleSize = mode.moduleSize;
    SetDimensions(mode.format.dimension(), mode.format.dimension());
  }

  QuadPoints corners() const {
    return {TruncPoint(points[0]), TruncPoint(points[1]), TruncPoint(points[2]), TruncPoint(points[3])};
  }

  // `GetAztecSamplerResultInfo` has no function of its own: the reader reads the mode-message facts (layers, data
  // codewords, compactness) from this field directly, as it holds the result itself.
  codec::aztec::ModeReading mode;
  bool mirrored;
};

}  // namespace quorvex::qcr
