#pragma once

// What the contour and the line locator of linear and stacked codes share.

#include <optional>
#include <vector>

#include "locators/zone_locator.h"
#include "quorvex/barcode_format.h"

namespace quorvex::qcr {

// The families made of bars that the formats ask for.
FormatFamily WantedBarFamilies(BarcodeFormat formats);

// Turns the offsets of sorted members into the gaps to the next one; the last gets the largest float.
void ReplaceOffsetsByGaps(std::vector<ZoneMemberRecord>& members);

// The median of those gaps, of two members or more.
float MedianGap(const std::vector<ZoneMemberRecord>& members);

// The two lines that run across all bars, through their ends.
struct CrossLines {
  // At right angles to one bar.
  static CrossLines ThroughEndsOf(const QV_LineSegmentEnhanced& bar);

  QV_LineSegmentEnhanced a;
  QV_LineSegmentEnhanced b;
};

// Clockwise, with edge 3 on the first bar. Nothing when a corner lies well outside the image.
// `isReversed`, when given, tells whether the corners were put in the other order to run clockwise.
std::optional<QuadPoints> IntersectZoneSides(const CrossLines& cross, const QV_LineSegmentEnhanced& firstBar,
                                             const QV_LineSegmentEnhanced& lastBar, int width, int height,
                                             bool* isReversed = nullptr);

}  // namespace quorvex::qcr
