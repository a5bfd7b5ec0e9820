#pragma once

#include <cstdint>

namespace quorvex {

// The most used settings of one barcode-reading task, as a plain record. The mode arrays hold the values that
// docs/templates.md gives for the mode names; -1 marks an unused position.
struct SimplifiedBarcodeReaderSettings {
  uint64_t barcodeFormatIds;
  int expectedBarcodesCount;
  int grayscaleTransformationModes[8];
  int grayscaleEnhancementModes[8];
  int localizationModes[8];
  int deblurModes[10];
  int minResultConfidence;
  int minBarcodeTextLength;
  char barcodeTextRegExPattern[256];
  int maxThreadsInOneTask;
  int scaleDownThreshold;  // an image whose shorter edge is longer than this is halved until it is not
};

}  // namespace quorvex
