#pragma once

// Cuts the small, straightened image of one code area that the decoders work on. The steps here take the area
// itself; there is no unit object to carry a source and image settings beside it, as nothing would read them.

#include <memory>
#include <optional>

#include "codemodel/code_area.h"
#include "platform/imaging/matrix.h"
#include "platform/imaging/transform.h"

namespace quorvex::qcr {

// For turning or enlarging the image of an area. Bilinear interpolation would cost fine modules much of their contrast.
Interpolation SmoothInterpolationFor(const QVMatrix& image, const QCR_CodeArea& area);

// A turned cut-out that a later cut of the same area may copy instead of warping. It fits only a cut that warps an
// image of the same size and kind with the same map, interpolation and border, and whose pixels that the warp reads
// are the same as they were, so that the warp would give what is kept. The kept images are its own and never written.
struct KeptWarp {
  // Whether a warp of `source` with these settings would give `warped`.
  bool Fits(const QVMatrix& source, const Matrix3& sourceMap, int width, int height, Interpolation sourceInterpolation,
            Border sourceBorder) const;

  QVPoint sourceSize;
  bool sourceBinary = false;
  QVRect readRect;  // the part of the source that the warp can read
  QVMatrix readPixels;
  Matrix3 map;
  QVPoint size;
  Interpolation interpolation = Interpolation::Linear;
  Border border;
  QVMatrix warped;
};

struct CropOptions {
  int margin = -1;         // pixels around the area; negative selects the margin of its family
  int borderValue = 0;     // for pixels that a rotation brings in from outside the image
  int scale = 1;           // whole factor by which the crop is enlarged
  int angleTolerance = 3;  // degrees off horizontal that are left unrotated, where the family allows it
  // Receives a turned cut-out for a later cut; may be null.
  std::shared_ptr<const KeptWarp>* keepWarp = nullptr;
  // A cut-out kept earlier, copied instead of warping when it fits; may be null.
  const KeptWarp* reuseWarp = nullptr;
};

// Cuts the area out of `image`, upright, and appends the way from `image` to `output` to `transform` (may be null).
// The area's family records are mapped into `output`; its vertices are left to the caller, since some callers keep
// the area where it lies and map only a copy of its corners into the cut.
// False, with nothing changed, when there is nothing to cut (an empty image or an empty rectangle): callers test the
// answer rather than the output, which then keeps what it held.
bool CropBarcodeRegion(const QVMatrix& image, QCR_CodeArea& area, QVMatrix& output, Matrix3* transform = nullptr,
                       const CropOptions& options = {});

// The caller's records, point lists and transform are not moved here: each caller maps what it keeps through the
// returned transform, which already holds the cut to the window. `corners` and `transform` are what the out
// parameters `outQuad` and `transformOut` would hold.
struct NormalizedAreaImage {
  QVMatrix image;
  QuadPointsF corners;  // in the order given
  Matrix3 transform;    // from the source image to `image`
};

// Removes the perspective of a QR, DataMatrix or PDF417 quadrilateral. The corners come as top right, top left, bottom
// left, bottom right for QR; from bottom left clockwise for DataMatrix; from top left clockwise for PDF417.
std::optional<NormalizedAreaImage> NormalizeCodeAreaImage(const QVMatrix& image, const QuadPointsF& corners, int margin,
                                                          FormatFamily families,
                                                          Interpolation interpolation = Interpolation::Linear);

// Maps the records of the area's family, but not its vertices.
void TransformCodeAreaPoints(QCR_CodeArea& area, const Matrix3& transform);

}  // namespace quorvex::qcr
