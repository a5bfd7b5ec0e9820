#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quorvex {

// One channel of 8-bit pixels, `step` bytes from row to row.
template <class Pixel>
struct Plane {
  Pixel* pixels = nullptr;
  int rows = 0;
  int cols = 0;
  std::ptrdiff_t step = 0;
};
using GreyPlane = Plane<std::uint8_t>;
using ConstGreyPlane = Plane<const std::uint8_t>;

// A bilinear warp with the backward map `m` (output pixel (x, y) reads the source at (m[0] x + m[1] y + m[2],
// m[3] x + m[4] y + m[5])), pixel for pixel what OpenCV's affine warp gives in fixed point: positions at 1/32 pixel,
// 15-bit weights. The border is a constant, or with no value the nearest edge pixel. With `threshold` each result is
// then set to 255 above 127 and to 0 otherwise. False, with nothing written, for a map or size it does not cover
// exactly; the caller then warps with OpenCV.
bool WarpAffineBilinear(const ConstGreyPlane& source, const double m[6], const GreyPlane& output,
                        std::optional<std::uint8_t> border, bool threshold);

// The same for a projective backward map (row by row, 3 x 3): what OpenCV's perspective warp gives. False for a map
// or size it does not cover; the output may then be partly written, and the caller warps it all with OpenCV.
bool WarpProjectiveBilinear(const ConstGreyPlane& source, const double m[9], const GreyPlane& output,
                            std::optional<std::uint8_t> border, bool threshold);

}  // namespace quorvex
