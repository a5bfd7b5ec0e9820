#include "codemodel/area_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "codemodel/geometry.h"
#include "platform/core/log.h"
#include "platform/imaging/image_process.h"

namespace quorvex::qcr {
namespace {

constexpr int kDefaultMargin = 10;

bool IsSingleRowLinear(const QCR_CodeArea& area) {
  return area.format.Is(family::kOneD) || area.format.Is(family::kPostal) ||
         (area.format.Is(family::kOneD | family::kDataBar) && !area.scanRows.stacked);
}

// How many times larger the image is than the one that the area was found in.
int Enlargement(const QVMatrix& image, const QCR_CodeArea& area) {
  if (area.codeImage.empty()) return 1;
  return std::max(1, MathUtils::round(static_cast<double>(image.GetCols()) / area.codeImage.GetCols()));
}

int FamilyMargin(const QCR_CodeArea& area, const QVRect& box, int enlargement) {
  constexpr int kPdf417Margin = 15;
  constexpr int kMinLinearMargin = 5;
  constexpr int kMaxLinearMargin = 32;
  if (IsSingleRowLinear(area)) {
    const int shorterSide = MathUtils::round(static_cast<double>(std::min(box.width, box.height)) / enlargement);
    return std::clamp(shorterSide / 8, kMinLinearMargin, kMaxLinearMargin);
  }
  switch (area.format.families) {
    case family::kPdf417:
      return kPdf417Margin;
    case family::kQr:
    case family::kMaxiCode:
      return std::max(kDefaultMargin, MathUtils::trunc(area.moduleSize));
    // Written as a floor of 10 and 10 plus the module: the same values as testing the module against 10 or 0 first.
    case family::kDotCode:
      return kDefaultMargin + std::max(0, MathUtils::trunc(area.moduleSize));
    default:
      return kDefaultMargin;
  }
}

// Some decoders cannot do with even a slight tilt.
bool FamilyNeedsRotation(const QCR_CodeArea& area) {
  constexpr int kLongRowRatio = 10;
  switch (area.format.families) {
    case family::kPdf417:
    case family::kMicroPdf417:
    case family::kAztec:
    case family::kPostal:
      return area.angle > 0;
    case family::kDataBar:
      return MathUtils::AngleDistance(area.angle, 0, 180) > 1 &&
             (area.scanRows.stacked ||
              area.GetEdge(0).GetRealLength() > kLongRowRatio * area.GetEdge(1).GetRealLength());
    // Any tilt at all, whatever the tolerance: a QR area at 2 degrees is turned even where 3 are tolerated. Kept over
    // leaving such an area unturned, as that would make the tolerance decide for these families after all.
    case family::kDataMatrix:
    case family::kQr:
    case family::kMicroQr:
    case family::kDotCode:
      return area.angle != 0;
    default:
      return false;
  }
}

bool NeedsRotation(const QCR_CodeArea& area, int tolerance) {
  // This check is ours: an area whose angle was never measured has no direction to be turned by.
  if (area.angle == QCR_CodeArea::kAngleUnset) return false;
  return FamilyNeedsRotation(area) || MathUtils::AngleDistance(area.angle, 0, 180) > tolerance;
}

// A two-level image gets no constant border: its edge pixels are repeated, so the border takes the colour of its edge.
Border BorderFor(const QVMatrix& image, int value) {
  return image.IsBinary() ? kReplicateBorder : Border(static_cast<uint8_t>(value));
}

QVMatrix CutStraight(const QVMatrix& image, const QVRect& rect, int scale, Matrix3& map) {
  QVTransform::AddShiftToOperateMat(map, rect.x, rect.y);
  if (scale <= 1) return image.Crop(rect);
  QVTransform::AddScaleTimeToOperateMat(map, scale, scale);
  return QVTransform::Scale(image.View(rect), scale, scale);
}

// The rows above and below a single row of bars are of no use to its decoder.
QVRect TrimToArea(const QVRect& target, const QCR_CodeArea& area, const Matrix3& map) {
  constexpr int kCompositeRowMargin = 5;
  constexpr int kSideModules = 6, kPostalSideBars = 3, kMinPostalSide = 24;
  const bool isComposite = area.format.Is(family::kMicroPdf417) && area.pdf417.compositeComponent;
  if (!isComposite && !IsSingleRowLinear(area) && !area.format.Is(family::kDataBar)) return target;
  const QVRect own = BoundingRectOfPoints(map.Map(area.GetVertices()));
  if (area.format.Is(family::kPostal) || area.format.Is(family::kDataBar)) {
    // Turning brings in the print beside the symbol, and these have no guards that would tell its runs from theirs.
    int side = std::max(kDefaultMargin, MathUtils::trunc(kSideModules * area.moduleSize));
    if (area.format.Is(family::kPostal)) {
      side = std::min(side, std::max(kMinPostalSide, MathUtils::trunc(kPostalSideBars * area.moduleSize)));
    }
    return target.Intersect({own.x - side, own.y, own.width + 2 * side, own.height});
  }
  // A composite component's rows start a little higher, though not above the first row, and then reach the full ten
  // rows further, so that one at the top of the cut keeps as many rows below it as elsewhere.
  const int top = isComposite ? std::max(own.y - kCompositeRowMargin, 0) : own.y;
  const int height = isComposite ? own.height + 2 * kCompositeRowMargin : own.height;
  return target.Intersect({target.x, top, target.width, height});
}

// The part of the image that a warp to a width x height image with an affine map can read: the corners of the target
// taken back, with room for the neighbours that interpolation reads, and held to the image as a replicated border is.
// Empty for a perspective map.
QVRect WarpReadRect(QVPoint imageSize, const Matrix3& map, int width, int height) {
  constexpr int kInterpolationReach = 3;
  const bool isAffine = map(2, 0) == 0 && map(2, 1) == 0 && map(2, 2) == 1;
  if (!isAffine || map(0, 0) * map(1, 1) - map(0, 1) * map(1, 0) == 0) return {};
  const Matrix3 back = map.Inverted();
  QuadPointsF corners = RectangleCorners(0, 0, static_cast<float>(width), static_cast<float>(height));
  for (QVPointF& corner : corners) corner = back.Map(corner);
  const auto [left, right] = std::ranges::minmax(corners, {}, &QVPointF::x);
  const auto [top, bottom] = std::ranges::minmax(corners, {}, &QVPointF::y);
  const auto hold = [](float value, int reach, int size) {
    return static_cast<int>(std::clamp(value + static_cast<float>(reach), 0.0f, static_cast<float>(size - 1)));
  };
  const int x0 = hold(std::floor(left.x), -kInterpolationReach, imageSize.x);
  const int y0 = hold(std::floor(top.y), -kInterpolationReach, imageSize.y);
  const int x1 = hold(std::ceil(right.x), kInterpolationReach, imageSize.x);
  const int y1 = hold(std::ceil(bottom.y), kInterpolationReach, imageSize.y);
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

bool HaveSamePixels(const QVMatrix& a, const QVMatrix& b) {
  if (a.GetRows() != b.GetRows() || a.GetCols() != b.GetCols() || a.GetChannels() != b.GetChannels()) return false;
  const auto rowBytes = static_cast<size_t>(a.GetCols()) * a.GetChannels();
  for (int y = 0; y < a.GetRows(); ++y) {
    if (std::memcmp(a.ptr(y), b.ptr(y), rowBytes) != 0) return false;
  }
  return true;
}

std::shared_ptr<const KeptWarp> KeepWarp(const QVMatrix& image, const Matrix3& map, const QVMatrix& warped,
                                         Interpolation interpolation, Border border) {
  const QVPoint imageSize{image.GetCols(), image.GetRows()};
  const QVRect readRect = WarpReadRect(imageSize, map, warped.GetCols(), warped.GetRows());
  if (readRect.empty()) return nullptr;
  return std::make_shared<const KeptWarp>(KeptWarp{.sourceSize = imageSize,
                                                   .sourceBinary = image.IsBinary(),
                                                   .readRect = readRect,
                                                   .readPixels = image.Crop(readRect),
                                                   .map = map,
                                                   .size = {warped.GetCols(), warped.GetRows()},
                                                   .interpolation = interpolation,
                                                   .border = border,
                                                   .warped = warped.Clone()});
}

QVMatrix CutRotated(const QVMatrix& image, QCR_CodeArea& area, QVRect rect, const CropOptions& options, Matrix3& map) {
  // Widened a little, and held between the image's first and last column and row as coordinates, so that a rectangle
  // that reaches the far side of the image ends one short of it.
  const int widening = std::min(rect.width, rect.height) / 32;
  rect = QVRect{rect.x - widening, rect.y - widening, rect.width + 2 * widening, rect.height + 2 * widening}.Intersect(
      {0, 0, image.GetCols() - 1, image.GetRows() - 1});
  const int scale = std::max(options.scale, 1);
  QVTransform::AddShiftToOperateMat(map, rect.x, rect.y);
  QVTransform::AddScaleTimeToOperateMat(map, scale, scale);
  const auto rotation = QVTransform::CalRotateTransformMat(rect.width * scale, rect.height * scale, area.angle);
  QVTransform::AddRotateMatToOperateMat(map, rotation.matrix);
  // The grid of a code of marks turns with the image.
  if (area.format.Is(family::kDotCode)) {
    area.refine.pitchAngle -= area.angle;
    area.refine.directionB -= area.angle;
  }

  // The turned rectangle's box is the canvas that the turn gives: its corners' box, made even with the rectangle on
  // either side so that a slight turn does not shift the modules by half a pixel.
  const QVRect target = TrimToArea({0, 0, rotation.width, rotation.height}, area, map);
  // Our own stop: when the area's rows fall outside the turned canvas there is nothing to warp, and the cut fails with
  // the output and the transform as they were, as for an empty rectangle.
  if (target.empty()) return {};
  QVTransform::AddShiftToOperateMat(map, target.x, target.y);
  const Interpolation interpolation = SmoothInterpolationFor(image, area);
  const Border border = BorderFor(image, options.borderValue);
  if (options.reuseWarp && options.reuseWarp->Fits(image, map, target.width, target.height, interpolation, border))
    return options.reuseWarp->warped.Clone();
  QVMatrix warped = QVTransform::QVWarpPerspective(image, map, target.width, target.height, interpolation, border);
  if (options.keepWarp && !warped.empty()) *options.keepWarp = KeepWarp(image, map, warped, interpolation, border);
  return warped;
}

struct Extent {
  explicit Extent(const QuadPointsF& points) {
    const auto [left, right] = std::ranges::minmax(points, {}, &QVPointF::x);
    const auto [top, bottom] = std::ranges::minmax(points, {}, &QVPointF::y);
    low = {left.x, top.y};
    size = {right.x - left.x, bottom.y - top.y};
  }

  QVPointF low;
  QVPointF size;
};

// An upright rectangle, and which of the given corners go to its corners, clockwise from the top left.
struct UprightTarget {
  QVPointF size;
  std::array<int, 4> cornerOrder;
};

std::optional<UprightTarget> ChooseTarget(QVPointF extent, FormatFamily families) {
  const float side = std::max(extent.x, extent.y);
  switch (families) {
    case family::kQr:
      return UprightTarget{{side, side}, {1, 0, 3, 2}};
    case family::kDataMatrix:
      return UprightTarget{{side, side}, {1, 2, 3, 0}};
    case family::kPdf417:
      // Its corners reach the normaliser in the order of its target too: starting at the second corner, as is done
      // for the square codes, would hand it the top right as the top left and turn the symbol a quarter into a frame
      // of its unturned size.
      return UprightTarget{extent, {0, 1, 2, 3}};
    default:
      return std::nullopt;
  }
}

// The part of a warped image of the given size that holds the corners and a margin around them: the box is held to
// the image first and truncated then, its start and its size each, so that a box with fractional ends is not widened
// by the pixel that truncating both ends would add. Empty when the box has no width or height left.
QVRect WindowAround(const QuadPointsF& corners, int margin, int width, int height) {
  const Extent extent(corners);
  const auto side = [margin](float low, float size, int limit) {
    const float first = std::max(low - static_cast<float>(margin), 0.0f);
    const float last = std::min(low + size + static_cast<float>(margin), static_cast<float>(limit - 1));
    return std::pair{first, last};
  };
  const auto [x0, x1] = side(extent.low.x, extent.size.x, width);
  const auto [y0, y1] = side(extent.low.y, extent.size.y, height);
  if (x0 >= x1 || y0 >= y1) return {};
  return {MathUtils::trunc(x0), MathUtils::trunc(y0), MathUtils::trunc(x1 - x0 + 1), MathUtils::trunc(y1 - y0 + 1)};
}

}  // namespace

bool KeptWarp::Fits(const QVMatrix& source, const Matrix3& sourceMap, int width, int height,
                    Interpolation sourceInterpolation, Border sourceBorder) const {
  return sourceSize == QVPoint{source.GetCols(), source.GetRows()} && sourceBinary == source.IsBinary() &&
         map == sourceMap && size == QVPoint{width, height} && interpolation == sourceInterpolation &&
         border == sourceBorder && HaveSamePixels(readPixels, source.View(readRect));
}

Interpolation SmoothInterpolationFor(const QVMatrix& image, const QCR_CodeArea& area) {
  constexpr float kMinCoarseModule = 4;
  const bool isFine = area.moduleSize > 0 && area.moduleSize < kMinCoarseModule;
  return isFine && !image.IsBinary() ? Interpolation::Cubic : Interpolation::Linear;
}

bool CropBarcodeRegion(const QVMatrix& image, QCR_CodeArea& area, QVMatrix& output, Matrix3* transform,
                       const CropOptions& options) {
  const FunctionLog log(5, "CropBarcodeRegion");
  LogCodeArea(9, "codeArea:", area);
  QVLog::WriteTextLog(9, "codeArea angle %d", area.angle);
  if (image.empty()) return false;

  const QVRect box = area.GetBoundingRect();
  const int enlargement = Enlargement(image, area);
  const int margin = MathUtils::trunc(static_cast<double>(enlargement) *
                                      (options.margin >= 0 ? options.margin : FamilyMargin(area, box, enlargement)));
  const QVRect rect =
      QVRect{box.x - margin, box.y - margin, box.width - 1 + 2 * margin, box.height - 1 + 2 * margin}.Intersect(
          image.Bounds());
  if (rect.empty()) return false;

  Matrix3 map;
  const QVMatrix crop = NeedsRotation(area, options.angleTolerance) ? CutRotated(image, area, rect, options, map)
                                                                    : CutStraight(image, rect, options.scale, map);
  if (crop.empty()) return false;
  // The MaxiCode sampler starts over on the image the area was cut from when the cut-out crops the symbol.
  if (area.format.Is(family::kMaxiCode)) area.maxiCode.sourceImage = image;
  output = crop;
  if (transform) *transform = map * *transform;
  // The records lie in `image`, so the cut's own map moves them rather than the composed one; every caller hands in a
  // fresh identity, where the two are the same.
  TransformCodeAreaPoints(area, map);
  return true;
}

std::optional<NormalizedAreaImage> NormalizeCodeAreaImage(const QVMatrix& image, const QuadPointsF& corners, int margin,
                                                          FormatFamily families, Interpolation interpolation) {
  constexpr float kMaxSpread = 4;
  constexpr float kMaxWarpedPixels = 50'000'000;
  // Every failure leaves the caller's finder records as they are, in the source image: an image that is not made
  // has no coordinates to move them into.
  const std::optional<UprightTarget> target = ChooseTarget(Extent(corners).size, families);
  if (!target) return std::nullopt;
  QuadPointsF ordered;
  for (int i = 0; i < 4; ++i) ordered[i] = corners[target->cornerOrder[i]];
  std::optional<Matrix3> map =
      QVTransform::GetPerspectiveTransform(ordered, RectangleCorners(0, 0, target->size.x, target->size.y));
  if (!map) return std::nullopt;

  const QVPointF imageSize = ToFloat({image.GetCols(), image.GetRows()});
  const Extent spread(map->Map(RectangleCorners(0, 0, imageSize.x, imageSize.y)));
  if (std::max(spread.size.x, spread.size.y) > kMaxSpread * std::max(imageSize.x, imageSize.y)) return std::nullopt;

  QVPoint canvas = RoundPoint(spread.size);
  std::optional<QV_ImageProcess::NormalizedImage> normalized;
  if (canvas.x < 2 * image.GetCols() && canvas.y < 2 * image.GetRows()) {
    // The pixel limit is taken on the extents as mapped, before they are rounded to the image's size: the two
    // differ by less than a row and a column.
    if (spread.size.x * spread.size.y > kMaxWarpedPixels) return std::nullopt;
    QVTransform::AddShiftToOperateMat(*map, spread.low.x, spread.low.y);
  } else {
    QuadPoints rounded;
    std::ranges::transform(ordered, rounded.begin(), [](QVPointF corner) { return RoundPoint(corner); });
    const QVPoint size = TruncPoint(target->size);
    normalized = QV_ImageProcess::BarcodeImgNormalized(image, rounded, size.x, size.y, margin, margin, interpolation);
    if (!normalized) return std::nullopt;
    map = normalized->transform;
    canvas = {normalized->image.GetCols(), normalized->image.GetRows()};
  }

  const QVRect window = WindowAround(map->Map(corners), margin, canvas.x, canvas.y);
  if (window.empty()) return std::nullopt;
  // The corners and the transform are taken to the window's whole-pixel start, where its first pixel lies, rather than
  // to the unrounded start of the box: they must fall on the pixels of the image that is returned.
  QVTransform::AddShiftToOperateMat(*map, window.x, window.y);
  // Only the window is warped: the same pixels as warping the whole spread image and cutting it, for less work.
  const QVMatrix upright = normalized ? normalized->image.View(window)
                                      : QVTransform::QVWarpPerspective(image, *map, window.width, window.height,
                                                                       interpolation, BorderFor(image, 0));
  if (upright.empty()) return std::nullopt;
  return NormalizedAreaImage{upright, map->Map(corners), *map};
}

void TransformCodeAreaPoints(QCR_CodeArea& area, const Matrix3& transform) {
  switch (area.format.families) {
    case family::kQr:
    case family::kMicroQr:
      return area.qr.Transform(transform);
    case family::kAztec:
      return area.aztec.Transform(transform);
    case family::kPdf417:
      area.pdf417.Transform(transform);
      return area.pdf417.MeasureCodewordWidths();
    case family::kMaxiCode: {
      CodeAreaImageRecord& record = area.maxiCode;
      record.sourceCentre = record.centre;
      record.scale = 1;
      record.centre = transform.Map(record.centre);
      record.corners = transform.Map(area.GetVertices());
      record.transform = transform;
      // The record keeps no last word to set beside the matrix, so there is no `maxicodeValue` to pass in; nothing
      // would read it.
      return;
    }
    case family::kDotCode:
      for (QVPoint& mark : area.refine.markPoints) mark = transform.Map(mark);
      return;
  }
}

}  // namespace quorvex::qcr
