#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/imaging/file_bytes.h"
#include "platform/imaging/matrix.h"

namespace quorvex {

struct BmpHeader {
  enum class Coding : std::uint32_t { Plain = 0, RunLength8 = 1, RunLength4 = 2, BitFields = 3 };

  explicit BmpHeader(FileBytes bytes);

  // OS/2 has a shorter header, with other fields.
  bool IsWindowsBitmap() const { return infoSize >= 40; }
  // The kind that Leptonica reads.
  bool IsPlain() const { return coding == Coding::Plain && bitsPerPixel != 16; }
  bool IsRunLengthCoded() const { return coding == Coding::RunLength8 || coding == Coding::RunLength4; }
  std::size_t RowBytes() const { return (static_cast<std::size_t>(width) * bitsPerPixel + 31) / 32 * 4; }
  std::size_t PixelsEnd() const { return pixelsStart + (IsRunLengthCoded() ? codedSize : RowBytes() * height); }

  std::size_t pixelsStart;
  std::size_t infoSize;
  std::int64_t width;
  std::int64_t height;
  bool isTopDown;
  int bitsPerPixel;
  Coding coding;
  std::size_t codedSize;
};

// Drops what follows the pixels of a plain file. Some writers pad it, which Leptonica takes for damage.
void TrimPlainBmp(std::vector<std::uint8_t>& bytes);

// The kinds that are not plain: 16 or 32 bits with the channels given by masks, and run lengths. The header must have
// been found sound. Empty for damaged runs and for any other coding.
QVMatrix ReadCodedBmp(FileBytes bytes);

}  // namespace quorvex
