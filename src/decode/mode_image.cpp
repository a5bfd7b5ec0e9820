#include "decode/mode_image.h"

#include <algorithm>

#include "codemodel/area_image.h"
#include "decode/area_scaling.h"
#include "decode/standard_image.h"
#include "platform/imaging/debug_image.h"
#include "platform/imaging/image_process.h"

namespace quorvex::qcr {
namespace {

constexpr int kMinKernel = 3;

// False for an empty image, which ends the mode: a filter gives none only for an empty source, which every mode has
// turned away before, so no caller sees the difference from units that would read nothing in it.
bool LogModeImage(const QVMatrix& image, const char* name) {
  if (QVLog::AllowLogging(5, kLogImages)) WriteImgLog(image, 5, "[]Decode_%s_%d.png", name, NextDebugImageNumber());
  return !image.empty();
}

struct RowInk {
  int pixels = 0;
  int bars = 0;
};

RowInk MeasureRow(const QVMatrix& binary, int y) {
  RowInk ink;
  const uint8_t* row = binary.ptr(y);
  for (int x = 0; x + 1 < binary.GetCols(); ++x) {
    ink.pixels += row[x] == kInk;
    ink.bars += row[x] == kInk && row[x + 1] == kPaper;
  }
  return ink;
}

// Local binarisation hollows out wide bars. It shows as rows near the top that have as many bars as the middle row,
// but clearly more ink.
bool HasBrokenRows(const QVMatrix& binary) {
  constexpr double kMaxInkRatio = 1.8;
  constexpr double kMinBarRatio = 0.9;
  constexpr double kMaxExcessShare = 0.08;
  const RowInk middle = MeasureRow(binary, binary.GetRows() / 2);
  const int first = MathUtils::trunc(0.05 * binary.GetRows());
  const int last = MathUtils::trunc(0.2 * binary.GetRows());
  int mostInk = 0;
  for (int y = first; y <= last; y += std::max(1, (last - first) / 8)) {
    const RowInk row = MeasureRow(binary, y);
    if (row.pixels < MathUtils::trunc(kMaxInkRatio * middle.pixels) && row.bars > kMinBarRatio * middle.bars) {
      mostInk = std::max(mostInk, row.pixels);
    }
  }
  return mostInk - middle.pixels > kMaxExcessShare * binary.GetCols();
}

bool PrepareLocBinImage(const BarcodeScaleModeSetting& scaleSetting, WorkImage& work, const KeptWarp* earlierCut) {
  constexpr int kLargeModule = 10;
  constexpr int kLargeSide = 1000;
  QCR_CodeArea& area = *work.area;
  // The area's vertices move into the cut-out with the crop, before the rows are tested rather than after: a cut-out
  // with broken rows ends the mode, and nothing reads the mode's area after that.
  if (!CropWorkImage(work, 0, earlierCut)) return false;
  if (area.format.Is(family::kOneD) && HasBrokenRows(work.image)) return false;
  if (area.format.Is(family::kPostal)) area.angle = area.GetOrientationAngle();

  const bool isLarge =
      area.moduleSize > kLargeModule && std::max(work.image.GetCols(), work.image.GetRows()) > kLargeSide;
  // The binary image of localisation is only ever made smaller: enlarged, it would hold nearest copies of its own
  // pixels and nothing that a reader could not measure in it as it is.
  if (scaleSetting.mode != BSM_AUTO || isLarge) ScaleCodeAreaImage(work, scaleSetting, ScalePurpose::ShrinkOnly);
  if (area.inverted) work.image = QVColor::InvertColor(work.image);
  return true;
}

// Fine bars that no stage has enlarged are enlarged first, so that equalising has grey levels to work with
// (`PrepareEqualizedImage`).
bool PrepareEqualizedGrayImage(WorkImage& work) {
  constexpr int kMinModules = 20;
  constexpr int kMaxModules = 200;
  constexpr float kFineModule = 5;
  constexpr double kTargetModule = 6;
  constexpr double kMaxFactor = 1024;
  constexpr int kLowestLevel = 10;
  constexpr int kHighestLevel = 245;
  const QCR_CodeArea& area = *work.area;
  const bool isUnscaled = work.scale > 0.9 && work.scale < 1.1;
  if (isUnscaled && IsLinearOrPostal(area.format) && area.moduleSize > 0 && area.moduleSize < kFineModule) {
    const float modules = static_cast<float>(area.GetBoundingRect().width) / area.moduleSize;
    const double factor = kTargetModule / area.moduleSize;
    if (modules > kMinModules && modules < kMaxModules && factor < kMaxFactor) {
      ResizeWorkImage(work, factor, work.image.IsBinary() ? Interpolation::Nearest : Interpolation::Linear);
    }
  }
  work.image = QVHistogram::EqualizeHist(work.image, kLowestLevel, kHighestLevel);
  return LogModeImage(work.image, "EqualizedGrayImg");
}

bool PrepareSmoothImage(WorkImage& work) {
  constexpr int kMaxModules = 200;
  const QCR_CodeArea& area = *work.area;
  const bool isCoarse = area.moduleSize > 0 && area.GetMaxEdgeLength() / area.moduleSize < kMaxModules;
  if (!area.format.Has(family::kOneD) && !isCoarse) return false;
  work.image = QVBlur::blur(work.image, kMinKernel, kMinKernel);
  return LogModeImage(work.image, "SmoothImg");
}

// The image of DM_MORPHING (`PrepareMorphedImage`).
bool PrepareMorphImage(WorkImage& work) {
  if (!work.image.IsBinary()) return false;
  const int kernel = std::max(kMinKernel, MathUtils::trunc(work.area->moduleSize) / 2);
  work.image = QVBlur::Morphology(work.image, MorphOperation::Dilate, MorphShape::Rectangle, kernel, kernel);
  return LogModeImage(work.image, "MorphImg");
}

bool PrepareSharpenedImage(WorkImage& work) {
  const int kernel = std::max(kMinKernel, MathUtils::trunc(work.area->moduleSize));
  work.image = QVBlur::Sharpen(work.image, kernel, kernel);
  return LogModeImage(work.image, "SharppenImg");
}

// The longer of the two edges that face each other across the area, truncated.
int LongerOpposite(const QuadPoints& v, int edge) {
  const int next = (edge + 1) % 4;
  return MathUtils::trunc(std::max(v[edge].DistanceTo(v[next]), v[edge + 2].DistanceTo(v[(next + 2) % 4])));
}

// An upright grey image of a matrix code for its deblurrer: a square for the symbols that are square, and for a
// DataMatrix symbol that is nearly one. Other areas keep their image.
bool PrepareDeblurGrayImg(WorkImage& work) {
  // Width over height strictly between these makes a DataMatrix area square.
  constexpr double kMinSquareRatio = 0.9;
  constexpr double kMaxSquareRatio = 1.1;
  const FunctionLog log(5, "PrepareDeblurGrayImg");
  QCR_CodeArea& area = *work.area;
  const BarcodeFormatContainer& format = area.format;
  const bool isSquare = format.Is(family::kQr) || format.Is(family::kAztec) || format.Is(family::kMicroQr);
  const auto logImage = [&] {
    if (QVLog::AllowLogging(2, kLogImages))
      WriteImgLog(work.image, 2, "[]CodeAreaPreProImg_Deblur_%d.png", NextDebugImageNumber());
  };
  // A DotCode symbol is read on its image as it is, which is shown all the same.
  if (format.Is(family::kDotCode)) logImage();
  // The area's quadrilateral is rebuilt whenever its vertices are set, so it has no refresh to wait for here.
  if (!isSquare && !format.Is(family::kDataMatrix)) return true;

  const QuadPoints& vertices = area.GetVertices();
  int width = LongerOpposite(vertices, 0);
  int height = LongerOpposite(vertices, 1);
  // An area with no height is no square: the guard only keeps the division defined, and the warp below fails on it.
  const double ratio = height > 0 ? static_cast<double>(width) / height : 0.0;
  const bool isNearlySquare = ratio > kMinSquareRatio && ratio < kMaxSquareRatio;
  if (isSquare || isNearlySquare) width = height = std::max(width, height);
  const auto normalized = QV_ImageProcess::BarcodeImgNormalized(work.image, vertices, width, height);
  // A warp that cannot be made (an area folded onto a line) leaves no image to analyse, and deep analysis ends here
  // rather than reading the unwarped cut-out with vertices that no longer fit it.
  if (!normalized) return false;
  work.Advance(normalized->image, normalized->transform);
  area.SetVertices(normalized->corners);
  // The centre moves with the four ring points: left where it was, it would point into the old image.
  if (format.Is(family::kAztec)) area.aztec.Transform(normalized->transform);
  logImage();
  return true;
}

}  // namespace

bool IsAreaImageBinary(const QVMatrix& image, const QV_Quad& area) {
  constexpr int kSampledRows = 16;
  const QVRect box = area.GetBoundingRect();
  const int endRow = std::min(box.Bottom(), image.GetRows()) - 1;
  const int endColumn = std::min(box.Right(), image.GetCols()) - 1;
  for (int y = std::max(0, box.y); y < endRow; y += std::max(1, box.height / kSampledRows)) {
    for (int x = std::max(0, box.x); x < endColumn; ++x) {
      if (image.at(x, y) != kInk && image.at(x, y) != kPaper) return false;
    }
  }
  return true;
}

bool PrepareFilteredBinaryImage(DeblurMode mode, const BarcodeScaleModeSetting& scaleSetting, WorkImage& work,
                                const KeptWarp* earlierCut) {
  // The answer is whether the mode has an image to read, where an answer that is always true and a separate deblur
  // flag (cleared for DM_DEEP_ANALYSIS) would say less: nothing reads such a flag, and the mode ends on false. The
  // DotCode relocation is done by the mode before this call. Without a cut-out there is nothing to filter.
  if (work.image.empty()) return false;
  switch (mode) {
    case DM_BASED_ON_LOC_BIN:
      return PrepareLocBinImage(scaleSetting, work, earlierCut);
    case DM_DIRECT_BINARIZATION:
    case DM_THRESHOLD_BINARIZATION:
      return true;
    case DM_GRAY_EQUALIZATION:
      return PrepareEqualizedGrayImage(work);
    case DM_SMOOTHING:
      return PrepareSmoothImage(work);
    case DM_MORPHING:
      return PrepareMorphImage(work);
    case DM_SHARPENING:
      return PrepareSharpenedImage(work);
    case DM_DEEP_ANALYSIS:
      return PrepareDeblurGrayImg(work);
    case DM_SHARPENING_SMOOTHING:
      work.image = QVBlur::blur(QVBlur::Sharpen(work.image, kMinKernel, kMinKernel), kMinKernel, kMinKernel);
      return true;
    default:
      return false;
  }
}

}  // namespace quorvex::qcr
