#pragma once

// Reading an Aztec symbol that binarisation could not separate, from the grey levels of its modules. From the
// bullseye that classification found, the core is straightened and its mode message read; knowing the layers, the
// whole symbol is straightened, a module grid laid over it, and every module classified.

#include <array>
#include <optional>
#include <vector>

#include "codec/bit_matrix.h"
#include "symbology/twod/deblur/deblur_base.h"
#include "symbology/twod/deblur/deblur_entry.h"
#include "symbology/twod/deblur/grid_positions.h"
#include "symbology/twod/deblur/image_module_grid.h"

namespace quorvex::qcr {

// The entry of the deep analysis for the Aztec family.
QVRef<codec::Result> DeblurAztecArea(const DeblurAreaRequest& request);

// The twelve orientation marks of a core of n modules, three at each corner of the ring just outside the mode
// message, clockwise from the top left.
AztecOrientationMarks GetAztecOrientationMarkPositions(int n, bool fullRange);

struct AztecOrientation {
  bool operator==(const AztecOrientation&) const = default;

  int quarterTurns = 0;
  bool mirrored = false;
};
// The straight or mirrored rotation whose expected mark colours best fit the grid's grey values.
AztecOrientation DetectAztecOrientation(const ImageModuleInfo& grid, const AztecOrientationMarks& marks);

// The module of the fitted lines that holds the coordinate; nothing when it lies outside them or on the middle line.
std::optional<int> AztecModuleHolding(const std::vector<int>& lines, int value);

// The lines of the core window on one axis, `half` modules either side of the centre module; nothing when the window
// does not fit in the lines. With `clampEnd` the window may end one line early, on the last line, where the lines end
// at the core's edge.
std::optional<std::vector<int>> AztecCoreLines(const std::vector<int>& lines, int centre, int half, bool clampEnd);

// The modules from the centre module to the edge of a symbol of this many layers.
int AztecHalfSize(int layers, bool fullRange);

// How far a symbol of this many layers reaches from its centre, in modules, with a margin of two; and whether it is
// small enough to be straightened in one go from its bullseye ring.
struct AztecReach {
  float radius;
  bool small;
};
AztecReach AztecReachOf(int layers, bool fullRange);

class DeblurAztecCode : public Deblur2DBase {
 public:
  // `bullseye` are the corners of the bullseye on the source image.
  DeblurAztecCode(const QVMatrix& image, const DeblurRect& rect, const CodeCornersI& bullseye, bool fullRange,
                  const DecodeHints* hints, const QVTimeoutChecker* timeout);

  bool Run() override;

 protected:
  void RescaleCoordinates() override;
  void MapCenterPoint(const Matrix3& transform) override;

 private:
  // Why the bullseye route ended before the symbol was prepared.
  enum class BullseyeOutcome { Prepared, TakeGenericRoute, Stop };

  // ---- The bullseye route ----
  // Leaves the symbol straightened, with a margin, at a module size of at least 8 pixels.
  BullseyeOutcome LocateSymbolFromBullseye(AxisSizes& moduleSizes);
  // From the symbol's crop: its edges, the last warp and the final crop. `ring` and `centre` are on the crop,
  // `transform` maps the image before the crop onto it, `reach` is the distance to the edge in modules.
  BullseyeOutcome StraightenSymbol(CodeCornersI ring, QVPoint centre, Matrix3 transform, float reach, bool small,
                                   AxisSizes& moduleSizes);

  // ---- The core: centre module, orientation and mode message ----
  bool LocateCenterModule();
  bool ReadModeMessage(bool clampEnd);

  // ---- The whole symbol ----
  // Fits the grid lines of both axes over the rectangle.
  void FitSymbolGrid(const DeblurRect& area, const AxisSizes& sizes, GridSnap snap);
  bool BuildSymbolModuleMatrix(bool sharpen);
  void DecodeSymbol();
  // The symbol's corners from the work image back to the source image.
  QVPoint ToSourceImage(QVPoint point) const;
  int SamplingAgreement() const;

  bool m_fullRange;
  AztecOrientation m_orientation;
  int m_layers = 0;
  int m_dataBlocks = 0;
  float m_symbolModuleSize = 0.0f;
  int m_halfSize = 0;
  // The bullseye, later the symbol scaled out from the ring.
  CodeCornersI m_corners;
  QVPoint m_centre;
  ModuleCoord m_centreModule;
  // The inverse of the last warp of the work image.
  std::optional<Matrix3> m_inverseTransform;
  // Of the crop before the last warp, and of the final crop of the warped image.
  QVPoint m_cropOffsetA;
  QVPoint m_cropOffsetB;
  int m_enlargement = 1;
  bool m_genericRoute = false;
  // The work image as PrepareWorkImage left it, for the generic route.
  QVMatrix m_preparedImage;

  std::optional<ImageModuleInfo> m_moduleInfo;
  codec::BitMatrix m_moduleMatrix;
};

}  // namespace quorvex::qcr
