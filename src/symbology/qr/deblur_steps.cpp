/*
 * Checks and prepares a blurred symbol, then samples its modules and scores them against the grey
 * image. The steps share state through the deblurrer: accepting the area overwrites its rectangle
 * and module size, which the later size check reads back. Those changes stay even when a later
 * check refuses the symbol.
 */
#include "symbology/qr/deblur_steps.h"

#include <algorithm>

namespace quorvex::qcr {
namespace {

constexpr double kWideValleyShare = 0.6;
constexpr int kMinPixelsPerModule = 2;

// Right and bottom count as inside the rectangle, so one whose bottom is 0 still touches row 0.
bool IsOutside(const DeblurRect& rect, const QVMatrix& image) {
  return rect.top >= image.GetRows() || rect.bottom < 0 || rect.left >= image.GetCols() || rect.right < 0;
}

}  // namespace

bool AcceptDeblurArea(Deblur2DBase& deblurrer, float moduleSize, float maxModulesAcross) {
  const QVMatrix& image = *deblurrer.source;
  DeblurRect& rect = deblurrer.rect;
  // Below a pixel; a size that is not a number is refused as well, since no later check would stop it.
  if (!(moduleSize >= 1.0f)) return false;
  // The longer side counts, halved in whole pixels: 31 by 20 allows a module size of up to 15.
  if (moduleSize > static_cast<float>(std::max(rect.Height(), rect.Width()) / 2)) return false;
  if (IsOutside(rect, image)) return false;
  rect = rect.ClampedTo(image.GetCols(), image.GetRows());
  deblurrer.moduleSize = moduleSize;
  return static_cast<float>(std::min(image.GetRows(), image.GetCols())) <= maxModulesAcross * moduleSize;
}

bool PrepareDeblurSymbol(Deblur2DBase& deblurrer, float moduleSize, ModulesAcross modules, FormatFamily family) {
  if (!AcceptDeblurArea(deblurrer, moduleSize, modules.max)) return false;
  deblurrer.PrepareWorkImage();
  if (deblurrer.IsNeedExiting() || !deblurrer.RectifyWorkImage(family)) return false;
  const float least = modules.min * deblurrer.moduleSize;
  return !(static_cast<float>(deblurrer.rect.Height()) <= least || static_cast<float>(deblurrer.rect.Width()) <= least);
}

bool HasWideValleys(const BandPair& bands, float moduleSize) {
  // The mean of both widths in modules: 3 and 4 pixels at a module size of 5 give 0.7.
  const float share = (bands.horizontal->valleyWidth + bands.vertical->valleyWidth) * (0.5f / moduleSize);
  return static_cast<double>(share) > kWideValleyShare;
}

bool HasRoomForModules(const GridPositions& positions) {
  return std::ranges::all_of(kGridAxes, [&](GridAxis axis) {
    const std::vector<int>& lines = positions[axis];
    // Lines bound modules, so there is one module fewer: 22 lines need a span of 42 pixels. The
    // empty test must come first, as front and back need an element.
    return !lines.empty() && kMinPixelsPerModule * (static_cast<int>(lines.size()) - 1) <= lines.back() - lines.front();
  });
}

std::unique_ptr<ImageModuleInfo> SampleModuleGrid(const Deblur2DBase& deblurrer) {
  return std::make_unique<ImageModuleInfo>(deblurrer.workImage, deblurrer.positions[GridAxis::Rows],
                                           deblurrer.positions[GridAxis::Columns], false);
}

codec::BitMatrix ModuleMatrixOf(const ImageModuleInfo& info) {
  codec::BitMatrix bits(info.Columns(), info.Rows());
  for (int row = 0; row < info.Rows(); ++row) {
    for (int column = 0; column < info.Columns(); ++column) {
      // The grid is addressed row first, the bit matrix column first.
      if (info.IsDark(row, column)) bits.set(column, row);
    }
  }
  return bits;
}

int ScoreModulesOnGrey(const QCRBarocdeModuleSampler& sampler, const Matrix3& transform,
                       const codec::BitMatrix& modules) {
  QVMatrix moduleImage;
  // Sampling at the matrix's own dimensions lets the score compare module with module.
  const codec::SampledGrid sampled =
      sampler.SampleGrid(moduleImage, modules.getWidth(), modules.getHeight(), transform, {.noHalf = true});
  // A grid that reaches out of the picture cannot be sampled; the confidence then stays where sampling starts it.
  if (sampled.bits.empty() || moduleImage.empty()) return codec::kUnloweredSamplingScore;
  return codec::CalcModuleContrastScore(moduleImage, modules);
}

}  // namespace quorvex::qcr
