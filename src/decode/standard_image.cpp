#include "decode/standard_image.h"

#include <algorithm>

#include "bounds/quad_measures.h"
#include "codemodel/area_image.h"
#include "codemodel/geometry.h"
#include "platform/core/log.h"
#include "platform/imaging/image_process.h"

namespace quorvex::qcr {
namespace {

constexpr int kWhite = 255;
constexpr int kMatrixMargin = 16;
constexpr FormatFamily kSquareFamilies = family::kQr | family::kDataMatrix;

using CornerOrder = std::array<int, 4>;

template <class Points>
Points Reordered(const Points& points, const CornerOrder& order) {
  return {points[order[0]], points[order[1]], points[order[2]], points[order[3]]};
}

bool HasTwoSolidAndTwoTimingSides(const DataMatrixInfo& info) {
  return std::ranges::count(info.sides, SideType::Solid, &CodeAreaSideFeature::type) == 2 &&
         std::ranges::count(info.sides, SideType::Timing, &CodeAreaSideFeature::type) == 2;
}

// QR and DataMatrix areas are deskewed into a square, which suits only those that look like one.
// Kept: DotCode and MicroPDF417 are tested as the area's only family, not as one of several. An area that names
// another family beside them is judged as that other family, which may well be deskewed.
bool NeedsDeskewing(const QCR_CodeArea& area) {
  if (area.format.Is(family::kDotCode) || !area.IsDistorted()) return false;
  if (area.format.Is(family::kMicroPdf417)) return !area.pdf417.compositeComponent;
  // An area that still names QR or DataMatrix beside another family is judged, and deskewed, as that square family:
  // taken as none of them, it would reach no deskewing road and not be read at all.
  if (!area.format.Has(kSquareFamilies)) return true;
  const auto [shorter, longer] = std::minmax({EdgePairLength(area, 0), EdgePairLength(area, 1)});
  if (longer > 2 * shorter) return false;
  return !area.format.Has(family::kDataMatrix) || HasTwoSolidAndTwoTimingSides(area.dataMatrix);
}

bool IsQuadUpsideDown(const Matrix3& transform, const QuadPoints& vertices) {
  const QuadPoints mapped = transform.Map(vertices);
  const QVPoint centre = (mapped[0] + mapped[1] + mapped[2] + mapped[3]) / 4;
  return mapped[0].x > centre.x && mapped[0].y > centre.y;
}

bool NormalizeByCorners(WorkImage& work) {
  QCR_CodeArea& area = *work.area;
  QuadPoints vertices = area.GetVertices();
  if (area.format.Has(family::kOneD | family::kDataBar) && IsQuadUpsideDown(work.fromSection, vertices)) {
    vertices = Reordered(vertices, {2, 3, 0, 1});
  }
  const int width = MathUtils::trunc(MeanEdgePairLength(area, 0));
  const int height = MathUtils::trunc(MeanEdgePairLength(area, 1));
  const auto normalized = QV_ImageProcess::BarcodeImgNormalized(work.image, vertices, width, height, -1, -1,
                                                                SmoothInterpolationFor(work.image, area));
  if (!normalized) return false;
  // A Micro QR area's finders move whole, their corners and timing lines with their centres, so that no point of
  // them is left in the coordinates of the image before. The records that move are those of the area's family when it
  // names one alone, not every record that is marked found: kept so, as the plain cut-out moves them, so that an area
  // that still names several families has its records treated alike on both roads.
  TransformCodeAreaPoints(area, normalized->transform);
  // The corners as seen are kept beside the new ones, for the stages that map the restored image back.
  area.viewedVertices = vertices;
  area.SetVertices(normalized->corners);
  work.Advance(normalized->image, normalized->transform);
  return true;
}

bool AreSidesAxisParallel(const QuadPointsF& corners) {
  constexpr float kMaxSlope = 0.01f;
  for (int i = 0; i < 4; ++i) {
    const QVPointF side = corners[(i + 1) % 4] - corners[i];
    const auto [across, along] = std::minmax({std::abs(side.x), std::abs(side.y)});
    // Kept: a side of no length has no direction and is not taken as along the axes, so such corners go to the
    // perspective normaliser, which keeps the turned corners when it cannot use them.
    if (across >= kMaxSlope * along) return false;
  }
  return true;
}

NormalizedAreaImage Followed(const NormalizedAreaImage& region, QVMatrix next, const Matrix3& step) {
  return {std::move(next), step.Map(region.corners), step * region.transform};
}

NormalizedAreaImage CutAround(const NormalizedAreaImage& region, int margin) {
  QuadPoints corners;
  std::ranges::transform(region.corners, corners.begin(), TruncPoint);
  const QVRect box = BoundingRectOfPoints(corners);
  const QVRect rect = QVRect{box.x - margin, box.y - margin, box.width + 2 * margin, box.height + 2 * margin}.Intersect(
      region.image.Bounds());
  return Followed(region, region.image.View(rect), Matrix3::Translation(-rect.x, -rect.y));
}

// The family that a QR or DataMatrix area is squared as: QR when it still names both.
FormatFamily SquareFamilyOf(const BarcodeFormatContainer& format) {
  return format.Has(family::kQr) ? family::kQr : family::kDataMatrix;
}

// Cuts a QR or DataMatrix area out, turns it upright and, where that is not enough, removes its perspective.
NormalizedAreaImage GetRegionImage(const QVMatrix& image, const QCR_CodeArea& area, const QuadPointsF& corners) {
  constexpr int kMinAngleToRotate = 4;
  NormalizedAreaImage region = CutAround({image, corners, {}}, kMatrixMargin);
  if (region.image.empty()) return region;
  const Interpolation interpolation = SmoothInterpolationFor(image, area);
  if (area.angle >= kMinAngleToRotate) {
    // The corners are turned by the very matrix that turns the image, not about the cut-out's centre alone: the
    // turned image is widened to hold the whole cut-out, and a turn about the old centre would leave the corners
    // off the image by that widening.
    Matrix3 rotation;
    QVMatrix turned = QVTransform::Rotate(region.image, area.angle, interpolation, &rotation);
    region = Followed(region, std::move(turned), rotation);
  }
  if (AreSidesAxisParallel(region.corners)) return CutAround(region, 0);
  const auto square =
      NormalizeCodeAreaImage(region.image, region.corners, kMatrixMargin, SquareFamilyOf(area.format), interpolation);
  return square ? Followed(region, square->image, square->transform) : region;
}

void MeasureFinderModules(QRInfo& qr) {
  constexpr int kFinderModules = 7;
  for (CodeAreaFinderPattern& finder : qr.finders) {
    if (!finder.IsMeasured()) continue;
    const QV_Quad outline(finder.corners);
    const float meanSide = (EdgePairLength(outline, 0) + EdgePairLength(outline, 1)) / 4;
    // Kept: a finder whose corners have met has no sides to measure, so it keeps the size it came with instead of
    // taking 0, the size that marks a finder as never measured.
    if (meanSide > 0) finder.moduleSize = meanSide / kFinderModules;
  }
}

// The QR and DataMatrix standardiser (`QR_StandardLization`, with its base `All_StandardLization`) is this function
// and GetRegionImage: plain functions, as the object held no state beyond one call.
bool StandardizeMatrixArea(WorkImage& work) {
  QCR_CodeArea& area = *work.area;
  const bool isQr = SquareFamilyOf(area.format) == family::kQr;
  const CornerOrder toCorners = isQr ? CornerOrder{1, 0, 3, 2} : CornerOrder{3, 0, 1, 2};
  const CornerOrder toVertices = isQr ? CornerOrder{1, 0, 3, 2} : CornerOrder{1, 2, 3, 0};
  const NormalizedAreaImage region =
      GetRegionImage(work.image, area, ToFloat(Reordered(area.GetVertices(), toCorners)));
  if (region.image.empty()) return false;

  QuadPoints vertices;
  std::ranges::transform(Reordered(region.corners, toVertices), vertices.begin(), TruncPoint);
  // A QR area's finders move whole, their centres and timing lines with their corners, so that the sampler that
  // starts from the centres finds them in the new image rather than in the coordinates of the one before.
  TransformCodeAreaPoints(area, region.transform);
  if (isQr) MeasureFinderModules(area.qr);
  area.SetVertices(vertices);
  work.Advance(region.image, region.transform);
  return true;
}

bool CalPerspectiveDeskewedImg(WorkImage& work) {
  const FunctionLog log(5, "CalPerspectiveDeskewedImg");
  const BarcodeFormatContainer& format = work.area->format;
  LogCodeArea(9, "codeArea:", *work.area);
  QVLog::WriteTextLog(9, "codeArea angle %d", work.area->angle);
  if (format.Has(kSquareFamilies)) return StandardizeMatrixArea(work);
  // DotCode never comes here (its deskew is refused first), so no border handling of its own is kept.
  return format.Has(family::kBarred | family::kAztec | family::kMicroQr) && NormalizeByCorners(work);
}

// An upside-down composite component has its linear component above it, where it would be taken for more rows.
void WhitenAboveArea(WorkImage& work) {
  const QV_LineSegmentEnhanced& top = work.area->GetEdge(0);
  for (int y = 0; y < work.image.GetRows(); ++y) {
    for (int x = 0; x < work.image.GetCols(); ++x) {
      if (top.CalcPointPositionStatus({x, y}) != LineSide::Right) work.image.at(x, y) = kWhite;
    }
  }
}

// The test of whether an area is black and white only (`IsQuadRegionTwoLevel`) is IsAreaImageBinary, kept beside the
// mode images whose stages ask for it.

}  // namespace

bool CropWorkImage(WorkImage& work, int borderValue, const KeptWarp* earlierCut) {
  QVMatrix crop;
  Matrix3 step;
  if (!CropBarcodeRegion(work.image, *work.area, crop, &step, {.borderValue = borderValue, .reuseWarp = earlierCut}))
    return false;
  work.area->SetVertices(step.Map(work.area->GetVertices()));
  work.Advance(crop, step);
  return true;
}

bool ReCropStdImg(WorkImage& work) {
  const FunctionLog log(5, "ReCropStdImg");
  QCR_CodeArea& area = *work.area;
  if (NeedsDeskewing(area)) {
    if (!CalPerspectiveDeskewedImg(work)) return false;
    area.angle = 0;
    return true;
  }
  // Kept: only an area that is postal alone is padded white; one that names other families too is padded black.
  if (!CropWorkImage(work, area.format.Is(family::kPostal) ? kWhite : 0)) return false;
  area.angle = area.GetEdge(0).GetAngle();
  if (area.pdf417.compositeInverted) WhitenAboveArea(work);
  return true;
}

}  // namespace quorvex::qcr
