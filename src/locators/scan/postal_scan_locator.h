#pragma once

#include "locators/scan/scan_locator_base.h"

namespace quorvex::qcr {

// Finds the band that all bars of a postal code cross, and a line on either side of it that only the taller bars
// cross. The area keeps these lines, from which the code can be read without further localisation.
class QCRPostCodeDirectScanLocator : public QCRDirectScanLocatorBase {
 public:
  using QCRDirectScanLocatorBase::QCRDirectScanLocatorBase;

  // The columns enclose a few evenly spaced bars on the row.
  bool ScanRuns(int row, int firstColumn, int lastColumn);
};

}  // namespace quorvex::qcr
