// Codes printed as separate dots: the marks-statistics localisation on the binary image, run for DotCode and for
// codes marked directly on parts, and each area handed to decoding as it is found.
#include <algorithm>
#include <cmath>

#include "bounds/quad_refiner.h"
#include "localization/candidate_zones.h"
#include "localization/drivers.h"
#include "locators/marks/marks_locator.h"
#include "platform/core/log.h"

namespace quorvex::qcr {
namespace {

constexpr int kMaxImageSide = 99999;

bool Stopped(const DP_CandidateBarcodeZones& zones, const QVTimeoutChecker* timeout) {
  return IsNeedExiting(timeout) || zones.IsStopRequested();
}

// Puts the corners in the order the DotCode reader expects: from the one nearest the image origin, along the longer
// side first. False when two neighbouring corners coincide.
bool OrderCorners(QCR_CodeArea& area) {
  QuadPoints corners = area.GetVertices();
  int first = 0;
  for (int i = 1; i < 4; ++i)
    if (corners[i].x + corners[i].y < corners[first].x + corners[first].y) first = i;
  for (int i = 0; i < 4; ++i)
    if (corners[i] == corners[(i + 1) % 4]) return false;
  const auto startingAt = [&](int start) {
    QuadPoints ordered;
    for (int k = 0; k < 4; ++k) ordered[k] = corners[(start + k) % 4];
    return ordered;
  };
  QuadPoints ordered = startingAt(first);
  if (ordered[1].x - ordered[0].x < ordered[3].y - ordered[0].y) ordered = startingAt(first + 1);
  area.SetVertices(ordered);
  return true;
}

int ReadingAngle(const QCR_CodeArea& area) {
  const QV_LineSegmentEnhanced a(area.GetVertex(0), area.GetVertex(1));
  const QV_LineSegmentEnhanced b(area.GetVertex(0), area.GetVertex(3));
  const double angle =
      a.GetRealLength() > b.GetRealLength() ? a.GetAngle(AngleDomain::Full) : b.GetAngle(AngleDomain::Full) - 90.0;
  return static_cast<int>(angle + 0.5);
}

// DotCode areas, refined where their bounds are uncertain, each handed to decoding as it is found. False when the
// call is to end.
bool LocateDotCodes(DP_CandidateBarcodeZones& zones, const QVTimeoutChecker* timeout) {
  const QVMatrix& binary = zones.GetBinaryImage();
  CodeAreaList areas;
  LocateByMarksStatistics(binary, timeout, areas, MarksFamily::DotCode, &zones.GetTaskSetting());
  std::vector<int> decodedZones;
  for (const QVRef<QCR_CodeArea>& area : areas) {
    if (Stopped(zones, timeout)) return false;
    if (std::find(decodedZones.begin(), decodedZones.end(), area->refine.zoneId) != decodedZones.end()) continue;
    if (area->refine.needsRefine) {
      CodeAreaQuadRefiner refiner(binary, binary, timeout, area);
      if (!refiner.Run()) continue;
    }
    if (Stopped(zones, timeout)) return false;
    if (!area->IsConvex() || !area->IsValid()) continue;
    area->moduleSize = static_cast<float>(area->refine.pitchA + area->refine.pitchB) * 0.5f;
    if (!OrderCorners(*area)) continue;
    area->angle = ReadingAngle(*area);
    area->format.families = family::kDotCode;
    area->format.SetConfidence(family::kDotCode, area->refine.markConfidence & 0xFF);
    area->localizationMode = LM_STATISTICS_MARKS;
    area->boundsSettled = true;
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

// Direct-part-marked areas: their marks are found as DataMatrix marks whatever the family asked for, and each area
// keeps the binary and the grey image that they were found in, for the reader of such marks.
void LocateDirectPartMarks(DP_CandidateBarcodeZones& zones, FormatFamily families, const QVTimeoutChecker* timeout) {
  const QVMatrix& binary = zones.GetBinaryImage();
  const QVMatrix& grey = zones.FindUpstream<DP_EnhanceGrayImage>()->GetEntityData();
  CodeAreaList areas;
  LocateByMarksStatistics(binary, timeout, areas, MarksFamily::DataMatrix, &zones.GetTaskSetting());
  if (Stopped(zones, timeout)) return;
  for (const QVRef<QCR_CodeArea>& area : areas) {
    if (Stopped(zones, timeout)) return;
    area->markBinaryImage = binary;
    area->markGreyImage = grey;
    area->format.families = families;
    area->localizationMode = LM_STATISTICS_MARKS;
    area->boundsSettled = true;
    zones.AttachBinaryImage(*area);
    zones.GetDecoder().PublishLocatedArea(*area, zones.GetTransformMatFromSection());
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
    if (entry.barcodeFormat == BF_DATAMATRIX) families |= family::kDataMatrix;
    if (entry.barcodeFormat == BF_QR_CODE) families |= family::kQr;
  }
  if (!general) return family::kNone;
  return families == family::kNone ? family::kDataMatrix : families;
}

}  // namespace

void LocateByStatisticsMarks(DP_CandidateBarcodeZones& zones) {
  const FunctionLog log(5, "LocateByStatisticsMarks");
  const QVMatrix& binary = zones.GetBinaryImage();
  if (binary.empty() || binary.GetCols() > kMaxImageSide || binary.GetRows() > kMaxImageSide) return;
  const QVTimeoutChecker* timeout = zones.GetDecoder().GetSourceImageObject()->GetTimeoutChecker();

  if ((zones.GetBarcodeFormatIds() & BF_DOTCODE) && !LocateDotCodes(zones, timeout)) return;
  if (Stopped(zones, timeout)) return;
  const FormatFamily dpmFamilies = DirectPartMarkFamilies(zones.GetTaskSetting());
  if (dpmFamilies != family::kNone) LocateDirectPartMarks(zones, dpmFamilies, timeout);
}

}  // namespace quorvex::qcr
