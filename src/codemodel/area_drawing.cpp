/*
 * Draws an area's outline on the canvas it is given, coloured by family, then writes each vertex's
 * index at its place.
 */
#include "codemodel/area_drawing.h"

#include <string>

#include "platform/imaging/debug_image.h"

namespace quorvex::qcr {
namespace {

constexpr QVDraw::Colour kGreen = {0, 255, 0};

QVDraw::Colour ColourOf(FormatFamily families) {
  // Compares the whole value, so a combination of families without its own case gets the default
  // colour.
  switch (families) {
    case family::kOneD:
      return kGreen;
    case family::kPdf417:
      return {255, 0, 0};
    case family::kDataMatrix:
      return {255, 255, 0};
    case family::kQr:
      return {0, 0, 255};
    case family::kAztec:
      return {0, 255, 255};
    default:
      return {177, 66, 33};
  }
}

}  // namespace

void DrawCodeAreaForDebug(QVMatrix& canvas, const QCR_CodeArea& area) {
  constexpr double kTextScale = 0.5;
  QVDraw::DrawPolygon(canvas, area.GetVertices(), ColourOf(area.format.families));
  // Drawn after the outline, so the digits 0 to 3 stay on top.
  for (int i = 0; i < 4; ++i) QVDraw::DrawText(canvas, std::to_string(i), area.GetVertex(i), kTextScale, kGreen);
}

}  // namespace quorvex::qcr
