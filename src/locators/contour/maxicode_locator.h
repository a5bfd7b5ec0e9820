#pragma once

#include <span>
#include <vector>

#include "codemodel/code_area.h"
#include "platform/analysis/contour_image.h"

namespace quorvex::qcr {

// A code area round each MaxiCode block that really is a bullseye. The blocks are looked for before anything of the
// image is decoded, so no decoded barcode can hold one.
std::vector<QVRef<QCR_CodeArea>> LocateMaxiCodeZones(const QVContourImg& source);

// The same for the given blocks of the source's image.
std::vector<QVRef<QCR_CodeArea>> LocateMaxiCodeZones(const QVContourImg& source, std::span<const CodeConnBlock> blocks);

struct BullseyeScore {
  int score = 0;     // 61 or more makes a code area
  float radius = 0;  // from the axis whose rings mirror better
};

// How well the light and dark rings round `centre` mirror each other along its row, its column and, while in doubt,
// its diagonals.
BullseyeScore ScoreMaxiCodeBullseye(const QVMatrix& binary, QVPoint centre);

// The outer diameter of a bullseye along its row (axis 0) or column (axis 1): the pixels from the end of its third
// dark ring on one side to that on the other. With a ring width of five pixels or more, dark runs up to 0.3 of it
// are no rings.
int MeasureBullseyeDiameter(const QVMatrix& binary, QVPoint centre, int axis, float ringWidth);

}  // namespace quorvex::qcr
