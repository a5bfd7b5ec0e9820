#pragma once

namespace quorvex::qcr {

class CodeAreaBoundDetector;

// For an area that may be a mere part of its code: extends it and classifies it again, until its family settles.
void AdjustBoundsByLargeStep(CodeAreaBoundDetector& detector);

}  // namespace quorvex::qcr
