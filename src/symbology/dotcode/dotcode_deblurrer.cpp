#include "symbology/dotcode/dotcode_deblurrer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "codemodel/code_area.h"
#include "codemodel/decode_hints.h"
#include "platform/core/timeout_checker.h"
#include "platform/imaging/image_process.h"
#include "quorvex/barcode_format.h"
#include "symbology/dotcode/sampler.h"
#include "symbology/twod/deblur/deblur_base.h"

namespace quorvex::qcr {
namespace {

using codec::dotcode::DotCodeDecoder;
using codec::dotcode::DotCodeMirrorMode;

// Local binarisation of the area: blocks of 21 pixels, 10 grey levels below their mean.
constexpr int kBinarisationBlock = 21;
constexpr int kBinarisationCompensation = 10;
constexpr int kFullConfidence = 100;
constexpr int kConfidenceBase = 42;
constexpr double kConfidenceWeight = 0.4;

QVMatrix BinariseArea(const QVMatrix& grey) {
  return QV_ImageProcess::BinImgWithFillInnerSpace(grey, kBinarisationBlock, kBinarisationBlock,
                                                   kBinarisationCompensation, true);
}

bool IsTimeUp(const DotCodeUnitRecord& record) { return IsNeedExiting(record.timeout); }

// The area as it was located, whatever the passes have straightened.
void SetResult(DotCodeUnitRecord& record, const codec::DecoderResult& decoded, int samplingConfidence) {
  std::vector<codec::ResultPoint> points;
  for (QVPoint corner : record.corners) points.emplace_back(corner.x, corner.y);
  auto result = MakeRef<codec::Result>(decoded.text, decoded.rawBytes, codec::ByteArray{}, std::move(points),
                                       BF_DOTCODE, MathUtils::trunc(record.workingModuleSize), record.horizontalExtent,
                                       record.verticalExtent, 0);
  result->confidence = DotCodeUnitConfidence(decoded, samplingConfidence);
  result->moduleMatrix = record.moduleMatrix;
  result->mirrored = decoded.mirrored;
  result->eciSegments = decoded.eciSegments;
  record.result = std::move(result);
}

bool DecodeRectifiedModules(DotCodeUnitRecord& record) {
  DotCodeDecoder decoder(record.mirrorMode);
  const auto decoded = decoder.Decode(record.moduleMatrix);
  if (!decoded) return false;
  SetResult(record, *decoded, record.samplerResult->confidence);
  return true;
}

// Binarises the area, straightens it and samples it as the reader does.
bool DecodeRectifiedStage(DotCodeUnitRecord& record, QCR_CodeArea& area) {
  QVMatrix work = record.image->Clone();
  QVMatrix binary = BinariseArea(work);
  if (IsTimeUp(record)) return false;
  record.binaryImage = binary.Clone();
  RectifyDotCodeArea(record, binary);
  if (IsTimeUp(record)) return false;

  work = record.rectifiedImage.Clone();
  binary = BinariseArea(work);
  QuadPoints corners{};
  for (int k = 0; k < 4; ++k) {
    corners[k] = {MathUtils::round(record.rectifiedCorners[k].x), MathUtils::round(record.rectifiedCorners[k].y)};
  }
  area.SetVertices(corners);
  area.moduleSize = record.workingModuleSize;
  area.imageWidth = binary.GetCols();
  area.imageHeight = binary.GetRows();

  DotCodeSmapler sampler(binary, work, record.hints, record.timeout);
  record.samplerResult = sampler.SampleModules(area);
  // The module image is the caller's own: the grey image being sampled must stay as it is.
  QVMatrix ownModules;
  QVMatrix& modules = record.moduleImage ? *record.moduleImage : ownModules;
  if (!record.samplerResult || !sampler.SampleBitMatrix(*record.samplerResult, modules)) {
    record.samplerResult.reset();
    return false;
  }
  record.moduleMatrix = record.samplerResult->bits;
  if (DecodeRectifiedModules(record)) return true;
  record.samplerResult.reset();
  return false;
}

DotCodeMirrorMode MirrorModeOf(const DecodeHints* hints) {
  return static_cast<DotCodeMirrorMode>(Deblur2DBase::MirrorModeOf(hints));
}

}  // namespace

int DotCodeUnitConfidence(const codec::DecoderResult& decoded, int samplingConfidence) {
  const int count = decoded.codewordCount;
  if (count <= 0) return kConfidenceBase;
  const int confidence = std::clamp(samplingConfidence, 0, kFullConfidence);
  const int q = (count - decoded.errorsCorrected) * confidence / count;
  return std::min(kFullConfidence, MathUtils::trunc(std::abs(q) * kConfidenceWeight + 0.5) + kConfidenceBase);
}

bool DecodeDotCodeUnit(DotCodeUnitRecord& record) {
  QCR_CodeArea area(record.image->GetCols(), record.image->GetRows());
  area.SetVertices(record.corners);
  area.moduleSize = record.moduleSize;
  if (record.area) area.refine = record.area->refine;
  return DecodeRectifiedStage(record, area);
}

QVRef<codec::Result> DeblurDotCodeArea(const DeblurAreaRequest& request) {
  const QuadPoints& corners = request.area.GetVertices();
  DotCodeUnitRecord record;
  record.moduleSize = record.workingModuleSize = request.moduleSize;
  record.mirrorMode = MirrorModeOf(&request.hints);
  record.image = &request.image;
  record.corners = corners;
  record.area = &request.area;
  record.hints = &request.hints;
  record.timeout = request.hints.timeoutChecker;
  record.moduleImage = &request.moduleImage;
  const auto [minX, maxX] = std::ranges::minmax({corners[0].x, corners[1].x, corners[2].x, corners[3].x});
  const auto [minY, maxY] = std::ranges::minmax({corners[0].y, corners[1].y, corners[2].y, corners[3].y});
  record.horizontalExtent = maxX - minX;
  record.verticalExtent = maxY - minY;
  if (request.image.empty() || record.moduleSize <= 0) return nullptr;
  DecodeDotCodeUnit(record);
  return record.result;
}

}  // namespace quorvex::qcr
