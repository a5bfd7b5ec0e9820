#include "symbology/twod/deblur/deblur_base.h"

#include <cmath>
#include <limits>

#include "settings/format_specification.h"
#include "symbology/twod/deblur/code_boundary.h"
#include "symbology/twod/deblur/quad_rectification.h"

namespace quorvex::qcr {
namespace {

// The module sizes, in pixels, that the deblurrers work best with.
constexpr float kMinWorkModule = 4.0f;
constexpr float kMaxWorkModule = 20.0f;
// Larger images are not enlarged.
constexpr int kMaxEnlargedSide = 3000;
// The edge search looks this many modules to either side of each edge.
constexpr float kDeblurBaseEdgeWindowModules = 3.0f;
// A side within a tenth of a module of the axis counts as upright.
constexpr int kUprightTenths = 10;
// A square symbol is taken as upright only when it is this large and this nearly square.
constexpr int kMinUprightSquareSide = 15;
constexpr double kMinSquareRatio = 0.91;
constexpr double kMaxSquareRatio = 1.1;
// Each side must span this share of the image along it.
constexpr double kMinSideShareInverse = 2.5;

bool IsUpright(const std::array<QVPoint, 4>& p, int moduleSize) {
  const auto within = [moduleSize](int a, int b) { return kUprightTenths * std::abs(a - b) < moduleSize; };
  // The order is top-right, top-left, bottom-left, bottom-right.
  return within(p[0].x, p[3].x) && within(p[0].y, p[1].y) && within(p[1].x, p[2].x) && within(p[2].y, p[3].y);
}

bool IsLargeSquare(const std::array<QVPoint, 4>& p) {
  const int width = std::abs(p[0].x - p[1].x), height = std::abs(p[2].y - p[1].y);
  return width >= kMinUprightSquareSide && height >= kMinUprightSquareSide && width > kMinSquareRatio * height &&
         kMaxSquareRatio * width > height;
}

}  // namespace

Deblur2DBase::Deblur2DBase(const QVMatrix& sourceImage, const DecodeHints* decodeHints, const DeblurRect& codeRect,
                           int maxRectificationPasses, bool squareSymbol)
    : source(&sourceImage),
      hints(decodeHints),
      moduleSize(std::numeric_limits<float>::min()),
      rect(codeRect),
      height(codeRect.Height()),
      width(codeRect.Width()),
      maxPasses(maxRectificationPasses),
      square(squareSymbol) {}

MirrorMode Deblur2DBase::MirrorModeOf(const DecodeHints* decodeHints) {
  return decodeHints && decodeHints->formatSpecification ? decodeHints->formatSpecification->mirrorMode : MM_BOTH;
}

void Deblur2DBase::PrepareWorkImage() {
  const bool mayEnlarge = source->GetCols() < kMaxEnlargedSide && source->GetRows() < kMaxEnlargedSide;
  // A module size that is not positive would be doubled for ever without reaching the working range: such a code
  // is copied as it is.
  if (moduleSize > 0 && moduleSize <= kMinWorkModule && mayEnlarge) {
    do {
      scaleFactor *= 2;
      moduleSize *= 2;
    } while (moduleSize < kMinWorkModule);
    workImage = QVTransform::Scale(*source, scaleFactor, scaleFactor);
    rect = {rect.top * scaleFactor, rect.bottom * scaleFactor, rect.left * scaleFactor, rect.right * scaleFactor};
    if (rect.bottom >= workImage.GetRows()) rect.bottom = workImage.GetRows() - 1;
    if (rect.right >= workImage.GetCols()) rect.right = workImage.GetCols() - 1;
    scaleMode = WorkScale::Enlarged;
  } else if (moduleSize > kMaxWorkModule) {
    do {
      moduleSize /= 2;
      scaleFactor *= 2;
    } while (moduleSize > kMaxWorkModule);
    const double factor = 1.0 / scaleFactor;
    workImage = QVTransform::Scale(*source, factor, factor);
    const float f = static_cast<float>(scaleFactor);
    const auto scaled = [f](int value) { return MathUtils::round(static_cast<float>(value) / f); };
    rect = {scaled(rect.top), std::min(scaled(rect.bottom), workImage.GetRows() - 1), scaled(rect.left),
            std::min(scaled(rect.right), workImage.GetCols() - 1)};
    scaleMode = WorkScale::Reduced;
  } else {
    workImage = source->Clone();
  }
  RescaleCoordinates();
}

bool Deblur2DBase::RectifyWorkImage(FormatFamily family, std::array<std::optional<Matrix3>, 2>* inverseTransforms,
                                    std::array<float, 2>* moduleSizes) {
  const int roundedModule = MathUtils::round(moduleSize);
  const int lastColumn = workImage.GetCols() - 1, lastRow = workImage.GetRows() - 1;
  corners = {{0, 0}, {lastColumn, 0}, {lastColumn, lastRow}, {0, lastRow}};
  for (int pass = 0; pass < maxPasses; ++pass) {
    BoundarySearchContext context(workImage, timeout);
    context.sides = sideState;
    const bool limitsToCorners = family == family::kQr || family == family::kDataMatrix;
    const CodeBoundaryRequest request{.rect = rect,
                                      .window = MathUtils::trunc(moduleSize * kDeblurBaseEdgeWindowModules),
                                      .mode = BoundaryMode::PerSide,
                                      .polaritySet = PolaritySet::LightOutside,
                                      .kind = BoundaryScoreKind::Lenient,
                                      .family = family,
                                      .limitCorners = limitsToCorners ? std::optional(corners) : std::nullopt};
    const std::optional<CodeCornersF> found = RefineCodeBoundary(context, request);
    if (!found) return false;
    sideState = context.sides;
    if (IsNeedExiting()) return false;

    const CodeCornersF& f = *found;
    const CodeCornersI truncated = TruncCorners(f);
    const std::array<QVPoint, 4> p{truncated.topRight, truncated.topLeft, truncated.bottomLeft, truncated.bottomRight};
    if (IsUpright(p, roundedModule) && (!square || IsLargeSquare(p))) {
      // The corners may lie a little outside the image, and the bands and grids later laid on this rectangle read
      // the pixels along its edges without a check of their own: it is kept inside the image.
      rect = DeblurRect{MathUtils::round((f.topRight.y + f.topLeft.y) * 0.5f),
                        MathUtils::round((f.bottomLeft.y + f.bottomRight.y) * 0.5f),
                        MathUtils::round((f.topLeft.x + f.bottomLeft.x) * 0.5f),
                        MathUtils::round((f.topRight.x + f.bottomRight.x) * 0.5f)}
                 .ClampedTo(workImage.GetCols(), workImage.GetRows());
      return true;
    }
    for (int i = 0; i < 4; ++i) {
      const int length = MathUtils::round(QV_LineSegmentEnhanced(p[i], p[(i + 1) % 4]).GetRealLength());
      const int extent = i % 2 == 0 ? workImage.GetCols() : workImage.GetRows();
      if (extent > kMinSideShareInverse * length) return false;
    }
    std::optional<QuadWarp> warp = WarpQuadToRectangle(workImage, truncated, square ? 1.0f : -1.0f);
    if (!warp) return false;
    const int oldColumns = workImage.GetCols(), oldRows = workImage.GetRows();
    workImage = std::move(warp->image);
    corners = CodeCornersI::FromClockwise(warp->transform.Map(corners.Clockwise()));
    if (IsNeedExiting()) return false;

    const int columns = workImage.GetCols(), rows = workImage.GetRows();
    const CodeCornersF& q = warp->corners;
    rect = {std::max(MathUtils::round(q.topRight.y), 0), MathUtils::round(q.bottomLeft.y),
            std::max(MathUtils::round(q.bottomLeft.x), 0), MathUtils::round(q.topRight.x)};
    if (rect.bottom >= rows) rect.bottom = rows - 1;
    if (rect.right >= columns) rect.right = columns - 1;
    if (rect.IsEmpty()) return false;
    // The size grows with the image, multiplied before it is divided.
    moduleSize = moduleSize * static_cast<float>(columns + rows) / static_cast<float>(oldColumns + oldRows);
    if (moduleSizes) {
      (*moduleSizes)[0] = (*moduleSizes)[0] * static_cast<float>(rows) / static_cast<float>(oldRows);
      (*moduleSizes)[1] = (*moduleSizes)[1] * static_cast<float>(columns) / static_cast<float>(oldColumns);
    }
    MapCenterPoint(warp->transform);
    if (inverseTransforms && pass < 2) (*inverseTransforms)[pass] = warp->transform.Inverted();
  }
  return true;
}

}  // namespace quorvex::qcr
