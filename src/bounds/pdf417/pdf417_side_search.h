#pragma once

#include <optional>

#include "bounds/pdf417/pdf417_patterns.h"
#include "platform/core/quad.h"

namespace quorvex::qcr {

// The start or stop pattern at one end of an area.
struct PDF417PatternResult {
  PDF417Guard guard = PDF417Guard::Start;  // the result's side: Start for the start pattern, Stop for the stop pattern
  // The extent of its wide bar, in pixels from the area's first end.
  int start = 0;
  int end = 0;
  float minModuleSize = 0.0f;
  float maxModuleSize = 0.0f;
  float meanModuleSize = 0.0f;
  QVPoint firstPoint;
  QVPoint lastPoint;
  bool reversed = false;  // the symbol starts at the area's second end
  int score = 0;          // the percentage of the area's height over which the pattern was seen
};

// Shared by the searches of both ends: the classifier's `m_checkNarrowModules` and `m_narrowModules`.
struct PDF417ProbeMode {
  bool checkNarrowModules = true;  // the next search finds out whether the modules are narrow
  bool narrowModules = false;      // so narrow that bridging one-pixel gaps would swallow them
};

// Searches near edge 3 of `quad`, on lines parallel to edge 0. With `expected`, a pattern that only one line shows is
// looked for on further lines; it is the area's PDF417 bit (`hadPDF417Bit`).
std::optional<PDF417PatternResult> SearchPDF417Patterns(const QVMatrix& binaryImage, const QV_Quad& quad, bool expected,
                                                        bool secondEnd, PDF417ProbeMode& mode);

}  // namespace quorvex::qcr
