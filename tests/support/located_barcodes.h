#pragma once

#include "codemodel/located_barcode.h"

namespace quorvex::test {

inline QuadPoints CornersOf(QVRect r) {
  return {{{r.x, r.y}, {r.Right(), r.y}, {r.Right(), r.Bottom()}, {r.x, r.Bottom()}}};
}

// A located barcode of these families over the rectangle, with a module of two pixels, in no image.
inline QVRef<qcr::LocalizedBarcodeObject> Located(qcr::FormatFamily families, QVRect place) {
  auto barcode = MakeRef<qcr::LocalizedBarcodeObject>();
  barcode->SetVertices(CornersOf(place));
  barcode->format.families = families;
  barcode->moduleSize = 2;
  return barcode;
}

}  // namespace quorvex::test
