#pragma once

namespace quorvex::qcr {

constexpr int kInk = 255;
constexpr int kPaper = 0;

// The values that a code's bars and background have in a binary image.
struct BinaryColorInvertor {
  explicit BinaryColorInvertor(bool lightOnDark = false)
      : bar(lightOnDark ? kPaper : kInk), background(lightOnDark ? kInk : kPaper) {}

  int bar;
  int background;
};

}  // namespace quorvex::qcr
