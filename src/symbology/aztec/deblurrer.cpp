/*
 * Turns a located Aztec bullseye into a decoded result when the symbol has to be read from its
 * grey levels. Run checks the corners, prepares the work image and straightens the symbol, either
 * from the bullseye or by a generic rectification of the whole image. Both routes then share one
 * sequence: fit the grid lines, find the centre module on them, build the module matrix, decode.
 * The steps hand data on through members, so their order matters, and a failed decode leads to
 * further attempts.
 */
#include "symbology/aztec/deblurrer.h"

#include <algorithm>

#include "platform/core/math_utils.h"
#include "symbology/twod/deblur/grid_positions.h"
#include "symbology/twod/deblur/region_of_interest.h"

namespace quorvex::qcr {
namespace {

// A module size below this is no symbol.
constexpr float kMinModuleSize = 0.1f;
// The caller's bullseye corners span this many modules.
constexpr float kFullRangeBullseyeModules = 13.0f;
constexpr float kCompactBullseyeModules = 9.0f;
// The symbol's grid is fitted on its rectangle widened by this many modules on every side.
constexpr int kGridMarginModules = 4;

// Averages the four sides and divides by the modules they span, so a skewed outline still gives
// one size. Sides of 26 pixels each give 26 / 13 = 2 pixels per module for a full-range symbol and
// about 2.9 for a compact one.
float BullseyeModuleSize(const CodeCornersI& corners, bool fullRange) {
  const auto points = corners.Clockwise();
  float sides = 0.0f;
  for (int i = 0; i < 4; ++i) sides += static_cast<float>(points[i].DistanceTo(points[(i + 1) % 4]));
  return sides * 0.25f / (fullRange ? kFullRangeBullseyeModules : kCompactBullseyeModules);
}

bool LiesIn(QVPoint point, const QVMatrix& image) { return image.isValidPoint(point); }

}  // namespace

// The return value of Run is ignored: whether anything was read shows only in `result`.
QVRef<codec::Result> DeblurAztecArea(const DeblurAreaRequest& request) {
  const AztecCoreInfo& core = request.area.aztec;
  const CodeCornersI bullseye = CodeCornersI::FromClockwise(core.corners);
  DeblurAztecCode deblurrer(request.image, request.rect, bullseye, core.kind == AztecCoreKind::FullRange,
                            &request.hints, request.hints.timeoutChecker);
  deblurrer.Run();
  return deblurrer.result;
}

DeblurAztecCode::DeblurAztecCode(const QVMatrix& image, const DeblurRect& rect, const CodeCornersI& bullseye,
                                 bool fullRange, const DecodeHints* hints, const QVTimeoutChecker* timeout)
    : Deblur2DBase(image, hints, rect, 1, true), m_fullRange(fullRange), m_corners(bullseye) {
  // The parameter hides the inherited member of the same name, hence `this->`.
  this->timeout = timeout;
  mirrorMode = MirrorModeOf(hints);
  // Measured on the source image, before any scaling of the work image.
  moduleSize = BullseyeModuleSize(bullseye, fullRange);
}

bool DeblurAztecCode::Run() {
  // The corners are still in source pixels here; RescaleCoordinates may later overwrite them with
  // scaled ones.
  for (QVPoint corner : m_corners.Clockwise()) {
    if (!LiesIn(corner, *source)) return false;
  }
  if (moduleSize < kMinModuleSize) return false;
  PrepareWorkImage();
  const int f = scaleFactor;
  if (m_centre.x < 0 || m_centre.x >= f * source->GetCols() || m_centre.y < 0 || m_centre.y >= f * source->GetRows())
    return false;
  if (IsNeedExiting()) return false;

  // Image and centre are saved as a pair, because the generic route has to restart from both in
  // the same state.
  m_preparedImage = workImage.Clone();
  const QVPoint preparedCentre = m_centre;
  AxisSizes sizes{{0.0f, 0.0f}};
  const BullseyeOutcome outcome = LocateSymbolFromBullseye(sizes);
  if (outcome == BullseyeOutcome::Stop) return false;
  m_genericRoute = outcome == BullseyeOutcome::TakeGenericRoute;
  if (m_genericRoute) {
    // The rectification starts from the work image as it was prepared, and from the centre on it, not from the
    // source image: the rectangle and the scale refer to that image, and on a picture that was enlarged or reduced
    // the source would leave them off the symbol and the corners mapped back wrongly.
    workImage = m_preparedImage;
    m_centre = preparedCentre;
    std::array<std::optional<Matrix3>, 2> inverses;
    if (!RectifyWorkImage(family::kAztec, &inverses)) return false;
    m_inverseTransform = inverses[0];
    RoiEstimate estimate;
    if (!EstimateModuleSizeByRegionsOfInterest(workImage, rect, {{moduleSize, moduleSize}}, estimate, timeout,
                                               std::nullopt, RoiEdgeMode::MoveToCandidates)) {
      return false;
    }
    sizes = estimate.moduleSizes;
    // An estimate can succeed and still leave an axis without a size, and the margins and the grid
    // fit below need both.
    if (sizes[GridAxis::Rows] <= 0 || sizes[GridAxis::Columns] <= 0) return false;
  }
  if (workImage.GetRows() == 0 || workImage.GetCols() == 0) return false;

  // The module size is rounded before it is multiplied: 8.4 pixels give a margin of 4 * 8 = 32,
  // not 34.
  const int rowMargin = kGridMarginModules * MathUtils::round(sizes[GridAxis::Rows]);
  const int columnMargin = kGridMarginModules * MathUtils::round(sizes[GridAxis::Columns]);
  // Bounds are inclusive, so the far sides are clamped to the last row and column.
  const DeblurRect expanded{
      std::max(0, rect.top - rowMargin), std::min(workImage.GetRows() - 1, rect.bottom + rowMargin),
      std::max(0, rect.left - columnMargin), std::min(workImage.GetCols() - 1, rect.right + columnMargin)};
  FitSymbolGrid(expanded, sizes, GridSnap::Peaks);
  if (!LocateCenterModule()) return false;
  // Runs after LocateCenterModule, and a reading with no layers or no data blocks ends the attempt
  // before the matrix is built.
  if (m_genericRoute && (!ReadModeMessage(false) || m_layers == 0 || m_dataBlocks == 0)) return false;
  m_symbolModuleSize = (sizes[GridAxis::Rows] + sizes[GridAxis::Columns]) * 0.5f;
  if (!BuildSymbolModuleMatrix(false)) return false;
  DecodeSymbol();
  if (result) return true;

  if (!m_genericRoute) {
    // The grid once more, on the symbol's own rectangle.
    FitSymbolGrid(rect, sizes, GridSnap::Peaks);
    // The refit replaced the grid lines, so the centre module found on the earlier ones no longer
    // applies and is located again.
    if (!LocateCenterModule() || !BuildSymbolModuleMatrix(false)) return false;
    DecodeSymbol();
  }
  // The last attempt keeps the current grid lines and builds only the matrix anew, this time with
  // sharpening.
  if (!result && m_moduleInfo && m_moduleInfo->HasLargeModules()) {
    if (!BuildSymbolModuleMatrix(true)) return false;
    DecodeSymbol();
  }
  // Reached even when no attempt decoded; true means the sequence ran to its end, not that
  // `result` is set.
  return true;
}

// Can run more than once per symbol, so the lines of the previous fit are cleared first.
void DeblurAztecCode::FitSymbolGrid(const DeblurRect& area, const AxisSizes& sizes, GridSnap snap) {
  positions[GridAxis::Rows].clear();
  positions[GridAxis::Columns].clear();
  const BandPair bands = CreateRegionsOfInterestForRect(workImage, area, sizes);
  FitGridPositions(area, sizes, bands, positions, {.snap = snap});
}

// The corner sum is taken before the switch, since two cases overwrite m_corners. The centre is
// scaled from that sum and rounded once: with a sum of 403 and a factor of 3 it becomes 302,
// whereas tripling the rounded 101 would give 303. A second call would scale the corners again.
void DeblurAztecCode::RescaleCoordinates() {
  QVPointF sum;
  for (QVPoint corner : m_corners.Clockwise()) sum += ToFloat(corner);
  const float f = static_cast<float>(scaleFactor);
  auto round = [](float value) { return MathUtils::round(value); };
  switch (scaleMode) {
    case WorkScale::Copy:
      m_centre = {round(sum.x * 0.25f), round(sum.y * 0.25f)};
      break;
    case WorkScale::Enlarged: {
      auto corners = m_corners.Clockwise();
      for (QVPoint& corner : corners) corner = corner * scaleFactor;
      m_corners = CodeCornersI::FromClockwise(corners);
      m_centre = {round(f * sum.x * 0.25f), round(f * sum.y * 0.25f)};
      break;
    }
    case WorkScale::Reduced: {
      auto corners = m_corners.Clockwise();
      for (QVPoint& corner : corners) corner = {round(corner.x / f), round(corner.y / f)};
      m_corners = CodeCornersI::FromClockwise(corners);
      m_centre = {round(0.25f / f * sum.x), round(0.25f / f * sum.y)};
      break;
    }
  }
}

void DeblurAztecCode::MapCenterPoint(const Matrix3& transform) { m_centre = transform.Map(m_centre); }

}  // namespace quorvex::qcr
