#include "localization/locater_base.h"

#include <algorithm>

#include "bounds/quad_measures.h"
#include "decode/decode_section.h"

namespace quorvex::qcr {
namespace {

// The mean lengths of the two pairs of opposite edges.
struct SideLengths {
  explicit SideLengths(const QV_Quad& quad) : across(MeanEdgePairLength(quad, 0)), down(MeanEdgePairLength(quad, 1)) {}
  SideLengths() = default;

  float Longer() const { return std::max(across, down); }
  float Shorter() const { return std::min(across, down); }

  float across = -1;
  float down = -1;
};

bool IsRoughlySquare(const QV_Quad& quad) {
  constexpr float kMaxNeighbourRatio = 1.5f;
  for (int i = 0; i < 4; ++i) {
    const auto [shorter, longer] = std::minmax({quad.GetEdge(i).GetRealLength(), quad.GetEdge(i + 1).GetRealLength()});
    if (shorter == 0 || longer / shorter > kMaxNeighbourRatio) return false;
  }
  return true;
}

void StartAtBestFinderPattern(QCR_CodeArea& area) {
  const CodeAreaFinderPattern& best = *std::ranges::max_element(area.qr.finders, {}, &CodeAreaFinderPattern::score);
  if (best.score <= 0) return;
  const QVPoint centre = TruncPoint(best.centre);
  const QuadPoints& vertices = area.GetVertices();
  const auto nearest = std::ranges::min_element(vertices, {}, [centre](QVPoint p) { return p.DistanceTo(centre); });
  area.ReorderVertices(static_cast<int>(nearest - vertices.begin()));
  area.UpdateAngle();
}

}  // namespace

BoundDetectorOptions DP_BarcodeLocaterBase::GetBoundDetectorOptions() const {
  return {.formatIds = GetBarcodeFormatIds(),
          .taskSetting = &GetTaskSetting(),
          .classificationImage = &m_decoder->textureRemovedBinaryImage,
          // Classification reads the texture-removed binary image, which lies in the areas' own coordinates; no
          // grey image is read, so no way to the transformed grey image is made or handed on. Nothing in bound
          // detection reads a contour image either, so none is handed on.
          .transform = Matrix3(),
          .timeout = m_decoder->GetSourceImageObject()->GetTimeoutChecker()};
}

const QVMatrix& DP_BarcodeLocaterBase::GetGrayscaleImage() { return m_decoder->transformedGray->GetEntityData(); }

// Both zone processors ask for the reuse of earlier results, so the base does that itself rather than answering true
// for an override to replace.
bool DP_BarcodeLocaterBase::TryReuseDecodedResults(const QV_Quad& place) const {
  return PushReusableDecodeResults(place, m_decoder->GetSectionOutput(), m_decoder->GetPhaseCache(), GetTaskSetting());
}

bool DP_BarcodeLocaterBase::DetectCodeBound(QCR_CodeArea& area, BoundOutcome& outcome) {
  // The direct scan puts a DataMatrix on its bounds itself.
  bool isGood = area.format.Is(family::kDataMatrix) && area.localizationMode == LM_SCAN_DIRECTLY;
  if (!isGood) {
    // The binary image to detect on is the area's kept code image: every caller puts the image it bounds on there
    // first, so no separate image is passed.
    const QVMatrix image = area.codeImage;
    CodeAreaBdInfo input(area);
    CodeAreaBoundDetector detector(input, image, GetBoundDetectorOptions());
    isGood = detector.DetectBound();
    if (detector.Outcome() != BoundOutcome::NotStarted) outcome = detector.Outcome();
  }
  LogCodeArea(9, "DetectedCodeBound", area);
  return isGood;
}

void CheckQRFinderPatternSizes(QCR_CodeArea& area, int scoreThreshold) {
  // A Micro QR symbol is at most 17 / 7 finder patterns wide, a QR symbol at least 21 / 7.
  constexpr float kMicroQrWidthInPatterns = 2.65f;
  if (!area.format.Has(family::kAnyQr)) return;

  SideLengths pattern;
  bool hasConvincingPattern = false;
  for (const CodeAreaFinderPattern& finder : area.qr.finders) {
    if (!finder.IsPresent()) continue;
    hasConvincingPattern |= finder.score > scoreThreshold;
    const SideLengths sides{QV_Quad(finder.corners)};
    pattern.across = std::max(pattern.across, sides.across);
    pattern.down = std::max(pattern.down, sides.down);
  }
  if (!IsRoughlySquare(area) || !hasConvincingPattern) {
    area.format.Remove(family::kAnyQr);
    return;
  }

  const SideLengths symbol(area);
  const bool isMicro = symbol.Longer() < kMicroQrWidthInPatterns * pattern.Longer() &&
                       symbol.Shorter() < kMicroQrWidthInPatterns * pattern.Shorter();
  area.format.Remove(isMicro ? family::kQr : family::kMicroQr);
  if (area.format.Has(family::kMicroQr)) StartAtBestFinderPattern(area);
}

}  // namespace quorvex::qcr
