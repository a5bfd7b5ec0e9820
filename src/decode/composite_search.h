#pragma once

// Looks for the other component of a GS1 composite symbol beside the one that was read. Each function gives the whole
// symbol, in the coordinates of the located barcode's image, or null.

#include "decode/located_barcode_decoder.h"

namespace quorvex::qcr {

QVRef<DecodeBarcodeObject> DecodeCompositeFromLinear(const LocatedBarcodeDecoder& decoder,
                                                     const QCRDecodeResultAndTransformMat& reading,
                                                     const LocalizedBarcodeObject& located);
QVRef<DecodeBarcodeObject> DecodeCompositeFromEanUpc(const LocatedBarcodeDecoder& decoder,
                                                     const QCRDecodeResultAndTransformMat& reading,
                                                     const LocalizedBarcodeObject& located);
QVRef<DecodeBarcodeObject> DecodeCompositeFromTwoD(const LocatedBarcodeDecoder& decoder,
                                                   const QCRDecodeResultAndTransformMat& reading,
                                                   const LocalizedBarcodeObject& located);

}  // namespace quorvex::qcr
