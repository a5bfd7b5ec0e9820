#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "locators/scan/bullseye_scan_locators.h"
#include "locators/scan/datamatrix_scan_locator.h"
#include "locators/scan/oned_scan_locator.h"
#include "locators/scan/pdf417_scan_locator.h"
#include "locators/scan/postal_scan_locator.h"
#include "locators/scan/qr_scan_locator.h"

namespace quorvex::qcr {

struct DirectScanOptions {
  uint64_t formats = 0;
  bool oneDStacked = false;
  float minDataMatrixRatio = 0;
};

// Scans single rows of a binary image for the runs that give each enabled family away, and lets that family's locator
// grow an area from them. The driver calls the manager directly, so it has no entry table of its own; a row hands back
// the answering locator's area itself rather than a family code to look it up by. The locators are members and go in
// their own order.
class QCR_BarcodeZoneDirectScanLocator {
 public:
  QCR_BarcodeZoneDirectScanLocator(const QVMatrix& binaryImage, const DirectScanOptions& options);
  QCR_BarcodeZoneDirectScanLocator(const QCR_BarcodeZoneDirectScanLocator&) = delete;
  QCR_BarcodeZoneDirectScanLocator& operator=(const QCR_BarcodeZoneDirectScanLocator&) = delete;

  // The first new area on a stretch of a row; null when there is none. Which pass it is, the manager knows itself.
  QVRef<QCR_CodeArea> ScanRow(int row, ColumnRange stretch);

  // Goes on with the image turned by a quarter, and forgets the areas found so far.
  void UseTurnedImage(const QVMatrix& turnedImage);

  // The boxes that only the linear locator keeps out of; null unless PDF417 is looked for as well.
  std::vector<ScanBox>* OneDExcludedBoxes() { return m_oneD && m_pdf417 ? &m_oneD->excludedBoxes : nullptr; }
  // See QCRDMDirectScanLocator::FirstEdgeSide.
  int DataMatrixFirstEdgeSide() const { return m_dataMatrix ? m_dataMatrix->FirstEdgeSide() : 0; }

  // The caller keeps its rows out of these; the search for QR patterns does not cross them.
  std::vector<ScanBox> excludedBoxes;

 private:
  class RowScan;

  QVContourImg m_image;
  DirectScanOptions m_options;
  bool m_turned = false;
  RowRuns m_runs;
  std::optional<QCRQRDirectScanLocator> m_qr;
  std::optional<QCRPDF417DirectScanLocator> m_pdf417;
  std::optional<QCR1DDirectScanLocator> m_oneD;
  std::optional<QCRDMDirectScanLocator> m_dataMatrix;
  std::optional<QCRAztecDirectScanLocator> m_aztec;
  std::optional<QCRMaxicodeDirectScanLocator> m_maxiCode;
  std::optional<QCRPostCodeDirectScanLocator> m_postal;
};

}  // namespace quorvex::qcr
