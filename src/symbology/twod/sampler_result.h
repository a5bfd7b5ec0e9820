#pragma once

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "codec/bit_matrix.h"
#include "codec/result_point.h"
#include "platform/imaging/transform.h"

namespace quorvex::qcr {

// What the DotCode dot-grid search knows of one candidate dot.
struct DotRecord {
  int row = 0;
  int column = 0;
  int reserved = -1;
  bool assigned = false;
};

// The dot grid of a DotCode symbol, found from the candidate dot centres alone.
struct DotGridData {
  std::vector<QVPointF> gridPoints;  // rows x columns, row by row: where each module lies, dot or not
  std::vector<DotRecord> records;    // per candidate dot; the matched ones hold their grid row and column
  bool leadParity = false;           // the first row starts a dot further left than the second
  std::vector<int> dotIds;           // the candidate dots that lie on a grid point
  // Added to the matched dots' grid positions: columns first, then rows.
  std::pair<int, int> dotOffset{0, 0};
  std::vector<std::pair<int, int>> sizeCandidates;  // (rows, columns) for the decoder to try
};

// Where a sampler found a symbol, and the modules that it read there. Samplers that need more to sample a second
// time derive from it.
// A sampler gives a result its module matrix through the public `bits` field or the constructor (`SetBits`).
struct QCRSamplerResult {
  QCRSamplerResult() = default;
  // A located symbol that is yet to be sampled.
  QCRSamplerResult(std::vector<codec::ResultPoint> points, const Matrix3& transform, float moduleSize, int width,
                   int height);
  // A sampled symbol. Width and height are the means of opposite sides when there are four points.
  QCRSamplerResult(codec::BitMatrix sampledBits, std::vector<codec::ResultPoint> corners);
  // The dot grid of a DotCode symbol; `dimensions` are (rows, columns). No size candidates yet.
  QCRSamplerResult(std::vector<QVPointF> gridPoints, std::vector<DotRecord> records, std::pair<int, int> dimensions,
                   bool leadParity, std::vector<int> dotIds, std::pair<int, int> dotOffset);

  // Takes the first four points. False, with nothing changed, when there are fewer.
  bool SetCornerPoints(std::span<const codec::ResultPoint> corners);
  void SetDimensions(int columns, int rows);
  // Replaces the (rows, columns) sizes that the decoder should try on the dot grid.
  void SetDotGridData(std::vector<std::pair<int, int>> sizeCandidates);

  codec::BitMatrix bits;  // Empty until sampled.
  // Top-left, top-right, bottom-right, bottom-left. Held as values: a caller that moves a corner writes it here,
  // as no copy of the list shares its points.
  std::vector<codec::ResultPoint> points;
  std::optional<Matrix3> transform;  // From module coordinates to image pixels.
  float moduleSize = -1.0f;          // Pixels, like width and height; -1 is not measured.
  int width = 0;
  int height = 0;
  int dimensionX = -1;  // Module columns.
  // Module rows. Square QR and Micro QR symbols store their count here too, since their sampling reads it.
  int dimensionY = -1;
  int confidence = 100;
  bool mayLeaveImage = false;  // Modules outside the image are light instead of failing the sampling.
  DotGridData dots;            // Only of a DotCode dot-grid search.
};

}  // namespace quorvex::qcr
