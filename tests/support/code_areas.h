#pragma once

#include "codemodel/code_area.h"
#include "support/symbols.h"

namespace quorvex::test {

// The area of a picture's symbol, with edge 0 at the top of the picture even when the symbol is upside down.
inline qcr::QCR_CodeArea UprightArea(const Picture& picture, qcr::FormatFamily families, float moduleSize) {
  qcr::QCR_CodeArea area(picture.gray.GetCols(), picture.gray.GetRows());
  area.SetVertices(picture.corners);
  if (picture.corners[0].y > picture.corners[3].y) area.ReorderVertices(2);
  area.UpdateAngle();
  area.format.Add(families);
  area.moduleSize = moduleSize;
  return area;
}

}  // namespace quorvex::test
