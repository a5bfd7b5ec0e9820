// Patch codes are not located as zones: the decoder searches the margins of the whole page.

#include <algorithm>

#include "localization/candidate_zones.h"
#include "localization/drivers.h"
#include "symbology/oned/patch_code_decoder.h"

namespace quorvex::qcr {

void LocatePatchCode(DP_CandidateBarcodeZones& zones) {
  QCR_CodeAreaDecoder& decoder = zones.GetDecoder();
  const QCR_BarcodeReaderTaskSetting& task = zones.GetTaskSetting();
  const QVMatrix& image = zones.GetBinaryImage();
  if (!(zones.GetBarcodeFormatIds() & BF_PATCHCODE) || !task.GetSection(SectionType::BarcodeDecoding) || image.empty())
    return;
  if (std::ranges::any_of(decoder.GetCachedDecodedBarcodes(),
                          [](const auto& barcode) { return barcode->GetFormat() == BF_PATCHCODE; }))
    return;

  const QCR_BarcodeFormatSpecification* specification =
      FindSpecificationForFormats(task.GetFormatSpecifications(), BF_PATCHCODE);
  // The decoder only reads the image, so it works on the zones' own binary image rather than on a copy. A negative
  // least confidence refuses nothing, as 0 would. The decoder is built inside this call with fresh decode hints, and
  // of the hints it reads only the specification (its searching margins), so the specification alone is handed on;
  // no format ids are set in them.
  const QVRef<codec::Result> result = DecodePatchCode(image, specification);
  if (!result || (specification && result->confidence < specification->minResultConfidence)) return;

  // The processor took the texture-removed binary image's transforms when it chose its binary image.
  const DecodeBarcodeObject reading(MakeRef<QVRegionImageInfo>(image, zones.GetValueOfTransMatFromOriginalImage()),
                                    *result, false);
  decoder.PublishDecodedBarcode(MakeRef<DecodeBarcodeObject>(decoder.GetSourceImageObject(), reading,
                                                             zones.GetTransformMatFromSection().Inverted(),
                                                             decoder.GetRegion()->GetRegionImageInfo()));
}

}  // namespace quorvex::qcr
