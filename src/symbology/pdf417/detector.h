// Finds the start and the stop pattern of an upright PDF417 symbol.
#pragma once

#include <optional>

#include "platform/core/point.h"
#include "symbology/pdf417/detection_result.h"

namespace quorvex::codec::pdf417 {

// A guard pattern on one image row: the columns from `left` up to, but not including, `right`.
struct GuardRow {
  int width() const { return right - left; }

  int left = 0;
  int right = 0;
  int y = 0;
};

struct GuardPattern {
  GuardRow top;
  GuardRow bottom;
};

struct PDF417DetectorResult {
  bool empty() const { return !start && !stop; }

  std::optional<GuardPattern> start;
  std::optional<GuardPattern> stop;
};

class PDF417Detector {
 public:
  // Searches inwards from the left and the right side of `area`, in a binary image whose bars are 255.
  static PDF417DetectorResult detect(const QVMatrix& image, const BoundingBox& area);
};

}  // namespace quorvex::codec::pdf417
