#pragma once

#include <optional>

#include "symbology/pdf417/detection_result.h"

namespace quorvex::codec::pdf417 {

// What localisation knows of a MicroPDF417 in an upright binary image.
struct MicroZone {
  BoundingBox bounds;
  float moduleSize = 0;  // Not positive when unknown.
  // For the component of a GS1 composite: the number of data columns that its linear symbol implies.
  std::optional<int> compositeColumns;
};

// Having no start and stop pattern, the symbol is found as the band of bars in the middle of the image, and its sides
// are confirmed by reading row addresses there.
class MicroPDF417Detector {
 public:
  static std::optional<BoundingBox> detect(const QVMatrix& image, const MicroZone& zone);
};

}  // namespace quorvex::codec::pdf417
