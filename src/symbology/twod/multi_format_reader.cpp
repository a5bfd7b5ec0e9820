/*
 * Builds a list of format readers from the bits of the hints' format mask, then tries them in turn
 * on the same images until one returns a result.
 */
#include "symbology/twod/multi_format_reader.h"

#include "codemodel/decode_hints.h"
#include "quorvex/barcode_format.h"

namespace quorvex::qcr {

MultiFormatReader::MultiFormatReader(QCR_CodeArea* codeArea, const QVTimeoutChecker* timeoutChecker,
                                     const DecodeHints* hints)
    : Reader({codeArea, timeoutChecker, hints}) {
  // The hints are dereferenced below, so they must not be null here, although the base class
  // accepts that.
  const ReaderContext context = {codeArea, timeoutChecker, hints};
  // The order of these lines is the order of the attempts: with Data Matrix and Aztec both set,
  // Data Matrix goes first.
  if (hints->formats & BF_QR_CODE) m_readers.push_back(CreateQRCodeReader(context));
  if (hints->formats & BF_DATAMATRIX) m_readers.push_back(CreateDataMatrixReader(context));
  if (hints->formats & BF_PDF417) m_readers.push_back(CreatePDF417Reader(context));
  if (hints->formats & BF_AZTEC) m_readers.push_back(CreateAztecReader(context));
  if (hints->formats & BF_MAXICODE) m_readers.push_back(CreateMaxiCodeReader(context));
  if (hints->formats & BF_MICRO_QR) m_readers.push_back(CreateMicroQRCodeReader(context));
  if (hints->formats & BF_MICRO_PDF417) m_readers.push_back(CreateMicroPDF417Reader(context));
  if (hints->formats & BF_DOTCODE) m_readers.push_back(CreateDotCodeReader(context));
}

QVRef<codec::Result> MultiFormatReader::decode(const QVMatrix& binaryImage, const QVMatrix& greyImage,
                                               QVMatrix& moduleImage) {
  for (const auto& reader : m_readers) {
    // All readers are handed the same moduleImage, so it is not reset between attempts.
    if (auto result = reader->decode(binaryImage, greyImage, moduleImage)) return result;
  }
  return nullptr;
}

}  // namespace quorvex::qcr
