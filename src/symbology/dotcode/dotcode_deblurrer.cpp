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
#include "symbology/twod/deblur/image_module_grid.h"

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
// The grey of a grid module is the mean of a window of this share of a module on either side of its point.
constexpr float kModuleWindowShare = 0.3f;
// A size candidate larger than the grid by more rows and columns than this is not tried.
constexpr int kMaxCandidateGrowth = 8;

// Above this many pixels the binarisation leaves the vacancies of the dots unfilled.
constexpr long long kMaxFilledPixels = 40'000'000;

QVMatrix BinariseArea(const QVMatrix& grey) {
  const bool fill = static_cast<long long>(grey.GetCols()) * grey.GetRows() <= kMaxFilledPixels;
  return QV_ImageProcess::BinImgWithFillInnerSpace(grey, kBinarisationBlock, kBinarisationBlock,
                                                   kBinarisationCompensation, fill);
}

bool DotcodeDeblurrerIsTimeUp(const DotCodeUnitRecord& record) { return IsNeedExiting(record.timeout); }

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

// A candidate of an even module sum is one module larger along its longer side, along the columns when square.
std::pair<int, int> OddSizeOf(std::pair<int, int> candidate) {
  auto [rows, columns] = candidate;
  if ((rows + columns) % 2 == 0) (rows > columns ? rows : columns) += 1;
  return {rows, columns};
}

// Searches the module grid from the localisation's dot centres and reads the modules at its points. False when
// nothing was read; `stop` is set when the unit must end without the rectified stage.
bool DecodeDotGridStage(DotCodeUnitRecord& record, const QCR_CodeArea& area, bool& stop) {
  DotCodeSmapler sampler(*record.image, QVMatrix{}, record.hints, record.timeout);
  const auto grid = sampler.SearchDotGrid(area);
  if (!grid) return false;
  const DotGridData& dots = grid->dots;
  record.leadParity = dots.leadParity;
  record.moduleColumns = grid->dimensionX;
  record.moduleRows = grid->dimensionY;
  if (dots.gridPoints.empty()) return false;
  if (!BuildDotModuleMatrix(record, dots.gridPoints, dots.records, dots.dotIds, dots.dotOffset)) {
    stop = true;
    return false;
  }
  // Nothing sampled this grid but the grey means at its points: the search's own confidence stands for sampling.
  return DecodeGridModules(record, dots.sizeCandidates, grid->confidence);
}

// Binarises the area, straightens it and samples it as the reader does.
bool DecodeRectifiedStage(DotCodeUnitRecord& record, QCR_CodeArea& area) {
  QVMatrix work = record.image->Clone();
  QVMatrix binary = BinariseArea(work);
  if (DotcodeDeblurrerIsTimeUp(record)) return false;
  record.binaryImage = binary.Clone();
  RectifyDotCodeArea(record, binary);
  if (DotcodeDeblurrerIsTimeUp(record)) return false;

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
  // The module image is the caller's own, not the grey image being sampled: module values written into that image
  // while it is read would change what the next modules read.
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

bool BuildDotModuleMatrix(DotCodeUnitRecord& record, std::span<const QVPointF> gridPoints,
                          std::span<const DotRecord> records, std::span<const int> dotIds,
                          std::pair<int, int> dotOffset) {
  const QVMatrix& image = *record.image;
  const int rows = record.moduleRows;
  const int columns = record.moduleColumns;
  // A grid with fewer points than modules leaves some module without a window, which fails like an empty one.
  if (rows <= 0 || columns <= 0 || gridPoints.size() < static_cast<size_t>(rows) * columns) return false;
  ImageModuleInfo info(image, rows, columns);
  const int half = std::max(MathUtils::round(record.workingModuleSize * kModuleWindowShare), 1);
  uint8_t darkest = 255;
  uint8_t lightest = 0;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const QVPointF point = gridPoints[static_cast<size_t>(row) * columns + column];
      const int x = MathUtils::round(point.x);
      const int y = MathUtils::round(point.y);
      const int left = std::max(x - half, 0);
      const int right = std::min(x + half, image.GetCols() - 1);
      const int top = std::max(y - half, 0);
      const int bottom = std::min(y + half, image.GetRows() - 1);
      if (left > right || top > bottom) return false;
      long sum = 0;
      for (int v = top; v <= bottom; ++v) {
        for (int u = left; u <= right; ++u) sum += image.at(u, v);
      }
      const auto mean = static_cast<uint8_t>(sum / (static_cast<long>(right - left + 1) * (bottom - top + 1)));
      info.SetValue(row, column, mean);
      darkest = std::min(darkest, mean);
      lightest = std::max(lightest, mean);
    }
  }
  info.SetGreyRange(darkest, lightest);

  std::vector<ModuleCoord> darkModules;
  darkModules.reserve(dotIds.size());
  for (const int id : dotIds) {
    if (id < 0 || id >= static_cast<int>(records.size())) continue;
    darkModules.push_back({records[id].row + dotOffset.second, records[id].column + dotOffset.first});
  }
  info.AssessAlternatingModules(record.leadParity ? 1 : 0, darkModules);
  info.ResolveModuleColors();
  if (DotcodeDeblurrerIsTimeUp(record)) return false;

  codec::BitMatrix modules(columns, rows);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      if (info.IsDark(row, column)) modules.set(column, row);
    }
  }
  record.moduleMatrix = std::move(modules);
  return true;
}

