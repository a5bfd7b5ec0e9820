/*
 * Draws Data Matrix symbols as dots, roughens them like brushed metal and checks that they are
 * read from their dot centres, from their module edges, or from the edges after the dots mislead.
 * MarkOnMetal supplies the grey image, the binary image and the centres; the reading tests take
 * the symbol's range from its corners and vary which further inputs they pass on. The last two
 * tests check the limits on side counts and band widths by themselves.
 */
#include "symbology/dpm/rectified_read.h"

#include <gtest/gtest.h>

#include <random>

#include "support/dotted_marks.h"

namespace quorvex::qcr::dpm {
namespace {

// The three members describe one image and share its pixel coordinates, so a change to one has to
// be carried into the others.
struct Marked {
  test::Picture picture;
  QVMatrix binary;
  std::vector<QVPoint> dots;
};

// Dots on a brushed surface: streaks along the rows and grain.
Marked MarkOnMetal(const QVMatrix& modules, int pitch, unsigned seed) {
  Marked marked{.picture = test::DrawDots(modules, {.pixelsPerModule = pitch, .dotShare = 0.75f})};
  // The seed fixes the grain, so a failing turn fails again on the next run.
  std::mt19937 random(seed);
  std::normal_distribution<double> grain(0, 6);
  QVMatrix& gray = marked.picture.gray;
  for (int y = 0; y < gray.GetRows(); ++y) {
    const double streak = 8 * std::sin(y * 0.7);
    for (int x = 0; x < gray.GetCols(); ++x) {
      // Streak and grain can push a value out of a byte's range, as in 250 + 8 + 6 = 264, so the
      // sum is clamped before the cast.
      gray.at(x, y) = static_cast<std::uint8_t>(std::clamp(gray.at(x, y) + streak + grain(random), 0.0, 255.0));
    }
  }
  // Binarised only now, so that the binary image carries the streaks and grain as well.
  marked.binary = test::Binary(marked.picture);
  const QVPoint origin = marked.picture.corners[0];
  for (int y = 0; y < modules.GetRows(); ++y) {
    for (int x = 0; x < modules.GetCols(); ++x) {
      // Only ink modules have a dot. At a pitch of 10 module (2, 3) gives origin + (25, 35), the
      // middle of its cell.
      if (modules.at(x, y) == kInk)
        marked.dots.push_back(origin + QVPoint(x * pitch + pitch / 2, y * pitch + pitch / 2));
    }
  }
  return marked;
}

TEST(DpmRectifiedRead, ReadsDottedDataMatrixOnBrushedMetalInEveryTurn) {
  const QVMatrix modules = test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "SN 4711-0815"});
  for (int turns = 0; turns < 4; ++turns) {
    SCOPED_TRACE(turns);
    const Marked marked = MarkOnMetal(test::TurnedModules(modules, turns), 10, turns);
    const QuadPoints& c = marked.picture.corners;
    // Corners 0 and 2 lie diagonally opposite, so they give the left, right, top and bottom of the
    // symbol. No vertices are passed, so the read has to come from the dots.
    const auto read = ReadRectifiedSymbol({.binary = marked.binary,
                                           .grey = marked.picture.gray,
                                           .range = {c[0].x, c[2].x, c[0].y, c[2].y},
                                           .dots = marked.dots,
                                           .edgeSteps = {10, 10, 10, 10},
                                           .moduleSizeX = 10,
                                           .moduleSizeY = 10});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->decoded.text, "SN 4711-0815");
    EXPECT_EQ(read->edgeSteps, (std::array<int, 4>{10, 10, 10, 10}));
    ASSERT_TRUE(read->solidSides);
    // The solid L turns with the symbol: bottom and left upright, left and top after a quarter turn.
    EXPECT_EQ(static_cast<int>(read->solidSides->solid[0]), (2 + turns) % 4);
  }
}

