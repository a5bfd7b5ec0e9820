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

// The six runs of a row that started the search for a linear code, in their order along the row: no ring with a first
// slot, since a match compares six runs with these six, each scaled by the totals of the six.
struct ScanWindowContext {
  SixRuns runs;
  RowCrossing crossing;
  bool startsWithInk;
  bool checkRunRatios;  // the bars looked thin, so the runs beside the window must be plausible too
};

// A run longer than this ends the symbol: twice the sum of the shortest and the longest of the six. It is computed here
// from the runs of a match rather than handed back by `MatchRunPatternAlongProbe`, since only the callers that follow
// the bars past the window read it, and they read it of the window as well as of matches.
int QuietZoneLimit(const SixRuns& runs);

struct RunPatternMatch {
  QV_LineSegmentEnhanced beside;  // from the pixel before the six runs to the pixel after them
  SixRuns runs{};
  float score = 0;
};

// Which halves of a line are of one colour, and so have left the bars: less than a twentieth of either colour.
enum class PlainHalves { Both, First, Second, Neither, OutsideImage };
PlainHalves ClassifyLineHalves(const QVMatrix& image, const QV_LineSegmentEnhanced& line);

// Moves and turns an edge across bars along `angle` until its halves have left them, by `step` pixels and 4 degrees at
// a time. Nothing after more than five moves over the bars, a turn of more than 47 degrees, or a point outside.
std::optional<QV_LineSegmentEnhanced> AlignLineToEdge(const QVMatrix& image, const QV_LineSegmentEnhanced& edge,
                                                      int step, int angle);

// `ScoreRunWindowAlongLine` under the probe's name, its outputs held in one record. A line of more than twelve runs
// gives no match at all rather than one among its first twelve: it crosses more than a window and its margins.
// The six runs along a short line that are most like the window's; the score is 0 when there are none. The callers
// judge the score (a window is found above 0.64) and take the runs and ends of a match that passes. With
// `bridgeLongLines`, one-pixel gaps along a line longer than kMaxUnbridgedWidth are taken for noise.
RunPatternMatch MatchRunPatternAlongProbe(const QVMatrix& image, const QV_LineSegmentEnhanced& line,
                                          const ScanWindowContext& window, bool bridgeLongLines);

// Edges 1 and 3 of the quadrilateral run along the bars. Squares edges 0 and 2 to them, and moves them onto the ends of
// the bars where it can find those. `window` may be null. This is `RectifyPatternColumnArea`: it works on the area's
// quadrilateral, the one probing step serving both of that name's steps.
void AlignProbeAcrossBars(const QVMatrix& image, QV_Quad& quad, const ScanWindowContext* window, int step);

}  // namespace quorvex::qcr
