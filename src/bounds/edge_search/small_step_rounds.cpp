#include "bounds/edge_search/small_step_rounds.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "bounds/area_measures.h"
#include "bounds/edge_search/edge_candidates.h"
#include "bounds/edge_search/edge_probing.h"
#include "platform/analysis/probe_line.h"
#include "platform/core/log.h"

namespace quorvex::qcr {
namespace {

constexpr int kDefaultStep = 4;

// Of five cuts in the direction that has the shorter runs; negative when one direction has none.
float SmallerMeanRunLength(const QV_Quad& quad, const QVMatrix& image) {
  constexpr int kCutSpacing = 6;
  const auto meanAlong = [&](auto cutAt) {
    int pixels = 0;
    int runs = 0;
    for (int cut = 1; cut < kCutSpacing; ++cut) {
      const QV_BinaryImageProbeLine probe(image, cutAt(quad, static_cast<float>(cut) / kCutSpacing));
      for (const SegmentInfo& run : probe.GetSegmentInfoVector()) pixels += run.length;
      runs += probe.RunCount();
    }
    return runs > 0 ? static_cast<float>(pixels) / runs : -1.0f;
  };
  return std::min(meanAlong(RowAcross), meanAlong(ColumnAcross));
}

// Whether nearly all of a rebuilt edge lies on the line that was judged.
bool IsCoveredBy(const QV_LineSegmentEnhanced& edge, const QV_LineSegmentEnhanced& judged) {
  constexpr float kMinCoveredShare = 0.9f;
  const int axis = judged.GetLineDirectionStatus();
  const auto coveredEnd = [&](int end) {
    const auto [low, high] = std::minmax({judged.Start()[axis], judged.End()[axis]});
    const int position = edge.GetVertex(end)[axis];
    return (position > low && position < high ? edge : judged).GetVertex(end);
  };
  return coveredEnd(0).DistanceTo(coveredEnd(1)) >= kMinCoveredShare * edge.GetRealLength();
}

// What is tried for an edge that has outgrown its judged line.
struct RetryPlan {
  bool fromRebuiltEdge = false;
  bool fromRoundStart = false;
  int sufficientScore = 10000;  // a good verdict above 9999, which no judged edge reaches: all planned tries run
};

RetryPlan PlanRetries(const QCR_CodeArea& area, int edge) {
  constexpr int kSufficientScore = 181;
  if (area.format.Is(family::kDataMatrix)) return {.fromRoundStart = edge < 2};
  if (area.format.HasOnly(family::kAnyQr)) return {true, true, kSufficientScore};
  if (area.format.Is(family::kDataBar)) {
    const bool retry = area.localizationMode == LM_STATISTICS || edge % 2 == 0;
    return {retry, retry};
  }
  return area.format.IsBarred() ? RetryPlan{true, false, kSufficientScore} : RetryPlan{};
}

}  // namespace

void SmallStepRounds::Run(bool unitSteps) {
  const FunctionLog log(5, "AdjustBoundsBySmallStep");
  LogCodeArea(9, "orignal codeArea", m_area);
  EdgeCandidates candidates(m_input, m_image);
  // The solid sides of a DataMatrix symbol come first: they tell how far the others may go.
  const int firstEdge = m_area.format.Is(family::kDataMatrix) ? 2 : 0;
  bool mayCopySide = m_area.format.Is(family::kPdf417);
  for (int edge = 0; edge < 4; ++edge) SetStep(edge, 1);

  bool stop = false;
  for (m_round = 1; !stop; ++m_round) {
    const EdgeFlags goodBefore = GoodEdges();
    if (!unitSteps) InitEdgeMoveSteps();
    m_roundStartEdges = m_area.GetEdges();
    for (int i = 0; i < 4; ++i) {
      const int edge = (firstEdge + i) % 4;
      AdjustEdge(edge, candidates.CollectEdgeCandidateLines(edge, m_round == 1));
    }
    UpdateBdLinesPostionAndConfidence();
    if (QVLog::AllowLogging(9, kLogText)) {
      QVLog::WriteTextLog(9, "after AdjustBoundsBySmallStep iter %d, codeArea %s\n", m_round,
                          m_area.ToString().c_str());
    }

    stop = HaveConverged(goodBefore);
    if (stop && std::exchange(mayCopySide, false)) stop = !CopyGoodPDF417Side(goodBefore);
    stop = stop || HasGrownIntoStripes();
    QVLog::WriteTextLog(9, "stopIter %d", stop);
    stop = stop || !m_area.IsConvex();
  }
}

SmallStepRounds::EdgeFlags SmallStepRounds::GoodEdges() const {
  EdgeFlags good;
  std::ranges::transform(m_area.edgeBounds, good.begin(), &EdgeBound::good);
  return good;
}

void SmallStepRounds::InitEdgeMoveSteps() {
  constexpr int kStepBesideFinder = 2;
  const BarcodeFormatContainer& format = m_area.format;
  const float module = m_area.moduleSize;
  const bool isQr = format.HasOnly(family::kAnyQr);
  const int finderCount = isQr ? m_area.qr.FinderCount() : 0;
  InitDefaultMoveSteps();
  for (int edge = 0; edge < 4; ++edge) {
    if (finderCount == 3 || (finderCount == 1 && format.Is(family::kMicroQr) && (edge == 0 || edge == 3))) {
      SetStep(edge, kStepBesideFinder);
    } else if ((isQr || format.Is(family::kAztec)) && module > 0) {
      SetStep(edge, MathUtils::trunc(1.3f * module));
    } else if (format.Is(family::kMaxiCode)) {
      SetStep(edge, std::max(2, MathUtils::round(0.5f * module)));
    }
  }
  if (!format.IsBarred()) return;
  // A measured width below 1 is not raised to 1: the maximum steps it is compared with are 1 or more anyway.
  const float barWidth = module > 0 ? module : CalcSimilar1DModuleSize(m_area, m_image, 1).moduleSize;
  for (const int edge : {1, 3})
    m_steps[edge].maxMoveStep = std::max(m_steps[edge].maxMoveStep, MathUtils::trunc(barWidth));
}

void SmallStepRounds::InitDefaultMoveSteps() {
  constexpr int kMinStep = 2;
  if (m_round >= 2 && m_area.localizationMode == LM_STATISTICS) {
    const int step = MathUtils::trunc(0.5f * SmallerMeanRunLength(m_area, m_image));
    for (int edge = 0; edge < 4; ++edge) SetStep(edge, step > 0 ? step : kDefaultStep);
    return;
  }
  for (int edge = 0; edge < 4; ++edge) {
    const int depth = MathUtils::round(EdgePairLength(m_area, edge + 1)) / 2;
    SetStep(edge, std::clamp(depth / 16, kMinStep, kDefaultStep));
  }
}

void SmallStepRounds::AdjustEdge(int edge, std::span<const QV_LineSegmentEnhanced> candidates) {
  int bestScore = 0;
  QV_LineSegmentEnhanced best;
  for (const QV_LineSegmentEnhanced& candidate : candidates) {
    if (!NeedsSearch(edge)) break;
    m_area.SetEdge(edge, candidate);
    if (m_area.format.Is(family::kDataMatrix) && IsFoundByShape(m_area)) StartOnDataMatrixSide(edge);
    m_adjuster.AdjustBoundLine(edge, m_steps[edge]);
    if (m_area.edgeBounds[edge].score <= bestScore) continue;
    bestScore = m_area.edgeBounds[edge].score;
    best = m_area.GetEdge(edge);
  }
  if (bestScore > 0) m_area.SetEdge(edge, best);
}

bool SmallStepRounds::NeedsSearch(int edge) const {
  constexpr float kMaxShortEdge = 15.0f;
  const bool open = !m_area.edgeBounds[edge].good;
  if (m_area.format.Is(family::kQr) || m_area.format.Is(family::kAnyQr)) {
    // Three finder patterns fix the two edges between them.
    return m_area.qr.FinderCount() == 3 ? edge == 1 || edge == 2 : open;
  }
  return open && (EdgeLength(m_area, edge) > kMaxShortEdge || m_area.localizationMode == LM_SCAN_DIRECTLY);
}

// Takes a timing side straight to the timing pattern, and has every side that is in place move by single pixels.
void SmallStepRounds::StartOnDataMatrixSide(int edge) {
  constexpr float kMinSizeRatio = 0.17f;
  constexpr float kMinModuleSize = 0.1f;
  constexpr int kAnyOffset = 99999;
  if (m_area.sizeSettings && m_area.sizeSettings->minRowsToColumnsRatio < kMinSizeRatio) return;
  // A timing side that is already good is never searched here: the search of an edge ends once it is good.
  if (edge < 2) {
    const TimingOffset timing = FindDataMatrixTimingOffset(m_area, m_image, edge, m_round == 1 ? kAnyOffset : 0);
    if (timing.moduleSize > kMinModuleSize) m_area.moduleSize = timing.moduleSize;
    if (!timing.offset) return;
    m_area.TranslateEdge(edge, EdgeMove::Outward, *timing.offset);
  }
  m_steps[edge].moveStep = 1;
}

bool SmallStepRounds::HaveConverged(const EdgeFlags& goodBefore) const {
  constexpr int kMaxRounds = 4;
  constexpr int kMaxMaxiCodeRounds = 3;
  constexpr int kMaxRestingShift = 3;
  const EdgeFlags good = GoodEdges();
  if (m_round >= kMaxRounds || std::ranges::count(good, true) == 4) return true;
  if (m_area.format.Is(family::kMaxiCode)) return m_round >= kMaxMaxiCodeRounds;
  if (m_area.format.Is(family::kQr) && m_area.qr.FinderCount() == 3) return true;
  const auto isNear = [](QVPoint a, QVPoint b) {
    return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y)) <= kMaxRestingShift;
  };
  return good == goodBefore &&
         std::ranges::equal(m_area.GetEdges(), m_roundStartEdges, [&](const auto& now, const auto& before) {
           return isNear(now.Start(), before.Start()) && isNear(now.End(), before.End());
         });
}

