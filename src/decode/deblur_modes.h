#pragma once

// The last stage of the decoding section: one node for each deblur mode, whose entity is the barcode that the mode
// reads from a located barcode, if any.

#include <chrono>

#include "codec/result.h"
#include "codemodel/decode_hints.h"
#include "codemodel/decoded_barcode.h"
#include "codemodel/format_container.h"
#include "decode/barcode_image_stages.h"
#include "decode/decode_unit.h"
#include "decode/work_image.h"
#include "settings/task_setting.h"

namespace quorvex::qcr {

class BinImages;
struct MultiThreadUnit;

// Whether a mode tries an area of these families with decode units: a MaxiCode only by binarising or smoothing, a
// postal code never by deep analysis, and the neural mode never, as it works through models.
bool HasDecodeUnits(DeblurMode mode, const BarcodeFormatContainer& format);

// Whether a mode's readings settle the located barcode, whose best score is given: no later mode need try it.
bool SettlesBarcode(std::span<const MultiThreadUnit> units, int bestScore);

// How many of a mode's bins its units try, at most `level` of the `binValueCount` it has but always one; a linear area
// gets two in the modes that filter its image, and an area limited to two bins no more. Logged at level 9.
int CountDeblurBins(DeblurMode mode, const QCR_CodeArea& area, size_t binValueCount, int level);

// Whether a reading of an area's scan rows is too weak to report: an EAN-13 or UPC-A one below 50.
bool IsLikelyMisreadScanRowReading(const codec::Result& result);

// The node keeps no formats, thread count or format specifications of its own: the task setting it points to holds
// them.
struct DeblurNodeSetting {
  DeblurModeSetting deblur;
  const QCR_BarcodeReaderTaskSetting* task = nullptr;
  // Kept as a flag rather than the setting's int: the setting takes only 0 and 1, and is handed on unchanged.
  bool returnZoneClarity = false;
  // The one node for areas that are decoded straight from the scan's rows; a flag rather than a tag text (`SetTag`),
  // as nothing else would be written there.
  bool servesDirectScan = false;
};

class DP_DeblurModes final : public DP_Template<QVRef<DecodeBarcodeObject>, DP_ScaleBarcodeImage> {
 public:
  DP_DeblurModes(QVRef<DP_ScaleBarcodeImage> parent, QVRef<LocalizedBarcodeObject> located,
                 const DeblurNodeSetting& setting);

  static QVRef<DecodeBarcodeObject> CloneEntity(const QVRef<DecodeBarcodeObject>& barcode) {
    return barcode ? MakeRef<DecodeBarcodeObject>(*barcode) : nullptr;
  }
  // The image that the entity was read from, else the source image.
  QVRef<QVRegionImageInfo> GetDecodeImage() const;

 private:
  void CalcEntityData() override;
  uint64_t GetFormatsToDecode() const;
  DecodeHints MakeHints(uint64_t formats) const;

  bool TryDirectAttempts();
  QVRef<codec::Result> DecodeScanRows(QCR_CodeArea& area);
  void DecodeWithDeblurUnits(uint64_t formats);
  void AddProbingUnit(const QCR_CodeArea& area, uint64_t formats, std::vector<MultiThreadUnit>& units);
  bool IsRepeatedDeepAnalysis(const QCRCodeAreaInfo& scaled) const;
  void DecodeWithDeepAnalysis(uint64_t formats);
  // The neural mode: the area's upright crop is read by the CTC models that serve its formats.
  void DecodeWithCtcModels(uint64_t formats);
  QVMatrix ToDecodingPolarity(const QVMatrix& crop);
  bool TakeSplitResult();
  WorkImage TakeLocalizationImage() const;
  std::optional<WorkImage> TakeScaledImage();
  // Null, after the end line of the mode, when the image stages made nothing of the area.
  const QVRef<QCRCodeAreaInfo>& PullScaledEntity();
  // Under the located barcode's relocation lock.
  void RelocateDotCodeOnce(QCRCodeAreaInfo& scaled);
  bool JudgeFormats(QCR_CodeArea& area, BinImages& bins, uint64_t formats) const;
  void StoreUnitResult(std::span<const MultiThreadUnit> units, const QVMatrix& image, const Matrix3& fromSection);
  void StoreDecodedBarcode(const codec::Result& result, const QVMatrix& image, const Matrix3& fromSection);
  // The end line of the loop, which only a mode that ran its decode units writes.
  void LogLoopEnd() const;

  QVRef<LocalizedBarcodeObject> m_located;
  const DeblurNodeSetting& m_setting;  // the node's; only read while the entity is computed
  QVMatrix m_decodeImage;
  std::chrono::steady_clock::time_point m_started;  // of the entity's computation
  // `m_decodeImage` is the `decodeImage`. No run value (`runValue`) is kept for the unit loop: nothing in it runs on
  // after a stop, so nothing would read one. A copy of the processor keeps the located barcode and setting; it is only
  // read as a unit, never computed. The formats to decode, the located barcode's code image, area and transform are
  // read from it where needed, not kept (no `SetCodeAreaInfo`, and no `SetTransformMatrix` when a copy is made: the
  // copy carries the base's transforms); what one-dimensional deblurring learns on the area's bands stays with the
  // decoder whose units share it.
};

class DW_DeblurModes final
    : public DW_BaseTemplate<DW_DeblurModes, intermediate_results::CDecodedBarcodesUnit, DP_DeblurModes> {
 public:
  using DW_BaseTemplate::DW_BaseTemplate;

  // No lock is taken: a unit reaches a receiver only once its processor has computed, so nothing is being written.
  int GetCount() const override { return GetEntity() ? 1 : 0; }
  intermediate_results::CDecodedBarcodeElement* GetDecodedBarcode(int index) const override {
    return index == 0 ? GetEntity().get() : nullptr;
  }
  void RemoveAllDecodedBarcodes() override { GetEntity().reset(); }
  // A unit always has its processor, so there is no case of a missing one to answer. The copy replaces the barcode
  // held, as there is room for one only.
  int SetDecodedBarcode(const intermediate_results::CDecodedBarcodeElement* element,
                        const double matrixToOriginalImage[9]) override;
  // There is only one, so the index does not matter.
  int RemoveDecodedBarcode(int index) override;
};

// Its regions are located barcodes. Like the image stages' nodes, a deblur-mode node is known by its tree and its place
// there, not by a hash of its mode, its tag and its format specifications (so no `SetSingleModeHash`): the same mode
// sits below every scaled image, and the units of two such nodes for one located barcode would carry one hash id for
// different readings.
class PN_DeblurModes final : public QVDelayObj<DP_DeblurModes, PN_ScaleBarcodeImage, DW_DeblurModes> {
 public:
  PN_DeblurModes(const PN_ScaleBarcodeImage& parent, DeblurNodeSetting setting)
      : QVDelayObj(IRUT_DECODED_BARCODES, &parent), m_setting(std::move(setting)) {}

  const DeblurNodeSetting& GetSetting() const { return m_setting; }

 private:
  QVRef<DP_DeblurModes> CalcData(const QVRef<QVRegionObject>& region) const override;

  DeblurNodeSetting m_setting;
};

}  // namespace quorvex::qcr
