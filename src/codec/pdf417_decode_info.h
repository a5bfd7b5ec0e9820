#pragma once

#include <array>

#include "platform/core/point.h"
#include "platform/core/ref.h"

namespace quorvex::codec {

// What one attempt learned about a PDF417 symbol that was located but not decoded.
struct PDF417DecodeInfo : QVObjectBase {
  std::array<QVPoint, 8> corners{};  // Four outer corners, then two on the inner left and two on the inner right side.
  bool reversedRows = false;         // The symbol lies upside down.
  int rowCount = -1;
  int columnCount = -1;  // Data columns.
  int errorCorrectionLevel = -1;
  float averageCodewordWidth = -1.0f;
  int sideFlags = 0;  // 2 when the start side was found, 1 when the stop side was.
  float qualityValue = -1.0f;
  int pixelExtent = -1;
};

}  // namespace quorvex::codec
