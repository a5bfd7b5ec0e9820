#include "bounds/oned/tall_area_split.h"

#include <algorithm>
#include <optional>

namespace quorvex::qcr {
namespace {

// A half is tried as a linear code alone. No task setting or timeout is handed on, as the linear classifier reads
// neither, and with the one family the allowed ones would add nothing. The half is classified where it lies: the
// classification image shares the binary image's coordinates.
int LinearConfidence(const QV_Quad& quad, const QVMatrix& image, uint64_t formatIds) {
  QCR_CodeArea trial(image.GetCols(), image.GetRows());
  trial.SetVertices(quad.GetVertices());
  trial.format.Add(family::kOneD);
  BarcodeFormatClassifier(image, trial, formatIds).Classify(family::kOneD);
  return trial.format.Has(family::kOneD) ? trial.format.Confidence(family::kOneD) : 0;
}

std::optional<QV_Quad> ClearlyBetterHalf(const QCR_CodeArea& area, const QVMatrix& image, uint64_t formatIds) {
  constexpr float kMinHeightInModules = 20.0f;
  constexpr int kMinLead = 11;  // above 10
  const int height = WholeEdgePairLength(area, 1) / 2;
  if (height < kMinHeightInModules * std::max(1.0f, area.moduleSize)) return std::nullopt;
  const auto halfWithout = [&](int edge) {
    return QuadWithEdge(area, edge, area.GetTranslatedEdge(edge, EdgeMove::Inward, height / 2));
  };
  const QV_Quad lower = halfWithout(0);
  const QV_Quad upper = halfWithout(2);
  const int lead = LinearConfidence(lower, image, formatIds) - LinearConfidence(upper, image, formatIds);
  if (std::abs(lead) < kMinLead) return std::nullopt;
  return lead > 0 ? lower : upper;
}

// From the half's own side and, when the opposite side is confirmed, from a line parallel to that one through this
// side's middle. The second start must run along the bars, as a side does: one taken from the top or bottom edge, the
// neighbours of this side, would lie across them and give the side search nothing to follow.
std::optional<QV_LineSegmentEnhanced> SearchSide(const QCR_CodeArea& area, const QV_Quad& half, int edge,
                                                 SmallStepRounds& smallSteps) {
  constexpr int kMinScore = 165;
  std::optional<QV_LineSegmentEnhanced> best;
  int bestScore = kMinScore - 1;
  const auto searchFrom = [&](const QV_LineSegmentEnhanced& start) {
    smallSteps.Adjuster().AdjustBoundLine(edge, start, smallSteps.Steps(edge));
    if (area.edgeBounds[edge].score <= bestScore) return;
    bestScore = area.edgeBounds[edge].score;
    best = area.GetEdge(edge);
  };
  searchFrom(half.GetEdge(edge));
  if (area.edgeBounds[OppositeEdge(edge)].good) {
    QV_LineSegmentEnhanced parallel = Reversed(half.GetEdge(edge + 2));
    parallel.TranslateToPoint(half.GetEdge(edge).GetMidPoint(), Alignment::Middle);
    searchFrom(parallel);
  }
  return best;
}

}  // namespace

void SplitTallAreaByHalves(QCR_CodeArea& area, const QVMatrix& classificationImage, uint64_t formatIds,
                           SmallStepRounds& smallSteps) {
  if (area.edgeBounds[1].good && area.edgeBounds[3].good) return;
  const std::optional<QV_Quad> half = ClearlyBetterHalf(area, classificationImage, formatIds);
  if (!half) return;

  const QuadEdges whole = area.GetEdges();
  area.SetVertices(half->GetVertices());
  bool turned = false;
  for (const int edge : {1, 3}) {
    const std::optional<QV_LineSegmentEnhanced> side = SearchSide(area, *half, edge, smallSteps);
    area.SetEdge(edge, side.value_or(half->GetEdge(edge)));
    turned |= side && side->CalcAngleBetweenLines(whole[edge], AngleDomain::Acute) > 1;
  }
  for (int edge = 0; edge < 4 && !turned; ++edge) area.SetEdge(edge, whole[edge]);
  area.InitQuad();
}

}  // namespace quorvex::qcr
