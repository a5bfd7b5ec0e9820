#pragma once

#include <array>
#include <span>

#include "bounds/classify/format_classifier.h"
#include "bounds/edge_search/small_step_adjuster.h"

namespace quorvex::qcr {

// Moves all four edges of a code area in small steps, round after round, until they rest.
class SmallStepRounds {
 public:
  using EdgeFlags = std::array<bool, 4>;

  SmallStepRounds(const CodeAreaBdInfo& input, const QVMatrix& binaryImage, const BarcodeFormatClassifier& classifier)
      : m_input(input),
        m_area(input.Area()),
        m_image(binaryImage),
        m_classifier(classifier),
        m_adjuster(input, binaryImage) {}

  // With `unitSteps` every edge moves one pixel at a time, in every round. The caller asks for it: a bound record
  // knows the image side of each edge from the moment it is made, so no record can ask for it by sides still unknown.
  // The rounds are counted afresh at each call; every detector runs them once, so no round count is carried over.
  void Run(bool unitSteps);

  // Rebuilds the vertices from the edges. An edge that has grown well beyond the line on which it was judged is judged
  // again, and searched again where that helps.
  void UpdateBdLinesPostionAndConfidence(const EdgeFlags& skipped = {});

  SmallStepBoundAdjuster& Adjuster() { return m_adjuster; }
  // Those of the last round.
  const AdjustSteps& Steps(int edge) const { return m_steps[edge]; }

 private:
  EdgeFlags GoodEdges() const;
  // A step of 0, as trunc(1.3 m) gives for a module below 0.77 pixels, would leave the line where it is at every
  // move; it moves by one pixel instead, and the maximum stays as computed.
  void SetStep(int edge, int pixels) { m_steps[edge] = {.moveStep = std::max(1, pixels), .maxMoveStep = pixels}; }
  void InitEdgeMoveSteps();
  void InitDefaultMoveSteps();
  void AdjustEdge(int edge, std::span<const QV_LineSegmentEnhanced> candidates);
  bool NeedsSearch(int edge) const;
  void StartOnDataMatrixSide(int edge);
  // The whole stop test of a round, family rules included, rather than the convergence test alone: the QR case's
  // `IsSmallStepConverged` is folded in here, as it shares the round count and the round-start edges.
  bool HaveConverged(const EdgeFlags& goodBefore) const;
  bool CopyGoodPDF417Side(const EdgeFlags& goodBefore);
  bool HasGrownIntoStripes();
  void RejudgeEdge(int edge);

  const CodeAreaBdInfo& m_input;
  QCR_CodeArea& m_area;
  const QVMatrix& m_image;
  const BarcodeFormatClassifier& m_classifier;
  // Held here by value, one for the detector, rather than as a pointer of the detector's. It takes no thread count:
  // it moves one edge at a time on the calling thread.
  SmallStepBoundAdjuster m_adjuster;
  std::array<AdjustSteps, 4> m_steps;
  QuadEdges m_roundStartEdges;
  int m_round = 0;  // from 1
};

}  // namespace quorvex::qcr
