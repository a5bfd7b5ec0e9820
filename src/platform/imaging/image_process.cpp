#include "platform/imaging/image_process.h"
#include "platform/imaging/box_mean.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "platform/imaging/opencv_bridge.h"
#include "platform/imaging/pixel_memory.h"

namespace quorvex {
namespace {

// A kernel that reaches past the image on both sides only costs time.
cv::Size KernelSize(const QVMatrix& image, int width, int height) {
  return {std::clamp(width, 1, 2 * image.GetCols() + 1), std::clamp(height, 1, 2 * image.GetRows() + 1)};
}

// into = extreme(first, from) over count pixels.
void Extremes(std::uint8_t* into, const std::uint8_t* first, const std::uint8_t* from, int count, bool darkest) {
  if (darkest) {
    for (int x = 0; x < count; ++x) into[x] = std::min(first[x], from[x]);
  } else {
    for (int x = 0; x < count; ++x) into[x] = std::max(first[x], from[x]);
  }
}

// A window of a sequence that reaches past its ends takes in only what lies inside.
struct Window {
  int first, last;
  int Length() const { return last - first + 1; }
};
Window WindowAt(int i, int size, int anchor, int count) {
  return {std::max(i - anchor, 0), std::min(i - anchor + size - 1, count - 1)};
}

// Long windows are read off the extremes of spans of a power of two, each made of two of half the length: a window
// is covered by two such spans, one from each of its ends. Only the extremes of windows at the start that are shorter
// than the spans are taken pixel by pixel. Worth it from this size on.
constexpr int kLeastDoubledSize = 5;

// The extremes of spans of `span` items (a power of two) from each item on, or of what of such a span lies inside
// the sequence of `count` items, built by doubling: each pass pairs the spans of the pass before that lie `half`
// items apart. An item is a pixel along a row, or a row of `lanes` pixels down the columns. Item i of `from` lies
// at `i * step`, of the two rooms at `i * lanes`. Gives where the spans lie: `from` when `span` is 1, else one room.
const std::uint8_t* DoubledSpans(const std::uint8_t* from, std::size_t step, int count, int lanes, int span,
                                 bool darkest, std::uint8_t* room, std::uint8_t* other) {
  const std::size_t width = static_cast<std::size_t>(lanes);
  const std::uint8_t* spans = from;
  for (int half = 1; half < span; half *= 2) {
    const std::size_t paired = static_cast<std::size_t>(std::max(count - half, 0)), all = count;
    if (step == width) {
      Extremes(room, spans, spans + half * width, static_cast<int>(paired * width), darkest);
      std::copy(spans + paired * width, spans + all * width, room + paired * width);
    } else {
      for (std::size_t i = 0; i < paired; ++i)
        Extremes(room + i * width, spans + i * step, spans + (i + half) * step, lanes, darkest);
      for (std::size_t i = paired; i < all; ++i) std::copy_n(spans + i * step, lanes, room + i * width);
    }
    spans = room;
    step = width;
    std::swap(room, other);
  }
  return spans;
}

// Along one row: the extremes of every window into `into`, with `spans` and `other` as room for two rows.
void RowExtremes(const std::uint8_t* from, std::uint8_t* into, int columns, int size, int anchor, bool darkest,
                 std::uint8_t* spans, std::uint8_t* other) {
  if (size < kLeastDoubledSize) {
    std::copy_n(from, columns, into);
    for (int offset = -anchor; offset < size - anchor; ++offset) {
      if (offset < 0) Extremes(into - offset, into - offset, from, columns + offset, darkest);
      if (offset > 0) Extremes(into, into, from + offset, columns - offset, darkest);
    }
    return;
  }
  const int span = static_cast<int>(std::bit_floor(static_cast<unsigned>(size)));
  const std::uint8_t* extremes = DoubledSpans(from, 1, columns, 1, span, darkest, spans, other);
  // Where the window lies wholly inside the row.
  const int inner = std::max(anchor, 0), innerEnd = columns - size + anchor + 1;
  if (inner < innerEnd) Extremes(into + inner, extremes, extremes + size - span, innerEnd - inner, darkest);
  for (int x = 0; x < columns; ++x) {
    if (x == inner && inner < innerEnd) x = innerEnd;
    if (x >= columns) break;
    const Window window = WindowAt(x, size, anchor, columns);
    if (window.Length() >= span || window.last == columns - 1) {
      const int second = std::max(window.first, window.last - span + 1);
      into[x] = darkest ? std::min(extremes[window.first], extremes[second])
                        : std::max(extremes[window.first], extremes[second]);
    } else {
      const std::uint8_t* begin = from + window.first;
      into[x] =
          darkest ? *std::min_element(begin, from + window.last + 1) : *std::max_element(begin, from + window.last + 1);
    }
  }
}

// Each pixel becomes the darkest (erosion) or brightest (dilation) pixel of the image under a rectangle of the given
// size, whose anchor lies on it, as OpenCV's filter with its default border gives it. Rows are passed over whole, in
// place of OpenCV's filter with its copies of every row into a bordered buffer. The output is not the input.
void RectangleExtremes(const cv::Mat& in, cv::Mat& out, cv::Size size, cv::Point anchor, bool darkest) {
  const int rows = in.rows, columns = in.cols;
  // Along the rows into a buffer of its own, unless the rectangle is a single column.
  const auto pixels = static_cast<std::size_t>(rows) * columns;
  WorkArray<std::uint8_t> bufferRoom;
  cv::Mat buffer;
  if (size.width > 1) {
    bufferRoom = WorkArray<std::uint8_t>(pixels);
    buffer = cv::Mat(rows, columns, CV_8UC1, bufferRoom.get());
    std::vector<std::uint8_t> room(size.width >= kLeastDoubledSize ? 2 * columns : 0);
    for (int y = 0; y < rows; ++y) {
      RowExtremes(in.ptr<std::uint8_t>(y), buffer.ptr<std::uint8_t>(y), columns, size.width, anchor.x, darkest,
                  room.data(), room.data() + (room.empty() ? 0 : columns));
    }
  }
  const cv::Mat& across = size.width > 1 ? buffer : in;
  const auto row = [](const cv::Mat& image, int y) { return image.ptr<std::uint8_t>(y); };
  // The extremes of spans of rows as along a row, when the rectangle is tall enough.
  const int span =
      size.height >= kLeastDoubledSize ? static_cast<int>(std::bit_floor(static_cast<unsigned>(size.height))) : 1;
  WorkArray<std::uint8_t> rooms[2];
  if (span > 1) rooms[0] = WorkArray<std::uint8_t>(pixels);
  if (span > 2) rooms[1] = WorkArray<std::uint8_t>(pixels);
  const std::uint8_t* extremes = DoubledSpans(across.ptr<std::uint8_t>(), across.step, rows, columns, span, darkest,
                                              rooms[0].get(), rooms[1].get());
  const auto spanRow = [&](int y) { return extremes + static_cast<std::size_t>(y) * columns; };
  for (int y = 0; y < rows; ++y) {
    const Window window = WindowAt(y, size.height, anchor.y, rows);
    std::uint8_t* into = out.ptr<std::uint8_t>(y);
    if (span > 1 && (window.Length() >= span || window.last == rows - 1)) {
      const int second = std::max(window.first, window.last - span + 1);
      Extremes(into, spanRow(window.first), spanRow(second), columns, darkest);
      continue;
    }
    if (window.Length() == 1) {
      std::copy_n(row(across, window.first), columns, into);
      continue;
    }
    Extremes(into, row(across, window.first), row(across, window.first + 1), columns, darkest);
    for (int y2 = window.first + 2; y2 <= window.last; ++y2) Extremes(into, into, row(across, y2), columns, darkest);
  }
}

// The box mean below runs its column sums in 16 bits and rounds with single precision: a box of an odd number of
// pixels has no mean halfway between two levels, and up to this many pixels every mean lies farther from halfway
// than single precision strays. Smaller boxes OpenCV rounds its own way.
constexpr int kMaxColumnSpan = 65535 / 255;
constexpr int kLeastOwnMeanArea = 257;
constexpr int kMostOwnMeanArea = 8191;

// Box means that read the clock do so between bands of this many rows.
constexpr int kBoxMeanBandRows = 256;

bool TakesOwnBoxMean(const cv::Mat& image, cv::Size size) {
  const int area = size.width * size.height;
  return image.type() == CV_8UC1 && area % 2 == 1 && area >= kLeastOwnMeanArea && area <= kMostOwnMeanArea &&
         size.height <= kMaxColumnSpan;
}

// Each pixel becomes the rounded mean of the image under a box centred on it, with a reflecting border, as OpenCV's
// box filter gives it: column sums carried down the image, and along each row the differences of running totals.
// The means of row y go to `rowInto(y)`, which `rowDone(y, means)` then hands on, from the top row down. Before each
// band of kBoxMeanBandRows rows `stop()` may end it: false when it did.
template <class RowInto, class RowDone, class Stop>
bool BoxMeans(const cv::Mat& in, cv::Size size, RowInto rowInto, RowDone rowDone, Stop stop) {
  const int rows = in.rows, columns = in.cols;
  const int reachLeft = size.width / 2, reachUp = size.height / 2;
  const int area = size.width * size.height;
  std::vector<std::uint16_t> sums(columns, 0);
  const auto row = [&](int y) { return in.ptr<std::uint8_t>(cv::borderInterpolate(y, rows, cv::BORDER_REFLECT)); };
  // The column sums move down a row: they take in the row `entering` and give up the row `leaving`, if any.
  const auto moveDown = [&](const std::uint8_t* entering, const std::uint8_t* leaving) {
    std::uint16_t* into = sums.data();
    int x = 0;
#if CV_SIMD128
    const cv::v_uint8x16 none = cv::v_setzero_u8();
    for (; x + 16 <= columns; x += 16) {
      cv::v_uint16x8 inLow, inHigh, outLow, outHigh;
      cv::v_expand(cv::v_load(entering + x), inLow, inHigh);
      cv::v_expand(leaving ? cv::v_load(leaving + x) : none, outLow, outHigh);
      // The leaving row first: the saturating sums never leave the range of a column sum.
      cv::v_store(into + x, cv::v_load(into + x) - outLow + inLow);
      cv::v_store(into + x + 8, cv::v_load(into + x + 8) - outHigh + inHigh);
    }
#endif
    for (; x < columns; ++x) into[x] = static_cast<std::uint16_t>(into[x] + entering[x] - (leaving ? leaving[x] : 0));
  };
  for (int y = -reachUp; y < size.height - reachUp; ++y) moveDown(row(y), nullptr);

  // totals[k]: the sum of the first k column sums of the row reflected out to both sides. It may wrap around, the
  // differences of two do not.
  const int padded = columns + size.width - 1;
  std::vector<std::uint32_t> totals(padded + 1, 0);
  const int middleEnd = std::min(padded, reachLeft + columns);
  const int leftEnd = std::min(reachLeft, padded);
  // The columns that the reflected row takes before and after the image's own.
  std::vector<int> reflections;
  for (int k = 0; k < padded; ++k) {
    if (k < leftEnd || k >= middleEnd)
      reflections.push_back(cv::borderInterpolate(k - reachLeft, columns, cv::BORDER_REFLECT));
  }
  const float scale = 1.0f / static_cast<float>(area);
  for (int y = 0; y < rows; ++y) {
    if (y % kBoxMeanBandRows == 0 && stop()) return false;
    if (y > 0) moveDown(row(y - 1 - reachUp + size.height), row(y - 1 - reachUp));
    std::uint32_t total = 0;
    int k = 0;
    const int* reflected = reflections.data();
    for (; k < leftEnd; ++k) totals[k + 1] = total += sums[*reflected++];
#if CV_SIMD128
    // Running totals eight at a time: each lane adds those before it, then the total so far.
    cv::v_uint32x4 carry = cv::v_setall_u32(total);
    const auto accumulate = [&](cv::v_uint32x4 part, int at) {
      part += cv::v_rotate_left<1>(part);
      part += cv::v_rotate_left<2>(part);
      part += carry;
      carry = cv::v_broadcast_element<3>(part);
      cv::v_store(totals.data() + at, part);
    };
    for (; k + 8 <= middleEnd; k += 8) {
      cv::v_uint32x4 low, high;
      cv::v_expand(cv::v_load(sums.data() + k - reachLeft), low, high);
      accumulate(low, k + 1);
      accumulate(high, k + 5);
    }
    total = cv::v_extract_n<0>(carry);
#endif
    for (; k < middleEnd; ++k) totals[k + 1] = total += sums[k - reachLeft];
    for (; k < padded; ++k) totals[k + 1] = total += sums[*reflected++];

    const std::uint32_t* low = totals.data();
    const std::uint32_t* high = totals.data() + size.width;
    std::uint8_t* means = rowInto(y);
    int x = 0;
#if CV_SIMD128
    const cv::v_float32x4 factor = cv::v_setall_f32(scale);
    const auto rounded = [&](int at) {
      const cv::v_int32x4 box = cv::v_reinterpret_as_s32(cv::v_load(high + at) - cv::v_load(low + at));
      return cv::v_round(cv::v_cvt_f32(box) * factor);
    };
    for (; x + 16 <= columns; x += 16) {
      const cv::v_int16x8 first = cv::v_pack(rounded(x), rounded(x + 4));
      const cv::v_int16x8 second = cv::v_pack(rounded(x + 8), rounded(x + 12));
      cv::v_store(means + x, cv::v_pack_u(first, second));
    }
#endif
    for (; x < columns; ++x) {
      const auto box = static_cast<std::int32_t>(high[x] - low[x]);
      means[x] = static_cast<std::uint8_t>((2 * box + area) / (2 * area));
    }
    rowDone(y, static_cast<const std::uint8_t*>(means));
  }
  return true;
}

}  // namespace

QVMatrix QVColor::InvertColor(const QVMatrix& image) {
  QVMatrix inverted =
      MapImage(image, image.GetChannels(), [](const cv::Mat& in, cv::Mat& out) { cv::bitwise_not(in, out); });
  inverted.SetBinary(image.IsBinary());
  return inverted;
}

QVMatrix QVColor::ToGray(const QVMatrix& image) {
  if (image.GetChannels() == 1) return image;
  return MapImage(image, 1, [](const cv::Mat& in, cv::Mat& out) { cv::cvtColor(in, out, cv::COLOR_RGB2GRAY); });
}

QVMatrix QVColor::ToColour(const QVMatrix& image) {
  if (image.GetChannels() == 3) return image.Clone();
  return MapImage(image, 3, [](const cv::Mat& in, cv::Mat& out) { cv::cvtColor(in, out, cv::COLOR_GRAY2RGB); });
}

QVMatrix QVBlur::Morphology(const QVMatrix& image, MorphOperation operation, MorphShape shape, int width, int height) {
  if (image.empty() || operation == MorphOperation::None) return image.Clone();
  const cv::Size size = KernelSize(image, width, height);
  const cv::Mat kernel = cv::getStructuringElement(static_cast<int>(shape), size);
  // The second pass takes the mirrored anchor, so that a kernel of even size does not shift the picture.
  const cv::Point anchor(size.width / 2, size.height / 2);
  const cv::Point mirroredAnchor((size.width - 1) / 2, (size.height - 1) / 2);
  const bool erodeFirst = operation == MorphOperation::Erode || operation == MorphOperation::Open;
  if (shape == MorphShape::Rectangle && image.GetChannels() == 1) {
    QVMatrix result = MapImage(image, 1, [&](const cv::Mat& in, cv::Mat& out) {
      if (operation != MorphOperation::Open && operation != MorphOperation::Close) {
        RectangleExtremes(in, out, size, anchor, erodeFirst);
        return;
      }
      const WorkArray<std::uint8_t> onceRoom(static_cast<std::size_t>(in.rows) * in.cols);
      cv::Mat once(in.rows, in.cols, CV_8UC1, onceRoom.get());
      RectangleExtremes(in, once, size, anchor, erodeFirst);
      RectangleExtremes(once, out, size, mirroredAnchor, !erodeFirst);
    });
    result.SetBinary(image.IsBinary());
    return result;
  }
  QVMatrix result = MapImage(image, image.GetChannels(), [&](const cv::Mat& in, cv::Mat& out) {
    cv::morphologyEx(in, out, erodeFirst ? cv::MORPH_ERODE : cv::MORPH_DILATE, kernel, anchor);
    if (operation == MorphOperation::Open || operation == MorphOperation::Close) {
      cv::morphologyEx(out, out, erodeFirst ? cv::MORPH_DILATE : cv::MORPH_ERODE, kernel, mirroredAnchor);
    }
  });
  result.SetBinary(image.IsBinary());
  return result;
}

QVMatrix QVBlur::blur(const QVMatrix& image, int width, int height) {
  return MapImage(image, image.GetChannels(), [&](const cv::Mat& in, cv::Mat& out) {
    const cv::Size size = KernelSize(image, width, height);
    if (TakesOwnBoxMean(in, size)) {
      BoxMeans(
          in, size, [&](int y) { return out.ptr<std::uint8_t>(y); }, [](int, const std::uint8_t*) {},
          [] { return false; });
    } else {
      cv::blur(in, out, size, {-1, -1}, cv::BORDER_REFLECT);
    }
  });
}

bool ForEachBoxMeanRow(const QVMatrix& image, int width, int height,
                       const std::function<void(int, const std::uint8_t*)>& use, const QVTimeoutChecker* deadline) {
  if (image.empty()) return true;
  bool whole = true;
  OnThisThread([&] {
    const cv::Mat in = GetMat(image);
    const cv::Size size = KernelSize(image, width, height);
    if (TakesOwnBoxMean(in, size)) {
      std::vector<std::uint8_t> means(in.cols);
      whole = BoxMeans(
          in, size, [&](int) { return means.data(); }, use, [&] { return IsNeedExiting(deadline); });
      return;
    }
    // A band at a time, in work memory, where OpenCV would take the image's size from the C library. The filter of a
    // band reads the rows beyond it in the image, so the bands give the means of the whole.
    const int bandRows = std::min(kBoxMeanBandRows, in.rows);
    const WorkArray<std::uint8_t> meansRoom(static_cast<std::size_t>(bandRows) * in.cols * in.elemSize());
    for (int top = 0; top < in.rows; top += bandRows) {
      if (IsNeedExiting(deadline)) {
        whole = false;
        return;
      }
      const int bottom = std::min(top + bandRows, in.rows);
      cv::Mat means(bottom - top, in.cols, in.type(), meansRoom.get());
      cv::blur(in.rowRange(top, bottom), means, size, {-1, -1}, cv::BORDER_REFLECT);
      for (int y = top; y < bottom; ++y) use(y, means.ptr<std::uint8_t>(y - top));
    }
  });
  return whole;
}

QVMatrix QVBlur::Sharpen(const QVMatrix& image, int width, int height) {
  const QVMatrix mean = blur(image, width | 1, height | 1);
  return MapImage(image, image.GetChannels(),
                  [&](const cv::Mat& in, cv::Mat& out) { cv::addWeighted(in, 2, GetMat(mean), -1, 0, out); });
}

// Four tables take the pixels in turn, so that a run of one level does not wait on each count before the next.
QVHistogram::Histogram QVHistogram::CalcHistogram(const QVMatrix& gray) {
  constexpr int kTables = 4;
  std::array<Histogram, kTables> tables{};
  const int columns = gray.GetCols();
  for (int y = 0; y < gray.GetRows(); ++y) {
    const std::uint8_t* const pixels = gray.ptr(y);
    int x = 0;
    for (; x + kTables <= columns; x += kTables) {
      for (int table = 0; table < kTables; ++table) ++tables[table][pixels[x + table]];
    }
    for (; x < columns; ++x) ++tables[0][pixels[x]];
  }
  Histogram histogram;
  for (int level = 0; level < 256; ++level) {
    histogram[level] = tables[0][level] + tables[1][level] + tables[2][level] + tables[3][level];
  }
  return histogram;
}

int QVHistogram::CalcOtsuThreshold(const Histogram& histogram) {
  double count = 0;
  double sum = 0;
  for (int level = 0; level < 256; ++level) {
    count += histogram[level];
    sum += static_cast<double>(level) * histogram[level];
  }
  double darkCount = 0;
  double darkSum = 0;
  double bestSeparation = 0;
  int firstBest = 127;
  int lastBest = 127;
  for (int level = 0; level < 255; ++level) {
    darkCount += histogram[level];
    darkSum += static_cast<double>(level) * histogram[level];
    if (darkCount == 0 || darkCount == count) continue;
    const double separation = MathUtils::Square(darkSum * count - sum * darkCount) / (darkCount * (count - darkCount));
    if (separation > bestSeparation) firstBest = level;
    if (separation >= bestSeparation) lastBest = level;
    bestSeparation = std::max(bestSeparation, separation);
  }
  return (firstBest + lastBest) / 2;  // the middle of an empty gap between the two classes
}

QVMatrix QVHistogram::EqualizeHist(const QVMatrix& gray, int lowest, int highest) {
  const Histogram histogram = CalcHistogram(gray);
  const double count = std::max(1, std::accumulate(&histogram[lowest], &histogram[highest] + 1, 0));
  std::array<std::uint8_t, 256> levels{};
  std::fill(levels.begin() + highest, levels.end(), 255);
  for (int level = lowest, darker = 0; level <= highest; darker += histogram[level++]) {
    levels[level] = static_cast<std::uint8_t>(MathUtils::round(255 * (darker + histogram[level] / 2.0) / count));
  }
  return MapImage(gray, 1, [&](const cv::Mat& in, cv::Mat& out) { cv::LUT(in, levels, out); });
}

namespace QV_ImageProcess {

bool IsImgNeedGrayEqualized(const QVMatrix& gray, int share) {
  if (gray.empty() || share < 1) return false;
  const QVHistogram::Histogram histogram = QVHistogram::CalcHistogram(gray);
  const auto isUsed = [](int count) { return count > 0; };
  const int lowest = static_cast<int>(std::ranges::find_if(histogram, isUsed) - histogram.begin());
  const int highest =
      255 - static_cast<int>(std::ranges::find_if(histogram.rbegin(), histogram.rend(), isUsed) - histogram.rbegin());
  constexpr int kLevels = 256;
  return highest - lowest + 1 < kLevels - kLevels / share;
}

QVMatrix PreprocessGrayImgByMode(const EnhancementParameters& parameters, const QVMatrix& gray) {
  switch (parameters.mode) {
    case GrayscaleEnhancementMode::GrayEqualize:
      return QVHistogram::EqualizeHist(gray);
    case GrayscaleEnhancementMode::GraySmooth:
      return QVBlur::blur(gray, parameters.smoothBlockSizeX, parameters.smoothBlockSizeY);
    case GrayscaleEnhancementMode::SharpenSmooth:
      return QVBlur::blur(QVBlur::Sharpen(gray, parameters.sharpenBlockSizeX, parameters.sharpenBlockSizeY),
                          parameters.smoothBlockSizeX, parameters.smoothBlockSizeY);
    default:
      return gray;
  }
}

QVMatrix GrayscaleTransformedImageByMode(GrayscaleTransformationMode mode, const QVMatrix& gray) {
  return mode == GrayscaleTransformationMode::Inverted ? QVColor::InvertColor(gray) : gray;
}

std::vector<double> GetImgGrayProjection(const QVMatrix& gray, const QVRect& rect, bool darkIsHigh) {
  const QVMatrix part = gray.View(rect);
  std::vector<double> projection(part.GetCols());
  for (int y = 0; y < part.GetRows(); ++y) {
    for (int x = 0; x < part.GetCols(); ++x) projection[x] += part.at(x, y);
  }
  for (double& value : projection) value = darkIsHigh ? 255 - value / part.GetRows() : value / part.GetRows();
  return projection;
}

std::optional<NormalizedImage> BarcodeImgNormalized(const QVMatrix& source, const QuadPoints& corners, int width,
                                                    int height, int marginX, int marginY, Interpolation interpolation) {
  // Enough for a quiet zone, and for an edge that was found a few modules short.
  const auto defaultMargin = [](int side) { return std::clamp(side / 6, 10, 96); };
  if (std::min(width, height) <= 0 || std::max({width, height, marginX, marginY}) > MathUtils::kIntLimit)
    return std::nullopt;
  const int left = marginX < 0 ? defaultMargin(width) : marginX;
  const int top = marginY < 0 ? defaultMargin(height) : marginY;
  const QuadPoints target{{{left, top}, {left + width, top}, {left + width, top + height}, {left, top + height}}};
  const auto transform = QVTransform::GetPerspectiveTransform(ToFloat(corners), ToFloat(target));
  if (!transform) return std::nullopt;
  const QVMatrix image = QVTransform::QVWarpPerspective(source, *transform, width + 1 + 2 * left, height + 1 + 2 * top,
                                                        interpolation, kReplicateBorder);
  if (image.empty()) return std::nullopt;
  return NormalizedImage{image, *transform, target};
}

}  // namespace QV_ImageProcess
}  // namespace quorvex
