#include "locators/bar_zones.h"

#include <algorithm>
#include <limits>

#include "codemodel/geometry.h"
#include "platform/core/format_groups.h"
#include "platform/core/sequences.h"

namespace quorvex::qcr {

FormatFamily WantedBarFamilies(BarcodeFormat formats) {
  if (formats & BF_GS1_COMPOSITE) return family::kBarred;
  // DataBar Limited has none of the finder patterns that confirm a DataBar area, so it is located as a linear code.
  // Kept: Telepen counts as linear too (kLinearFormats), since the decode units take it from the one-dimensional
  // family only; a Telepen-only task would otherwise find its zones with no family to decode them by. Leaving it out
  // read no more Telepen symbols: the other locators find them as well.
  const bool wantsLinear = formats & (kLinearFormats | BF_GS1_DATABAR_LIMITED);
  return (wantsLinear ? family::kOneD : 0) | (formats & BF_PDF417 ? family::kPdf417 : 0) |
         (formats & BF_MICRO_PDF417 ? family::kMicroPdf417 : 0) | (formats & BF_GS1_DATABAR ? family::kDataBar : 0);
}

void ReplaceOffsetsByGaps(std::vector<ZoneMemberRecord>& members) {
  for (size_t i = 0; i < members.size(); ++i) {
    members[i].offset =
        i + 1 < members.size() ? members[i + 1].offset - members[i].offset : std::numeric_limits<float>::max();
  }
}

float MedianGap(const std::vector<ZoneMemberRecord>& members) {
  std::vector<float> gaps;
  for (size_t i = 0; i + 1 < members.size(); ++i) gaps.push_back(members[i].offset);
  return UpperMedian(std::move(gaps));
}

CrossLines CrossLines::ThroughEndsOf(const QV_LineSegmentEnhanced& bar) {
  const QuadPoints rect = BuildRectAroundLineSegment(bar, -1);
  return {{rect[0], rect[1]}, {rect[2], rect[3]}};
}

std::optional<QuadPoints> IntersectZoneSides(const CrossLines& cross, const QV_LineSegmentEnhanced& firstBar,
                                             const QV_LineSegmentEnhanced& lastBar, int width, int height,
                                             bool* isReversed) {
  constexpr float kImageMargin = 0.1f;
  QuadPoints corners;
  for (int i = 0; i < 4; ++i) {
    if (!IntersectLineSegments(i < 2 ? cross.a : cross.b, i == 0 || i == 3 ? firstBar : lastBar, corners[i], width,
                               height, kImageMargin)) {
      return std::nullopt;
    }
  }
  const bool reverse = Cross(corners[1] - corners[0], corners[2] - corners[1]) <= 0;
  if (reverse) std::ranges::reverse(corners);
  if (isReversed != nullptr) *isReversed = reverse;
  return corners;
}

}  // namespace quorvex::qcr
