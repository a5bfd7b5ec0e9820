#pragma once

#include <cstdint>

#include "bounds/edge_search/small_step_rounds.h"

namespace quorvex::qcr {

// A tall linear area may take in something above or below the bars that keeps its sides from fitting. When one half is
// clearly more like a linear code, and a side fits that half at another angle, the area shrinks to it. This is
// `StretchOneDBounds`, the closing adjustment of a linear area after a large-step round.
void SplitTallAreaByHalves(QCR_CodeArea& area, const QVMatrix& classificationImage, uint64_t formatIds,
                           SmallStepRounds& smallSteps);

}  // namespace quorvex::qcr
