#pragma once

#include "platform/imaging/matrix.h"

namespace quorvex::qcr {

// The values that a code's bars and background have in a binary image. The light-on-dark flag itself is not kept:
// it is read from the area where needed.
struct BinaryColorInvertor {
  explicit BinaryColorInvertor(bool lightOnDark = false)
      : bar(lightOnDark ? kPaper : kInk), background(lightOnDark ? kInk : kPaper) {}

  int bar;
  int background;
};

}  // namespace quorvex::qcr
