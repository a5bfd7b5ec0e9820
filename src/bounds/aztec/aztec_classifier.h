#pragma once

#include <vector>

#include "bounds/classify/single_format_classifier.h"
#include "bounds/probes/ring_pattern.h"
#include "platform/analysis/probe_line_feature.h"
#include "platform/core/timeout_checker.h"

namespace quorvex::qcr {

// Looks for an Aztec bullseye near the middle of an area. A line one module off its centre runs along the innermost
// light ring, and so sees a light run of three modules between runs of one.
class AztecCodeClassifier : public SingleFormatClassifier {
 public:
  AztecCodeClassifier(const QVMatrix& binaryImage, const QCR_CodeArea& area, const QVTimeoutChecker* timeout = nullptr)
      : SingleFormatClassifier(binaryImage, area), m_timeout(timeout), m_core(area.aztec) {}

  void Analyse() override;
  bool ApplyToCodeArea(QCR_CodeArea& area) override;

 private:
  struct Square;

  std::vector<RingCrossing> FindBullseyeRunPatterns(ScanParameters parameters, int across, bool extended);
  std::vector<RingCrossing> FindPatternsNear(const QV_LineSegmentEnhanced& line, int position, float reach, int across);
  // The check of a candidate's outer rings, `CheckCandidateOuterRings`; CheckBullseyeRings calls it first.
  bool HasOuterRings(const RingCluster& candidate) const;
  bool CheckBullseyeRings(RingCluster& candidate);
  bool HasFeature(QVPointF from, QVPointF to, ProbeLineFeatureType type) const;
  bool HasSolidRing(const Square& square) const;
  bool HasAlternatingAxes(const Square& square) const;
  void RecordBullseye(const Square& square, const RingCluster& candidate);

  const QVTimeoutChecker* m_timeout;
  AztecCoreInfo m_core;
  int m_confidence = 100;
  std::vector<QV_BinaryImageProbeLine> m_lines;
};

}  // namespace quorvex::qcr
