#pragma once

#include <optional>

#include "bounds/binary_colors.h"
#include "bounds/bound_input.h"
#include "bounds/probes/neighbour_probe_line.h"

namespace quorvex::qcr {

// Judges candidate bound lines of one code area. It holds what the adjusters share for that: the input record, the
// image, the colours and the two notes of the search that judging reads; the image's size is asked of the image.
class BoundLineJudge {
 public:
  BoundLineJudge(const CodeAreaBdInfo& input, const QVMatrix& binaryImage)
      : m_input(input), m_image(binaryImage), m_colors(input.Area().inverted) {}

  // A probe line that stands for the area's edge `edge`.
  BdProbeLineWithNeighbour MakeProbe(int edge, const QV_LineSegmentEnhanced& line, int step) const;
  // The same on the edge as it lies, for a check outside any search. It carries no tag, and every probe can give
  // its runs, so none is asked to keep them.
  BdProbeLineWithNeighbour MakeEdgeProbe(int edge) const { return MakeProbe(edge, Area().GetEdge(edge), 2); }

  // Fills the line's judgement.
  void JudgeBoundLine(BdProbeLineWithNeighbour& line, int edge);
  // Judges the line and tells whether it will do as a bound. A caller that wants the line's score reads it from the
  // judgement, as the timing score plus the score, rather than through an output here.
  bool CheckBoundLine(BdProbeLineWithNeighbour& line, int edge);

  // Forgets what the lines of the previous edge have shown.
  void StartEdge() { m_refChangeCount = -1; }
  // A line that has left its starting place may have wandered onto the solid side of a neighbouring symbol.
  void SetLineMoved(bool moved) { m_lineMoved = moved; }

 private:
  struct Inside;

  const QCR_CodeArea& Area() const { return m_input.Area(); }
  Inside MeasureCodeInsideLine(const BdProbeLineWithNeighbour& line) const;
  BarsBeyond MeasureBeyond(const BdProbeLineWithNeighbour& line, const Inside& inside) const;
  std::optional<int> SolidBarScore(const BdProbeLineWithNeighbour& line) const;
  LineStatus JudgeDataMatrixLine(BdProbeLineWithNeighbour& line, int edge) const;
  LineStatus JudgeLineOnCode(BdProbeLineWithNeighbour& line, int edge);
  int HalfBias(const BdProbeLineWithNeighbour& line, int edge, int insideHint) const;
  int OutsideScore(const BdProbeLineWithNeighbour& line) const;

  const CodeAreaBdInfo& m_input;
  const QVMatrix& m_image;
  BinaryColorInvertor m_colors;
  bool m_lineMoved = false;
  int m_refChangeCount = -1;  // colour changes beyond the last line that lay on the code
};

// A bound beyond doubt: straight, with a high score, or a timing border.
bool IsCleanBound(const LineJudgement& judgement);
// A bound of a DataMatrix symbol: a fair line beside a timing pattern, a timing border, or a bound leaning nowhere.
bool IsDataMatrixBound(const LineJudgement& judgement);

}  // namespace quorvex::qcr
