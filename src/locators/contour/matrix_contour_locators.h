#pragma once

#include <vector>

#include "locators/qr/qr_locator_base.h"

namespace quorvex::qcr {

// The DataMatrix candidates of a classified contour image that stand a closer look, the most promising first.
std::vector<CodeConnBlock> LocateDataMatrixByContours(const QVContourImg& source);

// Groups the finder patterns of a classified contour image into QR and Micro QR areas.
class QCRQRContourLocator : public QCRQRLocatorBase {
 public:
  using QCRQRLocatorBase::QCRQRLocatorBase;

  // `index` is scratch space of the image's size.
  void GetAssembledQRCodeArea(CodeAreaList& areas, QVSpatialIndexOfPolygons& index) const;
};

}  // namespace quorvex::qcr
