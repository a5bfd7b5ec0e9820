#include "platform/imaging/bilinear_warp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <opencv2/core/hal/intrin.hpp>
#include <vector>

namespace quorvex {
namespace {

// Source positions are kept at 1/32 pixel; the steps along a row and the start of each row at 1/1024, rounded to
// nearest, with half a 1/32 added to the start so that cutting to 1/32 rounds.
constexpr int kWarpFractionBits = 5;
constexpr int kFraction = 1 << kWarpFractionBits;
constexpr int kStepBits = 10;
constexpr double kStepScale = 1 << kStepBits;
constexpr int kStartRounding = (1 << kStepBits) / kFraction / 2;
// Bounds on the fixed-point starts and steps, so that their sums never overflow.
constexpr double kFixedLimit = 1 << 29;
// OpenCV keeps whole source positions in 16 bits; sides up to this bound are never reached by a saturated one.
constexpr int kMaxSourceSide = 32766;

// Rounded to nearest, ties to even, as in the default floating-point mode; false when out of bounds or not a number.
bool ToFixed(double value, int& fixed) {
  if (!(std::abs(value) < kFixedLimit)) return false;
  fixed = static_cast<int>(std::lrint(value));
  return true;
}

// The weighted sum of the four neighbours with weights (1 - fx)(1 - fy), fx (1 - fy), (1 - fx) fy and fx fy in
// 1/1024, rounded: the same as OpenCV's 15-bit weights, which are these times 32.
inline int Blend(int topLeft, int topRight, int bottomLeft, int bottomRight, int fx, int fy) {
  const int both = fx * fy;
  const int sum = topLeft * (kFraction * kFraction - kFraction * (fx + fy) + both) +
                  topRight * (kFraction * fx - both) + bottomLeft * (kFraction * fy - both) + bottomRight * both;
  return (sum + (1 << (2 * kWarpFractionBits - 1))) >> (2 * kWarpFractionBits);
}

template <bool kThreshold>
inline std::uint8_t Finish(int value) {
  if constexpr (kThreshold) {
    return value > 127 ? 255 : 0;
  } else {
    return static_cast<std::uint8_t>(value);
  }
}

// The first index in [first, last) where `test` holds, for a test that once true stays true along the indices.
template <class Test>
int FirstWhere(int first, int last, Test test) {
  while (first < last) {
    const int middle = first + (last - first) / 2;
    if (test(middle)) {
      last = middle;
    } else {
      first = middle + 1;
    }
  }
  return first;
}

// The columns [begin, end) of a row whose whole source position `position(x)`, monotone along the row (`rising`
// or falling), lies in [low, high].
struct Span {
  int begin = 0;
  int end = 0;
};
template <class Position>
Span Within(int cols, bool rising, int low, int high, Position position) {
  Span span;
  if (rising) {
    span = {FirstWhere(0, cols, [&](int x) { return position(x) >= low; }),
            FirstWhere(0, cols, [&](int x) { return position(x) > high; })};
  } else {
    span = {FirstWhere(0, cols, [&](int x) { return position(x) <= high; }),
            FirstWhere(0, cols, [&](int x) { return position(x) < low; })};
  }
  span.end = std::max(span.begin, span.end);
  return span;
}

Span CommonColumns(Span a, Span b) {
  const Span span{std::max(a.begin, b.begin), std::min(a.end, b.end)};
  return span.begin < span.end ? span : Span{};
}

bool Monotone(const std::vector<int>& values, bool& rising) {
  rising = values.back() >= values.front();
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (rising ? values[i] < values[i - 1] : values[i] > values[i - 1]) return false;
  }
  return true;
}

#if CV_SIMD128
// The pairs of neighbouring pixels at eight offsets from `base`, side by side.
inline cv::v_uint8x16 GatherPairs(const std::uint8_t* base, const int* offsets) {
  const auto pair = [&](int i) {
    std::uint16_t pixels;
    std::memcpy(&pixels, base + offsets[i], sizeof pixels);
    return pixels;
  };
  return cv::v_reinterpret_as_u8(
      cv::v_uint16x8(pair(0), pair(1), pair(2), pair(3), pair(4), pair(5), pair(6), pair(7)));
}

// Blend of the columns [from, to), eight at a time; returns the first column left over. The position of column x in
// 1/32 pixel is (start + step[x]) >> kCut along each axis. Offsets into the source must fit in an int. Without
// `kClamp` the four neighbours of each column must lie in the source. With it they are those nearest inside, for a
// source of at least 2 x 2 pixels: a position before the first column (row) reads the first pair with all weight on
// the first, and one on or after the last reads the last pair with all weight on the last, which is the same sum.
template <bool kThreshold, bool kClamp, int kCut>
int BlendEights(const std::uint8_t* pixels, std::ptrdiff_t step, int lastX, int lastY, const int* stepX,
                const int* stepY, int startX, int startY, int from, int to, std::uint8_t* row) {
  using namespace cv;
  const v_int32x4 lastPairX = v_setall_s32(lastX - 1), lastPairY = v_setall_s32(lastY - 1);
  const v_int32x4 endX = v_setall_s32(lastX * kFraction), endY = v_setall_s32(lastY * kFraction);
  // The whole position and the fraction of a position in 1/32 pixel along one axis, moved inside as above: the
  // position is kept in [0, last], and its end taken as the last pair's start plus a whole pixel.
  const auto split = [&](v_int32x4 fine, v_int32x4& whole, v_int32x4& fraction, const v_int32x4& end,
                         const v_int32x4& lastPair) {
    if constexpr (kClamp) {
      fine = fine & ~(fine >> 31);
      const v_int32x4 beyond = fine - end;
      fine = end + (beyond & (beyond >> 31));
      whole = fine >> kWarpFractionBits;
      whole = whole + (whole > lastPair);
      fraction = fine - (whole << kWarpFractionBits);
    } else {
      whole = fine >> kWarpFractionBits;
      fraction = fine & v_setall_s32(kFraction - 1);
    }
  };
  const v_int32x4 rowStartX = v_setall_s32(startX), rowStartY = v_setall_s32(startY);
  const v_int32x4 rowStep = v_setall_s32(static_cast<int>(step));
  const bool shortStep = step <= std::numeric_limits<std::int16_t>::max();
  const v_int16x8 stepPairs = v_reinterpret_as_s16(v_setall_s32(shortStep ? static_cast<int>(step) << 16 | 1 : 0));
  const v_int32x4 rounding = v_setall_s32(1 << (2 * kWarpFractionBits - 1));
  const v_int16x8 allWeight = v_setall_s16(kFraction * kFraction);
  const v_int16x8 middle = v_setall_s16(127);
  alignas(16) int offsets[8];
  int x = from;
  for (; x + 8 <= to; x += 8) {
    v_int32x4 u[2], v[2], wholeX[2], wholeY[2];
    for (int half = 0; half < 2; ++half) {
      const v_int32x4 fx = (v_load(stepX + x + 4 * half) + rowStartX) >> kCut;
      const v_int32x4 fy = (v_load(stepY + x + 4 * half) + rowStartY) >> kCut;
      split(fx, wholeX[half], u[half], endX, lastPairX);
      split(fy, wholeY[half], v[half], endY, lastPairY);
    }
    if (shortStep) {
      // Whole positions fit in 16 bits: x + y step by pairs.
      v_int16x8 pairs[2];
      v_zip(v_pack(wholeX[0], wholeX[1]), v_pack(wholeY[0], wholeY[1]), pairs[0], pairs[1]);
      v_store(offsets, v_dotprod(pairs[0], stepPairs));
      v_store(offsets + 4, v_dotprod(pairs[1], stepPairs));
    } else {
      v_store(offsets, wholeY[0] * rowStep + wholeX[0]);
      v_store(offsets + 4, wholeY[1] * rowStep + wholeX[1]);
    }
    const v_int16x8 fx16 = v_pack(u[0], u[1]), fy16 = v_pack(v[0], v[1]);
    const v_int16x8 both = v_mul_wrap(fx16, fy16);
    const v_int16x8 right = (fx16 << kWarpFractionBits) - both, below = (fy16 << kWarpFractionBits) - both;
    const v_int16x8 left = allWeight - (fx16 << kWarpFractionBits) - (fy16 << kWarpFractionBits) + both;
    v_int16x8 topWeights[2], bottomWeights[2];
    v_zip(left, right, topWeights[0], topWeights[1]);
    v_zip(below, both, bottomWeights[0], bottomWeights[1]);
    v_uint16x8 top[2], bottom[2];
    v_expand(GatherPairs(pixels, offsets), top[0], top[1]);
    v_expand(GatherPairs(pixels + step, offsets), bottom[0], bottom[1]);
    v_int32x4 sums[2];
    for (int half = 0; half < 2; ++half) {
      sums[half] = (v_dotprod(v_reinterpret_as_s16(top[half]), topWeights[half]) +
                    v_dotprod(v_reinterpret_as_s16(bottom[half]), bottomWeights[half]) + rounding) >>
                   (2 * kWarpFractionBits);
    }
    const v_int16x8 values = v_pack(sums[0], sums[1]);
    if constexpr (kThreshold) {
      // All ones above the middle, packed to 255.
      const v_int16x8 ink = values > middle;
      v_store_low(row + x, v_reinterpret_as_u8(v_pack(ink, ink)));
    } else {
      v_store_low(row + x, v_pack_u(values, values));
    }
  }
  return x;
}
#endif

// Columns [from, to) of a row one by one, positions as for the eights, with the nearest source pixels for neighbours
// outside.
template <bool kThreshold, int kCut>
void NearestOneByOne(const ConstGreyPlane& source, const int* stepX, const int* stepY, int startX, int startY, int from,
                     int to, std::uint8_t* row) {
  const int lastX = source.cols - 1, lastY = source.rows - 1;
  for (int x = from; x < to; ++x) {
    const int fx = (startX + stepX[x]) >> kCut, fy = (startY + stepY[x]) >> kCut;
    const int x0 = fx >> kWarpFractionBits, y0 = fy >> kWarpFractionBits;
    const int left = std::clamp(x0, 0, lastX), right = std::clamp(x0 + 1, 0, lastX);
    const std::uint8_t* const top = source.pixels + std::clamp(y0, 0, lastY) * source.step;
    const std::uint8_t* const bottom = source.pixels + std::clamp(y0 + 1, 0, lastY) * source.step;
    row[x] = Finish<kThreshold>(
        Blend(top[left], top[right], bottom[left], bottom[right], fx & (kFraction - 1), fy & (kFraction - 1)));
  }
}

// The same with a constant for neighbours outside the source.
template <bool kThreshold, int kCut>
void ConstantOneByOne(const ConstGreyPlane& source, const int* stepX, const int* stepY, int startX, int startY,
                      int from, int to, std::uint8_t* row, int outside) {
  const auto at = [&](int x, int y) {
    return static_cast<unsigned>(x) < static_cast<unsigned>(source.cols) &&
                   static_cast<unsigned>(y) < static_cast<unsigned>(source.rows)
               ? int{source.pixels[y * source.step + x]}
               : outside;
  };
  for (int x = from; x < to; ++x) {
    const int fx = (startX + stepX[x]) >> kCut, fy = (startY + stepY[x]) >> kCut;
    const int x0 = fx >> kWarpFractionBits, y0 = fy >> kWarpFractionBits;
    row[x] = Finish<kThreshold>(Blend(at(x0, y0), at(x0 + 1, y0), at(x0, y0 + 1), at(x0 + 1, y0 + 1),
                                      fx & (kFraction - 1), fy & (kFraction - 1)));
  }
}

// Whether every offset into the source fits in an int.
bool OffsetsFit(const ConstGreyPlane& source) {
  return std::int64_t{source.rows} * source.step + source.cols < std::numeric_limits<int>::max();
}

// Whether the eights can read the source, and its sides allow moving clamped positions inside.
bool VectorsReach(const ConstGreyPlane& source) { return OffsetsFit(source) && source.cols > 1 && source.rows > 1; }

// Whether the warp is ours to make: a source that OpenCV's 16-bit positions address whole, and an output.
bool Warpable(const ConstGreyPlane& source, const GreyPlane& output) {
  return source.rows >= 1 && source.cols >= 1 && source.rows <= kMaxSourceSide && source.cols <= kMaxSourceSide &&
         output.rows >= 1 && output.cols >= 1;
}

// The steps along a row and the starts of the rows, in 1/1024 pixel.
struct FixedMap {
  std::vector<int> stepX, stepY, rowX, rowY;
  bool risingX = true, risingY = true;
};

// With the nearest pixels for a border, each row goes through the eights whole, clamped only beside the columns whose
// neighbours all lie inside. With a constant border the columns whose neighbours are all outside are filled at once,
// those with only some inside go one by one, and the rest through the eights. Plain locals throughout: a byte written
// may alias anything read through a reference.
template <bool kThreshold>
void Warp(const ConstGreyPlane& source, const GreyPlane& output, const FixedMap& map,
          std::optional<std::uint8_t> border) {
  const int cols = output.cols;
  const int lastX = source.cols - 1, lastY = source.rows - 1;
  const std::uint8_t* const pixels = source.pixels;
  const std::ptrdiff_t step = source.step;
  const int* const stepX = map.stepX.data();
  const int* const stepY = map.stepY.data();
  const bool risingX = map.risingX, risingY = map.risingY;
  const bool constant = border.has_value();
  const int outside = border.value_or(0);
  const std::uint8_t outsideResult = Finish<kThreshold>(outside);
  constexpr int kCut = kStepBits - kWarpFractionBits;
  [[maybe_unused]] const bool narrow = OffsetsFit(source);
  [[maybe_unused]] const bool nearestInVectors = !constant && VectorsReach(source);

  const auto constantEdge = [=](std::uint8_t* row, int startX, int startY, int from, int to) {
    ConstantOneByOne<kThreshold, kCut>(source, stepX, stepY, startX, startY, from, to, row, outside);
  };
  const auto nearestEdge = [=](std::uint8_t* row, int startX, int startY, int from, int to) {
    NearestOneByOne<kThreshold, kCut>(source, stepX, stepY, startX, startY, from, to, row);
  };

  for (int y = 0; y < output.rows; ++y) {
    std::uint8_t* const row = output.pixels + y * output.step;
    const int startX = map.rowX[y], startY = map.rowY[y];
    const auto wholeX = [=](int x) { return (startX + stepX[x]) >> kStepBits; };
    const auto wholeY = [=](int x) { return (startY + stepY[x]) >> kStepBits; };

    // All four neighbours in the source.
    Span inner =
        CommonColumns(Within(cols, risingX, 0, lastX - 1, wholeX), Within(cols, risingY, 0, lastY - 1, wholeY));
#if CV_SIMD128
    // Clamping moves no position inside, so the columns there take the eights without it.
    if (nearestInVectors) {
      const auto clamped = [&](int from, int to) {
        const int done = BlendEights<kThreshold, true, kCut>(pixels, step, lastX, lastY, stepX, stepY, startX, startY,
                                                             from, to, row);
        nearestEdge(row, startX, startY, done, to);
      };
      clamped(0, inner.begin);
      const int done = BlendEights<kThreshold, false, kCut>(pixels, step, lastX, lastY, stepX, stepY, startX, startY,
                                                            inner.begin, inner.end, row);
      clamped(done, cols);
      continue;
    }
#endif
    // At least one neighbour in the source; every column with a constant border elsewhere.
    Span touched{0, cols};
    if (constant) {
      touched = CommonColumns(Within(cols, risingX, -1, lastX, wholeX), Within(cols, risingY, -1, lastY, wholeY));
      std::memset(row, outsideResult, static_cast<std::size_t>(touched.begin));
      std::memset(row + touched.end, outsideResult, static_cast<std::size_t>(cols - touched.end));
    }
    if (inner.begin == inner.end) inner = {touched.end, touched.end};

    const auto edge = [&](int from, int to) {
      if (constant) {
        constantEdge(row, startX, startY, from, to);
      } else {
        nearestEdge(row, startX, startY, from, to);
      }
    };
    edge(touched.begin, inner.begin);
    int x = inner.begin;
#if CV_SIMD128
    if (narrow) {
      x = BlendEights<kThreshold, false, kCut>(pixels, step, lastX, lastY, stepX, stepY, startX, startY, x, inner.end,
                                               row);
    }
#endif
    for (; x < inner.end; ++x) {
      const int fx = (startX + stepX[x]) >> kCut, fy = (startY + stepY[x]) >> kCut;
      const std::uint8_t* const p = pixels + (fy >> kWarpFractionBits) * step + (fx >> kWarpFractionBits);
      row[x] = Finish<kThreshold>(Blend(p[0], p[1], p[step], p[step + 1], fx & (kFraction - 1), fy & (kFraction - 1)));
    }
    edge(inner.end, touched.end);
  }
}

#if CV_SIMD128
enum class EightReach { Inside, Outside, Across };

// Where the four neighbours of eight columns at positions in 1/32 pixel lie: all in the source, all outside it, or
// some of each.
EightReach ReachOfEight(const int* fineX, const int* fineY, int cols, int rows) {
  using namespace cv;
  const v_int32x4 before = v_setall_s32(-1), lastX = v_setall_s32(cols - 1), lastY = v_setall_s32(rows - 1);
  v_int32x4 inside = v_setall_s32(-1), outside = inside;
  for (int half = 0; half < 2; ++half) {
    const v_int32x4 x = v_load(fineX + 4 * half) >> kWarpFractionBits,
                    y = v_load(fineY + 4 * half) >> kWarpFractionBits;
    inside = inside & (x > before) & (x < lastX) & (y > before) & (y < lastY);
    outside = outside & ((x < before) | (x > lastX) | (y < before) | (y > lastY));
  }
  if (v_check_all(inside)) return EightReach::Inside;
  return v_check_all(outside) ? EightReach::Outside : EightReach::Across;
}
#endif

// The rows of a projective warp. OpenCV goes through the output in blocks of at most 1024 pixels, 16 rows high where
// there are as many, and starts the map afresh at each block's first column; within a block it steps from there:
// x = block start + offset, the numerators and the denominator each summed in that order, and the position in 1/32
// pixel taken as 32 / denominator times numerator, clamped to an int's range and rounded. False on a position that
// is not a number.
template <bool kThreshold>
bool WarpProjectiveRows(const ConstGreyPlane& source, const double m[9], const GreyPlane& output,
                        std::optional<std::uint8_t> border) {
  constexpr int kBlockPixels = 1024;
  const int blockCols = std::min(kBlockPixels / std::min(16, output.rows), output.cols);
  const bool vectors = VectorsReach(source);
  const double lowest = std::numeric_limits<int>::min(), highest = std::numeric_limits<int>::max();
  std::vector<int> fineX(output.cols), fineY(output.cols);
  for (int y = 0; y < output.rows; ++y) {
    for (int first = 0; first < output.cols; first += blockCols) {
      const double startX = m[0] * first + m[1] * y + m[2];
      const double startY = m[3] * first + m[4] * y + m[5];
      const double startW = m[6] * first + m[7] * y + m[8];
      const int count = std::min(blockCols, output.cols - first);
      int x = 0;
#if CV_SIMD128_64F
      // The same operations, two columns at a time.
      {
        using namespace cv;
        const v_float64x2 vm0 = v_setall_f64(m[0]), vm3 = v_setall_f64(m[3]), vm6 = v_setall_f64(m[6]);
        const v_float64x2 vx = v_setall_f64(startX), vy = v_setall_f64(startY), vw = v_setall_f64(startW);
        const v_float64x2 zero = v_setzero_f64(), scale = v_setall_f64(kFraction);
        const v_float64x2 low = v_setall_f64(lowest), high = v_setall_f64(highest);
        v_float64x2 columns(0, 1);
        const v_float64x2 two = v_setall_f64(2);
        v_float64x2 notANumber = zero;
        for (; x + 2 <= count; x += 2, columns = columns + two) {
          v_float64x2 w = vw + vm6 * columns;
          w = v_select(w == zero, zero, scale / w);
          const v_float64x2 px = (vx + vm0 * columns) * w, py = (vy + vm3 * columns) * w;
          notANumber = notANumber | (px != px) | (py != py);
          // Each pair of rounded positions in the low half of a vector, stored as it is.
          v_store_low(fineX.data() + first + x, v_round(v_max(low, v_min(high, px))));
          v_store_low(fineY.data() + first + x, v_round(v_max(low, v_min(high, py))));
        }
        if (v_check_any(notANumber)) return false;
      }
#endif
      for (; x < count; ++x) {
        double w = startW + m[6] * x;
        w = w != 0 ? kFraction / w : 0;
        const double px = (startX + m[0] * x) * w, py = (startY + m[3] * x) * w;
        if (std::isnan(px) || std::isnan(py)) return false;
        fineX[first + x] = static_cast<int>(std::lrint(std::clamp(px, lowest, highest)));
        fineY[first + x] = static_cast<int>(std::lrint(std::clamp(py, lowest, highest)));
      }
    }
    std::uint8_t* const row = output.pixels + y * output.step;
    int done = 0;
    if (!border) {
#if CV_SIMD128
      if (vectors) {
        done = BlendEights<kThreshold, true, 0>(source.pixels, source.step, source.cols - 1, source.rows - 1,
                                                fineX.data(), fineY.data(), 0, 0, 0, output.cols, row);
      }
#endif
      NearestOneByOne<kThreshold, 0>(source, fineX.data(), fineY.data(), 0, 0, done, output.cols, row);
      continue;
    }
#if CV_SIMD128
    // Eights with all neighbours inside go through vectors, a run of them at once, and those with all outside take
    // the border value.
    int insideFrom = done;
    const auto blendInside = [&](int to) {
      BlendEights<kThreshold, false, 0>(source.pixels, source.step, source.cols - 1, source.rows - 1, fineX.data(),
                                        fineY.data(), 0, 0, insideFrom, to, row);
    };
    for (; vectors && done + 8 <= output.cols; done += 8) {
      const EightReach reach = ReachOfEight(fineX.data() + done, fineY.data() + done, source.cols, source.rows);
      if (reach == EightReach::Inside) continue;
      blendInside(done);
      if (reach == EightReach::Outside) {
        std::memset(row + done, Finish<kThreshold>(*border), 8);
      } else {
        ConstantOneByOne<kThreshold, 0>(source, fineX.data(), fineY.data(), 0, 0, done, done + 8, row, *border);
      }
      insideFrom = done + 8;
    }
    blendInside(done);
#endif
    ConstantOneByOne<kThreshold, 0>(source, fineX.data(), fineY.data(), 0, 0, done, output.cols, row, *border);
  }
  return true;
}

}  // namespace

