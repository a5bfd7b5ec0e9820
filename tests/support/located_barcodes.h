#pragma once

#include "codemodel/located_barcode.h"
#include "platform/pipeline/source_image.h"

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

// A linear barcode located at these corners of the source image, on that image.
inline QVRef<qcr::LocalizedBarcodeObject> LocatedOn(const QVRef<QVSourceImageObject>& source, const QuadPoints& corners,
                                                    uint64_t wantedFormats) {
  const QVMatrix& image = source->GetImageInfo()->GetImage();
  qcr::QCR_CodeArea area(image.GetCols(), image.GetRows());
  area.SetVertices(corners);
  area.format = qcr::BarcodeFormatContainer(qcr::family::kOneD);
  auto located = MakeRef<qcr::LocalizedBarcodeObject>(area, wantedFormats, source->GetImageInfo(),
                                                      GrayscaleTransformationMode::Original);
  located->SetSourceImageObject(source);
  return located;
}

}  // namespace quorvex::test
