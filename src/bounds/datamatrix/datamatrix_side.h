#pragma once

#include <map>
#include <utility>

#include "bounds/datamatrix/timing_pattern.h"
#include "platform/core/quad.h"

namespace quorvex::qcr {

// What the `DataMatrixSideRecord` held of a side's type, depth and probing; its colour pair stays with the side's
// probe (DataMatrixSide below), whose lines it was found on.
// The type saved before a second round lives in the classifier for that round only; no restored flag is kept, as
// nothing reads it. Of the way a side was probed only whether gaps were bridged matters.
struct SideFinding {
  bool IsOpen() const { return type != SideType::Solid && type != SideType::Timing; }

  SideType type = SideType::Unknown;
  float thickness = -1.0f;  // the depth of a solid side, or the module size of a timing side
  int score = 0;
  // Where and how the side was probed.
  int distance = 0;
  bool bridgeGaps = false;
};

// One side of a DataMatrix candidate, probed with lines parallel to it. Lines and findings are made once.
class DataMatrixSide {
 public:
  // The side is edge 0 of `quad`.
  DataMatrixSide(const QVMatrix& binaryImage, const QV_Quad& quad, int moduleValue)
      : m_image(&binaryImage), m_quad(quad), m_moduleValue(moduleValue) {}

  // What the line `distance` pixels inside the side shows.
  SideFinding AnalyseSideAtDistance(int distance, bool bridgeGaps, SideType expected);
  // The largest percentage of module pixels on the lines analysed so far.
  int Coverage() const { return m_coverage; }
  bool HasClearOutside(bool bridgeGaps);
  float ModuleRatioAtDistance(int distance, bool bridgeGaps);
  // Whether the runs on the line of a finding differ too much in length for a timing pattern; false before any line of
  // the side was made.
  bool HasUnevenRuns(const SideFinding& finding);

 private:
  using Key = std::pair<int, bool>;

  QV_BinaryImageProbeLine Probe(const QV_LineSegmentEnhanced& line, bool bridgeGaps) const;
  const QV_BinaryImageProbeLine& GetSideProbeLine(int distance, bool bridgeGaps);
  SideLineVerdict JudgeSideLine(const QV_BinaryImageProbeLine& line, SideType expected) const;
  void TakeVerdict(const QV_BinaryImageProbeLine& line, SideType expected, SideFinding& finding);
  void MeasureSolidSide(SideFinding& finding, SideType expected);
  void TurnOntoTiming(SideFinding& finding, SideType expected);

  const QVMatrix* m_image;
  QV_Quad m_quad;
  int m_moduleValue;
  int m_coverage = 0;
  // One map for every way of probing, keyed by distance and gap bridging. Lines do not differ by the side type that
  // is expected: the probe line has no setting for it.
  std::map<Key, QV_BinaryImageProbeLine> m_lines;
  std::map<Key, SideFinding> m_findings;
};

}  // namespace quorvex::qcr
