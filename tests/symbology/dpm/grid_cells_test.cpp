#include "symbology/dpm/grid_cells.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace quorvex::qcr::dpm {
namespace {

// The disc holds the pixels nearer than half the radius, the ring those from there to the radius.
TEST(DpmGridCells, MeasuresTheDiscAndRingAboutACentre) {
  QVMatrix grey(20, 20, 100);
  grey.at(12, 10) = 200;  // at distance 2 of a radius 4: ring
  grey.at(14, 10) = 0;    // at distance 4: neither
  const auto measured = CalcDiscAndRingMeans(grey, {10, 10}, 4);
  ASSERT_TRUE(measured);
  EXPECT_FLOAT_EQ(measured->disc, 100);
  EXPECT_FLOAT_EQ(measured->ring, 3700.0f / 36);
  const auto none = CalcDiscAndRingMeans(grey, {0, 0}, 4);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->disc, 0);
  EXPECT_FALSE(CalcDiscAndRingMeans(grey, {10, 10}, 0.5f));  // an empty ring
}

// The window is cut in thirds of round(width / 3), the middle one taking what is left.
TEST(DpmGridCells, MeasuresTheBlocksOfAWindowInRoundedThirds) {
  QVMatrix grey(20, 20);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) grey.at(x, y) = static_cast<std::uint8_t>(10 * x);
  }
  const struct Case {
    int half;
    std::array<float, 3> columns;
  } kCases[] = {{2, {85, 100, 115}}, {4, {70, 100, 130}}};
  for (const Case& c : kCases) {
    const auto blocks = CalcBlockMeans3x3(grey, {10, 10}, c.half, c.half);
    ASSERT_TRUE(blocks) << c.half;
    for (int b = 0; b < 3; ++b) {
      for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ((*blocks)[3 * b + a], c.columns[a]) << c.half;
    }
  }
  EXPECT_FALSE(CalcBlockMeans3x3(grey, {1, 10}, 4, 4));  // the first band lies outside the image
}

// A cell of 8 x 8 pixels: its inner quad lies a quarter in from each side, and no pixel is listed twice. Once the
// time is spent no grid is built.
TEST(DpmGridCells, BuildsACellFromItsBoundaryLines) {
  QVMatrix grey(60, 60, 180);
  for (int y = 23; y < 26; ++y) {
    for (int x = 23; x < 26; ++x) grey.at(x, y) = 40;
  }
  QVMatrix binary(60, 60, 0);
  const auto column = [](int x) { return QV_LineSegmentEnhanced({x, 0}, {x, 59}); };
  const auto row = [](int y) { return QV_LineSegmentEnhanced({0, y}, {59, y}); };
  GridBandLists bands;
  bands[0] = {{.first = column(20), .second = column(28)}};
  bands[1] = {{.first = row(20), .second = row(28)}};
  const auto grid = BuildGridCells(binary, grey, bands, 8);
  ASSERT_TRUE(grid);
  const GridCell& cell = (*grid)[0][0];
  EXPECT_EQ(cell.innerQuad, (std::array<QVPoint, 4>{QVPoint(22, 22), {26, 22}, {26, 26}, {22, 26}}));
  std::set<std::pair<int, int>> seen;
  for (const GreyPixel& pixel : cell.pixels) seen.insert({pixel.point.x, pixel.point.y});
  EXPECT_EQ(seen.size(), cell.pixels.size());
  EXPECT_EQ(cell.pixelCount, static_cast<int>(cell.pixels.size()));
  const QVTimeoutChecker spent(-1);
  EXPECT_FALSE(BuildGridCells(binary, grey, bands, 8, &spent));
}

// The darkest core pixels place the dark centre, the brightest pixels of the cell the bright one.
TEST(DpmGridCells, PlacesTheSpotsByTheDarkestAndBrightestPixels) {
  QVMatrix grey(60, 60, 120);
  for (int y = 22; y < 25; ++y) {
    for (int x = 22; x < 25; ++x) grey.at(x, y) = 40;  // in the top-left of the inner quad
  }
  grey.at(27, 27) = 250;  // near the bottom-right corner of the cell
  grey.at(26, 27) = 250;
  const auto column = [](int x) { return QV_LineSegmentEnhanced({x, 0}, {x, 59}); };
  const auto row = [](int y) { return QV_LineSegmentEnhanced({0, y}, {59, y}); };
  GridBandLists bands;
  bands[0] = {{.first = column(20), .second = column(28)}};
  bands[1] = {{.first = row(20), .second = row(28)}};
  const auto grid = BuildGridCells(QVMatrix(60, 60, 0), grey, bands, 8);
  ASSERT_TRUE(grid);
  const GridCell& cell = (*grid)[0][0];
  EXPECT_LE(std::abs(cell.darkCentre.x - 23) + std::abs(cell.darkCentre.y - 23), 1);
  EXPECT_LE(std::abs(cell.brightCentre.x - 26) + std::abs(cell.brightCentre.y - 27), 1);
}

}  // namespace
}  // namespace quorvex::qcr::dpm
