#pragma once

#include <optional>

#include "platform/imaging/matrix.h"

namespace quorvex {

// The pitch, in pixels, of a fine regular pattern that covers an image: a halftone screen or the grid of a display.
struct TexturePeriod {
  int x = 0;
  int y = 0;
};

// Nothing for an image without such a pattern, which is the usual case.
std::optional<TexturePeriod> DetectTexture(const QVMatrix& binaryImage);

// The grey image averaged over one period, which cancels the pattern. It is to be binarised anew.
QVMatrix RemoveTexture(const QVMatrix& grayImage, TexturePeriod period);

}  // namespace quorvex
