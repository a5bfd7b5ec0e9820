/*
 * Degrades a sharp test picture in a way that repeats exactly on each run. Pixels are first forced
 * to two grey levels, then smoothed along rows and columns, and last shifted by pseudo-random
 * offsets. The image size and the picture's other fields stay as they were.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "support/symbols.h"

namespace quorvex::test {

struct Blur {
  float sigma = 0.0f;  // of a Gaussian blur, in pixels
  uint8_t ink = 0;
  uint8_t paper = 255;
  int noise = 0;  // the largest offset of a fixed pattern of noise
};

// Separable, with the image's border repeated.
inline QVMatrix GaussianBlur(const QVMatrix& gray, float sigma) {
  // Sigma must be above 0, as the weights divide by its square; 3.5 gives radius 11 and 23
  // weights.
  const int radius = static_cast<int>(std::ceil(3 * sigma));
  std::vector<double> kernel(2 * radius + 1);
  double total = 0;
  for (int i = -radius; i <= radius; ++i) total += kernel[i + radius] = std::exp(-0.5 * i * i / (sigma * sigma));
  for (double& weight : kernel) weight /= total;
  const int rows = gray.GetRows(), columns = gray.GetCols();
  // Kept as doubles so that rounding happens once, after the second pass.
  std::vector<double> across(static_cast<size_t>(rows) * columns);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      double sum = 0;
      for (int i = -radius; i <= radius; ++i) sum += kernel[i + radius] * gray.at(std::clamp(x + i, 0, columns - 1), y);
      across[static_cast<size_t>(y) * columns + x] = sum;
    }
  }
  QVMatrix blurred(rows, columns);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      double sum = 0;
      for (int i = -radius; i <= radius; ++i)
        sum += kernel[i + radius] * across[static_cast<size_t>(std::clamp(y + i, 0, rows - 1)) * columns + x];
      blurred.at(x, y) = static_cast<uint8_t>(std::clamp(sum + 0.5, 0.0, 255.0));
    }
  }
  return blurred;
}

// The picture with its two colours moved to the given levels, blurred, and with noise added.
inline Picture Blurred(Picture picture, const Blur& blur) {
  QVMatrix& gray = picture.gray;
  for (int y = 0; y < gray.GetRows(); ++y) {
    // Level 127 becomes ink, 128 paper.
    for (int x = 0; x < gray.GetCols(); ++x) gray.at(x, y) = gray.at(x, y) < 128 ? blur.ink : blur.paper;
  }
  if (blur.sigma > 0) gray = GaussianBlur(gray, blur.sigma);
  // Added after the blur, which would otherwise smooth the noise away.
  if (blur.noise > 0) {
    uint32_t state = 12345;
    for (int y = 0; y < gray.GetRows(); ++y) {
      for (int x = 0; x < gray.GetCols(); ++x) {
        state = state * 1664525u + 1013904223u;
        // For noise 2 the remainder is 0 to 4, so the offset is -2 to 2.
        const int offset = static_cast<int>(state >> 16) % (2 * blur.noise + 1) - blur.noise;
        gray.at(x, y) = static_cast<uint8_t>(std::clamp(gray.at(x, y) + offset, 0, 255));
      }
    }
  }
  return picture;
}

}  // namespace quorvex::test
