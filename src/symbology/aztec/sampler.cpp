#include "symbology/aztec/sampler.h"

#include <algorithm>

#include "bounds/bound_detector.h"
#include "quorvex/barcode_format.h"

namespace quorvex::qcr {

using codec::aztec::ExtrapolateSymbolCorners;
using codec::aztec::FindBullseyeCorners;
using codec::aztec::ModeReading;
using codec::aztec::ReadModeMessage;
using codec::aztec::RingCount;

namespace {

QuadPoints MirroredIf(bool mirrored, QuadPoints corners) {
  if (mirrored) std::swap(corners[1], corners[3]);
  return corners;
}

// The share of the modules that are of one colour when the symbol has this outline.
float SamplerGridFit(const QVMatrix& binary, const QV_Quad& outline, int dimension) {
  constexpr float kReach = 0.3f;
  constexpr QVPointF kSpots[] = {{-kReach, -kReach}, {kReach, -kReach}, {kReach, kReach}, {-kReach, kReach}};
  const auto toImage = TransformFromOuterCorners(ToFloat(outline.GetVertices()), dimension, dimension);
  if (!toImage) return 0;
  int uniform = 0;
  for (int y = 0; y < dimension; ++y) {
    for (int x = 0; x < dimension; ++x) {
      const QVPointF centre(x + 0.5f, y + 0.5f);
      const auto isInk = [&](QVPointF spot) { return binary.IsInk(RoundPoint(toImage->Map(centre + spot))); };
      uniform += std::ranges::count_if(kSpots, isInk) % std::ssize(kSpots) == 0;
    }
  }
  return static_cast<float>(uniform) / MathUtils::Square(dimension);
}

// The outer ring is data. Where it is sparse, bound detection stops short of it or leans in to the next ring; such
// edges are given up for the expected ones. Taking the detected edges as they stand moves the corners of 6 of 54
// drawn symbols, turned or keystoned, by up to 6 pixels, and loses symbols whose outer ring is nearly all light.
QV_Quad UndoWorsenedEdges(const QVMatrix& binary, const QV_Quad& found, const QV_Quad& expected, int dimension) {
  constexpr float kClearGain = 0.08f;
  QV_Quad best = found;
  float fitToBeat = SamplerGridFit(binary, found, dimension) + kClearGain;
  for (unsigned undone = 1; undone < 16 && fitToBeat < 1; ++undone) {
    QuadEdges edges;
    for (int edge = 0; edge < 4; ++edge) edges[edge] = (undone >> edge & 1 ? expected : found).GetEdge(edge);
    const QV_Quad mixed(edges);
    const float fit = mixed.IsValid() ? SamplerGridFit(binary, mixed, dimension) : 0;
    if (fit <= fitToBeat) continue;
    best = mixed;
    fitToBeat = fit;
  }
  return best;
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
  // One message in forty, read the wrong way round, is near enough to another to be "corrected" into it. So the
  // mirrored reading is tried too unless the plain one needed no correction, and wins when it needs fewer: taking
  // the first success instead turns 3 of 100 mirrored five-layer symbols the wrong way round.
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
    result.transform = CalcOuterCornerTransform(points[0], points[1], points[3], points[2], result.dimensionX);
  }
  return result;
}

// Extends the ring's corners to those of the last layer, and lets bound detection find the symbol's edges from there.
QuadPoints AztecSampler::AdjustSymbolBounds(const ModeReading& mode, bool mirrored) const {
  // Further out the ring tells too little about the edges.
  constexpr int kMaxPredictableLayers = 4;
  const QuadPoints estimate = ExtrapolateSymbolCorners(mode.ring.corners, mode.format);

  QCR_CodeArea area(m_binaryImage.GetCols(), m_binaryImage.GetRows());
  area.moduleSize = mode.moduleSize;
  area.SetVertices(MirroredIf(mirrored, estimate));
  CodeAreaBdInfo input(area);
  CodeAreaBoundDetector(input, m_binaryImage, {.formatIds = BF_AZTEC}).AdjustBoundsBySmallStep(true);
  if (mode.format.isRune() || mode.format.layers > kMaxPredictableLayers)
    return MirroredIf(mirrored, area.GetVertices());

  // The estimate runs through the middle of the outermost modules.
  QV_Quad expected(MirroredIf(mirrored, estimate));
  expected.ExpandQuad(mode.moduleSize / 2);
  return MirroredIf(mirrored, UndoWorsenedEdges(m_binaryImage, area, expected, mode.format.dimension()).GetVertices());
}

}  // namespace quorvex::qcr
