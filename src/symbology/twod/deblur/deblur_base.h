#pragma once

// What the deblurrers of matrix symbols share: the working copy of the code at a workable scale, its rectification
// into an upright rectangle, the module grid lines and the result.

#include <array>
#include <optional>

#include "codec/result.h"
#include "codemodel/decode_hints.h"
#include "codemodel/format_container.h"
#include "platform/imaging/transform.h"
#include "settings/modes.h"
#include "symbology/twod/deblur/boundary_search_context.h"
#include "symbology/twod/deblur/grid_block.h"
#include "symbology/twod/deblur/grid_positions.h"

namespace quorvex::qcr {

// How the work image was made from the source image.
enum class WorkScale { Copy = 0, Enlarged = 1, Reduced = 2 };

// A deblurrer re-reads one code area that binarisation could not separate. It is built, run once and destroyed by
// its family's entry; every coordinate refers to the work image once PrepareWorkImage has run.
class Deblur2DBase {
 public:
  // `rect` is the code on the source image, which must outlive the deblurrer.
  Deblur2DBase(const QVMatrix& source, const DecodeHints* hints, const DeblurRect& rect, int maxPasses, bool square);
  virtual ~Deblur2DBase() = default;
  Deblur2DBase(const Deblur2DBase&) = delete;
  Deblur2DBase& operator=(const Deblur2DBase&) = delete;

  // The whole run; the result, if any, is left in `result`.
  virtual bool Run() = 0;

  // The work image at 4 to 20 pixels per module: the source enlarged or reduced by a power of two, or a copy.
  void PrepareWorkImage();
  // Finds the code's edges and warps the work image, in up to the maximum passes, until the code is an upright
  // rectangle (a square for square symbols). `inverseTransforms` receive the inverse of the first two warps,
  // `moduleSizes` (module height and width) follow each warp. False when an edge search or warp fails, on
  // time-out, or when a side is too short for the image.
  bool RectifyWorkImage(FormatFamily family, std::array<std::optional<Matrix3>, 2>* inverseTransforms = nullptr,
                        std::array<float, 2>* moduleSizes = nullptr);

  bool IsNeedExiting() const { return quorvex::IsNeedExiting(timeout); }
  // The mirror mode that the hints' format specification asks for, or both without one.
  static MirrorMode MirrorModeOf(const DecodeHints* hints);

  // ---- Set by the entry ----
  const QVMatrix* source;
  const QVTimeoutChecker* timeout = nullptr;
  const DecodeHints* hints;
  MirrorMode mirrorMode = MM_BOTH;

  float moduleSize;  // pixels per module of the work image
  DeblurRect rect;
  // Of the rectangle as constructed.
  int height;
  int width;

  QVMatrix workImage;
  GridPositions positions;
  // Where the corners of the work image as it was before the first warp are in the present one.
  CodeCornersI corners;
  GridBlockLayout blockLayout;
  QVRef<codec::Result> result;
  // The edge search's state of each side, carried from one rectification pass to the next.
  BoundarySideState sideState;

  WorkScale scaleMode = WorkScale::Copy;
  int scaleFactor = 1;  // a power of two
  int maxPasses;
  bool square;

 protected:
  // Converts the deblurrer's own coordinates to the work image, once it exists.
  virtual void RescaleCoordinates() = 0;
  // Follows a warp of the work image.
  virtual void MapCenterPoint(const Matrix3& transform) = 0;
};

}  // namespace quorvex::qcr
