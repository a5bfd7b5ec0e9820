#pragma once

#include "platform/imaging/matrix.h"
#include "quorvex/image_data.h"

namespace quorvex {

// A channel of a translucent pixel that is laid on white.
constexpr std::uint8_t OnWhite(int value, int alpha) {
  return static_cast<std::uint8_t>(255 - ((255 - value) * alpha + 127) / 255);
}

// Copies a caller's pixels into a grey or a colour matrix, in which 0 is black whatever the format. Returns
// kNullArgument without pixels, and kInvalidImage for a size, stride or format that cannot be.
int GetMatrixByPixels(const unsigned char* pixels, int width, int height, int stride, ImagePixelFormat format,
                      QVMatrix& matrix);

// The same, and kInvalidImage when the image has fewer bytes than its size needs.
int GetMatrixByCImageData(const CImageData& image, QVMatrix& matrix);

// The matrix as callers see it, sharing its pixels. A binary matrix is IPF_BINARY_8_INVERTED.
CImageData ToImageData(const QVMatrix& matrix);

}  // namespace quorvex
