#pragma once

#include <array>

#include "bounds/image_side.h"
#include "bounds/quad_measures.h"
#include "codemodel/code_area.h"

namespace quorvex::qcr {

// What bound detection works on: a code area, which it changes in place, with the side of the image that each edge
// faces and the edges as they were at the start. It is the bound-search state of an area; no `BoundInfo` with side
// flags and a list of sides to search is made beside it, since nothing would read one.
class CodeAreaBdInfo {
 public:
  explicit CodeAreaBdInfo(QCR_CodeArea& area);
  // A lone line that faces `side`. It is edge 0 of Area(), which has no family and no module size.
  CodeAreaBdInfo(const QV_LineSegmentEnhanced& line, ImageSide side);

  QCR_CodeArea& Area() const { return *m_area; }
  bool IsLoneLine() const { return static_cast<bool>(m_loneLineArea); }
  ImageSide Side(int edge) const { return m_sides[edge]; }
  const QV_LineSegmentEnhanced& InputEdge(int edge) const { return m_inputEdges[edge]; }

  // Takes the sides anew from the area's present edges. This is `OrderQuadVerticesFromTop`: the record keeps no
  // ordered copy of the vertices, only which side of the image each edge faces, counted from the top edge.
  void ComputeSideIds();
  // Renumbers the area, with its per-corner records, so that vertex `corner` becomes vertex 0.
  void RestartAtCorner(int corner);
  // Starts the area at the corner that its family's decoder expects, and sets its angle.
  void SetCodeAreaOrientation();

 private:
  // A lone line gets an area of its own rather than spare lines and per-edge scores here: the adjusters keep those.
  // Whether the line moved and how often the reference changed are kept by the judge that reads them. Every side is
  // computed when the record is made, so no side waits as still unknown.
  QVRef<QCR_CodeArea> m_loneLineArea;
  QCR_CodeArea* m_area;
  std::array<ImageSide, 4> m_sides = kUprightSides;
  QuadEdges m_inputEdges;
};

}  // namespace quorvex::qcr
