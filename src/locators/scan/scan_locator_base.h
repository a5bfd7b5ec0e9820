#pragma once

#include <vector>

#include "codemodel/code_area.h"
#include "platform/analysis/contour_image.h"

namespace quorvex::qcr {

// A region that is not scanned again; all four limits belong to it.
struct ScanBox {
  int top = 0;
  int bottom = 0;
  int left = 0;
  int right = 0;

  bool CoversRow(int row) const { return top <= row && row <= bottom; }
  bool Covers(int column, int row) const { return CoversRow(row) && left <= column && column <= right; }
};

// A locator of one family, which grows a code area from the runs of a single image row. It is a plain class with no
// mode word and no settings reference: the DataMatrix locator, the one that reads such a setting, is given its value
// when it is built. Nor is there a bullseye-kind flag: the probe of the finder tests holds the shape it looks for
// (FinderShape). Only the vertices and families of earlier areas are kept here; the areas go to the caller's list.
class QCRDirectScanLocatorBase {
 public:
  explicit QCRDirectScanLocatorBase(const QVContourImg& source) : m_source(source) {}

  // The area of the last success.
  const QVRef<QCR_CodeArea>& CurrentArea() const { return m_currentArea; }
  void ClearResults();

 protected:
  const QVMatrix& Image() const { return m_source.GetBinImg(); }
  // Makes a new area of these families the current one.
  QCR_CodeArea& StartArea(FormatFamily families);
  // False when an earlier area had the very same vertices, in any order, and families. This is `RegisterCurrentArea`:
  // the caller's list gets the area from CurrentArea, so only what is compared is kept here. A tolerance of one pixel
  // is taken as the shared vertex match takes it, less than one pixel apart: an area a pixel aside is new.
  bool AddCodeAreaIfNew();

  const QVContourImg& m_source;
  QVRef<QCR_CodeArea> m_currentArea;

 private:
  struct KnownArea {
    QuadPoints vertices;
    FormatFamily families;
  };
  std::vector<KnownArea> m_results;
};

// The crossing of two lines, unless it lies more than a tenth of the image's size outside it.
std::optional<QVPoint> CrossingNearImage(const QVMatrix& image, const QV_LineSegmentEnhanced& a,
                                         const QV_LineSegmentEnhanced& b);
// Corner i is the crossing of edges i - 1 and i.
std::optional<QuadPoints> CornersNearImage(const QVMatrix& image, const QuadEdges& edges);

// The line from the start of `heading`, in its direction, to the border of the image.
QV_LineSegmentEnhanced RayToBorder(const QVMatrix& image, const QV_LineSegmentEnhanced& heading);

// The line made longer at each end by a share of its length.
QV_LineSegmentEnhanced StretchedAtBothEnds(QV_LineSegmentEnhanced line, double share);

}  // namespace quorvex::qcr
