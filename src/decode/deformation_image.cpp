#include "decode/deformation_image.h"

#include <cmath>

#include "codemodel/area_image.h"
#include "platform/core/log.h"
#include "rectify/code_resisters.h"
#include "rectify/datamatrix_module_splitter.h"
#include "rectify/qr_module_splitter.h"

namespace quorvex::qcr {
namespace {

// The working image has at least this many pixels a module, unless that makes it too large.
constexpr float kWorkingModuleSize = 10.0f;
constexpr int kMaxEnlargedSide = 12000;
constexpr float kCropMarginModules = 5.0f;

bool IsResisting(DeformationResistingMode mode) { return mode != DRM_SKIP && mode != DRM_GENERAL; }

struct Rectified {
  QVMatrix image;
  QVRef<codec::Result> decoded;  // by the module splitter
  QuadPoints sourceCorners;      // where the result corners lie in the working image
  bool hasSourceCorners = false;
};

template <typename Resister>
bool Rectify(const QVMatrix& working, QCR_CodeArea& area, int scale, const DeformationResistingModeSetting& setting,
             const QVTimeoutChecker* timeout, Rectified& result, bool& failedOnOuterQuad) {
  // The rectifier is given no located area of reference: it works on the enlarged area alone, and reads none.
  const Resister resister(working, area, scale, setting, timeout, area.moduleSize * static_cast<float>(scale));
  // No cap on the pixels a module of the rectified image is handed over: the grid rectifier holds its own cap of 10,
  // the one that a DataMatrix area is rectified with, and the QR Code rectifier builds on the same grid.
  if (!resister.RectifyByGrid(area, result.image, scale)) {
    // Only an area that the outer-quad road was chosen for goes on to the splitter; one that stopped before a road
    // was chosen does not.
    failedOnOuterQuad = resister.GetResolvedMode() == DRM_BROAD_WARP;
    return false;
  }
  result.hasSourceCorners = resister.HasFittedCorners();
  result.sourceCorners = resister.GetFittedCorners();
  return true;
}

// Splits the working image into modules. A split module image replaces the area image; when the sampled decode
// already read the symbol, the crop goes on with the area on the sampled corners.
template <typename Splitter>
bool SplitModules(const QVMatrix& crop, const QVMatrix& working, QCR_CodeArea& area, int scale,
                  const QVTimeoutChecker* timeout, const QCR_BarcodeFormatSpecification* specification,
                  Rectified& result) {
  const QVRef<QCR_CodeArea> scaled = area.Clone();
  const auto factor = static_cast<float>(scale);
  QuadPoints vertices = scaled->GetVertices();
  for (QVPoint& p : vertices) p = {p.x * scale, p.y * scale};
  scaled->SetVertices(vertices);
  scaled->moduleSize *= factor;
  // The finder records are carried into the working image with the vertices.
  for (CodeAreaFinderPattern& finder : scaled->qr.finders) {
    if (scaled->format.families != family::kQr || finder.moduleSize < 0) continue;
    finder.moduleSize *= factor;
    finder.centre = finder.centre * factor;
  }
  DecodeHints hints;
  hints.formatSpecification = specification;
  // Nor is the splitter given the crop transform or the located area: nothing in it reads them.
  Splitter splitter(working, scaled, &hints, timeout, scaled->moduleSize);
  QVMatrix output;
  if (!splitter.SplitModules(*scaled, output, scale)) return false;
  const bool sampled = output.empty();
  if (sampled) scaled->moduleSize /= factor;
  result.image = sampled ? crop : output;
  result.hasSourceCorners = true;
  result.sourceCorners = splitter.GetResultCorners();
  result.decoded = splitter.GetResult();
  // Kept: the area handed on is the one that the splitter worked on and left on its grid corners, rather than the
  // clone before it, which still lies in the cut-out and would not match the image that replaces it.
  area = *scaled;
  return true;
}

}  // namespace

int ResistingEnlargement(float moduleSize, int columns, int rows) {
  if (!(moduleSize > 0 && moduleSize < kWorkingModuleSize)) return 1;
  const int scale = static_cast<int>(std::ceil(kWorkingModuleSize / moduleSize));
  if (scale > 2 && (columns * scale > kMaxEnlargedSide || rows * scale > kMaxEnlargedSide)) return 1;
  return scale;
}

bool CalcResistDeformImgInfo(WorkImage& work, const DeformationResistingModeSetting& setting,
                             const QVTimeoutChecker* timeout, QVRef<codec::Result>* decoded,
                             const QCR_BarcodeReaderTaskSetting* task) {
  const FunctionLog log(5, "CalcResistDeformImgInfo");
  const bool isQR = work.area->format.families == family::kQr;
  const bool isDataMatrix = work.area->format.families == family::kDataMatrix;
  // Only the rectifying modes are served here.
  const bool splitOnly = setting.mode == DRM_LOCAL_REFERENCE;
  // Tested before the clone rather than after: the outcome is the same, and no clone is made for nothing.
  if (!IsResisting(setting.mode) || (!isQR && !isDataMatrix)) return false;
  const QVRef<QCR_CodeArea> area = work.area->Clone();
  // The top and bottom of a broadly warped symbol are taken for curves, whatever bound detection made of its first
  // edge; the sides keep the trust they had. Distrusting all four edges fits the straight sides of a code on a can as
  // arcs as well, and reads less: of 55 drawn QR Codes and DataMatrix symbols wrapped round cans that the plain road
  // cannot read, 41 read this way and 40 with every edge distrusted.
  if (setting.mode == DRM_BROAD_WARP) area->edgeConfirmed[0] = false;

  Matrix3 crop;
  QVMatrix working;
  CropOptions options;
  options.margin = MathUtils::trunc(kCropMarginModules * area->moduleSize);
  if (!CropBarcodeRegion(work.image, *area, working, &crop, options)) return false;
  area->SetVertices(crop.Map(area->GetVertices()));
  // The area now lies in the cut-out, so it takes the cut-out's size as its image's.
  area->imageWidth = working.GetCols();
  area->imageHeight = working.GetRows();

  const QVMatrix cropped = working;
  // Enlarging and rectifying take long on a large crop: neither starts once the time is spent.
  if (IsNeedExiting(timeout)) return false;
  const int scale = ResistingEnlargement(area->moduleSize, working.GetCols(), working.GetRows());
  if (scale != 1) working = QVTransform::Scale(working, scale, scale, Interpolation::Linear);
  // An enlargement that gave no image leaves nothing to rectify: the same outcome as a failed rectification.
  if (working.empty()) return false;

  const QuadPoints before = area->GetVertices();
  Rectified result;
  // Stands for the rectifier's status 3: the grid failed on the outer quad, so splitting the modules is worth a try.
  bool failedOnOuterQuad = false;
  bool rectified = false;
  if (!splitOnly) {
    rectified =
        isQR ? Rectify<ResistDeformationQRCode>(working, *area, scale, setting, timeout, result, failedOnOuterQuad)
             : Rectify<ResistDeformationDataMatrix>(working, *area, scale, setting, timeout, result, failedOnOuterQuad);
  }
  // Splitting binarises the whole working image again: it does not start once the time is spent.
  if (!rectified && (splitOnly || failedOnOuterQuad) && !IsNeedExiting(timeout)) {
    // Without a task setting (a stage run on its own) the splitter reads with no format specification.
    const QCR_BarcodeFormatSpecification* specification =
        task ? task->FindFormatSpecification(isQR ? BF_QR_CODE : BF_DATAMATRIX) : nullptr;
    rectified = isQR ? SplitModules<QRModuleSplitter>(cropped, working, *area, scale, timeout, specification, result)
                     : SplitModules<DMModuleSplitter>(cropped, working, *area, scale, timeout, specification, result);
  }
  // A road that reports success without an image has nothing to hand on, and is taken as failed.
  if (!rectified || result.image.empty()) return false;

  // A rectifier that fitted no corners leaves them unset; the way into the result image then starts from the area's
  // corners as they were before it ran, since a map from the unset value would be no map at all.
  QuadPoints source = before;
  if (result.hasSourceCorners) {
    for (int i = 0; i < 4; ++i) source[i] = {result.sourceCorners[i].x / scale, result.sourceCorners[i].y / scale};
  }
  const std::optional<Matrix3> warp =
      QVTransform::GetPerspectiveTransform(ToFloat(source), ToFloat(area->GetVertices()));
  // Corners that give no perspective map leave no way into the result image, so nothing is changed.
  if (!warp) return false;
  area->deformationResisted = true;
  // The rectified image is upright, so the angle is cleared here with the other outputs rather than by the caller.
  area->angle = 0;
  work.area = area;
  work.Advance(result.image, *warp * crop);
  if (decoded && result.decoded) *decoded = result.decoded;
  return true;
}

}  // namespace quorvex::qcr
