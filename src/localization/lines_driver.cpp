#include "codemodel/area_drawing.h"
#include "localization/candidate_zones.h"
#include "localization/drivers.h"
#include "locators/lines/zone_line_locator.h"
#include "platform/imaging/debug_image.h"
#include "platform/imaging/image_process.h"

namespace quorvex::qcr {
namespace {

LineSearchOptions MakeOptions(const DP_CandidateBarcodeZones& zones) {
  LineSearchOptions options;
  for (const QCR_BarcodeFormatSpecification* specification : zones.GetTaskSetting().GetFormatSpecifications()) {
    const BarcodeFormat formats = specification->GetBarcodeFormatIds();
    options.withoutVerticalQuietZone |= (formats & BF_ONED) && !specification->hasVerticalQuietZone;
    options.invertedDataMatrix |= (formats & BF_DATAMATRIX) && specification->autoDetectColorInversion;
  }
  options.dataMatrixRatio = zones.GetSizeSettings()->minRowsToColumnsRatio;
  return options;
}

}  // namespace

void LocateByLines(DP_CandidateBarcodeZones& zones) {
  // No transform between the binary image and the zones' image is prepared: the zones take over the transform of the
  // binary image they choose, so both lie in the same coordinates.
  QVContourImg& contours = *zones.GetContourImage();
  contours.SetOptionBarcodeFormat(zones.GetBarcodeFormatIds());
  const QVRef<QVImgLineSet>& lineSet = zones.GetLineSet();
  if (!lineSet) return;
  CodeAreaList& areas = zones.GetEntity();
  const size_t earlier = areas.size();
  QCRBarcodeZoneLineLocator(contours, *lineSet, MakeOptions(zones)).IterateLinesToAssembleCode(areas);
  // Areas that another pass put there keep the image they were found in.
  for (size_t i = earlier; i < areas.size(); ++i) zones.AttachBinaryImage(*areas[i]);

  if (!QVLog::AllowLogging(1, kLogImages)) return;
  QVMatrix canvas = QVColor::ToColour(zones.GetBinaryImage());
  for (const QVRef<QCR_CodeArea>& area : zones.GetEntity()) DrawCodeAreaForDebug(canvas, *area);
  WriteImgLog(canvas, 1, "[D270]Lines_Assembled_Zones.png");
}

}  // namespace quorvex::qcr
