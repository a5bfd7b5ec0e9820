#pragma once

// Probes across a column of bars that the direct scan has followed up and down.

#include <array>
#include <optional>

#include "locators/scan/row_runs.h"
#include "platform/core/quad.h"

namespace quorvex::qcr {

using SixRuns = std::array<int, 6>;

// Beyond this width of the runs in question, one-pixel gaps are taken for noise.
inline constexpr int kMaxUnbridgedWidth = 39;

// The six runs of a row that started the search for a linear code.
struct ScanWindowContext {
  SixRuns runs;
  RowCrossing crossing;
  bool startsWithInk;
  bool checkRunRatios;  // the bars looked thin, so the runs beside the window must be plausible too
};

// A run longer than this ends the symbol.
int QuietZoneLimit(const SixRuns& runs);

struct RunPatternMatch {
  QV_LineSegmentEnhanced beside;  // from the pixel before the six runs to the pixel after them
  SixRuns runs{};
  float score = 0;
};

// The six runs along a short line that are most like the window's; the score is 0 when there are none. With
// `bridgeLongLines`, one-pixel gaps along a line longer than kMaxUnbridgedWidth are taken for noise.
RunPatternMatch MatchRunPatternAlongProbe(const QVMatrix& image, const QV_LineSegmentEnhanced& line,
                                          const ScanWindowContext& window, bool bridgeLongLines);

// Edges 1 and 3 of the quadrilateral run along the bars. Squares edges 0 and 2 to them, and moves them onto the ends of
// the bars where it can find those. `window` may be null.
void AlignProbeAcrossBars(const QVMatrix& image, QV_Quad& quad, const ScanWindowContext* window, int step);

}  // namespace quorvex::qcr
