#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/core/point.h"
#include "platform/core/timeout_checker.h"
#include "platform/imaging/matrix.h"
#include "platform/imaging/transform.h"

// Pixel operations. None changes its source, an empty source gives an empty result, and in a binary result the
// dark pixels of the source are kInk (255).
namespace quorvex {

// The platform's morphology enumerations `QVPW_EnumMorphOperation` and `QVPW_EnumMorphShape`, with their values.
enum class MorphOperation { Erode = 0, Dilate = 1, Open = 2, Close = 3, None = 5 };
enum class MorphShape { Rectangle = 0, Cross = 1, Ellipse = 2 };

enum class BinarizationMode { Skip = 0, Auto = 1, LocalBlock = 2, Threshold = 4, End = -1 };
enum class GrayscaleEnhancementMode {
  Skip = 0,
  Auto = 1,
  General = 2,
  GrayEqualize = 4,
  GraySmooth = 8,
  SharpenSmooth = 16,
  End = -1
};
enum class GrayscaleTransformationMode { Skip = 0, Inverted = 1, Original = 2, Both = 4, End = -1 };

struct BinarizationParameters {
  BinarizationMode mode = BinarizationMode::LocalBlock;
  int blockSizeX = 0;  // below 3: chosen from the image; read and set as a field (`GetBlockSizeX`, `SetBlockSizeX`)
  int blockSizeY = 0;
  bool fillVacancy = true;  // keeps the inside of a dark area that is larger than the block dark
  int grayscaleEnhancementModesIndex = -1;
  int thresholdCompensation = 10;
  int threshold = -1;  // of mode Threshold; negative: from the histogram
  MorphOperation morphOperation = MorphOperation::None;
  MorphShape morphShape = MorphShape::Cross;
  int morphSizeX = 0;
  int morphSizeY = 0;

  bool operator==(const BinarizationParameters&) const = default;
};

struct EnhancementParameters {
  GrayscaleEnhancementMode mode = GrayscaleEnhancementMode::General;  // General leaves the image as it is
  int smoothBlockSizeX = 3;
  int smoothBlockSizeY = 3;
  int sharpenBlockSizeX = 3;
  int sharpenBlockSizeY = 3;

  bool operator==(const EnhancementParameters&) const = default;
};

// `QVColor::ConvertColor` is one function per conversion: ToGray, and ToColour for grey to three channels.
namespace QVColor {
QVMatrix InvertColor(const QVMatrix& image);
QVMatrix ToGray(const QVMatrix& image);  // a grey source is returned as it is
// This is `QVColor::ConvertColor` of a grey image to colour, for drawing on.
QVMatrix ToColour(const QVMatrix& image);  // always a new image, to draw on
}  // namespace QVColor

namespace QVBlur {
// Acts on the high values: Dilate grows the ink of a binary image and the light parts of a grey one.
QVMatrix Morphology(const QVMatrix& image, MorphOperation operation, MorphShape shape, int width, int height);
QVMatrix blur(const QVMatrix& image, int width, int height);     // the mean over a box
QVMatrix Sharpen(const QVMatrix& image, int width, int height);  // adds the difference from that mean
}  // namespace QVBlur

namespace QVHistogram {
using Histogram = std::array<int, 256>;
Histogram CalcHistogram(const QVMatrix& gray);
// The level that best parts dark (at or below it) from light.
int CalcOtsuThreshold(const Histogram& histogram);
// Spreads the levels from `lowest` to `highest` evenly. Those beyond count as saturated, and become black or white.
QVMatrix EqualizeHist(const QVMatrix& gray, int lowest = 0, int highest = 255);
}  // namespace QVHistogram

namespace QVThreshold {
// Ink where a pixel is at least `compensation` darker than the mean of the block around it.
QVMatrix AdaptiveThshold(const QVMatrix& gray, int blockWidth, int blockHeight, int compensation);
}  // namespace QVThreshold

namespace QV_ImageProcess {

// The block size that binarisation chooses for an image when none is given.
int ChooseBlockSize(int width, int height);

// Local binarisation. A block size below 3 is chosen from the image. The deadline is read between bands of rows of
// the block means: where it passes before the last, the result is empty.
QVMatrix BinImgWithFillInnerSpace(const QVMatrix& gray, int blockWidth, int blockHeight, int compensation,
                                  bool fillVacancy, const QVTimeoutChecker* deadline = nullptr);
inline QVMatrix BinarizeImage(const QVMatrix& gray, int blockWidth = 0, int blockHeight = 0, int compensation = 10) {
  return BinImgWithFillInnerSpace(gray, blockWidth, blockHeight, compensation, true);
}
// Ink at or below the threshold; a negative one is taken from the histogram.
QVMatrix BinarizeImageByThresholdValue(const QVMatrix& gray, int threshold);
// Empty where the local binarisation runs out of time.
QVMatrix BinarizeImgByMode(const BinarizationParameters& parameters, const QVMatrix& gray,
                           const QVTimeoutChecker* deadline = nullptr);

// These two return the source itself when the mode changes nothing.
QVMatrix PreprocessGrayImgByMode(const EnhancementParameters& parameters, const QVMatrix& gray);
QVMatrix GrayscaleTransformedImageByMode(GrayscaleTransformationMode mode, const QVMatrix& gray);

// True when the image's grey levels leave more than a `share`-th part of the scale from 0 to 255 unused, so that
// spreading them gains contrast.
bool IsImgNeedGrayEqualized(const QVMatrix& gray, int share);

// The mean of each column of the rectangle; with `darkIsHigh`, 255 less that mean.
std::vector<double> GetImgGrayProjection(const QVMatrix& gray, const QVRect& rect, bool darkIsHigh);

struct NormalizedImage {
  QVMatrix image;
  Matrix3 transform;   // from the source to `image`
  QuadPoints corners;  // where the given corners lie in `image`
};
// Straightens a quadrilateral into a rectangle of width x height, corner 0 at the top left and on clockwise, with
// a margin of the surroundings. A negative margin is chosen from the size. Nothing for a degenerate quadrilateral.
std::optional<NormalizedImage> BarcodeImgNormalized(const QVMatrix& source, const QuadPoints& corners, int width,
                                                    int height, int marginX = -1, int marginY = -1,
                                                    Interpolation interpolation = Interpolation::Linear);

}  // namespace QV_ImageProcess
}  // namespace quorvex
