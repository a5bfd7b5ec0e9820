#pragma once

#include "platform/core/point.h"
#include "platform/imaging/matrix.h"

namespace quorvex::qcr {

// How the rows of a matrix code are told from the other rows of a rectangle.
enum class CodeRowSearch {
  Outermost,   // all between the first and the last inked row: the rectangle is known to hold one thing
  Contiguous,  // those around the first dense rows, up to a blank band
};

// What the run statistics of a rectangle say about it.
struct CodeRangeJudgement {
  bool holdsCode = false;
  // Tightened around the modules when it holds a code, else the rectangle as given.
  QVRect range;
  // Of a rejected rectangle that has dense rows, over those rows: the mean of their longest black runs, and the
  // percentage of them that change colour more than 20 times. 0 otherwise.
  int meanLongestRun = 0;
  int busyRowShare = 0;
  // How many times a large code's image could be scaled down, judged from its typical run length; 1 if not large.
  int scaleLevel = 1;
};

// Judges from run statistics whether an upright rectangle holds the modules of a matrix code rather than text, bars
// or noise.
CodeRangeJudgement JudgeCodeRange(const QVMatrix& binaryImage, const QVRect& rect, CodeRowSearch search);

}  // namespace quorvex::qcr
