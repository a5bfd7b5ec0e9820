#include "decode/decode_result_unit.h"

namespace quorvex::qcr {

using intermediate_results::CDecodedBarcodeElement;

int CopyElementIntoUnit(const CDecodedBarcodeElement* element, const double matrixToOriginalImage[9],
                        const QVUnitBase& unit, QVRef<QVRegionImageInfo> image, QVRef<DecodeBarcodeObject>& copy) {
  // An element of a caller's own class cannot be copied into a decoded barcode: it is answered as a missing one.
  const auto* barcode = dynamic_cast<const DecodeBarcodeObject*>(element);
  if (!barcode || !matrixToOriginalImage) return kNullArgument;
  const std::optional<QV_Quad> quad =
      unit.ConvertInputQuadrilateralToQVQuad(barcode->GetLocation(), matrixToOriginalImage);
  if (!quad) return kInvalidQuadrilateral;
  copy = MakeRef<DecodeBarcodeObject>(*barcode);
  // Kept beside the region's image: the copy also takes this unit's source image, so that a barcode taken from a unit
  // of another image no longer names that image as the one its region lies in.
  copy->SetSourceImageObject(unit.GetSourceImageObject());
  copy->InitQVRegionObject(std::move(image), *quad);
  return kOk;
}

CDecodedBarcodeElement* BarcodeDecodeResultUnit::GetDecodedBarcode(int index) const {
  return dynamic_cast<DecodeBarcodeObject*>(GetElement(index));
}

int BarcodeDecodeResultUnit::SetDecodedBarcode(const CDecodedBarcodeElement* element,
                                               const double matrixToOriginalImage[9]) {
  QVRef<DecodeBarcodeObject> copy;
  const int status = CopyElementIntoUnit(element, matrixToOriginalImage, *this, GetRegionImageInfo(), copy);
  // The copy is added after the barcodes the unit holds: a unit of the task's results holds every barcode read in its
  // image, and none of them may be lost to the new one.
  if (status == kOk) AddElement(copy);
  return status;
}

}  // namespace quorvex::qcr
