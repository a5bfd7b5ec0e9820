#pragma once

#include "codemodel/located_barcode.h"
#include "platform/pipeline/result_unit.h"

namespace quorvex::qcr {

// The located barcodes of one region, as receivers see them.
class BarcodeLocalizationResultUnit final
    : public SectionResultUnit<BarcodeLocalizationResultUnit, intermediate_results::CLocalizedBarcodesUnit> {
 public:
  using Element = intermediate_results::CLocalizedBarcodeElement;
  using SectionResultUnit::SectionResultUnit;

  Element* GetLocalizedBarcode(int index) const override;
  void RemoveAllLocalizedBarcodes() override { ClearElements(); }
  int RemoveLocalizedBarcode(int index) override { return RemoveElement(index); }
  int AddLocalizedBarcode(const Element* element, const double matrixToOriginalImage[9]) override;
  int SetLocalizedBarcode(int index, const Element* element, const double matrixToOriginalImage[9]) override;
};

// Copies a caller's element into the image of a unit. Gives a status, and leaves `barcode` alone unless that is 0.
int ImportLocalizedBarcode(const QVUnitBase& unit, const QVRef<QVRegionImageInfo>& imageInfo,
                           const intermediate_results::CLocalizedBarcodeElement* element,
                           const double matrixToOriginalImage[9], QVRef<LocalizedBarcodeObject>& barcode);

}  // namespace quorvex::qcr
