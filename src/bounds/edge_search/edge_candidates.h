#pragma once

#include <array>
#include <span>
#include <vector>

#include "bounds/bound_input.h"

namespace quorvex::qcr {

// An end of the line outside the image, moved along the line onto the border; it stays where the line does not meet
// that border.
QVPoint MoveEndOntoImage(const QV_LineSegmentEnhanced& line, QVPoint end, int width, int height);

// The lines from which the search for each bound starts, round after round.
class EdgeCandidates {
 public:
  // The area's edges are taken as the first estimate when the rounds start. In a bound detection that is right after
  // the initial estimate; a caller that runs the rounds alone has made no estimate, and its edges as given stand in.
  EdgeCandidates(const CodeAreaBdInfo& input, const QVMatrix& binaryImage)
      : m_input(input), m_area(input.Area()), m_image(binaryImage), m_estimatedEdges(m_area.GetEdges()) {}

  // The edge itself or, after the first round, what the good edges suggest for it; no line is given twice.
  // Valid until the next call.
  std::span<const QV_LineSegmentEnhanced> CollectEdgeCandidateLines(int edge, bool firstRound);

 private:
  using Lines = std::vector<QV_LineSegmentEnhanced>;

  bool IsGood(int edge) const { return m_area.edgeBounds[edge].good; }
  bool HasFindersAtBothEnds(int edge) const;
  QV_LineSegmentEnhanced OwnLine(int edge) const;
  Lines DeriveLines(int edge) const;
  QVPoint OffsetFromOppositeEdge(int edge) const;
  double DistanceFromOppositeEdge(int edge, int goodNeighbour) const;
  int DataMatrixSideLength(int solidEdge) const;
  double QRSideLength(int edge) const;
  void AppendLinesAcrossNeighbours(int edge, Lines& lines) const;
  void CleanUp(Lines& lines, size_t firstNew) const;

  const CodeAreaBdInfo& m_input;
  const QCR_CodeArea& m_area;
  const QVMatrix& m_image;
  const QuadEdges m_estimatedEdges;
  // Each list keeps the lines of every round, so that a repeat of an earlier one is dropped. Those before the current
  // round are the ones already tried: their count is the list's size when the round starts, so none is kept.
  std::array<Lines, 4> m_lines;
};

}  // namespace quorvex::qcr
