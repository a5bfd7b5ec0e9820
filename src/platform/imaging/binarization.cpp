#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "platform/imaging/image_process.h"
#include "platform/imaging/opencv_bridge.h"

namespace quorvex {
namespace {

constexpr int kMinBlockSize = 3;

// Turns the image of block means into the binary image.
void ThresholdAgainstMeans(const QVMatrix& gray, int compensation, QVMatrix& means) {
  cv::Mat levels = GetMat(means);
  // Ink is strictly below the shifted level, so that a level that saturates at 0 makes none.
  cv::subtract(levels, compensation - 1, levels);
  cv::compare(GetMat(gray), levels, levels, cv::CMP_LT);
  means.SetBinary(true);
}

// In a rendered picture, the grey of a pixel between black and white says how much of it is covered. The block mean
// would make it ink beside a quiet zone and paper among wide bars, and so move edges by up to a pixel. A pixel that is
// half covered follows its left or upper neighbour, so that bars and spaces keep their widths.
void RoundSharpEdges(const QVMatrix& gray, QVMatrix& binary) {
  constexpr std::uint8_t kFullContrast = 240;
  const auto contrast = [](std::uint8_t a, std::uint8_t b) -> std::uint8_t { return std::max(a, b) - std::min(a, b); };
  const int last = gray.GetCols() - 1;
  for (int y = 1; y + 1 < gray.GetRows(); ++y) {
    const std::uint8_t *above = gray.ptr(y - 1), *row = gray.ptr(y), *below = gray.ptr(y + 1);
    std::uint8_t* out = binary.ptr(y);
    for (int x = 1; x < last; ++x) {
      const std::uint8_t left = row[x - 1], right = row[x + 1], up = above[x], down = below[x], own = row[x];
      const bool alongRow = contrast(left, right) >= contrast(up, down);
      const std::uint8_t before = alongRow ? left : up, after = alongRow ? right : down;
      const std::uint8_t limit = before < after ? 129 : 127;
      const std::uint8_t rounded = own < limit ? kInk : kPaper, kept = out[x];
      out[x] = contrast(before, after) >= kFullContrast ? rounded : kept;
    }
  }
}

QVMatrix SampleCellCentres(const QVMatrix& image, int cellSize) {
  QVMatrix cells =
      QVMatrix::Uninitialized((image.GetRows() + cellSize - 1) / cellSize, (image.GetCols() + cellSize - 1) / cellSize);
  for (int row = 0; row < cells.GetRows(); ++row) {
    const std::uint8_t* pixels = image.ptr(std::min(row * cellSize + cellSize / 2, image.GetRows() - 1));
    for (int column = 0; column < cells.GetCols(); ++column) {
      cells.at(column, row) = pixels[std::min(column * cellSize + cellSize / 2, image.GetCols() - 1)];
    }
  }
  return cells;
}

int BrightestPixel(const QVMatrix& gray, const QVRect& cell) {
  std::uint8_t brightest = 0;
  for (int y = cell.y; y < cell.Bottom(); ++y) {
    for (int x = cell.x; x < cell.Right(); ++x) brightest = std::max(brightest, gray.at(x, y));
  }
  return brightest;
}

// Deep inside a dark area no pixel is darker than its block, so local thresholding leaves a hole. A cell belongs
// to such a hole when its block is far darker than the paper nearby and none of its pixels stands out from it.
void FillVacancies(const QVMatrix& gray, const QVMatrix& cellMeans, int cellSize, int blockSize, QVMatrix& binary) {
  constexpr int kPaperSearchBlocks = 7;
  constexpr int kNoiseShareOfContrast = 8;
  const int reach = (kPaperSearchBlocks * blockSize / cellSize) | 1;
  const QVMatrix paperLevels =
      QVBlur::Morphology(cellMeans, MorphOperation::Dilate, MorphShape::Rectangle, reach, reach);
  for (int row = 0; row < cellMeans.GetRows(); ++row) {
    for (int column = 0; column < cellMeans.GetCols(); ++column) {
      const int mean = cellMeans.at(column, row);
      const int paper = paperLevels.at(column, row);
      if (2 * mean >= paper) continue;
      const QVRect cell = QVRect{column * cellSize, row * cellSize, cellSize, cellSize}.Intersect(gray.Bounds());
      if (BrightestPixel(gray, cell) <= mean + (paper - mean) / kNoiseShareOfContrast) binary.Fill(cell, kInk);
    }
  }
}

}  // namespace

QVMatrix QVThreshold::AdaptiveThshold(const QVMatrix& gray, int blockWidth, int blockHeight, int compensation) {
  QVMatrix binary = QVBlur::blur(gray, blockWidth, blockHeight);
  if (!binary.empty()) ThresholdAgainstMeans(gray, compensation, binary);
  return binary;
}

namespace QV_ImageProcess {

int ChooseBlockSize(int width, int height) {
  // Several modules of a symbol that fills a fair share of the picture, yet small against uneven lighting.
  constexpr double kBlocksPerSide = 22;
  return std::clamp(MathUtils::round(std::sqrt(static_cast<double>(width) * height) / kBlocksPerSide), 25, 81) | 1;
}

QVMatrix BinImgWithFillInnerSpace(const QVMatrix& gray, int blockWidth, int blockHeight, int compensation,
                                  bool fillVacancy) {
  if (gray.empty()) return {};
  const int chosen = ChooseBlockSize(gray.GetCols(), gray.GetRows());
  blockWidth = blockWidth < kMinBlockSize ? chosen : std::min(blockWidth, 2 * gray.GetCols() + 1);
  blockHeight = blockHeight < kMinBlockSize ? chosen : std::min(blockHeight, 2 * gray.GetRows() + 1);

  const int blockSize = std::min(blockWidth, blockHeight);
  const int cellSize = std::max(2, blockSize / 4);
  QVMatrix binary = QVBlur::blur(gray, blockWidth, blockHeight);
  const QVMatrix cellMeans = SampleCellCentres(binary, cellSize);
  ThresholdAgainstMeans(gray, compensation, binary);
  RoundSharpEdges(gray, binary);
  if (fillVacancy) FillVacancies(gray, cellMeans, cellSize, blockSize, binary);
  return binary;
}

QVMatrix BinarizeImageByThresholdValue(const QVMatrix& gray, int threshold) {
  if (threshold < 0) threshold = QVHistogram::CalcOtsuThreshold(QVHistogram::CalcHistogram(gray));
  QVMatrix binary =
      MapImage(gray, 1, [&](const cv::Mat& in, cv::Mat& out) { cv::compare(in, threshold, out, cv::CMP_LE); });
  binary.SetBinary(true);
  return binary;
}

QVMatrix BinarizeKeepingWidths(const QVMatrix& gray, int threshold) {
  QVMatrix binary = BinarizeImageByThresholdValue(gray, threshold);
  for (int y = 0; y < gray.GetRows(); ++y) {
    const uint8_t* levels = gray.ptr(y);
    uint8_t* row = binary.ptr(y);
    for (int x = 1; x + 1 < gray.GetCols(); ++x) {
      const bool isTie = levels[x] == threshold || levels[x] == threshold + 1;
      if (isTie && row[x - 1] != row[x + 1]) row[x] = row[x - 1];
    }
  }
  return binary;
}

QVMatrix BinarizeImgByMode(const BinarizationParameters& parameters, const QVMatrix& gray) {
  const QVMatrix binary = parameters.mode == BinarizationMode::Threshold
                              ? BinarizeImageByThresholdValue(gray, parameters.threshold)
                              : BinImgWithFillInnerSpace(gray, parameters.blockSizeX, parameters.blockSizeY,
                                                         parameters.thresholdCompensation, parameters.fillVacancy);
  if (parameters.morphOperation == MorphOperation::None) return binary;
  return QVBlur::Morphology(binary, parameters.morphOperation, parameters.morphShape, parameters.morphSizeX,
                            parameters.morphSizeY);
}

}  // namespace QV_ImageProcess
}  // namespace quorvex
