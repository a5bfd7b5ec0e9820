#include "decode/dpm_attempt.h"

#include "bounds/quad_refiner.h"
#include "platform/core/log.h"
#include "symbology/dpm/dpm_reader.h"

namespace quorvex::qcr {

QVRef<codec::Result> TryDecodeDPM(const QCR_CodeArea& area, const QVTimeoutChecker* timeout) {
  const FunctionLog log(5, "TryDecodeDPM");
  CodeAreaQuadRefiner refiner(area.markBinaryImage, area.markGreyImage, timeout, area.Clone());
  QVRef<codec::Result> result;
  dpm::ReadDpmDataMatrix(refiner, result);
  return result;
}

}  // namespace quorvex::qcr
