#include "bounds/edge_search/large_step_round.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "bounds/area_measures.h"
#include "bounds/bound_detector.h"
#include "bounds/databar/databar_bounds.h"
#include "bounds/edge_search/large_distance_adjuster.h"
#include "bounds/oned/tall_area_split.h"
#include "platform/core/log.h"

namespace quorvex::qcr {

class LargeStepRound {
 public:
  explicit LargeStepRound(CodeAreaBoundDetector& detector)
      : m_detector(detector),
        m_area(detector.m_area),
        m_image(detector.m_image),
        m_smallSteps(detector.m_smallSteps),
        m_extender(detector.m_input, m_image),
        m_firstFormat(m_area.format) {}

  void Run();

 private:
  // What an adjustment started from. The same again would end the same way.
  struct Attempt {
    std::vector<int> edges;
    QuadPoints vertices;
    std::array<float, 4> distances;
  };

  bool Iterate(int iteration);
  bool ExtendEdges();
  void LimitExtensions();
  bool AdjustBounds(const std::vector<int>& edges);
  bool IsRepeatOfLastAttempt(const std::vector<int>& edges) const;
  int AdjustOneBound(int edge, const QuadEdges& edges);
  void ReadmitRelatedFamilies();
  bool NeedsAnotherIteration(const BarcodeFormatContainer& unclassified);
  void ReadmitLostFamilies(const BarcodeFormatContainer& unclassified);
  bool HasLostTiming(int edge, BdProbeLineWithNeighbour& before) const;

