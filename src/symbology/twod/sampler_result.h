#pragma once

#include <optional>
#include <span>
#include <vector>

#include "codec/bit_matrix.h"
#include "codec/result_point.h"
#include "platform/imaging/transform.h"

namespace quorvex::qcr {

// Where a sampler found a symbol, and the modules that it read there. Samplers that need more to sample a second
// time derive from it.
struct QCRSamplerResult {
  QCRSamplerResult() = default;
  // A located symbol that is yet to be sampled.
  QCRSamplerResult(std::vector<codec::ResultPoint> points, const Matrix3& transform, float moduleSize, int width,
                   int height);
  // A sampled symbol. Width and height are the means of opposite sides when there are four points.
  QCRSamplerResult(codec::BitMatrix sampledBits, std::vector<codec::ResultPoint> corners);

  // Takes the first four points. False, with nothing changed, when there are fewer.
  bool SetCornerPoints(std::span<const codec::ResultPoint> corners);
  void SetDimensions(int columns, int rows);

  codec::BitMatrix bits;                   // Empty until sampled.
  std::vector<codec::ResultPoint> points;  // Top-left, top-right, bottom-right, bottom-left.
  std::optional<Matrix3> transform;        // From module coordinates to image pixels.
  float moduleSize = -1.0f;                // Pixels, like width and height; -1 is not measured.
  int width = 0;
  int height = 0;
  int dimensionX = -1;  // Module columns.
  int dimensionY = -1;  // Module rows.
  int confidence = 100;
  bool mayLeaveImage = false;  // Modules outside the image are light instead of failing the sampling.
};

}  // namespace quorvex::qcr
