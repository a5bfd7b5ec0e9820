#include "locators/qr/finder_candidate.h"

namespace quorvex::qcr {

FinderAspect AspectOfSides(float a, float b) {
  // The quotient itself is compared: a product of the threshold can round to the other side of it.
  float ratio = a / b;
  if (ratio < 1) ratio = 1 / ratio;
  if (ratio < 1.19f) return FinderAspect::Square;
  return ratio < 1.61f ? FinderAspect::Oblong : FinderAspect::VeryOblong;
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
