#pragma once

#include <array>

#include "platform/analysis/contour_image.h"

namespace quorvex {

// Second opinions on a located area, from the contours of a binary crop around it. These free functions are what
// `qcr::QCRContourClassifier` offered; they need no classifier object on the contour image.

// Whether the area, given by its corners in the crop, shows parallel bars rather than text or texture.
bool RejudgeOneDCodeBlock(const QVContourImg& crop, const std::array<QVPoint, 4>& vertices);

// Whether the area, given by its corners in the crop, holds the full-height pieces that the row address patterns and
// codeword columns of a MicroPDF417 symbol form. `angle` is the direction of its rows, in degrees.
bool ReJudgeMicroPdf417Area(const QVContourImg& crop, int angle, const std::array<QVPoint, 4>& vertices);

}  // namespace quorvex
