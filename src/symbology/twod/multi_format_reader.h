#pragma once

#include <memory>
#include <vector>

#include "symbology/twod/reader.h"

namespace quorvex::qcr {

// Asks one reader for each two-dimensional format of the hints, in a fixed order. The first result ends the attempt,
// even that of a symbol which was located but not decoded. The arguments outlive the reader.
class MultiFormatReader : public Reader {
 public:
  MultiFormatReader(QCR_CodeArea* codeArea, const QVTimeoutChecker* timeoutChecker, const DecodeHints* hints);

  QVRef<codec::Result> decode(const QVMatrix& binaryImage, const QVMatrix& greyImage, QVMatrix& moduleImage) override;

 private:
  std::vector<std::unique_ptr<Reader>> m_readers;
};

}  // namespace quorvex::qcr
