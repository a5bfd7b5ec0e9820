#include "symbology/aztec/sampler.h"

#include <algorithm>

#include "bounds/bound_detector.h"
#include "quorvex/barcode_format.h"

namespace quorvex::qcr {

using namespace codec::aztec;

namespace {

QuadPoints MirroredIf(bool mirrored, QuadPoints corners) {
  if (mirrored) std::swap(corners[1], corners[3]);
  return corners;
}

}  // namespace

std::optional<AztecSamplerResult> AztecSampler::DetectSymbol(const QCR_CodeArea& area, MirrorMode mirrorMode) const {
  const QuadPointsF core = ToFloat(area.aztec.corners);
  const codec::ResultPoint centre((core[0] + core[1] + core[2] + core[3]) / 4);
  if (!m_binaryImage.isValidPoint(TruncPoint(centre))) return std::nullopt;
  const auto ring = FindBullseyeCorners(m_binaryImage, centre, area.moduleSize);
  if (!ring) return std::nullopt;

  const auto read = [&](bool mirrored) -> std::optional<ModeReading> {
    if (mirrorMode == (mirrored ? MM_NORMAL : MM_MIRROR)) return std::nullopt;
    return ReadModeMessage(m_binaryImage, {MirroredIf(mirrored, ring->corners), ring->compact});
  };
  // One message in forty, read the wrong way round, is near enough to another to be "corrected" into it.
  const auto plain = read(false);
  const auto reflected = plain && plain->wordsCorrected == 0 ? std::nullopt : read(true);
  const bool mirrored = reflected && (!plain || reflected->wordsCorrected < plain->wordsCorrected);
  const auto& mode = mirrored ? reflected : plain;
  if (!mode) return std::nullopt;

  QuadPoints corners = AdjustSymbolBounds(*mode, mirrored);
  std::ranges::rotate(corners, corners.begin() + mode->orientation);
  AztecSamplerResult result(corners, *mode, mirrored);
  if (!mode->format.isRune()) {
    const auto& points = result.points;
    result.transform =
        CreateTransform(points[0], points[1], points[3], points[2], result.dimensionX, result.dimensionY);
  }
  return result;
}

// Extends the ring's corners to those of the last layer, and lets bound detection find the symbol's edges from there.
QuadPoints AztecSampler::AdjustSymbolBounds(const ModeReading& mode, bool mirrored) const {
  const int rings = RingCount(mode.format.compact);
  const int modulesOutside = mode.format.dimension() / 2 - rings;
  const QuadPoints estimate = ExpandCorners(mode.ring.corners, modulesOutside / (2.0f * rings), 1);

  QCR_CodeArea area(m_binaryImage.GetCols(), m_binaryImage.GetRows());
  area.moduleSize = mode.moduleSize;
  area.SetVertices(MirroredIf(mirrored, estimate));
  CodeAreaBdInfo input(area);
  CodeAreaBoundDetector(input, m_binaryImage, {.formatIds = BF_AZTEC}).AdjustBoundsBySmallStep(true);
  return MirroredIf(mirrored, area.GetVertices());
}

}  // namespace quorvex::qcr
