#pragma once

#include <vector>

#include "platform/core/ref.h"

namespace quorvex {

// The DataMatrix sizes that a task allows, shared by all its code areas. The candidate-zone processor fills it from the
// task's DataMatrix format settings; the drivers hand its ratio to the contour classification and the locators, and
// bound detection reads it. A flag that the processor would always set is read by nothing, so the record has none.
// The contour classification that takes it is this library's own, so the sizes are kept as typed records rather than
// a list of packed words, and the trailing word is the ratio worked out from them once, where each reader finds it.
struct BarcodeSizeSettings : QVObjectBase {
  // An explicit size, or a whole category: then `rows` is its DataMatrixSizeOption value and `columns` is -1.
  struct Size {
    int rows = 0;
    int columns = -1;
  };

  std::vector<Size> dataMatrixSizes;
  // The smallest rows / columns among the allowed sizes; 0 when nothing limits it.
  float minRowsToColumnsRatio = 0.0f;
};

}  // namespace quorvex
