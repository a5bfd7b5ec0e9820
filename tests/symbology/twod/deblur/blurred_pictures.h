#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/imaging/image_process.h"
#include "support/symbols.h"

namespace quorvex::test {

struct Blur {
  int passes = 3;  // of a box blur, which together come close to a Gaussian
  int box = 5;
  uint8_t ink = 0;
  uint8_t paper = 255;
  int noise = 0;  // the largest offset of a fixed pattern of noise
};

// The picture with its two colours moved to the given levels, blurred, and with noise added.
inline Picture Blurred(Picture picture, const Blur& blur) {
  QVMatrix& gray = picture.gray;
  for (int y = 0; y < gray.GetRows(); ++y) {
    for (int x = 0; x < gray.GetCols(); ++x) gray.at(x, y) = gray.at(x, y) < 128 ? blur.ink : blur.paper;
  }
  for (int pass = 0; pass < blur.passes; ++pass) gray = QVBlur::blur(gray, blur.box, blur.box);
  if (blur.noise > 0) {
    uint32_t state = 12345;
    for (int y = 0; y < gray.GetRows(); ++y) {
      for (int x = 0; x < gray.GetCols(); ++x) {
        state = state * 1664525u + 1013904223u;
        const int offset = static_cast<int>(state >> 16) % (2 * blur.noise + 1) - blur.noise;
        gray.at(x, y) = static_cast<uint8_t>(std::clamp(gray.at(x, y) + offset, 0, 255));
      }
    }
  }
  return picture;
}

}  // namespace quorvex::test
