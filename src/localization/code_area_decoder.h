#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codemodel/decoded_barcode.h"
#include "codemodel/located_barcode.h"
#include "decode/dnn_model.h"
#include "platform/pipeline/grayscale_chain.h"
#include "platform/pipeline/phase_cache.h"
#include "platform/pipeline/section_processor.h"
#include "settings/task_setting.h"

namespace quorvex::qcr {

struct PublishOptions {
  uint64_t originHashId = 0;               // of the reading that the area was derived from
  DecodedBarcodeList* readings = nullptr;  // receives what decoding has read of the area by the time of return
};

// The context of one run of the localisation section, and the way by which located areas get to decoding. It lives on
// the section's stack and belongs to its thread.
class QCR_CodeAreaDecoder {
 public:
  QCR_CodeAreaDecoder(const QVSectionProcessorBase& section, const QCR_BarcodeReaderTaskSetting& taskSetting,
                      QVRef<QVRegionObject> region, SectionOutputStruct& output, SourceImagePhaseCache& phaseCache,
                      SectionResultUnitBase& resultUnit);

  const QCR_BarcodeReaderTaskSetting& GetTaskSetting() const { return m_taskSetting; }
  const QVRef<QVRegionObject>& GetRegion() const { return m_region; }
  const QVRef<QVSourceImageObject>& GetSourceImageObject() const { return m_region->GetSourceImageObject(); }
  SectionOutputStruct& GetSectionOutput() const { return m_output; }
  SourceImagePhaseCache& GetPhaseCache() const { return m_phaseCache; }

  // The stop query of the drivers: the time is spent, or the task has the number of barcodes it expects.
  bool IsStopRequested() const;
  // The same, but a task that expects no particular number is content with one. Asked between localisation modes.
  bool HasEnoughResults() const { return m_section.IsStopRequested(m_output, 1); }
  // The task's formats, less those of which it has found as many as their specification expects.
  uint64_t GetRemainingBarcodeFormats() const;
  // What every task has located or decoded on this image so far, in the coordinates of the section image. Since
  // these are already in one image, a merge by geometry compares them as they are: there is no
  // `QCR_CodeAreaDecoder::GetAreaInColourImage` to map an area into the colour image first.
  LocatedBarcodeList GetCachedLocatedBarcodes() const;
  DecodedBarcodeList GetCachedDecodedBarcodes() const;

  // Hands an area to decoding, as one located barcode per family, unless it repeats an earlier area or is refused.
  // The marks driver's own images travel on the area, so it hands over no enhancement or binarisation setting.
  // An area is a reference, so there is no null area to refuse.
  // Without a scheduler they have been decoded on return, and the results are in the caches. `fromSection` leads to
  // the image that the area lies in. The area is marked as handed over, unless it came with scanned runs.
  QVRef<LocalizedBarcodeObject> PublishLocatedArea(QCR_CodeArea& area, const Matrix3& fromSection,
                                                   const PublishOptions& options = {});
  bool IsHandedOver(const QCR_CodeArea& area) const;
  // The key of the area's skip marks under which this task and target mark an area as handed over or refused.
  std::string GetSkipMarkKey() const;
  // For a barcode that localisation has read itself, already placed in the region's image.
  void PublishDecodedBarcode(const QVRef<DecodeBarcodeObject>& barcode);

  // Runs the inline work that publication left waiting, as far as it is not of the work mode `skippedMode`. False when
  // the image's work was called off or ran out of time before the list was through.
  bool RunPendingWork(std::string_view skippedMode = {});

  GrayscaleTransformationMode GetGrayscaleMode() const { return transformedGray->GetSetting(); }
  // The transformed grayscale image at the scale of the section image, so its transform from there is the identity.
  // Empty when localisation works on a scaled image and nothing has needed the unscaled one yet.
  QVMatrix GetUnscaledTransformedGrayscaleImage() const;

  // The section sets these for the branch of the image chain that it is on. The shared nodes of the chain are found
  // by their settings, so no list of them is kept; no area is asked for in the colour image, and work offered to a
  // scheduler goes to the task output, so neither that nor the published units' hash ids are kept here either.
  // The binary images come without their transforms from the section: whoever needs one asks the image's node in the
  // chain for it. Nor is the task object's processor flag copied here, as nothing that localisation runs reads it.
  QVRef<DP_GrayTransformImage> transformedGray;
  QVMatrix binaryImage;
  QVMatrix textureRemovedBinaryImage;
  QVRef<BarcodeSizeSettings> sizeSettings;
  // The task's neural models; its lists are empty when the task names none that could be loaded.
  QVRef<QCR_DnnModel> dnnModel;

 private:
  void HandToDecoding(const QVRef<LocalizedBarcodeObject>& barcode);
  void RunWorkModesInline(const QVRef<LocalizedBarcodeObject>& barcode, QV_WorkObjectBase& decoder);
  void OfferWorkModes(const QVRef<LocalizedBarcodeObject>& barcode, QV_WorkObjectBase& decoder);

  const QVSectionProcessorBase& m_section;
  const QCR_BarcodeReaderTaskSetting& m_taskSetting;
  QVRef<QVRegionObject> m_region;
  SectionOutputStruct& m_output;
  SourceImagePhaseCache& m_phaseCache;
  SectionResultUnitBase& m_resultUnit;
  std::vector<ResolvableWorkItem> m_pendingWork;
};

}  // namespace quorvex::qcr
