#include "symbology/twod/multi_format_reader.h"

#include "codemodel/decode_hints.h"
#include "quorvex/barcode_format.h"

namespace quorvex::qcr {
namespace {

struct ReaderFactory {
  BarcodeFormat format;
  std::unique_ptr<Reader> (*create)(const ReaderContext&);
};

constexpr ReaderFactory kReadersInOrder[] = {
    {BF_QR_CODE, CreateQRCodeReader},
    {BF_DATAMATRIX, CreateDataMatrixReader},
    {BF_PDF417, CreatePDF417Reader},
    {BF_AZTEC, CreateAztecReader},
    {BF_MAXICODE, CreateMaxiCodeReader},
    {BF_MICRO_QR, CreateMicroQRCodeReader},
    {BF_MICRO_PDF417, CreateMicroPDF417Reader},
};

}  // namespace

MultiFormatReader::MultiFormatReader(QCR_CodeArea* codeArea, const QVTimeoutChecker* timeoutChecker,
                                     const DecodeHints* hints)
    : Reader({codeArea, timeoutChecker, hints}) {
  for (const auto& [format, create] : kReadersInOrder) {
    if (hints->formats & format) m_readers.push_back(create({codeArea, timeoutChecker, hints}));
  }
}

QVRef<codec::Result> MultiFormatReader::decode(const QVMatrix& binaryImage, const QVMatrix& greyImage,
                                               QVMatrix& moduleImage) {
  for (const auto& reader : m_readers) {
    if (auto result = reader->decode(binaryImage, greyImage, moduleImage)) return result;
  }
  return nullptr;
}

}  // namespace quorvex::qcr
