#pragma once

#include <optional>

#include "fuzz_input.h"
#include "platform/imaging/matrix.h"

namespace quorvex::fuzz {

// What the deblurrers' inputs begin with: a byte of flags, the module size in tenths of a pixel, width and height,
// then the grey pixels row by row, white where the input ends early.
struct GreyAreaInput {
  int flags;
  float moduleSize;
  QVMatrix gray;
};

inline std::optional<GreyAreaInput> ReadGreyAreaInput(FuzzInput& input) {
  constexpr int kMaxSide = 400;
  const int flags = input.Byte();
  const float moduleSize = input.Byte() / 10.0f;
  const int width = input.Word() % kMaxSide, height = input.Word() % kMaxSide;
  if (width < 1 || height < 1) return std::nullopt;
  QVMatrix gray(height, width, 255);
  const auto pixels = input.Rest();
  for (int i = 0; i < width * height && i < std::ssize(pixels); ++i) gray.at(i % width, i / width) = pixels[i];
  return GreyAreaInput{flags, moduleSize, std::move(gray)};
}

}  // namespace quorvex::fuzz
