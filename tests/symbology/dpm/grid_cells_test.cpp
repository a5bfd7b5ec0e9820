#include "symbology/dpm/grid_cells.h"

#include "symbology/dpm/mark_polarity.h"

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
  // Nor is a pixel of a slanted outline listed again by the scan inside, however near the line it lies.
  GridBandLists slanted = bands;
  slanted[0] = {
      {.first = QV_LineSegmentEnhanced({20, 0}, {27, 59}), .second = QV_LineSegmentEnhanced({29, 0}, {33, 59})}};
  const auto slantedGrid = BuildGridCells(binary, grey, slanted, 8);
  ASSERT_TRUE(slantedGrid);
  seen.clear();
  for (const GreyPixel& pixel : (*slantedGrid)[0][0].pixels) seen.insert({pixel.point.x, pixel.point.y});
  EXPECT_EQ(seen.size(), (*slantedGrid)[0][0].pixels.size());
  const QVTimeoutChecker spent(-1);
  EXPECT_FALSE(BuildGridCells(binary, grey, bands, 8, &spent));
}

// One cell between column lines x = 20, x = 28 and row lines y = 20, y = 28.
GridBandLists OneCellBands(int right = 28) {
  const auto column = [](int x) { return QV_LineSegmentEnhanced({x, 0}, {x, 59}); };
  const auto row = [](int y) { return QV_LineSegmentEnhanced({0, y}, {59, y}); };
  GridBandLists bands;
  bands[0] = {{.first = column(20), .second = column(right)}};
  bands[1] = {{.first = row(20), .second = row(28)}};
  return bands;
}

// The 81 pixels of the 8 x 8 cell: the outline of 32 and the ring inside it out to the inner quad make the ring, the
// 3 x 3 inside the inner quad the core. An edge's pixels after its middle one count to its second half: of the top
// edge's 8, x = 20 to 24 go to the left and the top-left quadrant, 25 to 27 to the right. Inside, the middle row and
// column lie on the half quads' edges and count to the bottom and the right. The grey level 4 x + y tells the sums
// of pixels that an edge gives to one half or the other apart.
TEST(DpmGridCells, CountsThePixelsOfEachRegionOfACell) {
  QVMatrix grey(60, 60);
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 60; ++x) grey.at(x, y) = static_cast<std::uint8_t>(std::min(255, 4 * x + y));
  }
  QVMatrix binary(60, 60, kBarePixel);
  for (int y = 23; y < 26; ++y) {
    for (int x = 23; x < 26; ++x) binary.at(x, y) = kMarkPixel;  // a dot of 3 x 3
  }
  binary.at(20, 24) = kMarkPixel;  // on the outline
  binary.at(27, 21) = kMarkPixel;  // alone
  const auto grid = BuildGridCells(binary, grey, OneCellBands(), 8);
  ASSERT_TRUE(grid);
  const GridCell& cell = (*grid)[0][0];
  EXPECT_EQ(cell.pixelCount, 81);
  EXPECT_EQ(cell.corePixels.size(), 9u);
  const struct Region {
    const char* name;
    RegionSums sums, expected;
  } kRegions[] = {{"ring", cell.ring, {8640, 72}},
                  {"top", cell.top, {4366, 37}},
                  {"bottom", cell.bottom, {5354, 44}},
                  {"left", cell.left, {4076, 37}},
                  {"right", cell.right, {5644, 44}},
                  {"top-left", cell.quadrants[0], {1836, 17}},
                  {"top-right", cell.quadrants[1], {2530, 20}},
                  {"bottom-left", cell.quadrants[2], {2240, 20}},
                  {"bottom-right", cell.quadrants[3], {3114, 24}}};
  for (const Region& region : kRegions) {
    EXPECT_EQ(region.sums.count, region.expected.count) << region.name;
    EXPECT_EQ(region.sums.sum, region.expected.sum) << region.name;
  }
  // Every mark pixel counts; all but the dot's middle one touch bare surface or the outline. Only marks beside a
  // mark inside the outline place the centroid.
  EXPECT_EQ(cell.markCount, 11);
  EXPECT_EQ(cell.markEdgeCount, 10);
  EXPECT_FLOAT_EQ(cell.markCentroid.x, 24);
  EXPECT_FLOAT_EQ(cell.markCentroid.y, 24);
}

