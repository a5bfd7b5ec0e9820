/*
 * Checks how the module bands along the two axes of a symbol are found and when an axis is
 * rejected. The first test draws dotted symbols and runs the whole search, with a flag that goes
 * in as a request for the quick search and comes out telling whether it was taken. The other two
 * feed hand-made sizes and bands to the rules that pick an axis to search again or empty one whose
 * modules are too large. Axis 0 counts columns and axis 1 rows, and the module sizes come in
 * pairs, two for each axis.
 */
#include "symbology/dpm/finder_sides.h"

#include <gtest/gtest.h>

#include "support/dotted_marks.h"

namespace quorvex::qcr::dpm {
namespace {

// The quick search from the dots is taken only when it finds at least eight modules along each axis; otherwise the
// edge-based search runs and the quick flag is cleared.
TEST(DpmFinderSides, TakesTheQuickSearchOnlyWithEightModulesEachWay) {
  const QVMatrix square = test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "DPM 8"});
  const QVMatrix oblong = test::EncodeModules({.symbology = BARCODE_DATAMATRIX, .data = "DPM", .option2 = 25});
  // The turned oblong puts its short side along the other axis. The two crops leave fewer than
  // eight modules along one axis and keep the other whole, so each axis is shown to refuse the
  // quick search by itself.
  const struct Case {
    QVMatrix modules;
    bool quick;
  } kCases[] = {{square, true},
                {oblong, true},
                {test::TurnedModules(oblong, 1), true},
                {square.Crop({0, 3, square.GetCols(), 7}), false},
                {square.Crop({3, 0, 7, square.GetRows()}), false}};
  for (const Case& c : kCases) {
    const QVMatrix& modules = c.modules;
    const int columns = modules.GetCols();
    const int rows = modules.GetRows();
    const test::DotStyle style{.pixelsPerModule = 10, .dotShare = 0.7f};
    const test::Picture picture = test::DrawDots(modules, style);
    const QVMatrix binary = test::Binary(picture);
    const QVPoint origin = picture.corners[0];
    std::vector<QVPoint> dots;
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < columns; ++x) {
        // The dot lies in the middle of its module, so the factor 10 must match pixelsPerModule:
        // module (2, 0) gives the origin plus (25, 5).
        if (modules.at(x, y) == kInk) dots.push_back(origin + QVPoint(10 * x + 5, 10 * y + 5));
      }
    }
    const QVPoint end = picture.corners[2];
    // The edge steps given, 9 and 11, are off the drawn 10 on purpose of the check below: getting
    // 10 back on all sides shows that they are measured anew, not copied. The mark size 7 is the
    // dot share 0.7 of a 10 pixel module.
    const FinderInput input{.binary = binary,
                            .grey = picture.gray,
                            .range = {origin.x, end.x, origin.y, end.y},
                            .dots = dots,
                            .edgeSteps = {9, 9, 11, 11},
                            .vertices = picture.corners,
                            .validRange = {0, picture.gray.GetCols() - 1, 0, picture.gray.GetRows() - 1},
                            .solidSides = {2, 3},
                            .moduleSize = 10,
                            .smallerMarkSize = 7};
    // The call may clear the flag, so it is set again for each case.
    bool quick = true;
    const FinderSides sides = FindFinderSides(input, quick);
    const std::string name = std::to_string(columns) + " x " + std::to_string(rows);
    EXPECT_EQ(quick, c.quick) << name;
    if (c.quick) {
      EXPECT_EQ(sides.bands[0].size(), static_cast<size_t>(columns)) << name;
      EXPECT_EQ(sides.bands[1].size(), static_cast<size_t>(rows)) << name;
      // The extra parentheses keep the commas inside the braces from splitting the macro's
      // arguments.
      EXPECT_EQ(sides.edgeSteps, (std::array<int, 4>{10, 10, 10, 10})) << name;
    }
  }
}

// Bands of a list along the given axis, each a module of 10 px from `first` on, its lines across 0..50.
std::vector<DpmGridBand> Bands(int axis, int first, int count) {
  std::vector<DpmGridBand> list;
  const auto line = [axis](int at) {
    return axis == 0 ? QV_LineSegmentEnhanced(QVPoint(at, 0), QVPoint(at, 50))
                     : QV_LineSegmentEnhanced(QVPoint(0, at), QVPoint(50, at));
  };
  // The second line lies on the band's last pixel: with first = 0, band 1 runs from 10 to 19 and
  // band 2 starts at 20.
  for (int k = 0; k < count; ++k) list.push_back({line(first + 10 * k), line(first + 10 * k + 9)});
  return list;
}

TEST(DpmFinderSides, SearchesTheSmallerAxisAgainWhenTheSizesDifferMoreThanNineteenTenths) {
  // The limit itself does not count: 19 to 10 is exactly 1.9 and gives no axis, 19.1 to 10 gives
  // the smaller one. An empty optional is needed for "none" because 0 is a valid axis, and sizes
  // of zero give none too.
  const struct Case {
    AxisModuleSizes sizes;
    std::optional<int> axis;
  } kCases[] = {{{10, 10, 19, 19}, std::nullopt},
                {{10, 10, 19.1f, 19.1f}, 0},
                {{19.1f, 19.1f, 10, 10}, 1},
                {{12, 12, 12, 12}, std::nullopt},
                {{0, 0, 0, 0}, std::nullopt}};
  for (const Case& c : kCases) EXPECT_EQ(AxisToReband(c.sizes), c.axis) << c.sizes[0] << " " << c.sizes[2];
}

TEST(DpmFinderSides, WithoutDotsDropsAnAxisOfMoreThanTwoAndAHalfMarkSizes) {
  // With a mark size of 4 the limit is 2.5 x 4 = 10. Axis 0 at 10.5 exceeds it, so its bands are
  // emptied and its sizes replaced in the same call; axis 1 at exactly 10 keeps both.
  GridBandLists bands{Bands(0, 0, 5), Bands(1, 0, 5)};
  AxisModuleSizes sizes{10.5f, 10.5f, 10, 10};
  DropOversizedAxes(bands, sizes, 4);
  EXPECT_TRUE(bands[0].empty());
  EXPECT_EQ(bands[1].size(), 5u);
  EXPECT_EQ(sizes, (AxisModuleSizes{5, 5, 10, 10}));
}

}  // namespace
}  // namespace quorvex::qcr::dpm
