/*
 * Searches for the best position of one edge of a code area and writes the line found back into
 * that area. The edge's verdict, score and outside cleanness are stored beside it. The probe step
 * of the latest search, whichever edge it was for, is kept and reused when an edge is later judged
 * in place.
 */
#include "bounds/edge_search/small_step_adjuster.h"

#include <algorithm>

#include "bounds/edge_search/edge_search.h"
#include "platform/core/log.h"

namespace quorvex::qcr {
namespace {

// The share of background on the cleanest of three lines within a module outside the bound.
float BoundConfidence(const BdProbeLineWithNeighbour& bound, float moduleSize) {
  const int spacing = std::max(1, MathUtils::trunc(0.3 * moduleSize));
  float confidence = 0.0f;
  // One clean line is enough: a ratio sum of 0.4 gives 0.8, whatever the other two hold.
  for (int i = 1; i <= 3; ++i)
    confidence = std::max(confidence, 1 - 0.5f * bound.Neighbour(i * spacing).HalfRatioSum());
  return confidence;
}

}  // namespace

int SmallStepBoundAdjuster::AdjustBoundLine(int edge, const QV_LineSegmentEnhanced& start, const AdjustSteps& steps) {
  m_input.Area().SetEdge(edge, start);
  return AdjustBoundLine(edge, steps);
}

int SmallStepBoundAdjuster::AdjustBoundLine(int edge, const AdjustSteps& steps) {
  QCR_CodeArea& area = m_input.Area();
  const QV_LineSegmentEnhanced start = area.GetEdge(edge);
  const EdgeSearch::Result result = EdgeSearch(m_input, m_image, m_judge, edge, steps).Run();
  const QV_LineSegmentEnhanced found = result.line.Line();
  m_probeStep = result.probeStep;
  // Stored even when the result is not good, so only the flag in the edge's bound tells the two
  // apart.
  area.SetEdge(edge, found);
  area.edgeBounds[edge] = {result.good, result.line.judgement.score, BoundConfidence(result.line, area.moduleSize)};
  // The area's edge is logged as it now stands, after taking the line found.
  const QV_LineSegmentEnhanced edgeNow = area.GetEdge(edge);
  QVLog::WriteTextLog(
      5, "boundlineResult (%d, %d) (%d, %d), oriLine (%d,%d)(%d,%d), iterCount %d, boundId %d, codeArea format %d",
      found.Start().x, found.Start().y, found.End().x, found.End().y, edgeNow.Start().x, edgeNow.Start().y,
      edgeNow.End().x, edgeNow.End().y, result.iterations, edge, static_cast<int>(area.format.families));
  // A line that merely turned about its middle counts as unmoved.
  return MidPointDistance(start, found);
}

SmallStepBoundAdjuster::EdgeVerdict SmallStepBoundAdjuster::JudgeEdge(int edge) {
  BdProbeLineWithNeighbour probe = m_judge.MakeProbe(edge, m_input.Area().GetEdge(edge), m_probeStep);
  const bool good = m_judge.CheckBoundLine(probe, edge);
  return {good, probe.judgement.timingScore + probe.judgement.score};
}

}  // namespace quorvex::qcr
