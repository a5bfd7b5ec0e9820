#pragma once

#include <cstdint>

namespace quorvex {

// The most used settings of one barcode-reading task, as a plain record. The mode arrays hold the values that
// docs/templates.md gives for the mode names; -1 marks an unused position.
// The fields lie at the byte offsets 0, 8, 12, 44, 76, 108, 148, 152, 156, 412 and 416. The record is 424 bytes: the
// 64-bit mask gives it an 8-byte alignment, so 4 bytes of padding follow the last field. The library only ever
// touches the fields, so a 420-byte record that ends with the last field is read and filled alike.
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
