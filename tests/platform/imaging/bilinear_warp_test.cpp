/*
 * Holds the library's own bilinear warps against OpenCV's, pixel for pixel and without tolerance.
 * Random and hand-picked cases go through both sides with the same source, backward map, size and
 * border, and the differing pixels are counted. For binary cases OpenCV's grey result is
 * thresholded afterwards, while our warp is asked for binary output directly. Other tests check
 * that maps which cannot be computed are declined, and that QVWarpPerspectivePart gives the
 * matching section of a full warp.
 */
#include "platform/imaging/bilinear_warp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <random>
#include <string>

#include "platform/imaging/opencv_bridge.h"
#include "platform/imaging/transform.h"

namespace quorvex {
namespace {

// One affine warp, described once and handed to both implementations, so that they cannot differ
// in their input.
struct WarpCase {
  cv::Mat source;
  std::array<double, 6> map{};  // backward, as OpenCV takes it with WARP_INVERSE_MAP
  cv::Size size;
  // No value means that the edge pixels are repeated outwards; a value fills everything outside
  // the source.
  std::optional<std::uint8_t> border;
  bool binary = false;

  std::string Describe() const {
    std::string text = "source " + std::to_string(source.cols) + "x" + std::to_string(source.rows) + " output " +
                       std::to_string(size.width) + "x" + std::to_string(size.height) + " border " +
                       (border ? std::to_string(*border) : "replicate") + (binary ? " binary" : "") + " map";
    for (const double value : map) text += " " + std::to_string(value);
    return text;
  }
};

// OpenCV runs on the calling thread throughout, as the library calls it; OpenCV's own worker threads would be opaque to
// the thread sanitizer.
cv::Mat OpenCvWarp(const WarpCase& c) {
  cv::Mat result(c.size, CV_8U);
  // A header over the case's own six numbers, without a copy. cv::Mat takes only a non-const
  // pointer, hence the cast; warpAffine just reads them.
  const cv::Mat map(2, 3, CV_64F, const_cast<double*>(c.map.data()));
  OnThisThread([&] {
    cv::warpAffine(c.source, result, map, c.size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   c.border ? cv::BORDER_CONSTANT : cv::BORDER_REPLICATE, cv::Scalar::all(c.border.value_or(0)));
  });
  // Values above 127 become 255 and the rest 0, so 127 itself turns to 0.
  if (c.binary) OnThisThread([&] { cv::threshold(result, result, 127, 255, cv::THRESH_BINARY); });
  return result;
}

// Ours into a canvas of a value no warp gives there, so that a pixel left unwritten shows; nullopt when not covered.
std::optional<cv::Mat> OurWarp(const WarpCase& c) {
  cv::Mat result(c.size, CV_8U, cv::Scalar(77));
  // Both planes only point into the OpenCV matrices. The step is the distance between rows in
  // bytes, which may exceed the number of columns.
  const ConstGreyPlane from{c.source.data, c.source.rows, c.source.cols, static_cast<std::ptrdiff_t>(c.source.step)};
  const GreyPlane to{result.data, result.rows, result.cols, static_cast<std::ptrdiff_t>(result.step)};
  if (!WarpAffineBilinear(from, c.map.data(), to, c.border, c.binary)) return std::nullopt;
  return result;
}

int CountDiffering(const cv::Mat& a, const cv::Mat& b) { return cv::countNonZero(a != b); }

// Rotations, scales from 0.3 to 4, stretches, shears and mirrors, placed so that the output lies inside the source,
// across its edges or wholly outside, on grey and binary sources (smooth and noisy) from 1 x 1 pixel up.
WarpCase RandomCase(std::mt19937& random) {
  // The engine gives the same numbers everywhere, but the distributions are left to the standard
  // library, so a given case may look different with another one.
  const auto real = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
  const auto integer = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  // About a quarter of the sides are 1 to 4 pixels long, where almost all pixels touch an edge.
  const auto side = [&] { return integer(0, 3) == 0 ? integer(1, 4) : integer(1, 160); };
  WarpCase c;
  c.binary = integer(0, 1) == 1;
  c.source.create(side(), side(), CV_8U);
  // randu draws from OpenCV's own generator, not from random, so the noise also depends on what
  // was drawn there before. The upper bound 256 is exclusive.
  cv::randu(c.source, 0, 256);
  if (integer(0, 1) == 1) OnThisThread([&] { cv::GaussianBlur(c.source, c.source, {7, 7}, 0); });
  if (c.binary) OnThisThread([&] { cv::threshold(c.source, c.source, integer(60, 190), 255, cv::THRESH_BINARY); });
  c.size = {side(), side()};

  // One case in five is turned by a multiple of 90 degrees, which a draw from the whole range
  // would practically never give.
  const double angle = integer(0, 4) == 0 ? integer(0, 3) * std::numbers::pi / 2 : real(0, 2 * std::numbers::pi);
  // Drawn evenly on a logarithmic scale, so that shrinking and enlarging are both well covered:
  // the median is the square root of 0.3 * 4, about 1.1, and not 2.15.
  const double scale = std::exp(real(std::log(0.3), std::log(4.0)));
  const double stretch = integer(0, 1) == 0 ? 1 : real(0.6, 1.6);
  auto& m = c.map;
  m = {scale * stretch * std::cos(angle), -scale * std::sin(angle), 0,
       scale * stretch * std::sin(angle), scale * std::cos(angle),  0};
  switch (integer(0, 3)) {
    case 0:  // shear
      m[1] += real(-1, 1);
      break;
    case 1:  // steps of half a pixel, mirrors
      // All four factors may become 0, and then the whole output reads a single source point.
      for (const int i : {0, 1, 3, 4}) m[i] = integer(-2, 2) / 2.0;
      break;
    default:
      break;
  }
  // The centre of the output lands between -0.5 and 1.5 times the source's size or, in one case of
  // six, between -2 and 3 times, where many outputs miss the source altogether.
  const double reach = integer(0, 5) == 0 ? 3 : 1.5;
  const double centreX = real(1 - reach, reach) * c.source.cols, centreY = real(1 - reach, reach) * c.source.rows;
  // Solved from the condition that the output's centre maps to centreX, centreY. It uses the final
  // factors, so it has to come after the switch.
  m[2] = centreX - (m[0] * c.size.width + m[1] * c.size.height) / 2;
  m[5] = centreY - (m[3] * c.size.width + m[4] * c.size.height) / 2;
  if (integer(0, 3) == 0) {  // starts on or halfway between 1/32 steps, where rounding ties
    // 1/64 is half of a 1/32 step. Random shifts would hardly ever hit such a tie, where the
    // direction of rounding decides the pixel.
    m[2] = std::round(m[2] * 32) / 32 + integer(0, 1) / 64.0;
    m[5] = std::round(m[5] * 32) / 32 + integer(0, 1) / 64.0;
  }
  if (integer(0, 1) == 1) c.border = static_cast<std::uint8_t>(integer(0, 2) == 0 ? 0 : integer(0, 255));
  return c;
}

TEST(BilinearWarp, BilinearIsOpenCvsWarpPixelForPixel) {
  std::mt19937 random(27);
  int cases = 0;
  long pixels = 0;
  for (; cases < 3000; ++cases) {
    const WarpCase c = RandomCase(random);
    const std::optional<cv::Mat> ours = OurWarp(c);
    // Declining is no way out here: each of these maps has to be computed.
    ASSERT_TRUE(ours) << c.Describe();
    ASSERT_EQ(CountDiffering(*ours, OpenCvWarp(c)), 0) << c.Describe();
    pixels += c.size.area();
  }
  // Keeps the comparison from passing on tiny images alone. A side averages about 61 pixels, so
  // 3000 cases make around 11 million.
  EXPECT_GT(pixels, 10'000'000);
}

TEST(BilinearWarp, SpecialMapsMatchOpenCv) {
  cv::Mat grey(37, 23, CV_8U);
  cv::randu(grey, 0, 256);
  const cv::Mat dot = cv::Mat::zeros(1, 1, CV_8U) + 200;
  cv::Mat line(1, 9, CV_8U);
  cv::randu(line, 0, 256);
  // Rows further apart than 16 bits reach.
  cv::Mat wide(30, 33000, CV_8U);
  cv::randu(wide, 0, 256);
  // A view 60 columns wide that keeps the distance of 33000 bytes between its rows, more than a
  // signed 16-bit number holds.
  const cv::Mat farRows = wide(cv::Rect(32900, 0, 60, 30));
  struct Row {
    const char* name;
    cv::Mat source;
    std::array<double, 6> map;
    cv::Size size;
  };
  // The maps lead from output to source. In the mirrored row, output x reads source 22 - x, which
  // takes 0 to 22 across the 23 columns; in the row with ties, 1/64 lies halfway between 0 and
  // 1/32.
  const Row table[] = {
      {"identity", grey, {1, 0, 0, 0, 1, 0}, {23, 37}},
      {"whole shift", grey, {1, 0, -5, 0, 1, 7}, {30, 30}},
      {"half pixel", grey, {1, 0, 0.5, 0, 1, -0.5}, {25, 40}},
      {"tie between 1/32 steps", grey, {1, 0, 1.0 / 64, 0, 1, 3.0 / 64}, {24, 38}},
      {"mirrored", grey, {-1, 0, 22, 0, -1, 36}, {23, 37}},
      {"quarter turn", grey, {0, 1, 0, -1, 0, 22}, {37, 23}},
      {"all on one point", grey, {0, 0, 10.3, 0, 0, 4.7}, {12, 5}},
      {"all on the last column", grey, {0, 0, 22.4, 0, 1, 0}, {6, 40}},
      {"one pixel", dot, {0.7, 0.2, -1.5, -0.3, 0.9, -0.2}, {6, 6}},
      {"one row", line, {0.5, 0.1, -1, 0.05, 0.3, -1}, {25, 12}},
      {"far outside", grey, {1.5, 0.2, 900, -0.1, 1.5, -700}, {40, 30}},
      {"rows far apart", farRows, {0.9, 0.3, -10, -0.3, 0.9, 5}, {70, 40}},
  };
  for (const Row& row : table) {
    for (const std::optional<std::uint8_t> border :
         {std::optional<std::uint8_t>(), std::optional<std::uint8_t>(0), std::optional<std::uint8_t>(131)}) {
      for (const bool binary : {false, true}) {
        WarpCase c{row.source, row.map, row.size, border, binary};
        if (binary) {
          // A thresholded copy with the same distance between rows.
          cv::Mat rows(row.source.rows, static_cast<int>(row.source.step), CV_8U);
          // The view already has the size and type that threshold needs, so the result is written
          // in place and the row distance survives. An empty matrix here would be allocated with
          // tightly packed rows.
          c.source = rows(cv::Rect(0, 0, row.source.cols, row.source.rows));
          OnThisThread([&] { cv::threshold(row.source, c.source, 127, 255, cv::THRESH_BINARY); });
        }
        const std::optional<cv::Mat> ours = OurWarp(c);
        ASSERT_TRUE(ours) << row.name;
        EXPECT_EQ(CountDiffering(*ours, OpenCvWarp(c)), 0) << row.name << ": " << c.Describe();
      }
    }
  }
}

// Where the fixed-point positions would overflow, or the source is beyond what OpenCV addresses, nothing is written
// and the caller warps with OpenCV.
TEST(BilinearWarp, DeclinesMapsAndSizesItCannotCompute) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  struct Row {
    const char* name;
    std::array<double, 6> map;
    int sourceCols;
  };
  // Each row but the last spoils one number of the identity map on a small source; the last keeps
  // the identity and makes the source too wide.
  const Row table[] = {
      {"start too far", {1, 0, 1e6, 0, 1, 0}, 8},     {"step too long", {1e5, 0, 0, 0, 1, 0}, 8},
      {"row step too long", {1, 0, 0, 0, 1e5, 0}, 8}, {"not a number", {1, 0, 0, nan, 1, 0}, 8},
      {"infinite", {1, 0, infinity, 0, 1, 0}, 8},     {"source too wide", {1, 0, 0, 0, 1, 0}, 40000},
  };
  for (const Row& row : table) {
    const cv::Mat source(2, row.sourceCols, CV_8U, cv::Scalar(9));
    cv::Mat result(20, 20, CV_8U, cv::Scalar(77));
    const ConstGreyPlane from{source.data, source.rows, source.cols, static_cast<std::ptrdiff_t>(source.step)};
    const GreyPlane to{result.data, result.rows, result.cols, static_cast<std::ptrdiff_t>(result.step)};
    EXPECT_FALSE(WarpAffineBilinear(from, row.map.data(), to, std::nullopt, false)) << row.name;
    // The refusal has to come before the first write: the caller's canvas must still be 77
    // throughout.
    EXPECT_EQ(cv::countNonZero(result != 77), 0) << row.name;
  }
}

// Projective maps of quadrilaterals that lie around, across or far beyond the source, onto outputs from one pixel
// up, with both kinds of border.
TEST(BilinearWarp, ProjectiveBilinearIsOpenCvsWarpPixelForPixel) {
  std::mt19937 random(2499);
  const auto real = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
  const auto integer = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  long pixels = 0;
  for (int cases = 0; cases < 2000; ++cases) {
    const auto side = [&] { return integer(0, 4) == 0 ? integer(1, 3) : integer(2, 150); };
    const bool binary = integer(0, 1) == 1;
    cv::Mat source(side(), side(), CV_8U);
    cv::randu(source, 0, 256);
    if (integer(0, 1) == 1) OnThisThread([&] { cv::GaussianBlur(source, source, {7, 7}, 0); });
    if (binary) OnThisThread([&] { cv::threshold(source, source, integer(60, 190), 255, cv::THRESH_BINARY); });
    // Fewer rows than a block of OpenCV's is high, now and then.
    const cv::Size size(integer(1, 200), integer(0, 3) == 0 ? integer(1, 20) : integer(1, 200));
    const cv::Point2f corners[4] = {
        {0, 0}, {float(size.width), 0}, {float(size.width), float(size.height)}, {0, float(size.height)}};
    const double reach = integer(0, 3) == 0 ? 1.5 : 0.3;
    cv::Point2f onSource[4];
    for (int i = 0; i < 4; ++i) {
      // Each corner is scaled and shifted on its own, so the quadrilateral can be strongly skewed
      // or even cross itself, with places where the projective denominator comes near zero.
      onSource[i] = {
          float(corners[i].x * source.cols / size.width * real(0.3, 2) + real(-reach, reach) * source.cols),
          float(corners[i].y * source.rows / size.height * real(0.3, 2) + real(-reach, reach) * source.rows)};
    }
    // Computed from output corners to source corners, so it is already the backward map, and
    // WARP_INVERSE_MAP keeps OpenCV from inverting it.
    const cv::Mat map = cv::getPerspectiveTransform(corners, onSource);
    // Corners that determine no map can give values that are not finite. Such cases are skipped,
    // and the total of pixels at the end makes sure that enough are left.
    if (!cv::checkRange(map)) continue;
    std::optional<std::uint8_t> border;
    if (integer(0, 1) == 1) border = static_cast<std::uint8_t>(integer(0, 2) == 0 ? 0 : integer(0, 255));
    cv::Mat expected(size, CV_8U);
    OnThisThread([&] {
      cv::warpPerspective(source, expected, map, size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                          border ? cv::BORDER_CONSTANT : cv::BORDER_REPLICATE, cv::Scalar::all(border.value_or(0)));
    });
    if (binary) OnThisThread([&] { cv::threshold(expected, expected, 127, 255, cv::THRESH_BINARY); });
    cv::Mat ours(size, CV_8U, cv::Scalar(77));
    const ConstGreyPlane from{source.data, source.rows, source.cols, static_cast<std::ptrdiff_t>(source.step)};
    const GreyPlane to{ours.data, ours.rows, ours.cols, static_cast<std::ptrdiff_t>(ours.step)};
    ASSERT_TRUE(WarpProjectiveBilinear(from, map.ptr<double>(), to, border, binary)) << cases;
    ASSERT_EQ(CountDiffering(ours, expected), 0) << "case " << cases << ": source " << source.size << " output " << size
                                                 << " border " << (border ? int{*border} : -1);
    pixels += size.area();
  }
  EXPECT_GT(pixels, 10'000'000);
}

TEST(BilinearWarp, ProjectiveDeclinesWhatItCannotCompute) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double tiny = std::numeric_limits<double>::denorm_min();
  const cv::Mat source(3, 3, CV_8U, cv::Scalar(9));
  const ConstGreyPlane from{source.data, source.rows, source.cols, static_cast<std::ptrdiff_t>(source.step)};
  // Left unfilled, since only the refusal is checked here and not the pixels.
  cv::Mat result(20, 20, CV_8U);
  const GreyPlane to{result.data, result.rows, result.cols, static_cast<std::ptrdiff_t>(result.step)};
  for (const std::array<double, 9>& map : {std::array<double, 9>{1, 0, nan, 0, 1, 0, 0.001, 0, 1},
                                           // A denominator whose inverse is infinite, times zero.
                                           std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, tiny}}) {
    EXPECT_FALSE(WarpProjectiveBilinear(from, map.data(), to, std::nullopt, false));
  }
}

