#include <algorithm>
#include <cmath>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/imaging/box_mean.h"
#include "platform/imaging/image_process.h"
#include "platform/imaging/opencv_bridge.h"
#include "platform/imaging/picture_quality.h"

namespace quorvex {
namespace {

constexpr int kMinBlockSize = 3;
constexpr int kCellsPerBlock = 4;

int CellSize(int blockSize) { return std::max(2, blockSize / kCellsPerBlock); }

// One row of the binary image: ink strictly below the level less the compensation, so that a level that saturates
// at 0 makes none. A level is the block mean, but at most `highestMean`.
void ThresholdRow(const std::uint8_t* pixels, const std::uint8_t* means, int columns, int compensation, int highestMean,
                  std::uint8_t* out) {
  // Beyond a whole range of levels every shift gives the same.
  const int shift = std::clamp(compensation - 1, -255, 255);
  highestMean = std::clamp(highestMean, 0, 255);
  int x = 0;
#if CV_SIMD128
  // Sixteen pixels at a time: the sums saturate, and one of the two shifts is none. The last sixteen of a row long
  // enough may overlap those before.
  constexpr int kLanes = cv::v_uint8x16::nlanes;
  const cv::v_uint8x16 highest = cv::v_setall_u8(static_cast<std::uint8_t>(highestMean)),
                       down = cv::v_setall_u8(static_cast<std::uint8_t>(std::max(shift, 0))),
                       up = cv::v_setall_u8(static_cast<std::uint8_t>(std::max(-shift, 0)));
  for (; x < columns && columns >= kLanes; x += kLanes) {
    const int at = std::min(x, columns - kLanes);
    const cv::v_uint8x16 level = cv::v_min(cv::v_load(means + at), highest) - down + up;
    cv::v_store(out + at, cv::v_load(pixels + at) < level);
  }
#endif
  for (; x < columns; ++x) {
    const int level = std::clamp(std::min<int>(means[x], highestMean) - shift, 0, 255);
    out[x] = pixels[x] < level ? kInk : kPaper;
  }
}

// In a rendered picture, the grey of a pixel between black and white says how much of it is covered. The block mean
// would make it ink beside a quiet zone and paper among wide bars, and so move edges by up to a pixel. A pixel that is
// half covered follows its left or upper neighbour, so that bars and spaces keep their widths. Along row y; the pixels
// at the border keep their levels.
void RoundSharpEdgesOfRow(const QVMatrix& gray, int y, QVMatrix& binary) {
  constexpr std::uint8_t kFullContrast = 240;
  constexpr std::uint8_t kLimitRising = 129, kLimitFalling = 127;
  const auto contrast = [](std::uint8_t a, std::uint8_t b) -> std::uint8_t { return std::max(a, b) - std::min(a, b); };
  if (y < 1 || y + 1 >= gray.GetRows()) return;
  const int last = gray.GetCols() - 1;
  const std::uint8_t *above = gray.ptr(y - 1), *row = gray.ptr(y), *below = gray.ptr(y + 1);
  std::uint8_t* out = binary.ptr(y);
  int x = 1;
#if CV_SIMD128
  // Sixteen pixels at a time, just as the single pixels below. A pixel that has been rounded rounds the same again,
  // so the last sixteen of a stretch may overlap those before, as far as the row is long enough.
  constexpr int kLanes = cv::v_uint8x16::nlanes;
  const cv::v_uint8x16 full = cv::v_setall_u8(kFullContrast), rising = cv::v_setall_u8(kLimitRising),
                       falling = cv::v_setall_u8(kLimitFalling), ink = cv::v_setall_u8(kInk),
                       paper = cv::v_setall_u8(kPaper);
  for (; x < last && last - kLanes >= 1; x += kLanes) {
    const int at = std::min(x, last - kLanes);
    const cv::v_uint8x16 left = cv::v_load(row + at - 1), right = cv::v_load(row + at + 1), up = cv::v_load(above + at),
                         down = cv::v_load(below + at);
    const cv::v_uint8x16 acrossRow = cv::v_absdiff(left, right), acrossColumn = cv::v_absdiff(up, down);
    // Most pixels lie on no edge of full contrast, and keep their level.
    const cv::v_uint8x16 isSharp = cv::v_max(acrossRow, acrossColumn) >= full;
    if (!cv::v_check_any(isSharp)) continue;
    const cv::v_uint8x16 own = cv::v_load(row + at), kept = cv::v_load(out + at);
    const cv::v_uint8x16 alongRow = acrossRow >= acrossColumn;
    const cv::v_uint8x16 before = cv::v_select(alongRow, left, up), after = cv::v_select(alongRow, right, down);
    const cv::v_uint8x16 limit = cv::v_select(before < after, rising, falling);
    const cv::v_uint8x16 rounded = cv::v_select(own < limit, ink, paper);
    cv::v_store(out + at, cv::v_select(isSharp, rounded, kept));
  }
#endif
  for (; x < last; ++x) {
    const std::uint8_t left = row[x - 1], right = row[x + 1], up = above[x], down = below[x], own = row[x];
    const bool alongRow = contrast(left, right) >= contrast(up, down);
    const std::uint8_t before = alongRow ? left : up, after = alongRow ? right : down;
    const std::uint8_t limit = before < after ? kLimitRising : kLimitFalling;
    const std::uint8_t rounded = own < limit ? kInk : kPaper, kept = out[x];
    out[x] = contrast(before, after) >= kFullContrast ? rounded : kept;
  }
}

void RoundSharpEdges(const QVMatrix& gray, QVMatrix& binary) {
  for (int y = 0; y < gray.GetRows(); ++y) RoundSharpEdgesOfRow(gray, y, binary);
}

// What thresholding against the block means gives: the binary image, and the means at the centres of cells of
// `cellSize` pixels (none for 0).
struct MeanThresholding {
  QVMatrix binary;
  QVMatrix cellMeans;
};

// Each cell's mean is the mean at its centre pixel, or the nearest inside the image.
int CellCentre(int cell, int cellSize, int pixels) { return std::min(cell * cellSize + cellSize / 2, pixels - 1); }

// The block means are taken a row at a time, and each row thresholded (and its sharp edges rounded) at once, with no
// image of the means. Nothing, where the deadline passes first.
MeanThresholding ThresholdAgainstMeans(const QVMatrix& gray, int blockWidth, int blockHeight, int compensation,
                                       int cellSize, bool roundSharpEdges, int highestMean = 255,
                                       const QVTimeoutChecker* deadline = nullptr) {
  MeanThresholding result;
  if (gray.empty()) return result;
  const int rows = gray.GetRows(), columns = gray.GetCols();
  result.binary = QVMatrix::Uninitialized(rows, columns);
  if (cellSize > 0)
    result.cellMeans = QVMatrix::Uninitialized((rows + cellSize - 1) / cellSize, (columns + cellSize - 1) / cellSize);
  int nextCellRow = 0;
  const bool whole = ForEachBoxMeanRow(
      gray, blockWidth, blockHeight,
      [&](int y, const std::uint8_t* means) {
        for (; nextCellRow < result.cellMeans.GetRows() && CellCentre(nextCellRow, cellSize, rows) == y;
             ++nextCellRow) {
          std::uint8_t* cells = result.cellMeans.ptr(nextCellRow);
          for (int column = 0; column < result.cellMeans.GetCols(); ++column)
            cells[column] = means[CellCentre(column, cellSize, columns)];
        }
        ThresholdRow(gray.ptr(y), means, columns, compensation, highestMean, result.binary.ptr(y));
        if (roundSharpEdges) RoundSharpEdgesOfRow(gray, y, result.binary);
      },
      deadline);
  if (!whole) return {};
  result.binary.SetBinary(true);
  return result;
}

QVMatrix SampleCellCentres(const QVMatrix& image, int cellSize) {
  QVMatrix cells =
      QVMatrix::Uninitialized((image.GetRows() + cellSize - 1) / cellSize, (image.GetCols() + cellSize - 1) / cellSize);
  for (int row = 0; row < cells.GetRows(); ++row) {
    const std::uint8_t* pixels = image.ptr(CellCentre(row, cellSize, image.GetRows()));
    for (int column = 0; column < cells.GetCols(); ++column) {
      cells.at(column, row) = pixels[CellCentre(column, cellSize, image.GetCols())];
    }
  }
  return cells;
}

struct CellRange {
  int darkest = 255;
  int brightest = 0;
};

CellRange RangeOfCell(const QVMatrix& gray, const QVRect& cell) {
  CellRange range;
  for (int y = cell.y; y < cell.Bottom(); ++y) {
    for (int x = cell.x; x < cell.Right(); ++x) {
      range.darkest = std::min<int>(range.darkest, gray.at(x, y));
      range.brightest = std::max<int>(range.brightest, gray.at(x, y));
    }
  }
  return range;
}

// The inside of a dark area is flat. A cell whose own pixels span more than its depth below the darkest ink nearby
// holds edges of its own: ink and paper of a dim part that a far brighter place nearby, such as a lamp's reflection,
// makes look dark.
bool HoldsEdges(const CellRange& range, int mean, int ink) {
  constexpr int kMinEdgeRange = 20;
  return range.brightest - range.darkest > std::max(kMinEdgeRange, mean - ink);
}

// Paper in a dim part of a picture, such as a room lit only by a lamp, is far darker than the lamp's reflection, but
// its ink is a small share of its level still; the inside of a dark area is hardly brighter than the ink nearby.
// Light scales paper and ink alike, so the test is a ratio: at a fifth of daylight, grey print and grain leave the
// ink nearby at a quarter of the paper's level or a little more, and only a few levels stand for both.
bool IsDimPaper(int level, int ink) {
  constexpr int kMinDepth = 8;
  constexpr int kLevelsPerInkLevel = 3;
  return level > kLevelsPerInkLevel * ink + kMinDepth;
}

// Deep inside a dark area no pixel is darker than its block, so local thresholding leaves a hole. A cell belongs
// to such a hole when its block is far darker than the paper nearby and none of its pixels stands out from it.
// Paper in a shadow looks the same, but has much darker ink on it. Faded ink is only a little darker than its
// paper, but nothing nearby is darker.
void FillVacancies(const QVMatrix& gray, const QVMatrix& cellMeans, int blockSize, QVMatrix& binary) {
  constexpr int kPaperSearchBlocks = 7;
  constexpr int kInkSearchBlocks = 5;
  constexpr int kNoiseShareOfContrast = 8;
  constexpr int kMinFadedDepth = 20;
  // A cell is ink itself while the darkest ink nearby is no further below it than this share of its depth.
  constexpr double kInkShareOfDepth = 0.3;
  const int cellSize = CellSize(blockSize);
  const auto extremes = [&](const QVMatrix& cells, MorphOperation operation, int blocks) {
    const int reach = (blocks * blockSize / cellSize) | 1;
    return QVBlur::Morphology(cells, operation, MorphShape::Rectangle, reach, reach);
  };
  const QVMatrix paperLevels = extremes(cellMeans, MorphOperation::Dilate, kPaperSearchBlocks);
  const QVMatrix inkLevels = extremes(SampleCellCentres(gray, cellSize), MorphOperation::Erode, kInkSearchBlocks);
  for (int row = 0; row < cellMeans.GetRows(); ++row) {
    for (int column = 0; column < cellMeans.GetCols(); ++column) {
      const int mean = cellMeans.at(column, row);
      const int paper = paperLevels.at(column, row);
      const int ink = inkLevels.at(column, row);
      const bool isFadedInk = paper - mean >= kMinFadedDepth && mean - ink <= kInkShareOfDepth * (paper - mean);
      if (2 * mean >= paper && !isFadedInk) continue;
      const QVRect cell = QVRect{column * cellSize, row * cellSize, cellSize, cellSize}.Intersect(gray.Bounds());
      const CellRange range = RangeOfCell(gray, cell);
      const int brightest = range.brightest;
      if (brightest > mean + (paper - mean) / kNoiseShareOfContrast || HoldsEdges(range, mean, ink)) continue;
      const int level = std::min(mean, brightest);
      const bool isShadow =
          2 * ink < level && (level - ink > kInkShareOfDepth * (paper - level) || IsDimPaper(level, ink));
      if (!isShadow) binary.Fill(cell, kInk);
    }
  }
}

QVMatrix BinarizeAgainstMeans(const QVMatrix& gray, int blockWidth, int blockHeight, int compensation, bool fillVacancy,
                              int highestMean = 255, const QVTimeoutChecker* deadline = nullptr) {
  const int blockSize = std::min(blockWidth, blockHeight);
  // Filling comes before rounding; rounding within each row as it is thresholded serves only where nothing is filled.
  MeanThresholding thresholded = ThresholdAgainstMeans(gray, blockWidth, blockHeight, compensation, CellSize(blockSize),
                                                       !fillVacancy, highestMean, deadline);
  if (thresholded.binary.empty()) return {};
  if (fillVacancy) {
    FillVacancies(gray, thresholded.cellMeans, blockSize, thresholded.binary);
    RoundSharpEdges(gray, thresholded.binary);
  }
  return thresholded.binary;
}

// An unsharp mask at the scale of the edges. It brings out the single modules that defocus has nearly levelled.
QVMatrix SteepenEdges(const QVMatrix& gray, const PictureQuality& quality) {
  constexpr double kMaxEdgeWidth = 8;
  constexpr double kSigmaPerWidth = 0.45;
  constexpr double kGainPerSquaredWidth = 1.8;
  constexpr double kMaxNoiseShareOfContrast = 0.15;
  constexpr int kBandRows = 128;
  const double width = std::min<double>(quality.edgeWidth, kMaxEdgeWidth);
  const double sigma = kSigmaPerWidth * width;
  const double noiseOfBend = std::max(quality.noise, 1.0f) / (std::sqrt(2 * MathUtils::kPi) * std::pow(sigma, 3));
  const double gain =
      std::min(kGainPerSquaredWidth * width * width, kMaxNoiseShareOfContrast * quality.Contrast() / noiseOfBend);
  return MapImage(gray, 1, [&](const cv::Mat& in, cv::Mat& out) {
    const cv::Mat bell = cv::getGaussianKernel(2 * MathUtils::round(3.5 * sigma) + 1, sigma, CV_32F);
    cv::Mat smooth, bend;
    // In bands, so that the floating-point images stay small. A filter reads on beyond the rows of a band.
    for (int top = 0; top < in.rows; top += kBandRows) {
      const cv::Range band(top, std::min(top + kBandRows, in.rows));
      const cv::Range padded(std::max(band.start - 1, 0), std::min(band.end + 1, in.rows));
      cv::sepFilter2D(in.rowRange(padded), smooth, CV_32F, bell, bell);
      cv::Laplacian(smooth.rowRange(band - padded.start), bend, CV_32F, 1, -gain);
      cv::add(in.rowRange(band), bend, out.rowRange(band), cv::noArray(), CV_8U);
    }
  });
}

// For each cell the level halfway between the extremes of the block around it; 0 where they span less than minRange.
// The bright extreme is at most the paper's level: halfway to a lamp's reflection beside a dim print lies above its
// paper, which would all turn to ink.
QVMatrix FindMidLevels(const QVMatrix& gray, int cellSize, int minRange, int paper) {
  constexpr int kReach = kCellsPerBlock | 1;
  const auto blockExtremes = [&](MorphOperation operation) {
    const QVMatrix ofCells = QVBlur::Morphology(gray, operation, MorphShape::Rectangle, cellSize, cellSize);
    return QVBlur::Morphology(SampleCellCentres(ofCells, cellSize), operation, MorphShape::Rectangle, kReach, kReach);
  };
  const QVMatrix darkest = blockExtremes(MorphOperation::Erode);
  QVMatrix levels = blockExtremes(MorphOperation::Dilate);
  for (int row = 0; row < levels.GetRows(); ++row) {
    for (int column = 0; column < levels.GetCols(); ++column) {
      const int low = darkest.at(column, row), high = std::min<int>(levels.at(column, row), paper);
      levels.at(column, row) = high - low < minRange ? 0 : (low + high) / 2;
    }
  }
  return levels;
}

// Decides anew the pixels of the cells that have a level.
void ThresholdAgainstCells(const QVMatrix& gray, const QVMatrix& cellLevels, int cellSize, int compensation,
                           QVMatrix& binary) {
  for (int y = 0; y < gray.GetRows(); ++y) {
    const std::uint8_t *levels = cellLevels.ptr(y / cellSize), *pixels = gray.ptr(y);
    std::uint8_t* out = binary.ptr(y);
    for (int column = 0; column < cellLevels.GetCols(); ++column) {
      if (levels[column] == 0) continue;
      const int limit = levels[column] - compensation;
      const int end = std::min((column + 1) * cellSize, gray.GetCols());
      for (int x = column * cellSize; x < end; ++x) out[x] = pixels[x] < limit ? kInk : kPaper;
    }
  }
}

// Beside a quiet zone the mean of a block is nearly that of the paper. On soft edges that would swell the outer
// modules until they merge, so the threshold lies midway between ink and paper instead. Faint parts keep their means:
// sharpening would only bring out the grain of the paper there.
QVMatrix BinarizeSoftPicture(const QVMatrix& gray, const PictureQuality& quality, int blockSize, int compensation,
                             bool fillVacancy, const QVTimeoutChecker* deadline) {
  constexpr double kMinRangeInContrast = 0.4;
  constexpr double kMinRangeInNoise = 9;
  const int cellSize = CellSize(blockSize);
  const int minRange =
      MathUtils::round(std::max(kMinRangeInContrast * quality.Contrast(), kMinRangeInNoise * quality.noise));
  MeanThresholding thresholded =
      ThresholdAgainstMeans(gray, blockSize, blockSize, compensation, cellSize, false, 255, deadline);
  if (thresholded.binary.empty()) return {};
  ThresholdAgainstCells(SteepenEdges(gray, quality), FindMidLevels(gray, cellSize, minRange, quality.paper), cellSize,
                        compensation, thresholded.binary);
  if (fillVacancy) FillVacancies(gray, thresholded.cellMeans, blockSize, thresholded.binary);
  return thresholded.binary;
}

// In a picture only a few blocks across, most blocks take in much of the quiet zone. Their means would make ink of
// the narrow spaces, which pixels this coarse leave grey.
int HighestMean(const QVMatrix& gray, const PictureQuality& quality) {
  constexpr int kSmallSide = 100;
  constexpr double kShareOfContrast = 0.68;
  if (std::min(gray.GetRows(), gray.GetCols()) >= kSmallSide || quality.Contrast() == 0) return 255;
  return quality.darkest + MathUtils::round(kShareOfContrast * quality.Contrast());
}

// The compensation is meant for a well-exposed picture. A dim one gets less, as far as its noise allows.
QVMatrix BinarizeByQuality(const QVMatrix& gray, int blockSize, int compensation, bool fillVacancy,
                           const QVTimeoutChecker* deadline) {
  constexpr float kFullContrast = 150;
  constexpr float kMinExposure = 0.25f;
  // At full contrast: the noise that the compensation keeps off the paper, and the noise that breaks up the bars.
  constexpr float kToleratedNoise = 5;
  constexpr float kGrainyNoise = 11;
  constexpr float kSoftEdgeWidth = 1.3f;
  const PictureQuality quality = MeasurePictureQuality(gray);
  const float exposure = std::clamp(static_cast<float>(quality.Contrast()) / kFullContrast, kMinExposure, 1.0f);
  const float share = std::clamp(quality.noise / kToleratedNoise, exposure, 1.0f);
  compensation = MathUtils::round(static_cast<float>(compensation) * share);
  if (quality.noise > kGrainyNoise * exposure) {
    const QVMatrix smooth = MapImage(gray, 1, [](const cv::Mat& in, cv::Mat& out) {
      cv::GaussianBlur(in, out, {3, 3}, 0);
    });
    return BinarizeAgainstMeans(smooth, blockSize, blockSize, compensation, fillVacancy, 255, deadline);
  }
  if (quality.edgeWidth > kSoftEdgeWidth)
    return BinarizeSoftPicture(gray, quality, blockSize, compensation, fillVacancy, deadline);
  return BinarizeAgainstMeans(gray, blockSize, blockSize, compensation, fillVacancy, HighestMean(gray, quality),
                              deadline);
}

}  // namespace

QVMatrix QVThreshold::AdaptiveThshold(const QVMatrix& gray, int blockWidth, int blockHeight, int compensation) {
  return ThresholdAgainstMeans(gray, blockWidth, blockHeight, compensation, 0, false).binary;
}

namespace QV_ImageProcess {

int ChooseBlockSize(int width, int height) {
  // Several modules of a symbol that fills a fair share of the picture, yet small against uneven lighting.
  constexpr double kBlocksPerSide = 22;
  return std::clamp(MathUtils::round(std::sqrt(static_cast<double>(width) * height) / kBlocksPerSide), 25, 81) | 1;
}

QVMatrix BinImgWithFillInnerSpace(const QVMatrix& gray, int blockWidth, int blockHeight, int compensation,
                                  bool fillVacancy, const QVTimeoutChecker* deadline) {
  if (gray.empty()) return {};
  const int chosen = ChooseBlockSize(gray.GetCols(), gray.GetRows());
  if (std::max(blockWidth, blockHeight) < kMinBlockSize)
    return BinarizeByQuality(gray, chosen, compensation, fillVacancy, deadline);
  blockWidth = blockWidth < kMinBlockSize ? chosen : std::min(blockWidth, 2 * gray.GetCols() + 1);
  blockHeight = blockHeight < kMinBlockSize ? chosen : std::min(blockHeight, 2 * gray.GetRows() + 1);
  return BinarizeAgainstMeans(gray, blockWidth, blockHeight, compensation, fillVacancy, 255, deadline);
}

QVMatrix BinarizeImageByThresholdValue(const QVMatrix& gray, int threshold) {
  if (threshold < 0) threshold = QVHistogram::CalcOtsuThreshold(QVHistogram::CalcHistogram(gray));
  QVMatrix binary =
      MapImage(gray, 1, [&](const cv::Mat& in, cv::Mat& out) { cv::compare(in, threshold, out, cv::CMP_LE); });
  binary.SetBinary(true);
  return binary;
}

QVMatrix BinarizeImgByMode(const BinarizationParameters& parameters, const QVMatrix& gray,
                           const QVTimeoutChecker* deadline) {
  const QVMatrix binary =
      parameters.mode == BinarizationMode::Threshold
          ? BinarizeImageByThresholdValue(gray, parameters.threshold)
          : BinImgWithFillInnerSpace(gray, parameters.blockSizeX, parameters.blockSizeY,
                                     parameters.thresholdCompensation, parameters.fillVacancy, deadline);
  if (parameters.morphOperation == MorphOperation::None || binary.empty()) return binary;
  return QVBlur::Morphology(binary, parameters.morphOperation, parameters.morphShape, parameters.morphSizeX,
                            parameters.morphSizeY);
}

}  // namespace QV_ImageProcess
}  // namespace quorvex