  CodeAreaBoundDetector& m_detector;
  QCR_CodeArea& m_area;
  const QVMatrix& m_image;
  SmallStepRounds& m_smallSteps;
  // The round owns its extension adjuster and uses the detector's classifier; the detector keeps neither, and no
  // flags of which edges were adjusted, as nothing reads them after the round. The adjuster takes no thread count: it
  // extends one edge at a time on the calling thread.
  LargeDisExtendBdAdjuster m_extender;
  const BarcodeFormatContainer m_firstFormat;
  std::optional<Attempt> m_lastAttempt;
  int m_iterationLimit = 4;
  int m_emptyResults = 0;
};

void LargeStepRound::Run() {
  if (m_area.format.Is(family::kDataMatrix)) return;
  const QuadPoints firstVertices = m_area.GetVertices();
  const BoundLineJudge judge(m_detector.m_input, m_image);
  // Only the lines of edges 0 and 1 are compared after the round, so only those two are made.
  BdProbeLineWithNeighbour firstLines[] = {judge.MakeEdgeProbe(0), judge.MakeEdgeProbe(1)};
  int iteration = 0;
  while (iteration < m_iterationLimit && Iterate(iteration)) ++iteration;

  if (m_area.format.Is(family::kDataMatrix) && IsFoundByShape(m_area)) {
    if (HasLostTiming(0, firstLines[0]) || HasLostTiming(1, firstLines[1])) m_area.SetVertices(firstVertices);
  } else if (m_area.format.Is(family::kOneD)) {
    SplitTallAreaByHalves(m_area, m_detector.m_classificationImage, m_detector.m_options.formatIds, m_smallSteps);
  }
}

// False when the round is over.
bool LargeStepRound::Iterate(int iteration) {
  constexpr float kMaxOppositeEdgeRatio = 20.0f;
  QuadEdges previousEdges = m_area.GetEdges();
  m_extender.ResetExtension();
  m_extender.InitExtensionDistances(iteration > 0);
  const bool moved = ExtendEdges();
  if (QVLog::AllowLogging(5, kLogText)) {
    QVLog::WriteTextLog(5, "iter %d, before ClassifyBarcodeFormat codeArea %s", iteration, m_area.ToString().c_str());
  }
  if (!m_area.IsConvex() || IsTaperedBeyond(m_area, kMaxOppositeEdgeRatio)) {
    m_area.format.families = family::kNone;
    return false;
  }

  const BarcodeFormatContainer unclassified = m_area.format;
  const QuadPoints vertices = m_area.GetVertices();
  ReadmitRelatedFamilies();
  m_detector.ClassifyBarcodeFormat();
  // Classification may have started the area at another corner.
  const auto firstCorner = std::ranges::find(vertices, m_area.GetVertex(0)) - vertices.begin();
  std::ranges::rotate(previousEdges, previousEdges.begin() + firstCorner);
  m_detector.AdjustBoundsByBarcodeFormatFeature(&previousEdges);

  if (!moved && iteration > 0 && m_area.format.Is(unclassified.families)) return false;
  if (!NeedsAnotherIteration(unclassified)) return false;
  if (iteration + 1 < m_iterationLimit) ReadmitLostFamilies(unclassified);
  return true;
}

// True when an edge has moved.
bool LargeStepRound::ExtendEdges() {
  if (m_area.localizationMode != LM_STATISTICS) return AdjustBounds(m_extender.SelectExtendEdges());
  return AdjustBounds({1, 3}) || AdjustBounds({0, 2});
}

void LargeStepRound::LimitExtensions() {
  constexpr float kDataMatrixShare = 0.2f;
  m_extender.SetExtensionLimits();
  const std::array<bool, 4>& complete = m_area.dataBar.completeTowardEdge;
  if (m_area.format.Is(family::kDataBar) && complete[1] && complete[3]) {
    const std::array<DataBarSide, 2> sides = MeasureDataBarSideDistances(m_area);
    for (int edge = 0; edge < 4; ++edge) {
      if (edge % 2 == 1 && sides[edge / 2].status != DataBarSideStatus::InPlace) continue;
      m_extender.LimitExtension(edge, MathUtils::trunc(m_area.moduleSize));
    }
  } else if (m_area.format.Is(family::kDataMatrix)) {
    for (int edge = 0; edge < 4; ++edge) {
      const int limit = MathUtils::trunc(kDataMatrixShare * EdgeLength(m_area, edge % 2 == 0 ? 3 : 0));
      const int present = m_extender.ExtensionLimit(edge);
      m_extender.LimitExtension(edge, present > 0 ? std::min(present, limit) : limit);
    }
  }
}

// The end line of the log is written on the early way out of a repeated attempt too, so that each start has its end.
bool LargeStepRound::AdjustBounds(const std::vector<int>& edges) {
  const FunctionLog log(5, "CodeAreaBoundDetector::AdjustBounds");
  LimitExtensions();
  if (IsRepeatOfLastAttempt(edges)) return false;
  // Only the ids of the edges to adjust are stored: those left as they are follow from them.
  m_lastAttempt = {edges, m_area.GetVertices(), m_extender.ExtensionDistances()};

  const bool isDataBar = m_area.format.Is(family::kDataBar);
  const auto stretched = isDataBar ? StretchBdForBetterAdjust_DataBar(m_area, m_image) : SmallStepRounds::EdgeFlags{};
  const QuadEdges before = m_area.GetEdges();
  bool moved = false;
  for (const int edge : edges) moved |= AdjustOneBound(edge, before) > 0;
  LogEdges(9, "After initiativeAdjustIds", m_area);
  if (moved) {
    m_smallSteps.UpdateBdLinesPostionAndConfidence(stretched);
  } else if (std::ranges::any_of(stretched, std::identity{})) {
    m_area.InitQuad();
  }
  return moved;
}

bool LargeStepRound::IsRepeatOfLastAttempt(const std::vector<int>& edges) const {
  return m_lastAttempt && m_lastAttempt->edges == edges && m_lastAttempt->vertices == m_area.GetVertices() &&
         std::ranges::all_of(edges, [&](int edge) {
           return m_extender.ExtensionDistances()[edge] == MathUtils::trunc(m_lastAttempt->distances[edge]);
         });
}

// Returns how far the edge has moved. Along the bars no gap has to be crossed, so wide steps will do.
int LargeStepRound::AdjustOneBound(int edge, const QuadEdges& edges) {
  constexpr int kMinStep = 4;
  if (!m_area.format.IsBarred() || edge % 2 == 1) return m_extender.ExtendBounds(edge, edges);
  const int height = MathUtils::trunc(EdgePairLength(m_area, 1)) / 2;
  const int stepByHeight = m_area.format.Is(family::kDataBar) ? height / 256 : MathUtils::round(0.2f * height);
  // A module below half a pixel would give a step of 0, and a search whose line never moves gets nowhere.
  const int step =
      m_area.moduleSize > 0 ? std::max(1, MathUtils::trunc(2 * m_area.moduleSize)) : std::max(kMinStep, stepByHeight);
  return m_smallSteps.Adjuster().AdjustBoundLine(edge, {.moveStep = step, .maxMoveStep = step});
}

// A part of a PDF417 or DataBar symbol passes for a plainer code; the grown area may show what it is.
void LargeStepRound::ReadmitRelatedFamilies() {
  BarcodeFormatContainer& format = m_area.format;
  const bool weaklyLinear = format.Is(family::kOneD) && m_area.oneD.similarity == LineSimilarity::Weak;
  if (m_firstFormat.Has(family::kPdf417) && (weaklyLinear || format.Has(family::kMicroPdf417)))
    format.Add(family::kPdf417);
  if (m_firstFormat.Has(family::kDataBar) && format.Has(family::kOneD)) format.Add(family::kDataBar);
}

bool LargeStepRound::NeedsAnotherIteration(const BarcodeFormatContainer& unclassified) {
  constexpr int kMaxEmptyResults = 2;
  constexpr int kMaxDataBarIterations = 10;
  constexpr int kMaxPDF417Iterations = 5;
  BarcodeFormatContainer& format = m_area.format;
  if (format.Is(family::kNone)) {
    if (!unclassified.Is(family::kOneD) && !unclassified.Is(family::kOneD | family::kDataBar)) {
      return ++m_emptyResults <= kMaxEmptyResults;
    }
    // The extension has taken in something that is no part of the code.
    m_extender.RetractExtendedEdges();
    m_area.InitQuad();
    format = unclassified;
    // A classifier of its own, built like the detector's, time-out included.
    const BoundDetectorOptions& options = m_detector.m_options;
    m_detector.ClassifyFormatStep(
        BarcodeFormatClassifier(m_image, m_area, options.formatIds, options.taskSetting, options.timeout));
    return false;
  }
  if (format.Is(family::kUniformStripes) || format.IsConfirmed(format.families)) return false;

  if (format.Is(family::kDataBar)) {
    const bool moreRows = m_area.scanRows.beyondEdge0.found || m_area.scanRows.beyondEdge2.found;
    if (!moreRows) return !(m_area.dataBar.completeTowardEdge[1] && m_area.dataBar.completeTowardEdge[3]);
    if (m_area.scanRows.confirmed && m_iterationLimit < kMaxDataBarIterations) ++m_iterationLimit;
  } else if (format.Is(family::kPdf417) && m_iterationLimit < kMaxPDF417Iterations) {
    ++m_iterationLimit;
  }
  return true;
}

void LargeStepRound::ReadmitLostFamilies(const BarcodeFormatContainer& unclassified) {
  constexpr int kMaxRunsOfFragment = 15;
  BarcodeFormatContainer& format = m_area.format;
  if (format.Is(family::kNone)) {
    format.families = unclassified.families & ~(family::kPostal | family::kUniformStripes);
    if (m_area.oneD.runCount > kMaxRunsOfFragment) format.Remove(family::kOneD);
  }
  if (format.Is(family::kMicroPdf417)) format.Add(unclassified.families & family::kPdf417);
}

// Whether a timing side of a DataMatrix symbol was clearly better where the round found it.
bool LargeStepRound::HasLostTiming(int edge, BdProbeLineWithNeighbour& before) const {
  constexpr int kMaxScoreWithoutTiming = 10;
  constexpr int kMinTellingScore = 51;
  BdProbeLineWithNeighbour after = BoundLineJudge(m_detector.m_input, m_image).MakeEdgeProbe(edge);
  // Scored with the edge's own index: edges 0 and 1 are both scored as timing sides, as index 0 would be.
  ScoreDataMatrixTiming(before, edge, m_area.moduleSize);
  ScoreDataMatrixTiming(after, edge, m_area.moduleSize);
  const LineJudgement& was = before.judgement;
  const LineJudgement& is = after.judgement;
  return is.timingScore <= kMaxScoreWithoutTiming || was.timingScore > 2 * is.timingScore ||
         (was.timingScore >= kMinTellingScore && is.timingModuleSize > 2 * was.timingModuleSize);
}

void AdjustBoundsByLargeStep(CodeAreaBoundDetector& detector) {
  const FunctionLog log(5, "AdjustBoundsByLargeStep");
  LargeStepRound(detector).Run();
}

}  // namespace quorvex::qcr
