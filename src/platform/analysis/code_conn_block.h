#pragma once

#include <array>

#include "platform/core/point.h"

namespace quorvex {

// A connected piece of a binary image that looks like a part of a barcode.
//
// The vertices are boundary pixels and run clockwise on screen. For a bar, V1-V2 and V3-V0 are always the long sides.
// For a DataMatrix, V3 is the corner of the L and V0 and V2 are the ends of its arms. For a QR code they are the outer
// corners of a finder pattern, and for Aztec and MaxiCode they enclose the bullseye.
// The record keeps what the locators read: `contourIndex` is its identifier, `score` the value by which blocks are
// ordered and `isDark` its polarity. There is no side-pair flag, as the long sides are always the same pair.
struct CodeConnBlock {
  static constexpr int kNoSide = -1;

  int contourIndex = -1;
  std::array<QVPoint, 4> vertices{};
  QVPoint center;
  int length = 0;      // Pixels along the bar.
  int width = 0;       // Pixels across it.
  int angle = 0;       // 0 to 179, across the bar.
  bool isDark = true;  // False for a hole in the ink.

  // A composite block is a codeword column of a stacked symbol. The side from this vertex to the next is its one
  // straight edge, which faces the start pattern.
  int sideIndex = kNoSide;

  int score = 0;              // Larger for the more promising block; up to 100 for a finder pattern.
  float moduleSize = -1;      // Aztec.
  bool isCompact = false;     // Aztec: the bullseye has 9 modules, not 13.
  float bullseyeRadius = -1;  // MaxiCode.
  int ringEdgeCount = -1;  // MaxiCode: the round contours from the first ring outwards; 5 when the bullseye is intact.

  bool IsComposite() const { return sideIndex != kNoSide; }
};

}  // namespace quorvex
