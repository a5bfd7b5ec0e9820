#pragma once

#include <optional>

#include "codec/result.h"
#include "platform/core/ref.h"
#include "platform/imaging/transform.h"
#include "symbology/dpm/feature_classification.h"
#include "symbology/dpm/feature_model.h"

namespace quorvex::qcr::dpm {

struct DpmResultInput {
  const codec::DecoderResult& decoded;
  const codec::BitMatrix& bits;
  int columns = 0;  // of the sampled module matrix
  int rows = 0;
  int moduleImageColumns = 0;  // of the grid sampling's module matrix, for a QR code's size
  std::optional<SideRoles> solidSides;
  QuadPoints rectifiedQuad;  // the symbol in the rectified image
  Matrix3 toRectified;       // from the caller's image to the rectified one
  int edgeStep = 0;          // the module size along the first quad edge, in working pixels
  int upscale = 1;           // how much the working image was enlarged
  float halving = 1;         // 0.5 when a large area was read at half size
  Family family = Family::DataMatrix;
};

// The result of a marked symbol: its corners in the caller's image, starting at the corner where the solid sides
// meet, its module size and angle, and the details of its symbology.
QVRef<codec::Result> MakeDpmResult(const DpmResultInput& input);

}  // namespace quorvex::qcr::dpm
