#pragma once

#include "codemodel/decoded_barcode.h"
#include "codemodel/located_barcode.h"
#include "decode/candidate_selection.h"
#include "decode/located_barcode_decoder.h"
#include "platform/pipeline/phase_cache.h"
#include "platform/pipeline/section_processor.h"
#include "settings/task_setting.h"

namespace quorvex::qcr {

// Runs the decoding section in one work mode. Its regions are located barcodes, which keep their best result until
// OutputSectionResults publishes it.
class BarcodeDecodeSectionProcesser final : public QVSectionProcessorBase {
 public:
  using QVSectionProcessorBase::QVSectionProcessorBase;

  int ExecuteSection(const QVRef<QVRegionObject>& region, QVRef<SectionResultUnitBase>& result,
                     SectionOutputStruct& output, bool removeNodeData) override;
  // Publishes the barcode's result, once, as soon as it is decoded or has been through all its work modes.
  void OutputSectionResults(const QVRef<QVRegionObject>& region, QVRef<SectionResultUnitBase>& result,
                            SectionOutputStruct& output) const;

 private:
  const QCR_BarcodeReaderTaskSetting& GetSetting() const;
  bool IsCoveredByEarlierResult(const LocalizedBarcodeObject& located, const SourceImagePhaseCache& cache) const;
  void ReportBeforeDecoding(const QVRef<LocalizedBarcodeObject>& located) const;
  // The barcode that the neural work mode decodes in place of the located one: the area of its symbol, restored by
  // a deblur model. Null when there is nothing to restore or nothing left to find.
  QVRef<LocalizedBarcodeObject> PrepareDeblurredTarget(const LocalizedBarcodeObject& located,
                                                       SectionOutputStruct& output,
                                                       const SourceImagePhaseCache& cache) const;
  // Decodes `current`, which is the located barcode or its restored target, and keeps the result in `located`.
  void Decode(const QVRef<LocalizedBarcodeObject>& located, const QVRef<LocalizedBarcodeObject>& current) const;
  bool AddDecodedResultToCache(SectionOutputStruct& output, const QVRef<DecodeBarcodeObject>& barcode) const;
};

// The composite component beside a reading, or null. It is searched beside every reading until one of confidence
// above 30 has had its turn; then the barcode seeks none again.
QVRef<DecodeBarcodeObject> TryCompositeDecode(const LocatedBarcodeDecoder& decoder,
                                              const QCRDecodeResultAndTransformMat& reading,
                                              LocalizedBarcodeObject& located);

// A reading of a target that a deblur model restored for `located`, placed on the located barcode's image: sides left
// level by rounding tilted by a pixel, and a linear reading stretched to the located area's bar ends.
QVRef<DecodeBarcodeObject> PlaceDeblurredResultBack(const DecodeBarcodeObject& barcode,
                                                    const LocalizedBarcodeObject& target,
                                                    const LocalizedBarcodeObject& located);

// The results that count towards the expected number, and the located barcodes that are still being decoded.
int CountDecodedBarcodes(const SectionOutputStruct& output);

// Gives the output a copy of the barcode that an earlier task has read at that place. True when there is none, and
// the place still needs decoding.
bool PushReusableDecodeResults(const QV_Quad& place, const SectionOutputStruct& output,
                               const SourceImagePhaseCache& cache, const QCR_BarcodeReaderTaskSetting& setting);

}  // namespace quorvex::qcr
