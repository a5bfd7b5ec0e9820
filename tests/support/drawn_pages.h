#pragma once

// Symbols drawn on a document page as shapes: the encoder's own rectangles, and the outlines of the dark area as
// lines, as a page describes the edges of what it fills.

#include <array>

#include "quorvex/image_data.h"
#include "support/symbols.h"

namespace quorvex::test {

struct DrawnPage {
  QVImageData page;                 // without pixels
  std::array<QVPointF, 4> corners;  // of the symbol, in page units, clockwise from its top left
};

// `unitsPerModule` page units a module, `offset` from the page's top left, on a page with that margin all round.
DrawnPage DrawSymbolAsShapes(const SymbolRequest& request, float unitsPerModule, QVPointF offset);

}  // namespace quorvex::test
