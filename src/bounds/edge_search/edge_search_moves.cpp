// How an edge search turns the judgement of its probe line into the next move.

#include <algorithm>
#include <utility>

#include "bounds/edge_search/edge_probing.h"
#include "bounds/edge_search/edge_search.h"
#include "bounds/edge_search/half_bias.h"
#include "platform/core/log.h"

namespace quorvex::qcr {
namespace {

// A line on the code with a higher score will do when no bound is found.
constexpr int kMinFallbackScore = 60;
constexpr int kEdgeSearchMovesConvincingScore = 150;

}  // namespace

bool EdgeSearch::DecideNextMove() {
  const LimitVerdict limit = CheckMoveLimits();
  m_judge.SetLineMoved(limit.stop);
  bool done = false;
  if (!limit.stop) {
    done = StatusStep();
  } else if (limit.atVertex[0] != limit.atVertex[1]) {
    done = StepAtVertexLimit(limit.atVertex[0] ? 0 : 1);
  } else if (Verdict().status == LineStatus::Empty) {
    StepOnEmpty();
  } else {
    done = ChooseResultLine();
  }

  // A broken solid side makes the limit of a timing edge too tight.
  if (done && limit.stop && m_edge < 2 && IsDataMatrixFoundByItsSides(m_area)) {
    if (!m_resultAtLimit) m_resultAtLimit = m_result;
    done = StatusStep();
  }
  if (done || AdjustRotation()) return true;
  return !m_next.IsPending() && ChooseResultLine();
}

EdgeSearch::LimitVerdict EdgeSearch::CheckMoveLimits() const {
  if (m_inwardBudget <= 0 || m_outwardBudget <= 0) return {.stop = true};
  const QV_LineSegmentEnhanced line = m_probe.Line();
  if (m_limits.maxShift) {
    const QVPoint fromInput = line.GetMidPoint() - m_input.InputEdge(m_edge).GetMidPoint();
    const int outward = OutwardSign(m_side) * Across(fromInput, m_side);
    if (std::max(MidPointDistance(line, m_start), outward) > *m_limits.maxShift) return {.stop = true};
  }
  LimitVerdict verdict;
  for (int i = 0; i < 2; ++i) {
    const std::optional<int>& limit = m_limits.maxVertexShift[i];
    verdict.atVertex[i] = limit && MathUtils::trunc(line.CalcAbsDistanceToPoint(m_start.GetVertex(i))) > *limit;
    verdict.stop |= verdict.atVertex[i];
  }
  return verdict;
}

// One end has gone as far as it may. When the line wants to go on that way, it turns so that the other end does.
bool EdgeSearch::StepAtVertexLimit(int vertex) {
  const LineSide startLies = m_probe.Line().CalcPointPositionStatus(m_start.GetVertex(vertex));
  const int vertexInward = vertex == 1 ? 1 : -1;
  bool done = false;
  if (startLies == LineSide::Left && Verdict().status == LineStatus::Empty) {
    RotateNext(-vertexInward);
  } else if (startLies == LineSide::Right && Verdict().status == LineStatus::OnCode) {
    RotateNext(vertexInward);
  } else {
    done = StatusStep();
  }
  m_next.rotation *= m_rotateStep;
  return done;
}

bool EdgeSearch::StatusStep() {
  switch (Verdict().status) {
    case LineStatus::Bound:
      return StepOnBound();
    case LineStatus::TimingBorder:
      return IsDataMatrix() && Verdict().halfBias == 0 ? StepOnTimingBorder() : StepOnBound();
    case LineStatus::OnCode:
      if (m_area.format.HasOnly(family::kOneD | family::kPdf417 | family::kDataBar)) return StepOnBars();
      StepOnCode();
      break;
    case LineStatus::Empty:
      StepOnEmpty();
      break;
    case LineStatus::NotJudged:
      break;
  }
  return false;
}

bool EdgeSearch::StepOnBound() {
  constexpr int kCleanOutsideScore = 90;
  constexpr int kNoTimingScore = 20;
  const LineJudgement& verdict = Verdict();
  const LineJudgement& best = m_bestScoreLine.judgement;
  m_moveStep = 1;
  QVLog::WriteTextLog(9, "pixBestBdLine status %d, score %d", static_cast<int>(best.status), best.score);
  const bool bestIsBound = best.status == LineStatus::Bound || best.status == LineStatus::TimingBorder;
  const bool convincing = verdict.score > kEdgeSearchMovesConvincingScore ||
                          (verdict.outsideScore >= kCleanOutsideScore && m_input.IsLoneLine());
  if (verdict.score >= best.score || (!bestIsBound && verdict.halfBias == 0 && convincing)) KeepAsBest();

  if (verdict.halfBias != 0) {
    // Back at a known position, the line turns more finely or about another point.
    const auto tried = [&](Alignment pivot) { return m_positions[m_position].pivotTried[static_cast<int>(pivot)]; };
    if (m_repeatCount > 0 && m_rotateStep > 1) {
      m_rotateStep = 1;
    } else if (m_repeatCount > 0 && tried(Alignment::Middle)) {
      // The later choice wins: turning about the end, which moves the start only, comes first when both are untried.
      if (!tried(Alignment::Start)) m_next.pivot = Alignment::Start;
      if (!tried(Alignment::End)) m_next.pivot = Alignment::End;
    }
    RotateNext(m_rotateStep * verdict.halfBias);
    return false;
  }
  if (IsDataMatrix() && m_edge < 2 && TimingScore(m_probe) < kNoTimingScore && m_last.outward != -m_moveStep) {
    ShiftNext(m_moveStep);
    return false;
  }
  return ChooseResultLine();
}

void EdgeSearch::StepOnCode() {
  constexpr int kClearGain = 10;
  constexpr int kStaleIterations = 10;
  if (m_bisecting) HalveMoveStep();
  ShiftNext(m_moveStep);
  const int gain = Verdict().score - m_bestScoreLine.judgement.score;
  const bool bestIsStale = m_iteration - m_bestScoreIteration > kStaleIterations;
  if (Verdict().score > kMinFallbackScore && gain >= 0 && (gain > kClearGain || bestIsStale)) KeepAsBest();
}

// An edge across the bars has reached their ends when it meets a solid stripe or the colour stops changing. The log
// lines keep the step's old name, `CalNextIterInSideCodeBoundary_1D`.
bool EdgeSearch::StepOnBars() {
  constexpr float kMinChangeShare = 0.1f;
  constexpr RotationSearch kSearch{.count = 8};
  if (m_edge % 2 != 0 || m_area.localizationMode == LM_STATISTICS) {
    StepOnCode();
    return false;
  }

  // The probe's own light shares are read from the record of its first inner neighbour, and its neighbour's from the
  // first outer one. The colour changes are those of the first outer neighbour too, against the most that it has shown
  // on this edge so far.
  const NeighbourLineStats inner = m_probe.Inner();
  const NeighbourLineStats outer = m_probe.Outer();
  if (inner.HalfRatioSum() > kSolidRatioSum && outer.HalfRatioSum() > kSolidRatioSum) {
    QVLog::WriteTextLog(9, "CalNextIterInSideCodeBoundary_1D: inWhiteRatio*10 (%d,%d)",
                        MathUtils::trunc(inner.halfRatios[0] * 10), MathUtils::trunc(inner.halfRatios[1] * 10));
    return ChooseResultLine();
  }
  const auto changeShare = [&](int half) {
    return m_maxChanges[half] > 0 ? static_cast<float>(outer.changes[half]) / m_maxChanges[half] : 0.0f;
  };
  if (changeShare(0) < kMinChangeShare && changeShare(1) < kMinChangeShare) {
    QVLog::WriteTextLog(9, "CalNextIterInSideCodeBoundary_1D: wbChangeRatio*10 (%d,%d)",
                        MathUtils::trunc(changeShare(0) * 10), MathUtils::trunc(changeShare(1) * 10));
    return ChooseResultLine();
  }

  const int settledEnd = Verdict().settledEnd;
  if (settledEnd < 0 || m_area.localizationMode == LM_SCAN_DIRECTLY) {
    StepOnCode();
    return false;
  }
  // The search does not start over here when it has used up its iterations: with the count reset at its limit it
  // could run on without end, and the limit check that follows ends it on the best line instead. A good line on the
  // code is kept as the best before turning about the settled end: without it, a small drawn GS1 composite (1 of 356
  // stacked and composite symbols) was bounded short of its two-dimensional part and read as its linear part alone.
  if (Verdict().score > kMinFallbackScore && Verdict().score >= m_bestScoreLine.judgement.score) KeepAsBest();
  // Kept: the turned line is probed as one place on the way, with the distance the edge has moved so far, so a later
  // move goes on from the line as it lay before the turn. Making the turned line the one that later moves start from,
  // with no distance moved, read one symbol more in one sample of 840 linear, stacked and PDF417 symbols, three fewer
  // and one misread more in a second of 630, and the same in a third.
  m_next = {.proposedLine = BestRotatedProbeLine(m_probe, settledEnd, kSearch).Line(),
            .proposedTranslation = m_line.Translation()};
  QVLog::WriteTextLog(9, "CalNextIterInSideCodeBoundary_1D: fixedVertex %d", settledEnd);
  return false;
}

void EdgeSearch::StepOnEmpty() {
  if (m_iteration == 1) m_bisecting = true;
  m_emptySeen = true;
  if (!m_bisecting) HalveMoveStep();
  ShiftNext(-m_moveStep);
}

// The timing pattern is the symbol's last row, so its bound is little more than a module away.
bool EdgeSearch::StepOnTimingBorder() {
  constexpr int kMinTravel = 3;
  if (Verdict().timingScore > m_bestTimingLine.judgement.timingScore) m_bestTimingLine = m_probe;
  if (Verdict().score > m_bestScoreLine.judgement.score) KeepAsBest();
  if (m_edge >= 2 || IsSymbolLargeEnough()) {
    m_inwardBudget = 0;
    m_outwardBudget = std::max(kMinTravel, MathUtils::trunc(1.5f * m_area.moduleSize));
  }
  if (std::exchange(m_emptySeen, false)) HalveMoveStep();
  ShiftNext(m_moveStep);
  return false;
}

// Large DataMatrix symbols have timing patterns inside too. The outer one leaves the symbol about square or, on the
// right, as wide as the flattest size that is allowed.
bool EdgeSearch::IsSymbolLargeEnough() const {
  const QV_LineSegmentEnhanced& opposite = m_area.GetEdge(OppositeEdge(m_edge));
  const int depth = MidPointDistance(m_probe.Line(), opposite);
  const int width = MathUtils::trunc(opposite.GetRealLength());
  if (m_edge == 0) return std::abs(depth - width) < 0.2 * width;
  const float flattest = m_area.sizeSettings ? m_area.sizeSettings->minRowsToColumnsRatio : -1.0f;
  return flattest >= 0 ? depth * flattest > width : depth > 0.8 * width;
}

// Turns a line that steps to and fro without finding a bound, and calms one that swings to and fro.
bool EdgeSearch::AdjustRotation() {
  constexpr int kClearLead = 20;
  if (m_failCount >= 1 && m_last.outward * m_next.outward < 0) {
    const int direction = RotationAfterReversal();
    if (direction == 0) {
      const int score = Verdict().score;
      const bool bestIsBetter =
          score <= kEdgeSearchMovesConvincingScore && score < m_bestScoreLine.judgement.score - kClearLead;
      return SetResultLine(m_edge % 2 == 0 && bestIsBetter ? m_bestScoreLine : m_probe);
    }
    RotateNext(m_rotateStep * direction);
  }

  const int bias = Verdict().halfBias;
  if (m_last.rotation * bias >= 0) return false;
  RotateNext(bias);
  if (m_rotateStep > 1) {
    m_rotateStep = 1;
  } else if (std::exchange(m_mayPivotOnStart, false)) {
    m_next.pivot = Alignment::Start;
  } else if (std::exchange(m_mayPivotOnEnd, false)) {
    m_next.pivot = Alignment::End;
  } else {
    return ChooseResultLine();
  }
  return false;
}

int EdgeSearch::RotationAfterReversal() const {
  const NeighbourLineStats outside = m_probe.Near(m_probe.Step() == 2 || m_probe.IsNearMeasured(2) ? 2 : 1);
  const int direction = HeavierHalf(outside.halfRatios, kFineBiasMargin);
  return direction != 0 ? direction : FullerHalf(m_probe.Inner().halfRatios);
}

void EdgeSearch::HalveMoveStep() {
  if (m_moveStep >= 2) {
    m_moveStep /= 2;
  } else {
    ++m_failCount;
  }
}

void EdgeSearch::ShiftNext(int outward) {
  m_next.outward = outward;
  m_next.rotation = 0;
}

void EdgeSearch::RotateNext(int pixels) {
  m_next.outward = 0;
  m_next.rotation = pixels;
}

}  // namespace quorvex::qcr
