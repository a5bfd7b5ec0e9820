#include "platform/imaging/transform.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "platform/imaging/bilinear_warp.h"
#include "platform/imaging/opencv_bridge.h"

namespace quorvex {
namespace {

// OpenCV's warps address their source with 16-bit coordinates.
constexpr int kMaxWarpSourceSide = std::numeric_limits<short>::max() - 1;

float Finite(double value) {
  return std::isnan(value) ? -MathUtils::kIntLimit
                           : static_cast<float>(std::clamp<double>(value, -MathUtils::kIntLimit, MathUtils::kIntLimit));
}

bool HasCollinearCorners(const QuadPointsF& p) {
  constexpr double kMinDoubledArea = 1e-4;
  for (int i = 0; i < 4; ++i) {
    if (!(std::abs(Cross(p[(i + 1) & 3] - p[i], p[(i + 2) & 3] - p[i])) > kMinDoubledArea)) return true;
  }
  return false;
}

// The map of the unit square's corners (0, 0), (1, 0), (1, 1), (0, 1) onto the points.
Matrix3 FromUnitSquare(const QuadPointsF& p) {
  const auto precise = [&](int i) { return QVPoint_<double>(p[i].x, p[i].y); };
  const auto a = precise(0), b = precise(1), c = precise(2), d = precise(3);
  const auto skew = a - b + c - d;
  const double g = Cross(skew, d - c) / Cross(b - c, d - c);
  const double h = Cross(b - c, skew) / Cross(b - c, d - c);
  return {{b.x - a.x + g * b.x, d.x - a.x + h * d.x, a.x, b.y - a.y + g * b.y, d.y - a.y + h * d.y, a.y, g, h, 1}};
}

// Exact at quarter turns.
QVPoint_<double> CosineAndSine(double degrees) {
  const QVPoint_<double> unit(std::cos(MathUtils::ToRadians(degrees)), std::sin(MathUtils::ToRadians(degrees)));
  return std::fmod(degrees, 90) == 0 ? QVPoint_<double>(std::round(unit.x), std::round(unit.y)) : unit;
}

QVMatrix KeepBinary(const QVMatrix& source, Interpolation interpolation, QVMatrix result) {
  if (source.IsBinary() && interpolation != Interpolation::Nearest) {
    for (int y = 0; y < result.GetRows(); ++y) {
      std::uint8_t* row = result.ptr(y);
      for (int x = 0, count = result.GetCols(); x < count; ++x) row[x] = row[x] > kInk / 2 ? kInk : kPaper;
    }
  }
  result.SetBinary(source.IsBinary());
  return result;
}

// A quarter turn made in square tiles, so that transposing reads the source from the cache rather than down whole
// columns: each tile is transposed into a small buffer, then set in its place with its rows (a turn to the left) or its
// columns (to the right) reversed.
void TurnByAQuarter(const cv::Mat& source, cv::Mat& result, bool clockwise) {
  constexpr int kTile = 64;
  cv::Mat buffer(kTile, kTile, source.type());
  for (int y = 0; y < source.rows; y += kTile) {
    const int height = std::min(kTile, source.rows - y);
    for (int x = 0; x < source.cols; x += kTile) {
      const int width = std::min(kTile, source.cols - x);
      cv::Mat tile = buffer(cv::Rect(0, 0, height, width));
      cv::transpose(source(cv::Rect(x, y, width, height)), tile);
      const cv::Rect place = clockwise ? cv::Rect(source.rows - y - height, x, height, width)
                                       : cv::Rect(y, source.cols - x - width, height, width);
      cv::Mat target = result(place);
      cv::flip(tile, target, clockwise ? 1 : 0);
    }
  }
}

constexpr int kTurnBlock = cv::v_uint8x16::nlanes;
using TurnBlock = std::array<cv::v_uint8x16, kTurnBlock>;

// Sixteen rows of sixteen grey pixels turned into sixteen columns. Interleaving row i with row i + 8 moves each
// pixel's row and column bits round by one place; four rounds exchange row and column.
void TransposeSixteen(TurnBlock& rows) {
  for (int round = 0; round < 4; ++round) {
    TurnBlock mixed;
    for (int i = 0; i < kTurnBlock / 2; ++i)
      cv::v_zip(rows[i], rows[i + kTurnBlock / 2], mixed[2 * i], mixed[2 * i + 1]);
    rows = mixed;
  }
}

// Sixteen pixels in reverse order: the bytes of each pair swapped, then the pairs reversed, which the processors that
// we build for do with a few shuffles (a reversal of single bytes in one step needs a later instruction set).
cv::v_uint8x16 Reversed(const cv::v_uint8x16& pixels) {
  const cv::v_uint16x8 pairs = cv::v_reinterpret_as_u16(pixels);
  return cv::v_reinterpret_as_u8(cv::v_reverse((pairs << 8) | (pairs >> 8)));
}

// The pixel of the source that lands at (x, y) of a grey image turned by a quarter: to the right, the source's
// bottom row becomes the left column.
std::uint8_t TurnedPixel(const cv::Mat& source, int x, int y, bool clockwise) {
  return clockwise ? source.at<std::uint8_t>(source.rows - 1 - x, y) : source.at<std::uint8_t>(x, source.cols - 1 - y);
}

// A quarter turn of a grey image, sixteen by sixteen pixels at a time in registers, a band of sixteen rows across
// the whole width at a time: sixteen streams of reading that the processor foresees, and the lines of the result
// that a band leaves part-written stay in the cache for the next. Plain pointers throughout: a byte written may alias
// the steps of the images. Rows and columns beyond the last whole block are copied one by one.
void TurnGreyByAQuarter(const cv::Mat& source, cv::Mat& result, bool clockwise) {
  const int rows = source.rows, cols = source.cols;
  const int wholeRows = rows - rows % kTurnBlock, wholeCols = cols - cols % kTurnBlock;
  const std::uint8_t* const from = source.ptr<std::uint8_t>();
  std::uint8_t* const to = result.ptr<std::uint8_t>();
  const auto fromStep = static_cast<std::ptrdiff_t>(source.step), toStep = static_cast<std::ptrdiff_t>(result.step);
  for (int y = 0; y < wholeRows; y += kTurnBlock) {
    const std::uint8_t* const band = from + y * fromStep;
    for (int x = 0; x < wholeCols; x += kTurnBlock) {
      TurnBlock block;
      for (int i = 0; i < kTurnBlock; ++i) block[i] = cv::v_load(band + i * fromStep + x);
      TransposeSixteen(block);
      if (clockwise) {
        std::uint8_t* const out = to + x * toStep + rows - kTurnBlock - y;
        for (int i = 0; i < kTurnBlock; ++i) cv::v_store(out + i * toStep, Reversed(block[i]));
      } else {
        std::uint8_t* const out = to + (cols - 1 - x) * toStep + y;
        for (int i = 0; i < kTurnBlock; ++i) cv::v_store(out - i * toStep, block[i]);
      }
    }
  }
  // The source's last rows are the result's first columns (to the right) or its last (to the left); its last columns
  // the result's last rows (to the right) or first (to the left).
  const int firstUnfilledColumn = clockwise ? 0 : wholeRows;
  const int unfilledColumns = rows - wholeRows;
  for (int y = 0; y < result.rows; ++y) {
    for (int x = firstUnfilledColumn; x < firstUnfilledColumn + unfilledColumns; ++x) {
      result.at<std::uint8_t>(y, x) = TurnedPixel(source, x, y, clockwise);
    }
  }
  const int firstUnfilledRow = clockwise ? wholeCols : 0;
  for (int y = firstUnfilledRow; y < firstUnfilledRow + cols - wholeCols; ++y) {
    for (int x = 0; x < result.cols; ++x) result.at<std::uint8_t>(y, x) = TurnedPixel(source, x, y, clockwise);
  }
}

// A half turn of a grey image: each row reversed sixteen pixels at a time into the mirrored row.
void TurnGreyByAHalf(const cv::Mat& source, cv::Mat& result) {
  const int cols = source.cols;
  for (int y = 0; y < source.rows; ++y) {
    const std::uint8_t* from = source.ptr<std::uint8_t>(y);
    std::uint8_t* to = result.ptr<std::uint8_t>(source.rows - 1 - y);
    int x = 0;
    for (; x + kTurnBlock <= cols; x += kTurnBlock)
      cv::v_store(to + cols - kTurnBlock - x, Reversed(cv::v_load(from + x)));
    for (; x < cols; ++x) to[cols - 1 - x] = from[x];
  }
}

QVMatrix RotateByQuarters(const QVMatrix& source, int quarters) {
  if (quarters == 0) return source.Clone();
  constexpr cv::RotateFlags kFlags[] = {cv::ROTATE_90_COUNTERCLOCKWISE, cv::ROTATE_180, cv::ROTATE_90_CLOCKWISE};
  const bool upright = quarters == 2;
  QVMatrix result = QVMatrix::Uninitialized(upright ? source.GetRows() : source.GetCols(),
                                            upright ? source.GetCols() : source.GetRows(), source.GetChannels());
  if (result.empty()) return result;
  const bool grey = source.GetChannels() == 1;
  cv::Mat target = GetMat(result);
  if (upright) {
    if (grey) {
      TurnGreyByAHalf(GetMat(source), target);
    } else {
      cv::rotate(GetMat(source), target, kFlags[quarters - 1]);
    }
  } else if (grey) {
    TurnGreyByAQuarter(GetMat(source), target, quarters == 3);
  } else {
    TurnByAQuarter(GetMat(source), target, quarters == 3);
  }
  result.SetBinary(source.IsBinary());
  return result;
}

// The part of an over-long source that a warp reads, cut to what OpenCV can address.
QVRect WarpSourceWindow(const QVMatrix& source, const Matrix3& backward, int width, int height) {
  if (std::max(source.GetCols(), source.GetRows()) <= kMaxWarpSourceSide) return source.Bounds();
  const QuadPoints corners = backward.Map(QuadPoints{{{0, 0}, {width, 0}, {width, height}, {0, height}}});
  const int left = std::ranges::min(corners, {}, &QVPoint::x).x - 2;
  const int top = std::ranges::min(corners, {}, &QVPoint::y).y - 2;
  return QVRect{std::clamp(left, 0, source.GetCols() - 1), std::clamp(top, 0, source.GetRows() - 1), kMaxWarpSourceSide,
                kMaxWarpSourceSide}
      .Intersect(source.Bounds());
}

}  // namespace

Matrix3 Matrix3::FromValues(const double* nineValues) {
  Matrix3 matrix;
  std::copy_n(nineValues, matrix.values.size(), matrix.values.begin());
  return matrix;
}

void Matrix3::CopyValuesTo(double* nineValues) const { std::ranges::copy(values, nineValues); }

Matrix3 Matrix3::operator*(const Matrix3& other) const {
  const Matrix3& self = *this;
  Matrix3 product;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      product(row, column) =
          self(row, 0) * other(0, column) + self(row, 1) * other(1, column) + self(row, 2) * other(2, column);
    }
  }
  return product;
}

