// The bullseye route of the Aztec deblurrer: from the bullseye that classification found to a straightened symbol
// at a workable module size, by way of the core, where the mode message gives the number of layers.

#include <algorithm>

#include "platform/core/math_utils.h"
#include "symbology/aztec/deblurrer.h"
#include "symbology/twod/deblur/code_boundary.h"
#include "symbology/twod/deblur/quad_rectification.h"

namespace quorvex::qcr {
namespace {

using MathUtils::round;
using MathUtils::trunc;

// The refined ring is the outer edge of the light ring round the bullseye's centre: 11 modules across (full range)
// or 7 (compact). Its sides added in pairs span twice that.
constexpr float kFullRangeRingShare = 0.04545455f;  // 1 / 22
constexpr float kCompactRingShare = 0.07142857f;    // 1 / 14
constexpr float kFullRangeRingPixelShare = 0.09090909f;
constexpr float kCompactRingPixelShare = 0.1428571f;
// Half the core window of 19 or 15 modules, and its share of the window's pixels.
constexpr float kDeblurBullseyeFullRangeCoreHalf = 9.5f;
constexpr float kDeblurBullseyeCompactCoreHalf = 7.5f;
constexpr float kFullRangeCoreShare = 0.05263158f;  // 1 / 19
constexpr float kCompactCoreShare = 0.06666667f;    // 1 / 15
// The ring's half width in modules, less its own half module: the core half over it scales the ring out.
constexpr float kRingReach = 4.0f;
// A symbol of at most this many modules is straightened in one go from the work image.
constexpr int kFullRangeSmallSymbol = 33;
constexpr int kCompactSmallSymbol = 21;
// The ring's box must be wider than this many module sizes.
constexpr int kMinRingModules = 3;
// The search for the ring's edges may look this far outside the caller's corners: half a module, at least 2 pixels.
constexpr float kRingMarginShare = 0.5f;
constexpr float kMinRingMargin = 2.0f;
// A ring this many modules across is full range; this few, compact.
constexpr int kFullRangeRingModules = 10;
constexpr int kCompactRingModules = 8;
// Margins, in modules, of the crop round the ring and of the final crop round the symbol.
constexpr float kRingCropModules = 6.0f;
constexpr float kSymbolCropModules = 4.0f;
// The symbol's edge lies this many modules inside its radius with a margin.
constexpr float kEdgeMargin = 2.0f;
// Smaller modules are enlarged twofold.
constexpr float kMinFinalModuleSize = 8.0f;
constexpr int kEnlargement = 2;

struct RingShape {
  int widthSum;   // twice the width, plus 2
  int heightSum;  // twice the height, plus 2
};

RingShape ShapeOf(const CodeCornersI& ring) {
  return {ring.topRight.x + ring.bottomRight.x - ring.topLeft.x - ring.bottomLeft.x + 2,
          ring.bottomLeft.y + ring.bottomRight.y - ring.topLeft.y - ring.topRight.y + 2};
}

CodeCornersI Shifted(const CodeCornersI& corners, QVPoint shift) {
  return {corners.topLeft + shift, corners.topRight + shift, corners.bottomRight + shift, corners.bottomLeft + shift};
}

QVPoint Centre(const CodeCornersI& corners) {
  const QVPoint sum = corners.topLeft + corners.topRight + corners.bottomRight + corners.bottomLeft;
  return {round(sum.x * 0.25f), round(sum.y * 0.25f)};
}

// Each corner moved away from the centre by the factor.
template <class T>
CodeCornersI ScaledAbout(const CodeCorners<T>& corners, QVPoint from, QVPoint to, float factor) {
  auto scale = [&](QVPoint_<T> p) {
    return QVPoint{trunc(to.x + (p.x - from.x) * factor), trunc(to.y + (p.y - from.y) * factor)};
  };
  return {scale(corners.topLeft), scale(corners.topRight), scale(corners.bottomRight), scale(corners.bottomLeft)};
}

bool AllInside(const CodeCornersI& corners, const QVMatrix& image) {
  return std::ranges::all_of(corners.Clockwise(), [&](QVPoint p) { return image.isValidPoint(p); });
}

// The crop of the image between the bounds, nothing when it has no area. An empty crop holds no symbol to
// straighten, so the bullseye route gives up there and the common rectification takes over.
std::optional<QVMatrix> CropBetween(const QVMatrix& image, int left, int top, int right, int bottom) {
  if (right <= left || bottom <= top) return std::nullopt;
  return image.Crop({left, top, right - left, bottom - top});
}

}  // namespace

AztecReach AztecReachOf(int layers, bool fullRange) {
  const float k = fullRange ? kDeblurBullseyeFullRangeCoreHalf : kDeblurBullseyeCompactCoreHalf;
  // The reference-grid lines are counted as one every 16 modules of the layers and the core together. At 12, 20,
  // 27 and 28 layers that is one line short of the symbol (the module matrix itself counts them exactly); the edge
  // search starts inside the edge then and finds it all the same: on blurred full-range symbols of 12, 20, 27 and
  // 28 layers, 4 to 7 pixels a module, the exact count read no more of them than this one does.
  const int gridLines = (2 * layers + 7) / 16;
  const float radius = 2.0f * static_cast<float>(layers) + static_cast<float>(gridLines) + k;
  const int smallLimit = fullRange ? kFullRangeSmallSymbol : kCompactSmallSymbol;
  return {radius, static_cast<float>(smallLimit) >= 2.0f * (radius - kEdgeMargin)};
}

DeblurAztecCode::BullseyeOutcome DeblurAztecCode::LocateSymbolFromBullseye(AxisSizes& moduleSizes) {
  constexpr BullseyeOutcome kGeneric = BullseyeOutcome::TakeGenericRoute;
  constexpr BullseyeOutcome kStop = BullseyeOutcome::Stop;
  const int rows = workImage.GetRows(), columns = workImage.GetCols();

  // The ring round the bullseye's centre, refined from the caller's corners.
  DeblurRect box{
      std::min(m_corners.topLeft.y, m_corners.topRight.y), std::max(m_corners.bottomRight.y, m_corners.bottomLeft.y),
      std::min(m_corners.topLeft.x, m_corners.bottomLeft.x), std::max(m_corners.topRight.x, m_corners.bottomRight.x)};
  const int window = kMinRingModules * round(moduleSize);
  if (window > box.bottom - box.top || window > box.right - box.left) return kGeneric;
  const int margin = trunc(std::max(moduleSize * kRingMarginShare, kMinRingMargin));
  box.top = std::max(box.top - margin, 0);
  box.left = std::max(box.left - margin, 0);
  box.bottom = std::min(box.bottom + margin, rows - 1);
  box.right = std::min(box.right + margin, columns - 1);
  BoundarySearchContext search(workImage, timeout);
  const std::optional<CodeCornersF> refined = RefineCodeBoundary(search, {.rect = box,
                                                                          .window = window,
                                                                          .mode = BoundaryMode::PerSide,
                                                                          .polaritySet = PolaritySet::LightInside,
                                                                          .kind = BoundaryScoreKind::Strict,
                                                                          .family = family::kAztec,
                                                                          .inwardOnly = true});
  if (!refined || IsNeedExiting()) return kStop;
  auto nearest = [](QVPointF p) { return QVPoint{trunc(p.x + 0.5f), trunc(p.y + 0.5f)}; };
  CodeCornersI ring{nearest(refined->topLeft), nearest(refined->topRight), nearest(refined->bottomRight),
                    nearest(refined->bottomLeft)};
  if (!AllInside(ring, workImage)) return kGeneric;

  const RingShape shape = ShapeOf(ring);
  const int w = shape.widthSum / 2, h = shape.heightSum / 2;
  if (w <= 0 || h <= 0) return kGeneric;
  const int acrossX = trunc(w * (1.0f / moduleSize) + 0.5f), acrossY = trunc(h * (1.0f / moduleSize) + 0.5f);
  if (acrossX >= kFullRangeRingModules && acrossY >= kFullRangeRingModules) {
    m_fullRange = true;
  } else if (acrossX <= kCompactRingModules && acrossY <= kCompactRingModules) {
    m_fullRange = false;
  }
  const float ringShare = m_fullRange ? kFullRangeRingShare : kCompactRingShare;
  const AxisSizes ringSizes{{shape.heightSum * ringShare, shape.widthSum * ringShare}};
  const float rowSize = ringSizes[GridAxis::Rows], columnSize = ringSizes[GridAxis::Columns];

  // The ring with a margin of six modules, straightened.
  const int left1 = std::max(trunc(ring.topLeft.x - kRingCropModules * columnSize), 0);
  const int right1 =
      trunc(std::min<float>(columns, std::max(ring.topRight.x, ring.bottomRight.x) + kRingCropModules * columnSize));
  const int top1 = std::max(trunc(std::min(ring.topRight.y, ring.topLeft.y) - kRingCropModules * rowSize), 0);
  const int bottom1 =
      trunc(std::min<float>(rows, std::max(ring.bottomLeft.y, ring.bottomRight.y) + kRingCropModules * rowSize));
  const std::optional<QVMatrix> ringCrop = CropBetween(workImage, left1, top1, right1, bottom1);
  if (!ringCrop) return kGeneric;
  const QVPoint cropOffset{left1, top1};
  ring = Shifted(ring, QVPoint{} - cropOffset);
  const QVPoint ringCentre = Centre(ring);
  std::optional<QuadWarp> warp = WarpQuadToRectangle(*ringCrop, ring, 1.0f);
  if (!warp) return kGeneric;
  const QVPoint warpedCentre = warp->transform.Map(ringCentre);
  if (IsNeedExiting()) return kStop;

  // The core window round the warped ring, and a grid over it.
  const float k = m_fullRange ? kDeblurBullseyeFullRangeCoreHalf : kDeblurBullseyeCompactCoreHalf;
  const CodeCornersI core = ScaledAbout(warp->corners, warpedCentre, warpedCentre, k * (1.0f / (k - kRingReach)));
  const bool outside = !AllInside(core, warp->image);
  const QVMatrix backup = workImage;
  AxisSizes coreSizes;
  if (!outside) {
    const QVMatrix& warped = warp->image;
    const int left2 = std::max(0, std::min(core.topLeft.x, core.bottomLeft.x));
    const int right2 = std::min(warped.GetCols() - 1, std::max(core.topRight.x, core.bottomRight.x));
    const int top2 = std::max(0, std::min(core.topRight.y, core.topLeft.y));
    const int bottom2 = std::min(warped.GetRows() - 1, std::max(core.bottomLeft.y, core.bottomRight.y));
    std::optional<QVMatrix> coreCrop = CropBetween(warped, left2, top2, right2, bottom2);
    if (!coreCrop) return kGeneric;
    workImage = std::move(*coreCrop);
    m_centre = warpedCentre - QVPoint{left2, top2};
    const float coreShare = m_fullRange ? kFullRangeCoreShare : kCompactCoreShare;
    coreSizes = {{(workImage.GetRows() - 1) * coreShare, (workImage.GetCols() - 1) * coreShare}};
  } else {
    const CodeCornersF& q = warp->corners;
    const float pixelShare = m_fullRange ? kFullRangeRingPixelShare : kCompactRingPixelShare;
    coreSizes = {{(q.bottomLeft.y + q.bottomRight.y - q.topRight.y - q.topLeft.y) * ringShare + pixelShare,
                  (q.topRight.x + q.bottomRight.x - q.topLeft.x - q.bottomLeft.x) * ringShare + pixelShare}};
  }
  if (coreSizes[GridAxis::Rows] <= 0 || coreSizes[GridAxis::Columns] <= 0) return kGeneric;
  FitSymbolGrid({0, workImage.GetRows() - 1, 0, workImage.GetCols() - 1}, coreSizes, GridSnap::ValleyMidpoints);
  if (IsNeedExiting()) return kStop;
  if (!LocateCenterModule() || !ReadModeMessage(true)) return kGeneric;
  if (IsNeedExiting()) return kStop;

  // How far the symbol reaches, and whether it is small enough to straighten from the ring alone.
  const AztecReach reach = AztecReachOf(m_layers, m_fullRange);
  const float radius = reach.radius;
  const bool small = reach.small;
  const float scaleOut = (radius + kEdgeMargin) * (1.0f / (k - kRingReach));
  QVMatrix base;
  QVPoint centre;
  Matrix3 transform = warp->transform;
  if (small) {
    ring = Shifted(ring, cropOffset);
    std::optional<QuadWarp> symbolWarp = WarpQuadToRectangle(backup, ring, 1.0f);
    if (!symbolWarp) return kGeneric;
    transform = symbolWarp->transform;
    std::array<QVPoint, 4> mapped = ring.Clockwise();
    QVTransform::CalOperatePts(transform, mapped);
    ring = CodeCornersI::FromClockwise(mapped);
    centre = Centre(ring);
    m_corners = ScaledAbout(ring, centre, centre, scaleOut);
    moduleSizes = coreSizes;
    base = std::move(symbolWarp->image);
  } else {
    centre = ringCentre + cropOffset;
    m_corners = ScaledAbout(ring, ringCentre, centre, scaleOut);
    moduleSizes = ringSizes;
    base = backup;
  }

  // The symbol with a margin.
  const int top = std::max(0, std::min(m_corners.topRight.y, m_corners.topLeft.y));
  const int left = std::max(0, std::min(m_corners.topLeft.x, m_corners.bottomLeft.x));
  const int bottom = std::min(base.GetRows(), std::max(m_corners.bottomLeft.y, m_corners.bottomRight.y));
  const int right = std::min(base.GetCols(), std::max(m_corners.topRight.x, m_corners.bottomRight.x));
  std::optional<QVMatrix> symbolCrop = CropBetween(base, left, top, right, bottom);
  if (!symbolCrop) return kGeneric;
  workImage = std::move(*symbolCrop);
  centre -= QVPoint{left, top};
  if (small) {
    QVTransform::AddShiftToOperateMat(transform, left, top);
    ring = Shifted(ring, QVPoint{-left, -top});
  } else {
    m_cropOffsetA = {left, top};
    ring = Shifted(ring, QVPoint{left1 - left, top1 - top});
  }

  return StraightenSymbol(ring, centre, transform, radius - kEdgeMargin, small, moduleSizes);
}

DeblurAztecCode::BullseyeOutcome DeblurAztecCode::StraightenSymbol(CodeCornersI ring, QVPoint centre, Matrix3 transform,
                                                                   float reach, bool small, AxisSizes& moduleSizes) {
  const float rowSize = moduleSizes[GridAxis::Rows], columnSize = moduleSizes[GridAxis::Columns];
  const int window = 2 * round(std::max(rowSize, columnSize));
  const DeblurRect around{std::max(0, round(centre.y - reach * rowSize)),
                          std::min(workImage.GetRows() - 1, round(centre.y + reach * rowSize)),
                          std::max(0, round(centre.x - reach * columnSize)),
                          std::min(workImage.GetCols() - 1, round(centre.x + reach * columnSize))};
  CodeCornersF edges;
  if (small) {
    edges = {{float(around.left), float(around.top)},
             {float(around.right), float(around.top)},
             {float(around.right), float(around.bottom)},
             {float(around.left), float(around.bottom)}};
    m_centre = centre;
  } else {
    BoundarySearchContext search(workImage, timeout);
    const std::optional<CodeCornersF> refined = RefineCodeBoundary(search, {.rect = around,
                                                                            .window = window,
                                                                            .mode = BoundaryMode::PerSide,
                                                                            .polaritySet = PolaritySet::LightOutside,
                                                                            .kind = BoundaryScoreKind::Strict,
                                                                            .family = family::kAztec});
    if (!refined) return BullseyeOutcome::Stop;
    std::optional<QuadWarp> warp = WarpQuadToRectangle(workImage, TruncCorners(*refined), 1.0f);
    if (!warp) return BullseyeOutcome::TakeGenericRoute;
    workImage = std::move(warp->image);
    edges = warp->corners;
    transform = warp->transform;
    m_centre = transform.Map(centre);
    ring = CodeCornersI::FromClockwise(transform.Map(ring.Clockwise()));
  }
  m_inverseTransform = transform.Inverted();

  const RingShape shape = ShapeOf(ring);
  const float ringShare = m_fullRange ? kFullRangeRingShare : kCompactRingShare;
  moduleSizes = {{shape.heightSum * ringShare, shape.widthSum * ringShare}};
  rect = {trunc(edges.topRight.y), trunc(edges.bottomLeft.y), trunc(edges.bottomLeft.x), trunc(edges.topRight.x)};

  // The final crop, with a margin of four modules.
  const int left = std::max(0, round(rect.left - kSymbolCropModules * moduleSizes[GridAxis::Columns]));
  const int right =
      std::min(workImage.GetCols(), round(rect.right + kSymbolCropModules * moduleSizes[GridAxis::Columns]));
  const int top = std::max(0, round(rect.top - kSymbolCropModules * moduleSizes[GridAxis::Rows]));
  const int bottom =
      std::min(workImage.GetRows(), round(rect.bottom + kSymbolCropModules * moduleSizes[GridAxis::Rows]));
  std::optional<QVMatrix> crop = CropBetween(workImage, left, top, right, bottom);
  if (!crop) return BullseyeOutcome::TakeGenericRoute;
  workImage = std::move(*crop);
  m_cropOffsetB = {left, top};
  m_centre -= m_cropOffsetB;
  rect = {rect.top - top, rect.bottom - top, rect.left - left, rect.right - left};

  if (moduleSizes[GridAxis::Rows] < kMinFinalModuleSize || moduleSizes[GridAxis::Columns] < kMinFinalModuleSize) {
    workImage = QVTransform::Scale(workImage, kEnlargement, kEnlargement, Interpolation::Linear);
    m_centre = m_centre * kEnlargement;
    rect = {rect.top * kEnlargement, rect.bottom * kEnlargement, rect.left * kEnlargement, rect.right * kEnlargement};
    moduleSizes = {{moduleSizes[GridAxis::Rows] * kEnlargement, moduleSizes[GridAxis::Columns] * kEnlargement}};
    m_enlargement = kEnlargement;
  }
  return BullseyeOutcome::Prepared;
}

}  // namespace quorvex::qcr