TEST(DpmRectifiedRead, WithoutDotsFindsTheBandsFromTheModuleEdges) {
  const QVMatrix modules = test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "SN 4711-0815"});
  const Marked marked = MarkOnMetal(modules, 10, 1);
  const QuadPoints& c = marked.picture.corners;
  const QVMatrix& grey = marked.picture.gray;
  // Held in a variable because the later checks change it and read again. The last column is
  // GetCols() - 1, so the valid range stays two pixels inside each edge of the image.
  RectifiedSymbol symbol{.binary = marked.binary,
                         .grey = grey,
                         .range = {c[0].x, c[2].x, c[0].y, c[2].y},
                         .edgeSteps = {10, 10, 10, 10},
                         .moduleSizeX = 10,
                         .moduleSizeY = 10,
                         .vertices = c,
                         .validRange = {2, grey.GetCols() - 3, 2, grey.GetRows() - 3},
                         .smallerMarkSize = 10};
  const auto read = ReadRectifiedSymbol(symbol);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->decoded.text, "SN 4711-0815");
  // With the time spent the search gives up before it reads anything.
  const QVTimeoutChecker spent(-1);
  // This symbol has just been read, so the spent time alone accounts for the refusal.
  symbol.timeout = &spent;
  EXPECT_FALSE(ReadRectifiedSymbol(symbol));
  // Cleared first, so that the next refusal comes from the missing quad and not from the time.
  symbol.timeout = nullptr;
  // Without a quad to place the bands in, nothing is found.
  symbol.vertices = {};
  symbol.range = {};
  EXPECT_FALSE(ReadRectifiedSymbol(symbol));
}

TEST(DpmRectifiedRead, BandsFromMisplacedDotsAreSearchedAgainFromTheModuleEdges) {
  const QVMatrix modules = test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "SN 4711-0815"});
  Marked marked = MarkOnMetal(modules, 10, 2);
  // Dot centres half a module off give a regular grid of wrong bands: the quick read fails on them.
  for (QVPoint& dot : marked.dots) dot = dot + QVPoint(5, 5);
  // Only the list of centres has moved, the images have not: the centre of module (0, 0) goes from
  // origin + (5, 5) to origin + (10, 10), where four modules meet.
  const QuadPoints& c = marked.picture.corners;
  const QVMatrix& grey = marked.picture.gray;
  // Unlike in the first test, vertices and valid range go in beside the dots, as the search from
  // the module edges needs a quad to place its bands in.
  const auto read = ReadRectifiedSymbol({.binary = marked.binary,
                                         .grey = grey,
                                         .range = {c[0].x, c[2].x, c[0].y, c[2].y},
                                         .dots = marked.dots,
                                         .edgeSteps = {10, 10, 10, 10},
                                         .moduleSizeX = 10,
                                         .moduleSizeY = 10,
                                         .vertices = c,
                                         .validRange = {2, grey.GetCols() - 3, 2, grey.GetRows() - 3},
                                         .smallerMarkSize = 7});
  ASSERT_TRUE(read);
  EXPECT_EQ(read->decoded.text, "SN 4711-0815");
}

TEST(DpmRectifiedRead, NeedsModulesOnBothAxesAtMostFourTimesAsManyOnOne) {
  // 40 is exactly 4 x 10 and still agrees, 41 is one too many, whichever axis has it. No modules
  // on one axis is refused too.
  const struct Case {
    size_t columns;
    size_t rows;
    bool agree;
  } kCases[] = {{10, 40, true}, {10, 41, false}, {41, 10, false}, {0, 10, false}, {12, 12, true}};
  for (const Case& c : kCases) EXPECT_EQ(SideCountsAgree(c.columns, c.rows), c.agree) << c.columns << " " << c.rows;
}

TEST(DpmRectifiedRead, NeedsBandsAtLeastThreePixelsWide) {
  // Builds two column bands, the first always 5 wide and the second columnWidth, and one row band.
  // The narrow column is thus the second in its list, which a check of the first band alone would
  // pass.
  const auto bands = [](int columnWidth, int rowWidth) {
    const auto band = [](QVPoint from, QVPoint to, QVPoint step) {
      return DpmGridBand{.first = {from, to}, .second = {from + step, to + step}};
    };
    return GridBandLists{std::vector{band({0, 0}, {0, 50}, {5, 0}), band({5, 0}, {5, 50}, {columnWidth, 0})},
                         std::vector{band({0, 0}, {50, 0}, {0, rowWidth})}};
  };
  EXPECT_TRUE(BandsWideEnough(bands(3, 3)));
  EXPECT_FALSE(BandsWideEnough(bands(2, 3)));
  EXPECT_FALSE(BandsWideEnough(bands(3, 2)));
}

}  // namespace
}  // namespace quorvex::qcr::dpm
