#include "decode/dpm_attempt.h"

#include "bounds/refiner/quad_refiner.h"
#include "platform/core/log.h"
#include "symbology/dpm/dpm_reader.h"

namespace quorvex::qcr {
namespace {

// The image that the refiner reads its profiles and mark blobs in. It measures every dot as a blob of 255 pixels,
// which only the binary image holds (marks at 255); in the grey image a dot is dark and never reaches 255, so the
// refinement would find no dots. A copy, since the refiner erases marks in it.
QVMatrix DpmProfileImage(const QCR_CodeArea& area) { return area.markBinaryImage.Clone(); }

}  // namespace

QVRef<codec::Result> TryDecodeDPM(const QCR_CodeArea& area, const QVTimeoutChecker* timeout) {
  const FunctionLog log(5, "TryDecodeDPM");
  // The refiner is handed no setting value: it reads none. The direct-part-marking reader is part of this library, so
  // it is called directly rather than looked up in the module entry table, where it would always be found.
  CodeAreaQuadRefiner refiner(area.markBinaryImage, DpmProfileImage(area), timeout, area.Clone());
  refiner.m_greyImage = area.markGreyImage;
  // One result rather than a list: an area holds one marked symbol, and the reader hands back at most one.
  QVRef<codec::Result> result;
  dpm::ReadDpmDataMatrix(refiner, result);
  return result;
}

}  // namespace quorvex::qcr
