#pragma once

#include <span>
#include <vector>

#include "codec/bit_matrix.h"
#include "codec/result_point.h"
#include "platform/imaging/matrix.h"
#include "platform/imaging/transform.h"

namespace quorvex::codec {

// The images that a grid is sampled from.
struct GridImages {
  const QVMatrix& binary;                  // 255 is dark.
  const QVMatrix& grey;                    // May be empty; then no grey values are recorded and nothing is scored.
  const Matrix3* greyTransform = nullptr;  // From binary to grey coordinates, when they differ.
};

struct GridSamplingOptions {
  bool vote = false;         // A module is dark when 6 of the 3 x 3 pixels round its centre are.
  bool noHalf = false;       // Mapped points address pixel cells: truncate them instead of rounding.
  bool markOutside = false;  // A module outside the image is light instead of failing the sampling.
  int offsetX = 0;           // Where the sampled block lies in module space, and in the target.
  int offsetY = 0;
  BitMatrix* target = nullptr;  // Receives the dark modules of the block.
  bool score = true;            // Clear it for the blocks of a symbol that is rated as a whole afterwards.
};

// A sampling starts at full confidence; only grey values that disagree with the bits lower it.
inline constexpr int kUnloweredSamplingScore = 100;

struct SampledGrid {
  BitMatrix bits;                       // Empty on failure. With a target, a copy of it.
  int score = kUnloweredSamplingScore;  // How well the grey values agree with the bits, 0 to 100.
};

// Reads one bit for each module at the centres that `transform` maps from module space into the binary image.
// moduleImage receives the grey value of each module; it is replaced when it is too small.
SampledGrid SampleGrid(const GridImages& images, QVMatrix& moduleImage, int dimensionX, int dimensionY,
                       const Matrix3& transform, const GridSamplingOptions& options = {});

// Samples an unevenly spaced grid: one image point gives the position of each column, and one that of each row.
BitMatrix SampleGridWithTransform(const QVMatrix& binary, int dimensionX, int dimensionY, const Matrix3& transform,
                                  std::span<const ResultPoint> columnPoints, std::span<const ResultPoint> rowPoints);

// There is no helper that maps a list of points through a matrix: callers map theirs with
// QVTransform::QVPerspectiveTransform or Matrix3::Map, and a Matrix3 is never absent.

// Moves points that are up to a pixel outside the image onto its border. A point further out gives false, or with
// markOutside gets x = -1.
bool CheckAndNudgePoints(const QVMatrix& image, std::span<QVPointF> points, bool noHalf, bool markOutside);

// Rates, 0 to 100, how far each module's grey value stands out from its neighbours of the other colour. The matrix's
// modules are the module image's first rows and columns; 0 for a module image smaller than the matrix.
int CalcModuleContrastScore(const QVMatrix& moduleImage, const BitMatrix& bits);

}  // namespace quorvex::codec