// When only one side edge is good, lays the other parallel to it.
bool SmallStepRounds::CopyGoodPDF417Side(const EdgeFlags& goodBefore) {
  if (goodBefore[1] == goodBefore[3]) return false;
  const int open = goodBefore[1] ? 3 : 1;
  QV_LineSegmentEnhanced line = m_area.GetEdge(open + 2);
  line.TranslateToPoint(m_area.GetEdge(open).GetMidPoint(), Alignment::Middle);
  m_area.SetEdge(open, line);
  m_area.InitQuad();
  return true;
}

// An area of bars that doubles in one round may be running along a fence or a hatching.
bool SmallStepRounds::HasGrownIntoStripes() {
  const bool keptItsSize = std::ranges::equal(
      m_area.GetEdges(), m_roundStartEdges,
      [](const auto& now, const auto& before) { return now.GetRealLength() <= 2 * before.GetRealLength(); });
  if (keptItsSize || !m_area.format.IsBarred()) return false;
  const BarcodeFormatContainer before = m_area.format;
  m_classifier.Classify(family::kOneD);
  if (m_area.format.Is(family::kUniformStripes)) return true;
  m_area.format = before;
  return false;
}

void SmallStepRounds::UpdateBdLinesPostionAndConfidence(const EdgeFlags& skipped) {
  const FunctionLog log(5, "UpdateBdLinesPostionAndConfidence");
  const QuadEdges judged = m_area.GetEdges();
  m_area.InitQuad();
  for (int edge = 0; edge < 4; ++edge) {
    if (!skipped[edge] && !IsCoveredBy(m_area.GetEdge(edge), judged[edge])) RejudgeEdge(edge);
  }
}

