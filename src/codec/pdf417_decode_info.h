#pragma once

#include <optional>

#include "platform/core/point.h"
#include "platform/core/ref.h"

namespace quorvex::codec {

// What one attempt learned about a PDF417 symbol that was located but not decoded.
struct PDF417DecodeInfo : QVObjectBase {
  // The corners of a start or stop pattern; the outer ones are corners of the symbol.
  struct GuardCorners {
    QVPoint outerTop;
    QVPoint outerBottom;
    QVPoint innerTop;
    QVPoint innerBottom;
  };

  std::optional<GuardCorners> start;  // Nothing for a side that was not found.
  std::optional<GuardCorners> stop;
  bool reversedRows = false;  // The symbol lies upside down.
  int rowCount = -1;
  int columnCount = -1;  // Data columns.
  int errorCorrectionLevel = -1;
  float averageCodewordWidth = -1.0f;
  int pixelExtent = -1;
};

}  // namespace quorvex::codec
