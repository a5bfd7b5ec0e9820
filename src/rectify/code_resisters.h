#pragma once

// The resisters of the two symbologies that are rectified: each prepares its family's data for the road that the
// base has chosen and runs it.

#include "rectify/datamatrix_resister.h"
#include "rectify/deformation_resister.h"

namespace quorvex::qcr {

class ResistDeformationQRCode final : public ResistDeformationByLines {
 public:
  ResistDeformationQRCode(const QVMatrix& grayImage, const QCR_CodeArea& area, int scale,
                          const DeformationResistingModeSetting& setting, const QVTimeoutChecker* timeout,
                          float moduleSize);

  // Also moves the finder records that the area had into the rectified image.
  bool RectifyByGrid(QCR_CodeArea& area, QVMatrix& output, int scale) const;

 private:
  std::array<CodeAreaFinderPattern, 4> m_finderRecords;
};

}  // namespace quorvex::qcr
