#pragma once

#include <array>
#include <cstdint>

#include "bounds/probes/width_histogram.h"
#include "codemodel/code_area.h"
#include "platform/analysis/probe_line.h"
#include "platform/core/quad.h"

namespace quorvex::qcr {

// Five parallel probe lines from edge 3 to edge 1 of a quadrilateral. Bars run through the whole height of a linear
// code, so its lines all see the same runs, and those come in a few distinct widths.
// The lines are not normalised: comparing them reads only their colours and pixel lengths. Whether they were laid
// again is not recorded, and the sparse lines are counted when asked: nothing else reads either.
class OneDAnalysisRecord {
 public:
  using Anchor = QV_BinaryImageProbeLine::Anchor;

  // Lays the lines. An area `localisedAsOneD` gets a second, more tolerant comparison of them.
  OneDAnalysisRecord(const QVMatrix& binaryImage, const QV_Quad& quad, uint64_t formatIds, bool localisedAsOneD,
                     Anchor anchor = Anchor::None);

  // Nearly all lines are almost blank or almost solid.
  bool HasTooManyBadLines() const;
  // Enough lines have a plausible share of ink and enough runs.
  bool IsWorthScoring() const;
  // Reaches the verdict. With `rejectUniformWidths`, stripes that are all of one width do not pass.
  void ScoreFeatures(LocalizationMode mode, bool rejectUniformWidths);

  bool IsOneD() const { return m_isOneD; }
  const OneDVerdict& Verdict() const { return m_verdict; }
  int InkRunCount() const { return m_inkRunCount; }
  float ModuleSize() const { return m_moduleSize; }
  float MeanPairScore() const { return m_meanPairScore; }

 private:
  static constexpr int kLineCount = 5;
  struct PairScores;

  // The lines are laid when the record is made; the bad and sparse lines are counted when they are asked for. So
  // `BuildOneDProbeLines` is this and HasTooManyBadLines, called by the record itself and by its other users.
  void LayLines(bool bridgeGaps);
  float EstimateModuleSizeFromLines() const;
  bool HasBridgedThinBars() const;
  static int Similarity(const QV_BinaryImageProbeLine& a, const QV_BinaryImageProbeLine& b, Anchor anchor, bool loose);
  PairScores ScorePairs(Anchor anchor, bool loose) const;
  void JudgeSimilarity(const PairScores& pairs, bool lowArea, LocalizationMode mode);
  bool AreBusiestLinesAlike() const;
  void CheckWidths(float moduleSize, bool rejectUniform);
  void JudgeWidths(const RunWidths& widths, float moduleSize, bool rejectUniform, bool uniformFormatEnabled);

  const QVMatrix* m_image;
  QV_Quad m_quad;
  uint64_t m_formatIds;
  bool m_localisedAsOneD;
  Anchor m_anchor;
  std::array<QV_BinaryImageProbeLine, kLineCount> m_lines;

  bool m_isOneD = false;
  OneDVerdict m_verdict{LineSimilarity::Strong, WidthJudgement::None, 0};
  int m_inkRunCount = 0;
  float m_moduleSize = 0.0f;
  float m_meanPairScore = 0.0f;
};

}  // namespace quorvex::qcr
