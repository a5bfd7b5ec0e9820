#pragma once

#include <vector>

#include "locators/scan/row_runs.h"
#include "locators/scan/scan_locator_base.h"

namespace quorvex::qcr {

// Follows one finder pattern that a row has crossed to the others of its symbol.
class QCRQRDirectScanLocator : public QCRDirectScanLocatorBase {
 public:
  // The search for further patterns does not cross the excluded boxes, which may grow between calls.
  QCRQRDirectScanLocator(const QVContourImg& source, const std::vector<ScanBox>& excluded)
      : QCRDirectScanLocatorBase(source), m_excluded(excluded) {}

  // `crossing` holds runs of 1:1:3:1:1. True when it gave a new area.
  bool ScanRuns(const RowCrossing& crossing);

 private:
  const std::vector<ScanBox>& m_excluded;
};

}  // namespace quorvex::qcr
