#include "results/section_units.h"

#include <map>

#include "codemodel/localization_result_unit.h"
#include "decode/decode_result_unit.h"

namespace quorvex::qcr {
namespace {

QVRef<SectionResultUnitBase> CreateUnit(RegionObjectElementType type, const std::string& hashId,
                                        const QVRef<QVSourceImageObject>& source,
                                        const QVRef<QVRegionImageInfo>& imageInfo) {
  if (type == ROET_LOCALIZED_BARCODE) return MakeRef<BarcodeLocalizationResultUnit>(hashId, source, imageInfo);
  if (type == ROET_DECODED_BARCODE) return MakeRef<BarcodeDecodeResultUnit>(hashId, source, imageInfo);
  // The element types are three, so every other region is a predetected one.
  return MakeRef<RoiPredetectionResultUnit>(hashId, source, imageInfo);
}

}  // namespace

void AddSectionResultUnits(QVIntermediateResult& target, const std::string& sectionHashId, const RegionList& results,
                           const QVRef<QVSourceImageObject>& source) {
  std::map<uint64_t, QVRef<SectionResultUnitBase>> unitByImage;
  for (const auto& result : results) {
    // A region without image information lies in no image a unit could name; an empty slot is skipped with it.
    if (!result || !result->GetRegionImageInfo()) continue;
    const QVRef<QVRegionImageInfo>& imageInfo = result->GetRegionImageInfo();
    QVRef<SectionResultUnitBase>& unit = unitByImage[imageInfo->GetHashID()];
    // A section's list holds regions of one kind, so the first of each group names the kind of its unit.
    if (!unit) {
      // The section's hash id with the image's joined to it, as `AddQVRegionImageInfoToHashId` makes it.
      const std::string hashId = sectionHashId + '-' + std::to_string(imageInfo->GetHashID());
      unit = CreateUnit(result->GetRegionType(), hashId, source, imageInfo);
      target.AddUnit(unit);
    }
    unit->AddElement(result);
  }
}

}  // namespace quorvex::qcr
