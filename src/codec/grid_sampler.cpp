#include "codec/grid_sampler.h"

#include <algorithm>

namespace quorvex::codec {
namespace {

constexpr QVPointF kHalfPixel(0.5f, 0.5f);

QVPoint PixelOf(QVPointF point, bool noHalf) { return TruncPoint(noHalf ? point : point + kHalfPixel); }

bool IsDarkByVote(const QVMatrix& binary, QVPoint centre) {
  constexpr int kMinDarkVotes = 6;
  int votes = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) votes += binary.IsInk(centre + QVPoint(dx, dy));
  }
  return votes >= kMinDarkVotes;
}

// A binary image holds 0 and 255 only, so a pixel that is not paper is 255. A caller that passes a grey image in its
// place wants only the grey values, and reads none of the bits.
bool IsModuleDark(const QVMatrix& binary, QVPointF centre, const GridSamplingOptions& options) {
  if (options.vote) return IsDarkByVote(binary, PixelOf(centre, !options.target));
  return binary.IsInk(PixelOf(centre, options.noHalf));
}

uint8_t GreyOfModule(const GridImages& images, QVPointF centre, bool noHalf) {
  if (!noHalf) centre += kHalfPixel;
  const QVPoint pixel = TruncPoint(images.greyTransform ? images.greyTransform->Map(centre) : centre);
  return images.grey.at(images.grey.isValidPoint(pixel) ? pixel : QVPoint());
}

int ScoreModuleContrast(const QVMatrix& moduleImage, const BitMatrix& bits, int x, int y) {
  const bool dark = bits.get(x, y);
  int sum = 0, count = 0;
  for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, bits.getHeight() - 1); ++ny) {
    for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, bits.getWidth() - 1); ++nx) {
      const bool differs = bits.get(nx, ny) != dark;
      sum += differs * moduleImage.at(nx, ny);
      count += differs;
    }
  }
  if (count == 0) return 100;

  // The score grows with the square of the contrast, and is full from 115 grey levels on.
  const int contrast = (sum / count - moduleImage.at(x, y)) * (dark ? 1 : -1);
  return contrast < 1 ? 0 : std::min(100, (contrast * contrast * 500) >> 16);
}

}  // namespace

SampledGrid SampleGrid(const GridImages& images, QVMatrix& moduleImage, int dimensionX, int dimensionY,
                       const Matrix3& transform, const GridSamplingOptions& options) {
  if (dimensionX < 1 || dimensionY < 1) return {};
  const bool recordGrey = !images.grey.empty();
  if (recordGrey && (moduleImage.GetRows() < dimensionY || moduleImage.GetCols() < dimensionX)) {
    moduleImage = QVMatrix(dimensionY, dimensionX);
  }

  const QVRect block{options.offsetX, options.offsetY, dimensionX, dimensionY};
  std::vector<QVPointF> centres;
  centres.reserve(static_cast<size_t>(dimensionX) * dimensionY);
  for (int y = block.y; y < block.Bottom(); ++y) {
    for (int x = block.x; x < block.Right(); ++x) centres.push_back(ToFloat(QVPoint(x, y)) + kHalfPixel);
  }
  QVTransform::QVPerspectiveTransform(transform, centres);
  if (!CheckAndNudgePoints(images.binary, centres, options.noHalf, options.markOutside)) return {};

  SampledGrid grid;
  if (!options.target) grid.bits = BitMatrix(dimensionX, dimensionY);
  BitMatrix& bits = options.target ? *options.target : grid.bits;
  auto centre = centres.begin();
  for (int y = block.y; y < block.Bottom(); ++y) {
    for (int x = block.x; x < block.Right(); ++x, ++centre) {
      const bool outside = centre->x < 0;
      if (recordGrey && moduleImage.isValidPoint(x, y)) {
        moduleImage.at(x, y) = outside ? 0 : GreyOfModule(images, *centre, options.noHalf);
      }
      if (outside || !bits.isInside(x, y)) continue;
      if (IsModuleDark(images.binary, *centre, options)) bits.set(x, y);
    }
  }

  // A caller that rates a matrix of its own against these grey values, or a whole symbol sampled block by block,
  // asks for no score here and rates it afterwards with CalcModuleContrastScore.
  if (options.target) grid.bits = bits;
  if (options.score && !moduleImage.empty()) grid.score = CalcModuleContrastScore(moduleImage, bits);
  return grid;
}

BitMatrix SampleGridWithTransform(const QVMatrix& binary, int dimensionX, int dimensionY, const Matrix3& transform,
                                  std::span<const ResultPoint> columnPoints, std::span<const ResultPoint> rowPoints) {
  // Each column and each row needs its point; with fewer, the grid has no position for the last ones.
  if (std::ssize(columnPoints) < dimensionX || std::ssize(rowPoints) < dimensionY) return {};
  const Matrix3 toModules = transform.Inverted();
  std::vector<float> columnPositions;
  for (int x = 0; x < dimensionX; ++x) columnPositions.push_back(toModules.Map(columnPoints[x]).x);

  BitMatrix bits(dimensionX, dimensionY);
  std::vector<QVPointF> centres;
  centres.reserve(static_cast<size_t>(bits.getWidth()) * bits.getHeight());
  for (int y = 0; y < dimensionY; ++y) {
    const float rowPosition = toModules.Map(rowPoints[y]).y;
    for (const float columnPosition : columnPositions) centres.emplace_back(columnPosition, rowPosition);
  }
  QVTransform::QVPerspectiveTransform(transform, centres);
  if (!CheckAndNudgePoints(binary, centres, false, false)) return {};
  auto centre = centres.begin();
  for (int y = 0; y < dimensionY; ++y) {
    for (int x = 0; x < dimensionX; ++x, ++centre) {
      if (binary.IsInk(PixelOf(*centre, false))) bits.set(x, y);
    }
  }
  return bits;
}

bool CheckAndNudgePoints(const QVMatrix& image, std::span<QVPointF> points, bool noHalf, bool markOutside) {
  const int width = image.GetCols(), height = image.GetRows();
  for (QVPointF& point : points) {
    const QVPoint pixel = PixelOf(point, noHalf);
    if (image.isValidPoint(pixel)) continue;
    if (pixel.x < -1 || pixel.x > width || pixel.y < -1 || pixel.y > height) {
      if (!markOutside) return false;
      point.x = -1.0f;
      continue;
    }
    const QVPoint onBorder = image.ClampPoint(pixel);
    if (onBorder.x != pixel.x) point.x = static_cast<float>(onBorder.x);
    if (onBorder.y != pixel.y) point.y = static_cast<float>(onBorder.y);
  }
  return true;
}

int CalcModuleContrastScore(const QVMatrix& moduleImage, const BitMatrix& bits) {
  const int width = bits.getWidth(), height = bits.getHeight();
  // A module image is kept from one sampling to the next and only ever grows, so after a larger symbol it is larger
  // than the matrix: its first rows and columns are this matrix's. Scoring only a module image of the matrix's very
  // size would rate every later, smaller symbol 0.
  if (bits.empty() || moduleImage.GetCols() < width || moduleImage.GetRows() < height) return 0;
  // Row by row, in image order; a sum does not depend on the order of its terms.
  int sum = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) sum += ScoreModuleContrast(moduleImage, bits, x, y);
  }
  return sum / (width * height);
}

}  // namespace quorvex::codec
