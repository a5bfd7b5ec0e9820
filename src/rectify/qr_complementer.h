#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "codemodel/code_area.h"
#include "platform/analysis/probe_line.h"
#include "platform/core/timeout_checker.h"
#include "platform/imaging/matrix.h"

namespace quorvex::qcr {

// Completes the finder patterns of a QR Code area that reached decoding with only one or two of its three confirmed.
// The missing centres are estimated from the confirmed patterns, the area's quadrilateral, the timing lines that the
// locator recorded and the runs of probe lines over a binarised copy of the area image. Only the area's records
// change; no pixel does.
class QRCodeComplementer {
 public:
  QRCodeComplementer(QVMatrix areaImage, QCR_CodeArea& area, const QVTimeoutChecker* timeout)
      : m_image(std::move(areaImage)), m_area(area), m_timeout(timeout) {}

  // True when three finder patterns stand at the end.
  bool ComplementQRCode();

  // The centre of the module in the pattern's corner that faces the code; nothing for a corner above 3.
  std::optional<QVPoint> GetInnerCornerModuleCentre(int corner) const;
  // Replaces `moduleSize` by the mean width of the modules that the runs of a timing pattern count.
  static void RefineModuleSize(const QV_BinaryImageProbeLine& line, float& moduleSize);

 private:
  struct Candidate {
    int corner;
    bool confirmed;
  };
  using ConfirmedList = std::vector<int>;
  using CandidateList = std::vector<Candidate>;

  CodeAreaFinderPattern& Finder(int corner) { return m_area.qr.finders[corner & 3]; }
  const CodeAreaFinderPattern& Finder(int corner) const { return m_area.qr.finders[corner & 3]; }
  // Line 0 of a corner runs toward the next corner, line 1 toward the previous one.
  CodeAreaFinderLine& EdgeLine(int corner, int line) { return m_area.qr.timingLines[corner & 3][line]; }
  QVPoint Vertex(int corner) const { return m_area.GetVertex(corner); }
  QVPoint CentreOf(int corner) const;
  float MeanModuleSize() const { return (m_moduleWidth + m_moduleHeight) / 2; }
  bool TimeIsUp() const { return IsNeedExiting(m_timeout); }

  void ClassifyRecords(ConfirmedList& confirmed, CandidateList& candidates);
  bool Binarise();
  QV_BinaryImageProbeLine Probe(QVPoint from, QVPoint to) const;
  QV_BinaryImageProbeLine Probe(const QV_LineSegmentEnhanced& line) const { return Probe(line.Start(), line.End()); }
  // The refined width or height, by the axis that the line mainly runs along.
  float& SizeAlong(const QV_LineSegmentEnhanced& line) {
    return line.GetLineDirectionStatus() == 0 ? m_moduleWidth : m_moduleHeight;
  }
  // The half of the side from `corner` to `toward` that starts at the pattern's inner edge.
  QV_LineSegmentEnhanced HalfSideFromPattern(int corner, int toward) const;
  void Complete(int corner, QVPoint centre);

  bool ComplementFromAdjacentPair(int a, int b);
  bool ComplementFromDiagonalPair(int a, int b);
  bool ComplementFromOne(int corner);
  bool PlaceThirdFinder(int corner, int placed, QVPoint placedCentre, QV_LineSegmentEnhanced towardPlaced);

  void AlignCentreByProbeFan(int corner, int line, int target, QVPoint& centre);
  void ConfirmCandidates(ConfirmedList& confirmed, const CandidateList& candidates);
  void ConfirmAdjacentPair(ConfirmedList& confirmed, Candidate a, Candidate b);
  void ConfirmDiagonalPair(ConfirmedList& confirmed, Candidate a, Candidate b);
  // Five lines parallel to `sweep`, from two steps outside it to two inside; false when time ran out meanwhile.
  bool SweepAcross(QV_LineSegmentEnhanced sweep, int step, std::vector<QV_BinaryImageProbeLine>& lines) const;
  // The index of the line with the most runs; the first of equal counts.
  static int MostRuns(const std::vector<QV_BinaryImageProbeLine>& lines);

  QVMatrix m_image;
  QVMatrix m_binary;  // ink = 255
  QCR_CodeArea& m_area;
  const QVTimeoutChecker* m_timeout;
  float m_moduleHeight = 0;
  float m_moduleWidth = 0;
  // The mean of the two as the patterns gave them. Placing and completing patterns go by it; the refinements along
  // timing patterns change only the two above.
  float m_patternModuleSize = 0;
};

}  // namespace quorvex::qcr
