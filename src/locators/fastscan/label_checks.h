#pragma once

#include <vector>

#include "locators/fastscan/fast_scan_locator.h"

namespace quorvex::qcr {

// Whether runs k ... k + 7 of a new stretch lie in a zone found earlier or repeat the lines of the candidate whose
// label they lie on.
bool IsLineClaimed(const ScanLabelMap& labels, const std::vector<FastScanCandidate>& candidates, const ScanRuns& runs,
                   int k);
// Whether a finished candidate repeats the candidate whose label its first line lies on, or a zone found earlier.
bool IsDuplicateOfGroup(const ScanLabelMap& labels, const std::vector<FastScanCandidate>& candidates,
                        const FastScanCandidate& candidate, float moduleWidth);

}  // namespace quorvex::qcr
