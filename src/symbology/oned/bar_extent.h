// Measures how far the bars of a decoded symbol reach, by moving a scan line along them while it shows the same runs.
#pragma once

#include "symbology/oned/oned_decoder_base.h"

namespace quorvex::qcr {

// Two cuts through the same bars score at least this.
inline constexpr int kSameBarsSimilarity = 75;

// The corners, in reading order, of the bars that the first two of the decoder's measured rows cross.
ZoneCorners FitCornersToMeasuredRows(const QCROnedDecoderBase& decoder, bool reversed);

// The same quadrilateral, beginning at its opposite corner when `turned`.
ZoneCorners TurnCorners(const ZoneCorners& corners, bool turned);

}  // namespace quorvex::qcr
