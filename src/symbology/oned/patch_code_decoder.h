// Patch codes: the four-bar document separators that are printed along the edges of a page.
#pragma once

#include "codec/result.h"
#include "platform/core/ref.h"
#include "platform/imaging/matrix.h"

namespace quorvex {
class QCR_BarcodeFormatSpecification;
}

namespace quorvex::qcr {

// Searches the margins of a whole binary page. The specification gives their size; without one they are a fifth of
// the page. Empty when there is no patch code. Patch codes have no fragment decoder of their own
// (`QCRPatchCodeFragmentDecoder`): this function reads the bars whole.
QVRef<codec::Result> DecodePatchCode(const QVMatrix& binaryImage, const QCR_BarcodeFormatSpecification* specification);

}  // namespace quorvex::qcr
