#pragma once

#include "symbology/pdf417/detection_result.h"
#include "symbology/pdf417/stop_condition.h"

namespace quorvex::codec::pdf417 {

// A data codeword knows its cluster but not its row. This spreads the row numbers of the two outer columns inwards:
// along image rows, then from neighbours of the same cluster, then up and down each column. All columns must be read.
void AdjustRowNumbers(DetectionResult& result, const StopCondition& stop);

}  // namespace quorvex::codec::pdf417
