#pragma once

#include "locators/scan/bullseye_scan_locators.h"
#include "locators/scan/scan_locator_base.h"

namespace quorvex::qcr {

// Finds upright DataMatrix symbols from a row that runs along a timing side.
class QCRDMDirectScanLocator : public QCRDirectScanLocatorBase {
 public:
  QCRDMDirectScanLocator(const QVContourImg& source, float minRowsToColumnsRatio)
      : QCRDirectScanLocatorBase(source), m_minRatio(minRowsToColumnsRatio) {}

  // True when it gave a new area. Its vertex 0 is the corner of the L.
  bool LocateDataMatrixFromStretch(const ModuleStretch& stretch);
  // The quarter turns clockwise from the top side of the image to the side that edge 0 of the current area faces.
  int FirstEdgeSide() const { return m_firstEdgeSide; }

 private:
  float m_minRatio;
  int m_firstEdgeSide = 0;
};

}  // namespace quorvex::qcr
