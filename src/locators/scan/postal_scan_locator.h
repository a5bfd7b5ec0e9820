#pragma once

#include "locators/scan/scan_locator_base.h"

namespace quorvex::qcr {

class QCRPostCodeDirectScanLocator : public QCRDirectScanLocatorBase {
 public:
  using QCRDirectScanLocatorBase::QCRDirectScanLocatorBase;

  // The columns hold four evenly spaced bars of one width. True when they gave a new area.
  bool ScanRuns(int row, int firstColumn, int lastColumn);
};

}  // namespace quorvex::qcr
