#pragma once

#include <array>
#include <optional>
#include <vector>

#include "bounds/edge_search/edge_search_limits.h"
#include "bounds/edge_search/moving_line.h"
#include "bounds/edge_search/small_step_adjuster.h"

namespace quorvex::qcr {

// One search for the bound of one edge. A probe line is judged, then moved outward while it lies on the code, inward
// while there is nothing inside it, and turned while one half leans into the code. The area is only read.
class EdgeSearch {
 public:
  EdgeSearch(const CodeAreaBdInfo& input, const QVMatrix& binaryImage, BoundLineJudge& judge, int edge,
             const AdjustSteps& steps);

  struct Result {
    BdProbeLineWithNeighbour line;
    bool good;
    int probeStep;
    int iterations;
  };
  Result Run();

 private:
  // What happens to the line before the next probe. Which end a rotation turns about is one pivot, not two flags of
  // start and end (`m_rotateStart`, `m_rotateEnd`); outward and rotation are `m_pendingMove` and `m_pendingRotation`,
  // and proposedLine is `m_proposedLine`.
  struct Move {
    bool IsPending() const { return outward != 0 || rotation != 0 || proposedLine; }

    int outward = 0;
    int rotation = 0;
    Alignment pivot = Alignment::Middle;
    // Empty when no line is proposed. The line proposed before it is not kept: nothing reads it.
    std::optional<QV_LineSegmentEnhanced> proposedLine{};
    int proposedTranslation = 0;
  };

  // A place the probe has been, known by its two vertices rather than by a text made of them.
  struct Position {
    std::array<QVPoint, 2> vertices;
    // The rotation mask of the position (`m_repeatRotationMask`) by pivot: Middle is its bit 1 (both ends move), End
    // its bit 2 (only the start moves), Start its bit 4 (only the end moves). Set by a rotation of one pixel.
    std::array<bool, 3> pivotTried{};
  };

  // Consecutive probes with solid bar colour outside them, as on a dark surround of the label.
  struct CoveredRun {
    int count = 0;
    int distance = 0;
    // The rewind line (`m_rewindLine`): only its vertices are read again, so no judged probe is kept.
    QV_LineSegmentEnhanced lineBefore;
    int translation = 0;
  };

  struct LimitVerdict {
    bool stop = false;
    std::array<bool, 2> atVertex{};
  };

  // ---- The loop. A step that returns bool tells whether it has set the result and so ended the search. ----
  bool Iterate();
  void PlaceProbeLine();
  int ProbeStepAt(const QV_LineSegmentEnhanced& line) const;
  void KeepProbeOffBorders();
  bool HasProbeGoneAstray() const;
  bool IsGoingInCircles();
  void SlowDownOnce();
  bool IsExhausted() const;
  bool FollowCoveredRun();
  void RecordMove();

  // ---- The next move ----
  bool DecideNextMove();
  LimitVerdict CheckMoveLimits() const;
  bool StepAtVertexLimit(int vertex);
  bool StatusStep();
  bool StepOnBound();
  void StepOnCode();
  bool StepOnBars();
  void StepOnEmpty();
  bool StepOnTimingBorder();
  bool IsSymbolLargeEnough() const;
  bool AdjustRotation();
  int RotationAfterReversal() const;
  void HalveMoveStep();
  void ShiftNext(int outward);
  void RotateNext(int pixels);

  // ---- The result ----
  void KeepAsBest();
  bool ChooseResultLine();
  bool SetResultLine(const BdProbeLineWithNeighbour& line);
  bool FinishEdge();
  bool FinishMaxiCodeEdge();
  int TimingScore(BdProbeLineWithNeighbour& line) const;

  bool IsDataMatrix() const { return m_area.format.Is(family::kDataMatrix); }
  const LineJudgement& Verdict() const { return m_probe.judgement; }

  const CodeAreaBdInfo& m_input;
  const QCR_CodeArea& m_area;
  const QVMatrix& m_image;
  BoundLineJudge& m_judge;
  const int m_edge;        // `m_edgeIndex`
  const ImageSide m_side;  // of this edge alone, asked of the input record: `m_sideIds`
  // The edge line at entry (`m_edgeLine`), with its vertices (`m_edgeVertices`).
  const QV_LineSegmentEnhanced m_start;
  // `m_maxCentreShift` and `m_maxLineShift` are its one maxShift, `m_maxVertexShift` its maxVertexShift and
  // `m_maxIterations` its maxIterations.
  const MoveLimits m_limits;
  const int m_offsetScale;
  const int m_maxMoveStep;
  int m_moveStep;
  int m_rotateStep;
  int m_probeStep;
  int m_tiltLimit;
  int m_coveredRunLimit;
  std::optional<int> m_slowDownAt;  // the travel at which the steps get finer; empty once they have

  // The line in real coordinates (`m_lineD`), with the base line and translation that it is moved from; `m_next` and
  // `m_last` are the move pending and the one applied before it (`m_lastMove`, `m_lastRotation`, `m_lastRotateStart`,
  // `m_lastRotateEnd` and `m_lastProposedLine` are the fields of `m_last`). The side, with its axis and outward sign
  // (`m_offsetAxis`, `m_outwardSign`), is `m_side`, and `m_limits` holds the move limits and the iteration limit.
  MovingLine m_line;
  QV_LineSegmentEnhanced m_previousLine;
  Move m_next;
  Move m_last;  // with its pivot, in place of separate records of the last rotation's start and end
  int m_inwardBudget;
  int m_outwardBudget;
  // `m_statusThreeSeen`: set by an empty probe, cleared when a timing border halves the step for it.
  bool m_emptySeen = false;
  // The search began outside the code. This stands for the failure limit `m_failLimit`, 30 while bisecting and 25
  // otherwise, which IsExhausted works out.
  bool m_bisecting = false;
  // Ways left to settle a line that swings to and fro: turning about the start moves the end only
  // (`m_canRotateEndOnly`), turning about the end moves the start only (`m_canRotateStartOnly`).
  bool m_mayPivotOnStart = true;
  bool m_mayPivotOnEnd = true;

  int m_iteration = 0;
  int m_travel = 0;
  int m_outwardStreak = 0;
  int m_rotationCount = 0;
  int m_failCount = 0;  // times that a step of one pixel was still too long
  int m_borderCount = 0;
  std::array<int, 2> m_outOfImageCount{};
  // Of colour just outside, per half: `m_maxChangesFirstHalf` and `m_maxChangesSecondHalf`.
  std::array<int, 2> m_maxChanges{};
  std::vector<Position> m_positions;
  size_t m_position = 0;
  int m_repeatCount = 0;
  CoveredRun m_coveredRun;

  // The probe lines live here by value, one search for each edge, rather than in the adjuster.
  BdProbeLineWithNeighbour m_probe;   // `m_probeLine`
  BdProbeLineWithNeighbour m_result;  // `m_resultLine`
  BdProbeLineWithNeighbour m_bestScoreLine;
  int m_bestScoreIteration = 0;
  BdProbeLineWithNeighbour m_bestTimingLine;
  // Of a DataMatrix timing edge: the result at the move limit, set aside while the search goes on past it. This is
  // `m_savedResultLine`, and being set is `m_savedResultTaken`.
  std::optional<BdProbeLineWithNeighbour> m_resultAtLimit;
  // The last line judged, when the image's border held it back while it still lay on the code.
  std::optional<BdProbeLineWithNeighbour> m_codeAtBorder;
};

}  // namespace quorvex::qcr