void SmallStepRounds::RejudgeEdge(int edge) {
  struct Try {
    int index = -1;
    SmallStepBoundAdjuster::EdgeVerdict verdict;
    QV_LineSegmentEnhanced line;
  };
  const RetryPlan plan = PlanRetries(m_area, edge);
  const QV_LineSegmentEnhanced rebuilt = m_area.GetEdge(edge);
  const bool wasGood = m_area.edgeBounds[edge].good;
  Try best;
  // Judges the edge as it lies and puts it back. True when no further try is needed.
  const auto judge = [&](int index) {
    const auto verdict = m_adjuster.JudgeEdge(edge);
    if (verdict.score > 0 &&
        std::pair(verdict.good, verdict.score) > std::pair(best.verdict.good, best.verdict.score)) {
      best = {index, verdict, m_area.GetEdge(edge)};
    }
    m_area.SetEdge(edge, rebuilt);
    return verdict.good && verdict.score >= plan.sufficientScore;
  };

  bool done = judge(0);
  if (!done && plan.fromRebuiltEdge) {
    m_adjuster.AdjustBoundLine(edge, {.rotateStep = 1});
    done = judge(1);
  }
  if (!done && plan.fromRoundStart) {
    // An invalid quad leaves nothing to adjust: judging the rebuilt edge once more would repeat the first verdict,
    // which wins the tie, so that try is left out.
    if (const QV_Quad quad = QuadWithEdge(m_area, edge, m_roundStartEdges[edge]); quad.IsValid()) {
      m_adjuster.AdjustBoundLine(edge, quad.GetEdge(edge), {.moveStep = m_steps[edge].moveStep});
      judge(2);
    }
  }
  QVLog::WriteTextLog(9, "line %d, maxScoreId %d", edge, best.index);

  // A side that was on the outer bar is not given up for a line that is no bound either.
  const bool keepsBar = m_area.format.IsBarred() && edge % 2 == 1 && wasGood && !best.verdict.good;
  if (best.index < 0 || keepsBar) {
    m_area.edgeBounds[edge].good = m_adjuster.JudgeEdge(edge).good;
    return;
  }
  m_area.SetEdge(edge, best.line);
  m_area.InitQuad();
  m_area.edgeBounds[edge].good = best.verdict.good;
}

}  // namespace quorvex::qcr