bool DecodeGridModules(DotCodeUnitRecord& record, std::span<const std::pair<int, int>> sizeCandidates,
                       int samplingConfidence) {
  const codec::BitMatrix& grid = record.moduleMatrix;
  const int width = grid.getWidth();
  const int height = grid.getHeight();
  DotCodeDecoder decoder(record.mirrorMode);
  for (const auto& candidate : sizeCandidates) {
    const auto [rows, columns] = OddSizeOf(candidate);
    if (rows <= 0 || columns <= 0 || (rows + columns) - (width + height) > kMaxCandidateGrowth) continue;
    const int rowSign = rows <= height ? 1 : -1;
    const int columnSign = columns <= width ? 1 : -1;
    for (int i = -1; i <= std::abs(height - rows) + 1; ++i) {
      for (int j = -1; j <= std::abs(width - columns) + 1; ++j) {
        codec::BitMatrix shifted(columns, rows);
        for (int y = 0; y < rows; ++y) {
          const int sy = y + i * rowSign;
          if (sy < 0 || sy >= height) continue;
          for (int x = 0; x < columns; ++x) {
            const int sx = x + j * columnSign;
            if (sx >= 0 && sx < width && grid.get(sx, sy)) shifted.set(x, y);
          }
        }
        const auto decoded = decoder.Decode(shifted);
        if (!decoded) continue;
        record.moduleMatrix = std::move(shifted);
        SetResult(record, *decoded, samplingConfidence);
        return true;
      }
    }
  }
  return false;
}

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
  bool stop = false;
  if (DecodeDotGridStage(record, area, stop)) return true;
  if (stop) return false;
  return DecodeRectifiedStage(record, area);
}

QVRef<codec::Result> DeblurDotCodeArea(const DeblurAreaRequest& request) {
  const QuadPoints& corners = request.area.GetVertices();
  DotCodeUnitRecord record;
  // The area's module size, not a mean of its two mark pitches taken here: the pitches stay in the scale of the image
  // that the marks were found in, which may be enlarged, while the module size was carried into this image with the
  // area.
  record.moduleSize = record.workingModuleSize = request.moduleSize;
  record.mirrorMode = MirrorModeOf(&request.hints);
  record.image = &request.image;
  record.corners = corners;
  record.area = &request.area;
  record.hints = &request.hints;
  record.timeout = request.hints.timeoutChecker;
  record.moduleImage = &request.moduleImage;
  // The width and height of the corners' bounding box inside the image: of a symbol that runs off the image, those of
  // its visible part.
  record.horizontalExtent = request.rect.Width();
  record.verticalExtent = request.rect.Height();
  if (request.image.empty() || record.moduleSize <= 0) return nullptr;
  DecodeDotCodeUnit(record);
  return record.result;
}

}  // namespace quorvex::qcr
