#pragma once

#include "codemodel/decoded_barcode.h"
#include "platform/pipeline/result_unit.h"

namespace quorvex::qcr {

// The decoded barcodes of one run of the decoding section.
class BarcodeDecodeResultUnit final
    : public SectionResultUnit<BarcodeDecodeResultUnit, intermediate_results::CDecodedBarcodesUnit> {
 public:
  using SectionResultUnit::SectionResultUnit;

  intermediate_results::CDecodedBarcodeElement* GetDecodedBarcode(int index) const override;
  void RemoveAllDecodedBarcodes() override { ClearElements(); }
  int SetDecodedBarcode(const intermediate_results::CDecodedBarcodeElement* element,
                        const double matrixToOriginalImage[9]) override;
  int RemoveDecodedBarcode(int index) override { return RemoveElement(index); }
};

// Copies a caller's element into the coordinates of a unit and places it on `image`. Gives a status.
int CopyElementIntoUnit(const intermediate_results::CDecodedBarcodeElement* element,
                        const double matrixToOriginalImage[9], const QVUnitBase& unit, QVRef<QVRegionImageInfo> image,
                        QVRef<DecodeBarcodeObject>& copy);

}  // namespace quorvex::qcr
