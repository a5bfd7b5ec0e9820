#pragma once

namespace quorvex::qcr {

class LocalizedBarcodeObject;
class QCR_CodeAreaDecoder;

// Whether one family's copy of a located barcode is worth decoding. It may lose the linear or the DataBar family.
bool CheckLocatedAreaAcceptable(const QCR_CodeAreaDecoder& decoder, LocalizedBarcodeObject& barcode);

}  // namespace quorvex::qcr
