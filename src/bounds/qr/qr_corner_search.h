#pragma once

#include <optional>
#include <vector>

#include "bounds/probes/ring_pattern.h"
#include "codemodel/area_records.h"
#include "platform/core/quad.h"

namespace quorvex::qcr {

// Finder patterns whose middle block is broken into any number of runs, from run `first` of the line on.
void MatchBrokenCentres(const QV_BinaryImageProbeLine& line, int first, std::vector<RingCrossing>& crossings);

// Searches for a QR finder pattern in the corner of `quad` at its vertex 0.
std::optional<CodeAreaFinderPattern> SearchFinderInCorner(const QVMatrix& binaryImage, const QV_Quad& quad,
                                                          int barValue);

}  // namespace quorvex::qcr
