#pragma once

#include <optional>
#include <span>

#include "platform/analysis/probe_line.h"
#include "symbology/qr/finder_pattern.h"

// Measures a finder pattern on a binary image.
namespace quorvex::codec::qrcode {

constexpr float kMinLineScore = 0.55f;

// What one row or column shows of a pattern.
struct FinderLineMeasure {
  bool crossesCore() const { return centres[kCoreCentre].has_value(); }

  float score = 0;
  float moduleSize = 0;
  std::array<std::optional<float>, kCentreEstimateCount> centres;  // Along the line.
  FinderLineRecord record;
};

// How well runs fit a line through the core (five runs, 1:1:3:1:1) or beside it (three runs, 1:5:1), from 0 to 1.
// The score of five runs is 0 when the core alone fits worse than minCoreFit.
float ScoreFinderRuns(std::span<const SegmentInfo> runs, float minCoreFit = 0);

int TotalLength(std::span<const SegmentInfo> runs);

// Looks for a pattern of this width in the columns about a point, between two rows.
std::optional<FinderLineMeasure> CrossCheckVertically(const QVMatrix& image, QVPoint point, int patternWidth, int top,
                                                      int bottom);

// Measures a pattern that is expected at `centre` with a fan of rows and columns, and keeps those that agree.
std::optional<FinderPattern> MeasureCandidate(const QVMatrix& image, QVPointF centre, QVPointF moduleSize);

}  // namespace quorvex::codec::qrcode
