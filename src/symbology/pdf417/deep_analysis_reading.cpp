#include "symbology/pdf417/deep_analysis_reading.h"

#include "platform/imaging/image_process.h"
#include "symbology/pdf417/deblurrer.h"
#include "symbology/pdf417/pdf417_reader.h"
#include "symbology/pdf417/reader_support.h"

namespace quorvex::qcr {
namespace {

using namespace codec::pdf417;

// The binarisation's blocks span three modules; pixels this much darker than their block are ink.
constexpr float kBlockModules = 3.0f;
constexpr int kInkCompensation = 10;

bool IsKnown(const DeblurEstimate& estimate) {
  return estimate.rowCount != -1 && estimate.columnCount != -1 && estimate.errorCorrectionLevel != -1;
}

}  // namespace

QVRef<codec::Result> DeblurPDF417Area(const DeblurAreaRequest& request) {
  // The attempts are shared with the other units of the area: they are read here, never changed.
  const DecodeInfoList infos = request.area.undecodedPdf417Infos;
  const StopCondition stop = StopConditionOf(&request.hints, request.hints.timeoutChecker);
  const CompositeRole composite =
      request.area.pdf417.compositeComponent ? CompositeRole::TypeBOrC : CompositeRole::None;
  PDF417Deblur deblur(stop, composite);
  deblur.SetDecodeInfos(&infos);
  deblur.CollectDecodeInfoVotes();
  const DeblurEstimate estimate = deblur.GetResults();
  if (infos.empty() || !IsKnown(estimate)) return nullptr;

  const BarcodeMatrix prior = deblur.MergeDecodeInfoVotes(estimate.rowCount, estimate.columnCount);
  const int block = static_cast<int>(kBlockModules * request.moduleSize);
  const QVMatrix binary =
      QV_ImageProcess::BinImgWithFillInnerSpace(request.image, block, block, kInkCompensation, true);
  QCR_CodeArea area = request.area;
  QVRef<codec::Result> result =
      ReadPDF417WithPriorVotes({&area, request.hints.timeoutChecker, &request.hints}, binary, prior);
  if (result && result->isDecodeInfoOnly()) return nullptr;
  return result;
}

}  // namespace quorvex::qcr