bool WarpAffineBilinear(const ConstGreyPlane& source, const double m[6], const GreyPlane& output,
                        std::optional<std::uint8_t> border, bool threshold) {
  if (!Warpable(source, output)) return false;
  FixedMap fixed;
  fixed.stepX.resize(output.cols);
  fixed.stepY.resize(output.cols);
  fixed.rowX.resize(output.rows);
  fixed.rowY.resize(output.rows);
  for (int x = 0; x < output.cols; ++x) {
    if (!ToFixed(m[0] * x * kStepScale, fixed.stepX[x]) || !ToFixed(m[3] * x * kStepScale, fixed.stepY[x])) {
      return false;
    }
  }
  for (int y = 0; y < output.rows; ++y) {
    if (!ToFixed((m[1] * y + m[2]) * kStepScale, fixed.rowX[y]) ||
        !ToFixed((m[4] * y + m[5]) * kStepScale, fixed.rowY[y])) {
      return false;
    }
    fixed.rowX[y] += kStartRounding;
    fixed.rowY[y] += kStartRounding;
  }
  // Rounding keeps the steps monotone; the spans of a row rest on that.
  if (!Monotone(fixed.stepX, fixed.risingX) || !Monotone(fixed.stepY, fixed.risingY)) return false;
  if (threshold) {
    Warp<true>(source, output, fixed, border);
  } else {
    Warp<false>(source, output, fixed, border);
  }
  return true;
}

bool WarpProjectiveBilinear(const ConstGreyPlane& source, const double m[9], const GreyPlane& output,
                            std::optional<std::uint8_t> border, bool threshold) {
  if (!Warpable(source, output)) return false;
  if (!std::all_of(m, m + 9, [](double value) { return std::isfinite(value); })) return false;
  return threshold ? WarpProjectiveRows<true>(source, m, output, border)
                   : WarpProjectiveRows<false>(source, m, output, border);
}

}  // namespace quorvex
