#include "codemodel/localization_result_unit.h"

#include <utility>

namespace quorvex::qcr {

int ImportLocalizedBarcode(const QVUnitBase& unit, const QVRef<QVRegionImageInfo>& imageInfo,
                           const intermediate_results::CLocalizedBarcodeElement* element,
                           const double matrixToOriginalImage[9], QVRef<LocalizedBarcodeObject>& barcode) {
  // An element that is not one of ours has no located barcode to copy, and is refused as a null one is.
  const auto* original = dynamic_cast<const LocalizedBarcodeObject*>(element);
  if (!original || !matrixToOriginalImage) return kNullArgument;
  // The caller's location goes through the original image into the unit's own, whose transform is the region
  // image's; a location that is not convex there is refused.
  const auto quad = unit.ConvertInputQuadrilateralToQVQuad(element->GetLocation(), matrixToOriginalImage);
  if (!quad) return kInvalidQuadrilateral;

  // The copy is made apart: the caller may hand in the very element that `barcode` holds, which the assignment
  // releases.
  QVRef<LocalizedBarcodeObject> copy = MakeRef<LocalizedBarcodeObject>(*original);
  copy->SetSourceImageObject(unit.GetSourceImageObject());
  copy->InitQVRegionObject(imageInfo, *quad);
  // Kept beyond a plain copy: scan runs and a cut-out taken where the element lay describe another part of the image
  // once the copy lies elsewhere, and decoding would read them in place of its image.
  copy->ForgetOldPlaceIfMoved(original->GetVertices());
  // The located barcode keeps the size of the image it lies in, as those that the section publishes do.
  copy->imageWidth = imageInfo->GetImage().GetCols();
  copy->imageHeight = imageInfo->GetImage().GetRows();
  barcode = std::move(copy);
  return kOk;
}

BarcodeLocalizationResultUnit::Element* BarcodeLocalizationResultUnit::GetLocalizedBarcode(int index) const {
  return dynamic_cast<Element*>(GetElement(index));
}

int BarcodeLocalizationResultUnit::AddLocalizedBarcode(const Element* element, const double matrixToOriginalImage[9]) {
  QVRef<LocalizedBarcodeObject> barcode;
  const int status = ImportLocalizedBarcode(*this, GetRegionImageInfo(), element, matrixToOriginalImage, barcode);
  if (status == kOk) AddElement(barcode);
  return status;
}

int BarcodeLocalizationResultUnit::SetLocalizedBarcode(int index, const Element* element,
                                                       const double matrixToOriginalImage[9]) {
  if (!GetElement(index)) return kIndexOutOfRange;
  QVRef<LocalizedBarcodeObject> barcode;
  const int status = ImportLocalizedBarcode(*this, GetRegionImageInfo(), element, matrixToOriginalImage, barcode);
  return status == kOk ? SetElement(index, barcode) : status;
}

}  // namespace quorvex::qcr