Matrix3 Matrix3::Inverted() const {
  const auto [a, b, c, d, e, f, g, h, i] = values;
  Matrix3 inverse{{e * i - f * h, c * h - b * i, b * f - c * e, f * g - d * i, a * i - c * g, c * d - a * f,
                   d * h - e * g, b * g - a * h, a * e - b * d}};
  const double determinant = a * inverse.values[0] + b * inverse.values[3] + c * inverse.values[6];
  if (!std::isnormal(determinant)) return {};
  for (double& value : inverse.values) value /= determinant;
  if (IsAffine()) inverse.values[8] = 1;
  return inverse;
}

QVPointF Matrix3::Map(QVPointF point) const {
  const double weight = values[6] * point.x + values[7] * point.y + values[8];
  if (weight == 0) return {-MathUtils::kIntLimit, -MathUtils::kIntLimit};
  return {Finite((values[0] * point.x + values[1] * point.y + values[2]) / weight),
          Finite((values[3] * point.x + values[4] * point.y + values[5]) / weight)};
}

namespace QVTransform {

void AddShiftToOperateMat(Matrix3& operate, double cropX, double cropY) {
  operate = Matrix3::Translation(-cropX, -cropY) * operate;
}

void AddScaleTimeToOperateMat(Matrix3& operate, double fx, double fy) { operate = Matrix3::Scaling(fx, fy) * operate; }

void CalOperatePts(const Matrix3& operate, std::span<QVPoint> points) {
  for (QVPoint& point : points) point = operate.Map(point);
}

void QVPerspectiveTransform(const Matrix3& transform, std::span<QVPointF> points) {
  for (QVPointF& point : points) point = transform.Map(point);
}

std::optional<Matrix3> GetPerspectiveTransform(const QuadPointsF& source, const QuadPointsF& target) {
  if (HasCollinearCorners(source) || HasCollinearCorners(target)) return std::nullopt;
  Matrix3 map = FromUnitSquare(target) * FromUnitSquare(source).Inverted();
  const double scale = map.values[8];
  if (std::isnormal(scale)) {
    for (double& value : map.values) value /= scale;
  }
  return map;
}

Matrix3 GetRotationMatrix(QVPointF centre, double degrees, double scale) {
  const auto [cosine, sine] = CosineAndSine(degrees) * scale;
  return {{cosine, sine, (1 - cosine) * centre.x - sine * centre.y, -sine, cosine,
           sine * centre.x + (1 - cosine) * centre.y, 0, 0, 1}};
}

Rotation CalRotateTransformMat(int width, int height, double degrees) {
  const auto [cosine, sine] = CosineAndSine(degrees);
  Rotation rotation;
  rotation.width = MathUtils::round(width * std::abs(cosine) + height * std::abs(sine));
  rotation.height = MathUtils::round(width * std::abs(sine) + height * std::abs(cosine));
  // The canvas grows by as much on either side. Otherwise a slight turn would shift everything by half a pixel, which
  // smears fine modules.
  const bool sideways = std::abs(sine) > std::abs(cosine);
  rotation.width += (rotation.width - (sideways ? height : width)) & 1;
  rotation.height += (rotation.height - (sideways ? width : height)) & 1;
  rotation.matrix = Matrix3::Translation((rotation.width - 1) / 2.0, (rotation.height - 1) / 2.0) *
                    GetRotationMatrix({}, degrees) * Matrix3::Translation((1 - width) / 2.0, (1 - height) / 2.0);
  return rotation;
}

QVMatrix Rotate(const QVMatrix& source, double degrees, Interpolation interpolation, Matrix3* matrix, Border border) {
  const Rotation rotation = CalRotateTransformMat(source.GetCols(), source.GetRows(), degrees);
  if (matrix) *matrix = rotation.matrix;
  if (std::fmod(degrees, 90) == 0) return RotateByQuarters(source, MathUtils::Wrap(MathUtils::round(degrees / 90), 4));
  return QVWarpPerspective(source, rotation.matrix, rotation.width, rotation.height, interpolation, border);
}

namespace {

// The means of the blocks of one row of output from the column sums of its source rows, rounded as OpenCV's area
// shrinking rounds them: the sum times the float reciprocal of the area, to the nearest, ties to even. The common
// factor and channel counts are constants, so that the block's sum is unrolled.
template <int kChannels, int kFactor>
void BlockMeans(const std::uint16_t* columnSums, std::uint8_t* output, int cols, int channels, int factor) {
  const int count = kChannels > 0 ? kChannels : channels;
  const int size = kFactor > 0 ? kFactor : factor;
  const float reciprocal = 1.f / static_cast<float>(size * size);
  for (int x = 0; x < cols; ++x) {
    for (int channel = 0; channel < count; ++channel) {
      int sum = 0;
      for (int column = 0; column < size; ++column) sum += columnSums[(x * size + column) * count + channel];
      output[x * count + channel] = cv::saturate_cast<std::uint8_t>(static_cast<float>(sum) * reciprocal);
    }
  }
}

// Shrinking by a whole factor from 3 to 16 where it divides both sides, each output pixel the mean of its block, as
// OpenCV has it; OpenCV takes a slow road through a table of offsets for these factors (halving stays its own, already
// quick). The rows of a block are summed first, along whole rows, in 16 bits: 16 x 16 x 255 fits.
bool ShrinkByWholeBlocks(const QVMatrix& source, QVMatrix& result) {
  constexpr int kMaxFactor = 16;
  const int rows = result.GetRows(), cols = result.GetCols(), channels = source.GetChannels();
  const int factor = source.GetCols() / cols;
  if (factor < 3 || factor > kMaxFactor || source.GetCols() != factor * cols || source.GetRows() != factor * rows) {
    return false;
  }
  const auto means = channels == 3 && factor == 4   ? BlockMeans<3, 4>
                     : channels == 1 && factor == 4 ? BlockMeans<1, 4>
                                                    : BlockMeans<0, 0>;
  const int width = source.GetCols() * channels;
  std::vector<std::uint16_t> columnSums(width);
  for (int y = 0; y < rows; ++y) {
    const std::uint8_t* first = source.ptr(y * factor);
    for (int x = 0; x < width; ++x) columnSums[x] = first[x];
    for (int row = 1; row < factor; ++row) {
      const std::uint8_t* pixels = source.ptr(y * factor + row);
      for (int x = 0; x < width; ++x) columnSums[x] = static_cast<std::uint16_t>(columnSums[x] + pixels[x]);
    }
    means(columnSums.data(), result.ptr(y), cols, channels, factor);
  }
  return true;
}

}  // namespace

QVMatrix Scale(const QVMatrix& source, double fx, double fy, Interpolation interpolation) {
  if (source.empty() || !(fx > 0 && fy > 0)) return {};
  QVMatrix result = QVMatrix::Uninitialized(std::max(1, MathUtils::round(source.GetRows() * fy)),
                                            std::max(1, MathUtils::round(source.GetCols() * fx)), source.GetChannels());
  if (result.empty()) return result;
  if (interpolation == Interpolation::Area && ShrinkByWholeBlocks(source, result)) {
    return KeepBinary(source, interpolation, result);
  }
  cv::Mat output = GetMat(result);
  OnThisThread([&] { cv::resize(GetMat(source), output, output.size(), 0, 0, static_cast<int>(interpolation)); });
  return KeepBinary(source, interpolation, result);
}

namespace {

// A bilinear warp of a grey image by our own code: the same pixels as OpenCV's, with the threshold of a binary source
// made in the same pass. False where that code does not take the map, for OpenCV to warp.
bool WarpGreyBilinear(const QVMatrix& input, const Matrix3& backward, bool affine, Border border, bool binary,
                      QVMatrix& result) {
  const ConstGreyPlane from{input.ptr(0), input.GetRows(), input.GetCols(), input.GetWidthStep()};
  const GreyPlane to{result.ptr(0), result.GetRows(), result.GetCols(), result.GetWidthStep()};
  return affine ? WarpAffineBilinear(from, backward.values.data(), to, border, binary)
                : WarpProjectiveBilinear(from, backward.values.data(), to, border, binary);
}

// The part of the width x height warp that lies in `part`, which must lie inside it. Each pixel is computed as the
// whole warp computes it: the backward map only moves its origin to the part's. An affine warp keeps its columns from
// 0, since it steps along a row from there.
QVMatrix WarpPart(const QVMatrix& source, const Matrix3& map, int width, int height, const QVRect& part,
                  Interpolation interpolation, Border border) {
  Matrix3 backward = map.Inverted();
  const QVRect window = WarpSourceWindow(source, backward, width, height);
  AddShiftToOperateMat(backward, window.x, window.y);
  const bool affine = backward.IsAffine();
  const QVRect drawn = affine ? QVRect{0, part.y, part.Right(), part.height} : part;
  QVMatrix result = QVMatrix::Uninitialized(drawn.height, drawn.width, source.GetChannels());
  if (result.empty()) return result;
  if (drawn.x != 0 || drawn.y != 0) backward = backward * Matrix3::Translation(drawn.x, drawn.y);

  const QVMatrix input = source.View(window);
  if (interpolation == Interpolation::Linear && source.GetChannels() == 1 &&
      WarpGreyBilinear(input, backward, affine, border, source.IsBinary(), result)) {
    result.SetBinary(source.IsBinary());
  } else {
    cv::Mat output = GetMat(result);
    const cv::Mat coefficients(3, 3, CV_64F, backward.values.data());
    const int flags = static_cast<int>(interpolation) | cv::WARP_INVERSE_MAP;
    const int borderMode = border ? cv::BORDER_CONSTANT : cv::BORDER_REPLICATE;
    const cv::Scalar borderValue = cv::Scalar::all(border.value_or(0));
    OnThisThread([&] {
      if (affine) {
        cv::warpAffine(GetMat(input), output, coefficients.rowRange(0, 2), output.size(), flags, borderMode,
                       borderValue);
      } else {
        cv::warpPerspective(GetMat(input), output, coefficients, output.size(), flags, borderMode, borderValue);
      }
    });
    result = KeepBinary(source, interpolation, result);
  }
  return drawn.x == part.x ? result : result.View({part.x, 0, part.width, part.height});
}

}  // namespace

QVMatrix QVWarpPerspective(const QVMatrix& source, const Matrix3& map, int width, int height,
                           Interpolation interpolation, Border border) {
  if (source.empty()) return {};
  return WarpPart(source, map, width, height, {0, 0, width, height}, interpolation, border);
}

QVMatrix QVWarpPerspectivePart(const QVMatrix& source, const Matrix3& map, int width, int height, const QVRect& part,
                               Interpolation interpolation, Border border) {
  if (source.empty() || part.width <= 0 || part.height <= 0) return {};
  if (part.x < 0 || part.y < 0 || part.Right() > width || part.Bottom() > height) return {};
  // The whole image would be too large, and so empty.
  if (std::int64_t{width} * height > kMaxImagePixels) return {};
  return WarpPart(source, map, width, height, part, interpolation, border);
}

}  // namespace QVTransform
}  // namespace quorvex
