// Codes printed as separate dots: the marks-statistics localisation on the binary image, run for DotCode and for
// codes marked directly on parts, and each area handed to decoding as it is found.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bounds/refiner/quad_refiner.h"
#include "codemodel/geometry.h"
#include "localization/candidate_zones.h"
#include "localization/drivers.h"
#include "locators/marks/marks_locator.h"
#include "platform/core/log.h"
#include "platform/imaging/image_process.h"
#include "platform/imaging/transform.h"

namespace quorvex::qcr {
namespace {

constexpr int kMaxImageSide = 99999;

bool Stopped(const DP_CandidateBarcodeZones& zones, const QVTimeoutChecker* timeout) {
  return IsNeedExiting(timeout) || zones.IsStopRequested();
}

// Rounds half away from zero.
QVPoint ScalePoint(QVPoint p, double factor) {
  return QVPoint(static_cast<int>(std::round(p.x * factor)), static_cast<int>(std::round(p.y * factor)));
}

// The images that the marks are searched in: those of the candidate zones, or both doubled when the region is small,
// so that its marks are large enough to be told apart. `factor` maps working coordinates back to the region's.
struct MarksImages {
  QVMatrix binary;
  QVMatrix grey;
  std::string binaryId;
  bool scaled = false;
  double factor = 1.0;
};

constexpr int kMinUnscaledSide = 128;

// Our matrices keep no hash of their pixels; the address of the shared pixels names the image instead, as it does the
// zones' own binary image, and stays unique while an area holds the image.
std::string ImageId(const QVMatrix& image) {
  return std::to_string(reinterpret_cast<uintptr_t>(image.SharedPixels().get()));
}

MarksImages PrepareImages(DP_CandidateBarcodeZones& zones) {
  DP_EnhanceGrayImage& enhancement = *zones.FindUpstream<DP_EnhanceGrayImage>();
  MarksImages images{.binary = zones.GetBinaryImage(), .grey = enhancement.GetEntityData()};
  const QVMatrix& grey = images.grey;
  if (!grey.empty() && (grey.GetCols() < kMinUnscaledSide || grey.GetRows() < kMinUnscaledSide)) {
    images.scaled = true;
    images.factor = 0.5;
    // This binarisation is quick and runs to its end; it is given no share of the remaining time.
    const QVMatrix doubled = QVTransform::Scale(grey, 2.0, 2.0, Interpolation::Linear);
    images.grey = QV_ImageProcess::PreprocessGrayImgByMode(enhancement.GetSetting(), doubled);
    images.binary =
        QV_ImageProcess::BinarizeImgByMode(zones.FindUpstream<DP_BinarizeImage>()->GetSetting(), images.grey);
    zones.UpdateTransMatFromSection(enhancement.GetTransformMatFromSection());
  }
  images.binaryId = ImageId(images.binary);
  return images;
}

// DotCode areas, refined where their bounds are uncertain, each handed to decoding as it is found. False when the
// call is to end.
bool LocateDotCodes(DP_CandidateBarcodeZones& zones, const MarksImages& images, const QVTimeoutChecker* timeout) {
  const QVMatrix& binary = images.binary;
  CodeAreaList areas;
  LocateByMarksStatistics(binary, timeout, areas, MarksFamily::DotCode, &zones.GetTaskSetting());
  std::vector<int> decodedZones;
  for (const QVRef<QCR_CodeArea>& area : areas) {
    if (Stopped(zones, timeout)) return false;
    if (std::find(decodedZones.begin(), decodedZones.end(), area->refine.zoneId) != decodedZones.end()) continue;
    if (area->refine.needsRefine) {  // `boundaryUncertain`
      CodeAreaQuadRefiner refiner(binary, binary, timeout, area);
      if (!refiner.Run()) continue;
    }
    if (Stopped(zones, timeout)) return false;
    if (!area->IsConvex() || !area->IsValid()) continue;
    area->moduleSize =
        static_cast<float>(static_cast<double>(area->refine.pitchA + area->refine.pitchB) * 0.5 * images.factor);
    if (!OrderCorners(*area, images.factor)) continue;
    for (QVPoint& point : area->refine.markPoints) point = ScalePoint(point, images.factor);
    area->angle = FirstCornerAngle(area->GetVertex(0), area->GetVertex(1), area->GetVertex(3));
    area->format.families = family::kDotCode;
    area->format.SetConfidence(family::kDotCode, area->refine.markConfidence & 0xFF);
    area->localizationMode = LM_STATISTICS_MARKS;
    area->boundsSettled = true;
    // The area is handed over with the binary image of the candidate zones; the working image, doubled or not, would
    // be replaced by it before publication anyway. The context is always there while a mode runs.
    zones.AttachBinaryImage(*area);
    zones.GetEntity().push_back(area);
    const QVRef<LocalizedBarcodeObject> located =
        zones.GetDecoder().PublishLocatedArea(*area, zones.GetTransformMatFromSection());
    if (Stopped(zones, timeout)) return false;
    if (located && located->GetDecodeResult()) {
      decodedZones.push_back(area->refine.zoneId);
      if (zones.IsStopRequested()) return true;
    }
  }
  return true;
}

// Direct-part-marked areas: their marks are searched as DataMatrix marks whatever families the task asked for, as the
// search tells only DotCode dots from all other marks; the families asked for become the family word of each area
// instead. Each area keeps the binary and the grey image that it was found in, for the reader of such marks. On a
// doubled region the areas stay in doubled coordinates, and the zones' transform is made to lead there.
void LocateDirectPartMarks(DP_CandidateBarcodeZones& zones, const MarksImages& images, FormatFamily families,
                           const QVTimeoutChecker* timeout) {
  CodeAreaList areas;
  LocateByMarksStatistics(images.binary, timeout, areas, MarksFamily::DataMatrix, &zones.GetTaskSetting());
  if (Stopped(zones, timeout)) return;
  if (images.scaled) {
    Matrix3 doubled = zones.GetTransformMatFromSection();
    QVTransform::AddScaleTimeToOperateMat(doubled, 2.0, 2.0);
    zones.UpdateTransMatFromSection(doubled);
  }
  for (const QVRef<QCR_CodeArea>& area : areas) {
    if (Stopped(zones, timeout)) return;
    zones.AttachBinaryImage(*area);
    area->markBinaryImage = images.binary;
    area->markGreyImage = images.grey;
    area->format.families = families;
    // Named by its mode and taken as bounded before it is handed over, like the DotCode areas, so that the barcode
    // handed to decoding says which mode found it and is not bounded again.
    area->localizationMode = LM_STATISTICS_MARKS;
    area->boundsSettled = true;
    zones.GetDecoder().PublishLocatedArea(*area, zones.GetTransformMatFromSection());
    area->codeImage = images.binary;
    area->codeImageId = images.binaryId;
    zones.GetEntity().push_back(area);
  }
}

// The families of the task's general direct-part-marking entries; none without such an entry.
FormatFamily DirectPartMarkFamilies(const QCR_BarcodeReaderTaskSetting& setting) {
  bool general = false;
  FormatFamily families = family::kNone;
  for (const DPMCodeReadingModeSetting& entry : setting.GetDPMCodeReadingModes()) {
    if (entry.mode != DPMCRM_GENERAL) continue;
    general = true;
    // Each family is taken once, however many entries name it: summed, two DataMatrix entries would ask for QR.
    if (entry.barcodeFormat == BF_DATAMATRIX) families |= family::kDataMatrix;
    if (entry.barcodeFormat == BF_QR_CODE) families |= family::kQr;
  }
  if (!general) return family::kNone;
  return families == family::kNone ? family::kDataMatrix : families;
}

}  // namespace

bool OrderCorners(QCR_CodeArea& area, double factor) {
  QuadPoints corners = area.GetVertices();
  int first = 0;
  for (int i = 1; i < 4; ++i)
    if (corners[i].x + corners[i].y < corners[first].x + corners[first].y) first = i;
  for (int i = 0; i < 4; ++i)
    if (corners[i] == corners[(i + 1) % 4]) return false;
  const auto startingAt = [&](int start) {
    QuadPoints ordered;
    for (int k = 0; k < 4; ++k) ordered[k] = ScalePoint(corners[(start + k) % 4], factor);
    return ordered;
  };
  QuadPoints ordered = startingAt(first);
  if (ordered[1].x - ordered[0].x < ordered[3].y - ordered[0].y) ordered = startingAt(first + 1);
  area.SetVertices(ordered);
  return true;
}

void LocateByStatisticsMarks(DP_CandidateBarcodeZones& zones) {
  // Logged at level 5 like the other steps of bound finding, so that a slow page shows where the time went.
  const FunctionLog log(5, "LocateByStatisticsMarks");
  const MarksImages images = PrepareImages(zones);
  const QVMatrix& binary = images.binary;
  if (binary.empty() || binary.GetCols() > kMaxImageSide || binary.GetRows() > kMaxImageSide) return;
  const QVTimeoutChecker* timeout = zones.GetDecoder().GetSourceImageObject()->GetTimeoutChecker();
  // The marks statistics build the contour image of the working binary image themselves.

  if ((zones.GetBarcodeFormatIds() & BF_DOTCODE) && !LocateDotCodes(zones, images, timeout)) return;
  if (Stopped(zones, timeout)) return;
  const FormatFamily dpmFamilies = DirectPartMarkFamilies(zones.GetTaskSetting());
  if (dpmFamilies != family::kNone) LocateDirectPartMarks(zones, images, dpmFamilies, timeout);
}

}  // namespace quorvex::qcr
