#pragma once

#include <array>
#include <utility>
#include <vector>

#include "codemodel/code_area.h"
#include "platform/analysis/probe_line.h"
#include "platform/core/timeout_checker.h"
#include "platform/imaging/matrix.h"

namespace quorvex::qcr {

// Rebuilds the sides of a DataMatrix area that classification left undetermined. It measures the module size and the
// module counts on the known sides, snaps the counts to an ECC 200 size and places each undetermined side at the
// symbol's size from its opposite side, through the alignment patterns of a symbol with several data regions. It
// writes the new corners, the module counts and which sides were rebuilt into the area; no pixel changes.
class DataMatrixComplementer {
 public:
  DataMatrixComplementer(QVMatrix areaImage, QCR_CodeArea& area, const QVTimeoutChecker* timeout, float moduleSize)
      : m_image(std::move(areaImage)), m_area(area), m_timeout(timeout), m_moduleSizes{moduleSize, moduleSize} {}

  // True when the undetermined sides were rebuilt or there was none; false on a missing precondition, a vertex
  // outside the image or a time-out.
  bool ComplementDataMatrix();

  // The mean width of the runs of a timing pattern, balanced between the two colours.
  static float EstimateModuleSizeFromRuns(const QV_BinaryImageProbeLine& line, float expected);

 private:
  using SideList = std::vector<int>;

  SideType& Kind(int side) { return m_area.dataMatrix.sides[side & 3].type; }
  bool TimeIsUp() const { return IsNeedExiting(m_timeout); }
  QV_BinaryImageProbeLine Probe(const QV_LineSegmentEnhanced& line, bool fromInk = false) const;
  // The share of ink along the line; -1 for a line wholly beyond one border of the image.
  float WhiteRatio(const QV_BinaryImageProbeLine& line) const;
  void Demote(int side, SideList& timing, SideList& undetermined);
  bool IsIrregularTiming(const QV_BinaryImageProbeLine& line) const;

  void VerifyTimingSides(SideList& timing, SideList& undetermined);
  void CountModules(SideList& undetermined, int& singleAxis);
  void SnapToSymbolSize(SideList& undetermined, int singleAxis);
  bool CheckRegionWidth();
  void SnapToRegionWidth();
  void MeasureKnownModuleSizes(const SideList& undetermined);
  QV_LineSegmentEnhanced RebuildSide(int from);
  void SlideToSymbolEdge(QV_LineSegmentEnhanced& line, int axis);
  // The measurements below expect the L along the bottom and left edges, as for a whole symbol, and so does the
  // sampler. With one leg of the L found and the other undetermined across from a timing side, the area is renumbered
  // to bring it there.
  void OrientByFinder(SideList& timing, SideList& undetermined);
  // A complement that runs out of time leaves the area as it found it, but for the sides it demoted.
  bool GiveUp();

  QVMatrix m_image;
  QVMatrix m_binary;  // ink = 255
  QCR_CodeArea& m_area;
  const QVTimeoutChecker* m_timeout;
  std::array<QV_LineSegmentEnhanced, 4> m_sides;
  std::array<int, 2> m_counts{-1, -1};  // module rows, then columns
  std::array<float, 2> m_moduleSizes;   // across rows, then across columns
  int m_regionCount = -1;
  bool m_multiRegion = false;
  int m_regionRows = -1;
  int m_regionColumns = -1;
  std::array<bool, 4> m_timingConfirmed{};
  int m_restartCorner = 0;  // where the area was made to start, 0 when it was not turned
};

}  // namespace quorvex::qcr