// The inner quad lies a quarter of the cell in from each side, rounded: 2 of 8, and 2 of 7 (1.75). The left half
// ends at the middle of the top and bottom edges, truncated: 23 of 20 to 27.
// A cell 3 pixels wide has an inner quad a pixel in from each side and no core, so no dark centre: its blocks cannot
// be measured about none, and no grid is built.
TEST(DpmGridCells, InsetsTheInnerQuadByAQuarterOfTheCell) {
  const QVMatrix grey(60, 60, 180);
  const QVMatrix binary(60, 60, kBarePixel);
  const auto narrow = BuildGridCells(binary, grey, OneCellBands(27), 4);
  ASSERT_TRUE(narrow);
  EXPECT_EQ((*narrow)[0][0].innerQuad, (std::array<QVPoint, 4>{QVPoint(22, 22), {25, 22}, {25, 26}, {22, 26}}));
  EXPECT_EQ((*narrow)[0][0].leftHalfQuad, (std::array<QVPoint, 4>{QVPoint(20, 20), {23, 20}, {23, 28}, {20, 28}}));
  EXPECT_FALSE(BuildGridCells(binary, grey, OneCellBands(23), 4));
}

// The darkest 40 % of the core place the dark centre: of the 3 x 3 core, the three darkest, down its left column;
// the two next darkest, on its right, would move it. The brightest 3 % of the cell's 81 pixels, two, place the bright
// centre, rounded half away from zero. The dot is then measured a module about the dark centre, in rings and in 3 x 3
// blocks, and the bright spot 0.6 of a module about the bright one.
TEST(DpmGridCells, PlacesTheSpotsByTheDarkestAndBrightestPixels) {
  QVMatrix grey(60, 60, 120);
  const int darkest[][3] = {{23, 23, 10}, {23, 24, 20}, {23, 25, 30}, {25, 23, 40}, {25, 25, 50}};
  for (const auto& [x, y, level] : darkest) grey.at(x, y) = static_cast<std::uint8_t>(level);
  for (int x = 20; x < 29; ++x) grey.at(x, 29) = 200;  // below the cell: lighter pixels that a wider spot would reach
  grey.at(27, 27) = 250;
  grey.at(26, 27) = 250;
  const auto grid = BuildGridCells(QVMatrix(60, 60, kBarePixel), grey, OneCellBands(), 8);
  ASSERT_TRUE(grid);
  const GridCell& cell = (*grid)[0][0];
  EXPECT_EQ(cell.darkCentre, QVPoint(23, 24));
  EXPECT_EQ(cell.brightCentre, QVPoint(27, 27));
  const auto dark = CalcDiscAndRingMeans(grey, cell.darkCentre, 8);
  const auto bright = CalcDiscAndRingMeans(grey, cell.brightCentre, 0.6f * 8);
  ASSERT_TRUE(dark && bright);
  EXPECT_EQ(cell.darkInner, dark->disc);
  EXPECT_EQ(cell.darkRing, dark->ring);
  EXPECT_GT(cell.darkContrast, 0);  // the ring is the lighter
  EXPECT_FLOAT_EQ(cell.darkContrast, dark->ring - dark->disc);
  EXPECT_EQ(cell.blockMeans, CalcBlockMeans3x3(grey, cell.darkCentre, 8, 8));  // blocks of a module
  EXPECT_EQ(cell.brightInner, bright->disc);
  EXPECT_EQ(cell.brightRing, bright->ring);
  EXPECT_GT(cell.brightContrast, 0);  // the disc is the lighter
  EXPECT_FLOAT_EQ(cell.brightContrast, bright->disc - bright->ring);
}

}  // namespace
}  // namespace quorvex::qcr::dpm
