#include "codemodel/area_drawing.h"
#include "localization/candidate_zones.h"
#include "localization/drivers.h"
#include "locators/lines/zone_line_locator.h"
#include "platform/imaging/debug_image.h"
#include "platform/imaging/image_process.h"

namespace quorvex::qcr {
// The two format flags that the task's specifications raise, held as named options rather than as a map from a format
// mask to a flag: only these two masks ever get an entry, and only with the value true, so a flag left false stands
// for a mask without one. The task's DataMatrix sizes travel with them, as their smallest ratio of rows to columns.
LineSearchOptions MakeLineSearchOptions(const QCR_BarcodeReaderTaskSetting& setting, const BarcodeSizeSettings& sizes) {
  LineSearchOptions options;
  for (const QCR_BarcodeFormatSpecification* specification : setting.GetFormatSpecifications()) {
    const BarcodeFormat formats = specification->GetBarcodeFormatIds();
    options.withoutVerticalQuietZone |= (formats & BF_ONED) && !specification->hasVerticalQuietZone;
    options.invertedDataMatrix |= (formats & BF_DATAMATRIX) && specification->autoDetectColorInversion;
  }
  options.dataMatrixRatio = sizes.minRowsToColumnsRatio;
  return options;
}

void LocateByLines(DP_CandidateBarcodeZones& zones) {
  // No transform between the binary image and the zones' image is prepared: the zones take over the transform of the
  // binary image they choose, so both lie in the same coordinates.
  QVContourImg& contours = *zones.GetContourImage();
  contours.SetOptionBarcodeFormat(zones.GetBarcodeFormatIds());
  const QVRef<QVImgLineSet>& lineSet = zones.GetLineSet();
  if (!lineSet) return;
  CodeAreaList& areas = zones.GetEntity();
  const size_t earlier = areas.size();
  // The search takes the task's formats from the contour image's option format set above, and its flags and sizes
  // from the options. The index of finder-pattern centres that its QR and Aztec searches share is made by the locator
  // itself, with the block size 4 (cells of 16 pixels) over the line set, which is traced from this contour image and
  // so has the binary image's size. Nothing tells it that it reads drawn page lines: an image's lines always come with
  // their binary image, and that is how the locator tells the two apart.
  QCRBarcodeZoneLineLocator(contours, *lineSet, MakeLineSearchOptions(zones.GetTaskSetting(), *zones.GetSizeSettings()))
      .IterateLinesToAssembleCode(areas);
  // Areas that another pass put there keep the image they were found in.
  for (size_t i = earlier; i < areas.size(); ++i) zones.AttachBinaryImage(*areas[i]);

  if (!QVLog::AllowLogging(1, kLogImages)) return;
  QVMatrix canvas = QVColor::ToColour(zones.GetBinaryImage());
  for (const QVRef<QCR_CodeArea>& area : zones.GetEntity()) DrawCodeAreaForDebug(canvas, *area);
  WriteImgLog(canvas, 1, "[D270]Lines_Assembled_Zones.png");
}

}  // namespace quorvex::qcr
