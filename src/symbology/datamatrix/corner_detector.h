#pragma once

#include <optional>

#include "codec/result_point.h"
#include "codec/white_rectangle_detector.h"
#include "codemodel/code_area.h"
#include "symbology/datamatrix/allowed_sizes.h"

namespace quorvex::codec::datamatrix {

// The solid finder pattern runs along the left and the bottom side.
struct SymbolCorners {
  ResultPoint topLeft;
  ResultPoint topRight;
  ResultPoint bottomRight;
  ResultPoint bottomLeft;
};

struct DetectedSymbol {
  SymbolCorners corners;  // The centres of the corner modules.
  SymbolSize size;
};

// Of four points round a symbol (top-left, bottom-left, top-right, bottom-right of their frame), the two sides with
// the fewest colour changes make the finder pattern: gives one arm's end, the corner between the arms, the other end.
// The arms are matched by where their ends lie, not by which points they join, so that two points found on one pixel
// still make an arm meet the other.
std::array<ResultPoint, 3> FindFinderPattern(const QVMatrix& image, const WhiteRectangleDetector::Corners& points);

// Finds the outermost dark points round the image's centre, takes the two sides with the fewest colour changes as the
// finder pattern, and counts the modules of the other two. With oddSize it expects an ECC 000-140 symbol.
std::optional<DetectedSymbol> DetectDataMatrixCorners(const QVMatrix& binaryImage, const qcr::QCR_CodeArea& area,
                                                      bool oddSize);

}  // namespace quorvex::codec::datamatrix
