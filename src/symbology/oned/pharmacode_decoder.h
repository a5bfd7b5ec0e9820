// One-track pharmacode: a number written in narrow and wide bars, with no guards and no check.
#pragma once

#include "symbology/oned/oned_decoder_base.h"

namespace quorvex::qcr {

class QCRPharmaCodeDecoder : public QCROnedDecoderBase {
 public:
  using QCROnedDecoderBase::QCROnedDecoderBase;

  // Nothing marks the start of a symbol, so the result carries the reading from the other end as its extra result.
  OnedResult DecodeArea(bool reversed) override;
};

// Whether most cuts through the area show bars between evenly wide spaces.
bool IsPharmacodeLikeZone(const QCR_CodeArea& area, const QVMatrix& binaryImage);

}  // namespace quorvex::qcr