// The warp of a part of a binary image: the same pixels as OpenCV's warp, thresholded, and still binary.
TEST(BilinearWarp, PartOfABinaryImageIsTheThresholdedWarp) {
  QVMatrix image(90, 120);
  // The matrix shares the image's pixels, so filling it fills the image. Blur and threshold write
  // back in place because size and type stay the same.
  cv::Mat pixels = GetMat(image);
  cv::randu(pixels, 0, 256);
  OnThisThread([&] { cv::GaussianBlur(pixels, pixels, {9, 9}, 0); });
  OnThisThread([&] { cv::threshold(pixels, pixels, 128, 255, cv::THRESH_BINARY); });
  // The pixels were written past the image, which cannot know that they are binary now; the flag
  // has to be set by hand.
  image.SetBinary(true);
  const double angle = 0.37;
  // This map leads from source to output, unlike the one in WarpCase; hence the inversion before
  // OpenCV gets it.
  const Matrix3 map{
      {1.3 * std::cos(angle), -1.3 * std::sin(angle), 40, 1.3 * std::sin(angle), 1.3 * std::cos(angle), -20, 0, 0, 1}};
  const QVRect part{17, 9, 60, 70};
  for (const Border border : {kReplicateBorder, Border(0)}) {
    const QVMatrix ours = QVTransform::QVWarpPerspectivePart(image, map, 150, 130, part, Interpolation::Linear, border);
    ASSERT_EQ(ours.GetCols(), part.width);
    EXPECT_TRUE(ours.IsBinary());
    Matrix3 backward = map.Inverted();
    WarpCase c{pixels, {}, {150, 130}, border, true};
    // The first six values are the upper two rows; for an affine map the third row stays 0, 0, 1
    // and is not needed.
    std::copy_n(backward.values.begin(), 6, c.map.begin());
    const cv::Mat whole = OpenCvWarp(c);
    // The whole output is warped and then cut, so the part must compute its positions from the
    // origin of the full output and not from its own corner.
    EXPECT_EQ(CountDiffering(GetMat(ours), whole(cv::Rect(part.x, part.y, part.width, part.height))), 0);
  }
  // A projective map warps only the part.
  Matrix3 projective = map;
  // A bottom row other than 0, 0, 1 makes the divisor vary from pixel to pixel, so the map is no
  // longer affine.
  projective(2, 0) = 0.0011;
  projective(2, 1) = -0.0007;
  const QVMatrix ours =
      QVTransform::QVWarpPerspectivePart(image, projective, 150, 130, part, Interpolation::Linear, kReplicateBorder);
  EXPECT_TRUE(ours.IsBinary());
  // Pixel (0, 0) of the part is pixel (17, 9) of the full output. The translation is applied
  // first, which is why it stands on the right of the product.
  Matrix3 backward = projective.Inverted() * Matrix3::Translation(part.x, part.y);
  cv::Mat expected(part.height, part.width, CV_8U);
  OnThisThread([&] {
    cv::warpPerspective(pixels, expected, cv::Mat(3, 3, CV_64F, backward.values.data()), expected.size(),
                        cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
  });
  OnThisThread([&] { cv::threshold(expected, expected, 127, 255, cv::THRESH_BINARY); });
  EXPECT_EQ(CountDiffering(GetMat(ours), expected), 0);
}

}  // namespace
}  // namespace quorvex
