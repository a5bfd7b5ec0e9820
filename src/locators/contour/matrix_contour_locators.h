#pragma once

#include <vector>

#include "locators/qr/qr_locator_base.h"

namespace quorvex::qcr {

// The DataMatrix candidates of a classified contour image that stand a closer look, the most promising first. The
// `QCRDMContourLocator` class is this one function: it keeps nothing between calls but the contour image it is given.
std::vector<CodeConnBlock> LocateDataMatrixByContours(const QVContourImg& source);

// Groups the finder patterns of a classified contour image into QR and Micro QR areas. It has no contour-locator base
// (`QCRBarcodeZoneContourLocator`) beside the QR one: it reads nothing of the contour image but its QR blocks, which
// the QR base's source already gives, so that one base, and so one source, serves.
class QCRQRContourLocator : public QCRQRLocatorBase {
 public:
  using QCRQRLocatorBase::QCRQRLocatorBase;

  // `index` is scratch space of the image's size.
  void GetAssembledQRCodeArea(CodeAreaList& areas, QVSpatialIndexOfPolygons& index) const;
};

}  // namespace quorvex::qcr
