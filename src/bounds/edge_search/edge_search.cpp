// The loop of an edge search, and how it ends. The choice of each move is in edge_search_moves.cpp.

#include "bounds/edge_search/edge_search.h"

#include <algorithm>

#include "bounds/area_measures.h"
#include "bounds/edge_search/edge_probing.h"
#include "bounds/edge_search/half_bias.h"

namespace quorvex::qcr {
namespace {

constexpr int kUnlimitedTravel = 99999;

// How far beyond a line bars still belong to the code: the widest blank stripe that the family can have inside.
int ProbeStepFor(const QCR_CodeArea& area, const QVMatrix& image) {
  constexpr int kAssumedMatrixStep = 3;
  const BarcodeFormatContainer& format = area.format;
  const float module = area.moduleSize;
  if (format.Is(family::kAztec)) return module > 0 ? MathUtils::trunc(1.5f * module) : kAssumedMatrixStep;
  if (format.Has(family::kQr)) return module > 0 ? MathUtils::trunc(module) : kAssumedMatrixStep;
  if (format.HasOnly(family::kPdf417 | family::kMicroPdf417)) {
    if (module > 0) return MathUtils::trunc(0.5f * module);
    return MathUtils::trunc(2 * std::max(1.0f, CalcSimilar1DModuleSize(area, image, 1).moduleSize));
  }
  return !format.IsBarred() && module > 0 ? MathUtils::trunc(0.5f * module) : 1;
}

// The extents of the starting edge along its side and across it (`m_extentAlong`, `m_extentAcross`). They are worked
// out where the tilt limit and the rotate step need them rather than kept.
struct Extents {
  int along;
  int across;
};

Extents ExtentsOf(const QV_LineSegmentEnhanced& line, ImageSide side) {
  const QVPoint delta = line.Delta();
  return {std::abs(Along(delta, side)), std::abs(Across(delta, side))};
}

}  // namespace

EdgeSearch::EdgeSearch(const CodeAreaBdInfo& input, const QVMatrix& binaryImage, BoundLineJudge& judge, int edge,
                       const AdjustSteps& steps)
    : m_input(input),
      m_area(input.Area()),
      m_image(binaryImage),
      m_judge(judge),
      m_edge(edge),
      m_side(input.Side(edge)),
      m_start(m_area.GetEdge(edge)),
      m_limits(FindMoveLimits(input, binaryImage, edge, steps.maxDistance)),
      // Taken for each edge, and 1 for an area without a module size, rather than kept by the adjuster from an earlier
      // edge: kept, as an area that a reclassification leaves without a size reads like one that never had one, and
      // only modules of 40 pixels and more spread the neighbours further.
      m_offsetScale(std::max(1, MathUtils::trunc(m_area.moduleSize / 20))),
      m_maxMoveStep(steps.maxMoveStep >= 1 ? steps.maxMoveStep : steps.moveStep),
      m_moveStep(steps.moveStep),
      m_probeStep(ProbeStepFor(m_area, binaryImage)),
      m_line(m_start, m_side),
      m_previousLine(m_start),
      m_inwardBudget(kUnlimitedTravel),
      m_outwardBudget(kUnlimitedTravel),
      m_probe(binaryImage, BinaryColorInvertor(m_area.inverted).bar, m_side),
      m_result(m_probe),
      m_bestScoreLine(m_probe),
      m_bestTimingLine(m_probe) {
  const auto [along, across] = ExtentsOf(m_start, m_side);
  m_rotateStep = steps.rotateStep >= 1 ? steps.rotateStep : InitRotateStep(m_area, edge, along);
  m_tiltLimit = std::max(3, MathUtils::trunc(0.22 * along)) + std::max(0, across - along);
  m_slowDownAt = std::min(MathUtils::trunc(0.35 * along), 10 * m_moveStep);
  m_coveredRunLimit = std::max(10, 2 * m_probeStep);  // 10 for the bar families, whose probe step is 1
  m_bestTimingLine.judgement.timingScore = 0;
}

EdgeSearch::Result EdgeSearch::Run() {
  m_judge.StartEdge();
  while (!Iterate()) RecordMove();
  const bool good = FinishEdge();
  return {std::move(m_result), good, m_probeStep, m_iteration};
}

bool EdgeSearch::Iterate() {
  constexpr int kMaxUnmovedDistance = 2;
  ++m_iteration;
  PlaceProbeLine();
  const int bordersBefore = m_borderCount;
  KeepProbeOffBorders();
  if (HasProbeGoneAstray() || IsGoingInCircles()) {
    // A symbol that reaches the border of the image ends there. The best-scored line would be one that lies inside
    // the symbol, and a symbol printed without a margin up to the picture's edge would lose its outer modules: the
    // last line that the border held back while it still lay on the code is taken instead.
    return m_codeAtBorder ? SetResultLine(*m_codeAtBorder) : ChooseResultLine();
  }

  // Assigned for every probe. Kept: setting the flag only when the probe has moved would leave the verdict of the last
  // limit check in it, also the one of the previous edge for the first probe of the next, and a DataMatrix timing
  // edge that lies where it started would be judged as a line that has wandered onto a solid side. Made so, the same
  // DataMatrix symbols were read in two samples of 264 and 160 pictures.
  m_judge.SetLineMoved(MidPointDistance(m_probe.Line(), m_start) > kMaxUnmovedDistance);
  m_judge.JudgeBoundLine(m_probe, m_edge);
  if (m_borderCount > bordersBefore && Verdict().status == LineStatus::OnCode) {
    m_codeAtBorder = m_probe;
  } else {
    m_codeAtBorder.reset();
  }
  const std::array<int, 2> changes = m_probe.Outer().changes;
  m_maxChanges = {std::max(m_maxChanges[0], changes[0]), std::max(m_maxChanges[1], changes[1])};

  SlowDownOnce();
  if (DecideNextMove()) return true;
  return IsExhausted() ? ChooseResultLine() : FollowCoveredRun();
}

void EdgeSearch::PlaceProbeLine() {
  if (m_next.proposedLine) {
    m_line.JumpTo(*m_next.proposedLine, m_next.proposedTranslation);
  } else {
    m_inwardBudget += m_next.outward;
    m_outwardBudget -= m_next.outward;
    if (m_next.outward != 0) m_line.MoveOutward(m_next.outward);
    if (m_next.rotation != 0) m_line.Rotate(m_next.rotation, m_next.pivot);
    for (int i = 0; i < 2; ++i) m_outOfImageCount[i] += !m_image.isValidPoint(m_line.Rounded().GetVertex(i));
  }
  const QV_LineSegmentEnhanced line = m_line.Rounded();
  m_probe.SetProbeLine(line.Start(), line.End(), ProbeStepAt(line), m_offsetScale);
  m_next = {};
}

// At the corner of a QR finder pattern the symbol is known to end, whatever lies a module further out.
int EdgeSearch::ProbeStepAt(const QV_LineSegmentEnhanced& line) const {
  if (!m_area.format.Is(family::kQr) || m_probeStep <= 1) return m_probeStep;
  for (int end = 0; end < 2; ++end) {
    const int corner = (m_edge + end) % 4;
    const CodeAreaFinderPattern& finder = m_area.qr.finders[corner];
    if (finder.IsMeasured() && WholeDistance(line.GetVertex(end), finder.corners[corner]) < m_probeStep) return 1;
  }
  return m_probeStep;
}

// A line that has reached a border of the image is put on the last row or column that has a neighbour on both sides.
void EdgeSearch::KeepProbeOffBorders() {
  auto [start, end] = m_probe.Vertices();
  const QVPoint last(m_image.GetCols() - 1, m_image.GetRows() - 1);
  const int countBefore = m_borderCount;
  for (const bool farBorder : {false, true}) {
    for (int axis = 0; axis < 2; ++axis) {
      if (farBorder ? std::min(start[axis], end[axis]) < last[axis] : std::max(start[axis], end[axis]) > 0) continue;
      start[axis] = end[axis] = farBorder ? last[axis] - 1 : 1;
      ++m_borderCount;
      break;
    }
  }
  if (m_borderCount != countBefore) m_probe.SetProbeLine(start, end, m_probeStep, m_offsetScale);
}

bool EdgeSearch::HasProbeGoneAstray() const {
  constexpr int kMaxProbesOutOfImage = 49;
  constexpr int kMaxProbesAtBorder = 5;
  const auto [along, across] = ExtentsOf(m_probe.Line(), m_side);
  return std::min(m_outOfImageCount[0], m_outOfImageCount[1]) > kMaxProbesOutOfImage || across >= m_tiltLimit + along ||
         m_borderCount > kMaxProbesAtBorder;
}

// Notes the probe's position; true for the second known one in a row.
bool EdgeSearch::IsGoingInCircles() {
  m_position = std::ranges::find(m_positions, m_probe.Vertices(), &Position::vertices) - m_positions.begin();
  if (m_position < m_positions.size()) return ++m_repeatCount >= 2;
  m_positions.push_back({m_probe.Vertices()});
  m_repeatCount = 0;
  return false;
}

void EdgeSearch::SlowDownOnce() {
  if (!m_slowDownAt || m_travel < *m_slowDownAt) return;
  // A step up to 9 becomes 2, a larger one a fifth of itself, which is 2 as well for a step of 10 to 14.
  m_moveStep = std::max(2, m_moveStep / 5);
  m_slowDownAt.reset();
}

bool EdgeSearch::IsExhausted() const {
  const int maxRotations = m_area.localizationMode == LM_STATISTICS ? 30 : 15;
  const int maxFailures = m_bisecting ? 30 : 25;
  return m_rotationCount > maxRotations || m_failCount > maxFailures || m_iteration >= m_limits.maxIterations;
}

// A long way through solid bar colour means that the probe has jumped the quiet zone: it goes back, with finer steps.
bool EdgeSearch::FollowCoveredRun() {
  constexpr int kMaxCoveredProbes = 10;
  CoveredRun& run = m_coveredRun;
  if (m_probe.Outer().HalfRatioSum() <= kSolidRatioSum) {
    run = {};
    return false;
  }
  if (run.count++ == 0) {
    run.lineBefore = m_previousLine;
    run.translation = m_line.Translation();
  } else {
    run.distance += m_last.outward;
  }
  if (run.count <= kMaxCoveredProbes || run.distance <= m_coveredRunLimit) return false;
  if (m_probeStep < 2) return ChooseResultLine();

  m_probeStep /= 2;
  m_moveStep = std::max(1, m_moveStep / 2);
  m_next = {.proposedLine = run.lineBefore, .proposedTranslation = run.translation};
  return false;
}

void EdgeSearch::RecordMove() {
  constexpr int kStreakBeforeSpeedUp = 7;
  if (m_next.rotation != 0) ++m_rotationCount;
  if (std::abs(m_next.rotation) == 1) m_positions[m_position].pivotTried[static_cast<int>(m_next.pivot)] = true;

  m_outwardStreak = m_next.outward > 0 ? m_outwardStreak + 1 : 0;
  if (m_outwardStreak > kStreakBeforeSpeedUp && 2 * m_moveStep < m_maxMoveStep) {
    m_moveStep *= 2;
    m_outwardStreak = 0;
  }
  m_last = m_next;
  m_travel += m_next.outward;
  m_previousLine = m_probe.Line();
}

void EdgeSearch::KeepAsBest() {
  m_bestScoreLine = m_probe;
  m_bestScoreIteration = m_iteration;
}

bool EdgeSearch::ChooseResultLine() {
  const int bestTiming = m_bestTimingLine.judgement.timingScore;
  if (m_bestScoreLine.judgement.score < 1) return SetResultLine(bestTiming > 0 ? m_bestTimingLine : m_probe);
  const bool timingIsFarBetter = bestTiming > 0 && bestTiming * 0.5 > m_bestScoreLine.judgement.timingScore;
  return SetResultLine(timingIsFarBetter ? m_bestTimingLine : m_bestScoreLine);
}

// A line within a module of a good timing pattern inherits its score.
bool EdgeSearch::SetResultLine(const BdProbeLineWithNeighbour& line) {
  constexpr int kGoodTimingScore = 50;
  constexpr float kMinReach = 3.0f;
  m_result = line;
  const LineJudgement& timing = m_bestTimingLine.judgement;
  if (timing.timingScore <= kGoodTimingScore || timing.timingScore <= TimingScore(m_result)) return true;

  const float module = timing.timingModuleSize > 0 ? timing.timingModuleSize : m_area.moduleSize;
  if (m_result.Line().GetMidPoint().DistanceTo(m_bestTimingLine.Line().GetMidPoint()) <= std::max(kMinReach, module)) {
    m_result.judgement.timingScore = timing.timingScore;
  }
  return true;
}

int EdgeSearch::TimingScore(BdProbeLineWithNeighbour& line) const {
  ScoreDataMatrixTiming(line, m_edge, m_area.moduleSize);
  return line.judgement.timingScore;
}

// Gives the result its family's last touch, and tells whether it is a good bound.
bool EdgeSearch::FinishEdge() {
  constexpr int kMinTimingScore = 31;
  constexpr int kTimingGainWorthMoving = 15;
  if (m_area.format.Is(family::kMaxiCode)) return FinishMaxiCodeEdge();
  if (m_area.format.Is(family::kQr) && m_area.qr.FinderCount() == 3 && (m_edge == 1 || m_edge == 2)) {
    ReseatSideAlongFinders(m_area, m_edge, m_result, m_start);
  }
  if (m_resultAtLimit) {
    const int timing = TimingScore(m_result);
    const int timingAtLimit = TimingScore(*m_resultAtLimit);
    if (timing < kMinTimingScore || timing <= timingAtLimit + kTimingGainWorthMoving) SetResultLine(*m_resultAtLimit);
  }
  return m_judge.CheckBoundLine(m_result, m_edge);
}

// The tips of the outermost hexagons hardly show on a line, so a bound one module further out is preferred.
bool EdgeSearch::FinishMaxiCodeEdge() {
  constexpr int kProbeStep = 2;
  if (!m_judge.CheckBoundLine(m_result, m_edge)) return false;
  const QV_LineSegmentEnhanced further =
      m_result.Line().Translated(Direction::Left, MathUtils::trunc(m_area.moduleSize));
  if (further.IsOutOfBounds(m_image.GetCols(), m_image.GetRows())) return true;
  m_probe.SetProbeLine(further.Start(), further.End(), kProbeStep);
  if (m_judge.CheckBoundLine(m_probe, m_edge)) SetResultLine(m_probe);
  return true;
}

}  // namespace quorvex::qcr
