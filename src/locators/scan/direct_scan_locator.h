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
  // Builds the contour image of the binary image itself, with the formats as its option mask, which its caller would
  // otherwise build and hand in: the postal locator, made when that mask names a postal format, is thus made exactly
  // when the formats name one.
  QCR_BarcodeZoneDirectScanLocator(const QVMatrix& binaryImage, const DirectScanOptions& options);
  QCR_BarcodeZoneDirectScanLocator(const QCR_BarcodeZoneDirectScanLocator&) = delete;
  QCR_BarcodeZoneDirectScanLocator& operator=(const QCR_BarcodeZoneDirectScanLocator&) = delete;

  // The first new area on a stretch of a row; null when there is none. Which pass it is, the manager knows itself.
  // `GetLocatorResult` has no function of its own: the row hands back the answering locator's area here instead of a
  // family code (0 linear, 1 QR, 2-5 PDF417, ...) to look it up by, so no code can name a locator that is not there.
  // `DirectScanScanRow` and `DirectScanGetLocatorResult`, the exported wrappers of that pair, are absent: the driver is
  // the only caller and holds the manager itself.
  QVRef<QCR_CodeArea> ScanRow(int row, ColumnRange stretch);

  // Goes on with the image turned by a quarter, and forgets the areas found so far. `DirectScanClearResults` is folded
  // in here: clearing happens only between the passes, so it has no wrapper of its own.
  void UseTurnedImage(const QVMatrix& turnedImage);

  // The boxes that only the linear locator keeps out of; null unless PDF417 is looked for as well. This is
  // `DirectScanGetOneDLocatorList` under the driver's name for the list.
  std::vector<ScanBox>* OneDExcludedBoxes() { return m_oneD && m_pdf417 ? &m_oneD->excludedBoxes : nullptr; }
  // See QCRDMDirectScanLocator::FirstEdgeSide. `DirectScanGetDMCornerOrder` handed out a pointer to this word; the
  // value is returned instead, 0 when DataMatrix is not looked for, since nothing writes it from outside.
  int DataMatrixFirstEdgeSide() const { return m_dataMatrix ? m_dataMatrix->FirstEdgeSide() : 0; }

  // The caller keeps its rows out of these; the search for QR patterns does not cross them. The QR locator is given
  // this list when it is built, which is the work of `DirectScanSetQRFinderOutput`: there is no later setter.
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
