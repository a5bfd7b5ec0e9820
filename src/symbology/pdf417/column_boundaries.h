// The codeword column boundaries of an upright PDF417 symbol: every column starts with a bar, so each boundary is a
// rise from light to dark, found one codeword width after the last.
#pragma once

#include <optional>
#include <vector>

#include "platform/core/point.h"
#include "platform/imaging/matrix.h"

namespace quorvex::qcr {

// What is known of the symbol before its columns are measured.
struct ColumnSearchInput {
  QuadPointsF corners;  // clockwise from the top left
  bool leftSideFound = false;
  bool rightSideFound = false;
  float narrowestCodeword = -1.0f;  // what the guards measured, in pixels
  float widestCodeword = -1.0f;
  int expectedColumns = -1;  // from earlier attempts, or -1
  float codewordWidth = -1.0f;
  float leftX = -1.0f;  // where earlier attempts saw the inner sides, or -1
  float rightX = -1.0f;
  int attemptSides = 0;  // the sides any earlier attempt saw, one bit a side
};

struct ColumnBoundaries {
  std::vector<int> xs;  // ascending
  bool strongEdges = false;
};

// The image rows that a boundary is measured over: the corners' height and a tenth of it above and below, inside the
// image; nothing when that leaves no rows.
struct RowBand {
  int top = 0;
  int bottom = 0;
};
std::optional<RowBand> BoundaryBand(const QuadPointsF& corners, const QVMatrix& image);

struct Rise {
  int x = 0;
  float strength = 0;  // 0 when the darkness never grows
};

// The boundary within `radius` columns of `expected`: the steepest growth of the band's mean darkness, inside the
// image.
Rise SnapToRise(const QVMatrix& image, float expected, int radius, RowBand band);

// Nothing when the symbol offers no usable step. `widestGap` grows to the widest column found, and is never reduced.
std::optional<ColumnBoundaries> FindColumnBoundaries(const QVMatrix& image, const ColumnSearchInput& input,
                                                     int& widestGap);

}  // namespace quorvex::qcr
