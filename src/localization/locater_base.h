#pragma once

#include <cstdint>
#include <vector>

#include "bounds/bound_detector.h"
#include "codemodel/code_area.h"
#include "localization/code_area_decoder.h"
#include "platform/analysis/contour_image.h"

namespace quorvex::qcr {

// What the candidate-zone and the typed-zone processor share: the context of the run, and bound detection.
class DP_BarcodeLocaterBase {
 public:
  // Valid while the section runs; it sets the context before it has the processor computed.
  QCR_CodeAreaDecoder& GetDecoder() const { return *m_decoder; }
  void SetDecoder(QCR_CodeAreaDecoder& decoder) { m_decoder = &decoder; }
  const QCR_BarcodeReaderTaskSetting& GetTaskSetting() const { return m_decoder->GetTaskSetting(); }
  uint64_t GetBarcodeFormatIds() const { return GetTaskSetting().GetBarcodeFormatIds(); }
  // The time is spent, or the task has enough barcodes.
  bool IsStopRequested() const { return m_decoder->IsStopRequested(); }

  // The grey image that the localization models check areas on, in the areas' coordinates.
  virtual const QVMatrix& GetGrayscaleImage();

  // For a detector that classifies on the texture-removed binary image.
  BoundDetectorOptions GetBoundDetectorOptions() const;

  // False when a barcode decoded earlier covers this place in the section image, and serves as its result.
  bool TryReuseDecodedResults(const QV_Quad& place) const;
  // Finds and judges the bounds of an area in its code image. `outcome` stays as it is when detection does not start.
  virtual bool DetectCodeBound(QCR_CodeArea& area, BoundOutcome& outcome);

  // The contours of the texture-removed binary image, for the search for composite symbols; may be null.
  QVRef<QVContourImg> contourImage;

 protected:
  ~DP_BarcodeLocaterBase() = default;

 private:
  QCR_CodeAreaDecoder* m_decoder = nullptr;
};

// Keeps the QR or the Micro QR family, whichever suits the size of the finder patterns that score above the threshold.
void CheckQRFinderPatternSizes(QCR_CodeArea& area, int scoreThreshold);

}  // namespace quorvex::qcr
