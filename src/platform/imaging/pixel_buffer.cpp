/*
 * Converts callers' pixel buffers into matrices of one or three channels, and matrices back into
 * image data. Incoming data pass the length check, then the checks of pointer, format and stride,
 * before a matrix is allocated and filled row by row. Both checks rest on the same count of bytes
 * per row, which comes from the format's bits per pixel.
 */
#include "platform/imaging/pixel_buffer.h"

#include <algorithm>

#include "quorvex/status.h"

namespace quorvex {
namespace {

// 0 for a value that names no format.
int BitsPerPixel(ImagePixelFormat format) {
  switch (format) {
    case IPF_BINARY:
      return 1;
    case IPF_GRAYSCALE:
    // Only the brightness plane, which comes first with one byte per pixel, is read; the colour
    // plane behind it is ignored.
    case IPF_NV21:
    case IPF_BINARY_8:
    case IPF_BINARY_8_INVERTED:
      return 8;
    case IPF_RGB:
    case IPF_BGR:
      return 24;
    case IPF_RGBA:
    case IPF_BGRA:
      return 32;
  }
  return 0;
}

std::int64_t PixelBufferRowBytes(int width, ImagePixelFormat format) {
  // Rounded up to whole bytes: 10 binary pixels take (10 + 7) / 8 = 2.
  return (std::int64_t{width} * BitsPerPixel(format) + 7) / 8;
}

void ConvertColourRow(const unsigned char* in, int width, ImagePixelFormat format, std::uint8_t* out) {
  // Green is always in the middle, so blue sits at 2 - red: byte 0 when red is at 2, byte 2 when
  // red is at 0.
  const int red = format == IPF_BGR || format == IPF_BGRA ? 2 : 0;
  const int size = BitsPerPixel(format) / 8;
  for (int x = 0; x < width; ++x, in += size, out += 3) {
    out[0] = in[red];
    out[1] = in[1];
    out[2] = in[2 - red];
    if (size == 4 && in[3] != 255) std::transform(out, out + 3, out, [&](int value) { return OnWhite(value, in[3]); });
  }
}

void ConvertRow(const unsigned char* in, int width, ImagePixelFormat format, std::uint8_t* out) {
  if (format == IPF_BINARY) {
    // The highest bit is the leftmost pixel: x = 10 tests 0x20 in byte 1.
    for (int x = 0; x < width; ++x) out[x] = in[x / 8] & (0x80 >> (x % 8)) ? 255 : 0;
  } else if (format == IPF_BINARY_8_INVERTED) {
    // Has to come before the plain copy, whose 8-bit test this format would also meet.
    std::transform(in, in + width, out, [](int value) { return 255 - value; });
  } else if (BitsPerPixel(format) == 8 || format == IPF_RGB) {
    std::copy_n(in, PixelBufferRowBytes(width, format), out);
  } else {
    ConvertColourRow(in, width, format, out);
  }
}

}  // namespace

int GetMatrixByPixels(const unsigned char* pixels, int width, int height, int stride, ImagePixelFormat format,
                      QVMatrix& matrix) {
  if (!pixels) return kNullArgument;
  // Checked before the stride, because an unknown format has rows of 0 bytes, which any stride
  // from 0 up would satisfy.
  if (BitsPerPixel(format) == 0) return kUnsupportedPixelFormat;
  if (stride < PixelBufferRowBytes(width, format)) return kInvalidImage;
  matrix = QVMatrix::Uninitialized(height, width, BitsPerPixel(format) > 8 ? 3 : 1);
  for (int y = 0; y < matrix.GetRows(); ++y)
    ConvertRow(pixels + std::ptrdiff_t{y} * stride, width, format, matrix.ptr(y));
  // A size that is not positive or is too large gives an empty matrix, for which the loop does
  // nothing.
  return matrix.empty() ? kInvalidImage : kOk;
}

int GetMatrixByCImageData(const CImageData& image, QVMatrix& matrix) {
  // The last row needs no padding behind it: 3 rows of 10 bytes at stride 16 need 2 * 16 + 10 = 42
  // bytes, not 48.
  const std::int64_t needed = (std::int64_t{image.GetHeight()} - 1) * image.GetStride() +
                              PixelBufferRowBytes(image.GetWidth(), image.GetImagePixelFormat());
  if (image.GetBytes() && needed > static_cast<std::int64_t>(image.GetBytesLength())) return kInvalidImage;
  return GetMatrixByPixels(image.GetBytes(), image.GetWidth(), image.GetHeight(), image.GetStride(),
                           image.GetImagePixelFormat(), matrix);
}

CImageData ToImageData(const QVMatrix& matrix) {
  if (matrix.empty()) return {};
  const std::ptrdiff_t rowBytes = std::ptrdiff_t{matrix.GetCols()} * matrix.GetChannels();
  // A view's rows lie further apart than their length. The clone is packed, so this recursion goes
  // one level deep.
  if (matrix.GetWidthStep() != rowBytes) return ToImageData(matrix.Clone());
  const ImagePixelFormat format = matrix.GetChannels() == 3 ? IPF_RGB
                                  : matrix.IsBinary()       ? IPF_BINARY_8_INVERTED
                                                            : IPF_GRAYSCALE;
  return {static_cast<std::size_t>(rowBytes * matrix.GetRows()),
          matrix.SharedPixels(),
          matrix.GetCols(),
          matrix.GetRows(),
          static_cast<int>(rowBytes),
          format};
}

}  // namespace quorvex
