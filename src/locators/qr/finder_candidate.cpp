#include "locators/qr/finder_candidate.h"

#include <algorithm>

namespace quorvex::qcr {

FinderAspect AspectOfSides(float a, float b) {
  const auto [shorter, longer] = std::minmax(a, b);
  if (longer < 1.19f * shorter) return FinderAspect::Square;
  return longer < 1.61f * shorter ? FinderAspect::Oblong : FinderAspect::VeryOblong;
}

void RecordFinderPattern(QRInfo& info, int slot, const QRFinderPatternCandidate& pattern, int innerCorner) {
  info.finders[slot] = {.moduleSize = pattern.moduleSize,
                        .centre = ToFloat(pattern.centre),
                        .corners = pattern.corners,
                        .innerCorner = innerCorner & 3,
                        .sideOrder = pattern.sideOrder,
                        .score = pattern.producerScore,
                        .confidence = pattern.confidence};
  for (int line = 0; line < 2; ++line) {
    if (pattern.HasTiming(line)) info.timingLines[slot][line] = pattern.timingLines[line];
  }
}

}  // namespace quorvex::qcr
