#pragma once

#include "bounds/bound_input.h"
#include "bounds/edge_search/bound_line_judge.h"

namespace quorvex::qcr {

// All in pixels. A value below 1, other than the move step, is derived from the area.
struct AdjustSteps {
  int moveStep = 1;
  int maxDistance = -1;
  int rotateStep = -1;  // how far one rotation moves an end of the line
  int maxMoveStep = -1;
};

// Moves the edges of a code area, one at a time and a few pixels at a time, until they lie just outside the code.
// It is also the base of the other adjusters, so the input record and image that `BdAdjusterBase` held are its own
// protected members; their colour pair is the judge's.
class SmallStepBoundAdjuster {
 public:
  // The per-edge state is made afresh by each AdjustBoundLine; no tag is taken, as nothing reads it.
  SmallStepBoundAdjuster(const CodeAreaBdInfo& input, const QVMatrix& binaryImage)
      : m_input(input), m_image(binaryImage), m_judge(input, binaryImage) {}

  // Searches from `start` and writes the line found, with its EdgeBound, into the area as its edge `edge`. The
  // vertices are left to InitQuad. Returns how far the middle of the line has moved, in whole pixels.
  int AdjustBoundLine(int edge, const QV_LineSegmentEnhanced& start, const AdjustSteps& steps);
  // The same from the edge as it is.
  int AdjustBoundLine(int edge, const AdjustSteps& steps);

  struct EdgeVerdict {
    bool good = false;
    int score = 0;
  };
  // Judges an edge of the area where it lies.
  EdgeVerdict JudgeEdge(int edge);

 protected:
  const CodeAreaBdInfo& m_input;
  const QVMatrix& m_image;

 private:
  BoundLineJudge m_judge;
  int m_probeStep = 1;  // of the last search
};

}  // namespace quorvex::qcr
