#include <gmock/gmock.h>

#include "line_scene.h"
#include "rectify/grid_assembly.h"

namespace quorvex::qcr {
namespace {

using testing::ElementsAreArray;

TEST(GridAssembly, TheRingLiesAModuleOutsideAndStopsOnlyAtTheBorderItFaces) {
  // 2 x 2 crossings in a 100 x 80 image, a module of 8. Each ring corner takes its x from the ring point above or
  // below it and its y from the one beside it.
  struct Case {
    QVPoint topLeft, bottomRight;          // crossings (0, 0) and (1, 1); the other two complete the rectangle
    QVPoint ringTopLeft, ringBottomRight;  // ring points (0, 0) and (3, 3)
  };
  const Case kCases[] = {
      {{20, 20}, {60, 50}, {12, 12}, {68, 58}},  // well inside: a module out on every side
      {{3, 5}, {95, 76}, {0, 0}, {99, 79}},      // near every border: held at it
      // A grid traced past the far borders: the left and top ring points are moved out a module toward the border
      // they face, not pulled back in at the other one.
      {{112, 90}, {120, 95}, {104, 82}, {99, 79}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.topLeft.x);
    const std::vector<QVPoint> crossings{
        c.topLeft, {c.bottomRight.x, c.topLeft.y}, {c.topLeft.x, c.bottomRight.y}, c.bottomRight};
    const GridPointPositionInfo grid = RingedGrid(crossings, 2, 2, 8, QVPoint(100, 80));
    ASSERT_EQ(grid.rows, 4);
    ASSERT_EQ(grid.columns, 4);
    EXPECT_EQ(grid.At(1, 1), c.topLeft);
    EXPECT_EQ(grid.At(2, 2), c.bottomRight);
    EXPECT_EQ(grid.At(0, 0), c.ringTopLeft);
    EXPECT_EQ(grid.At(3, 3), c.ringBottomRight);
    EXPECT_EQ(grid.At(1, 0), QVPoint(c.ringTopLeft.x, c.topLeft.y));
    EXPECT_EQ(grid.At(0, 2), QVPoint(c.bottomRight.x, c.ringTopLeft.y));
  }
}

TEST(GridAssembly, OfTwoBoundariesAlmostOnOneAnotherTheLongerStays) {
  // Row boundaries of a 10-pixel module, each its own group: (y, first x, last x).
  struct Row {
    int y, from, to;
  };
  struct Case {
    const char* what;
    std::vector<Row> rows;
    std::vector<int> kept;
  };
  const Case kCases[] = {
      {"a pixel apart, the first longer", {{20, 10, 150}, {21, 10, 100}}, {0}},
      {"a pixel apart, the second longer", {{20, 10, 100}, {21, 10, 150}}, {1}},
      {"a pixel apart, equally long: the later stays", {{20, 10, 100}, {21, 10, 100}}, {1}},
      {"two pixels is far enough", {{20, 10, 100}, {22, 10, 100}, {40, 10, 100}}, {0, 1, 2}},
      // The second lies beside the first, so no distance is measured: it stays, and the first is compared on.
      {"unmeasured, no boundary before", {{20, 10, 60}, {21, 120, 180}, {21, 10, 60}}, {1, 2}},
      // Beside each other but at one distance from the boundary before them: one is a duplicate.
      {"unmeasured, alike from the one before", {{0, 10, 180}, {20, 10, 60}, {21, 120, 180}}, {0, 2}},
      {"unmeasured, apart from the one before", {{0, 10, 180}, {20, 10, 60}, {24, 120, 180}}, {0, 1, 2}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<QV_ContourLine> lines;
    for (const Row& row : c.rows) lines.emplace_back(QVPoint(row.from, row.y), QVPoint(row.to, row.y));
    test::LineScene scene(200, 200, 10.0f, std::move(lines));
    std::vector<int> list;
    for (int g = 0; g < std::ssize(c.rows); ++g) list.push_back(g);
    DropNearDuplicateGroups(scene.groups, list, 10.0f);
    EXPECT_THAT(list, ElementsAreArray(c.kept));
  }
}

}  // namespace
}  // namespace quorvex::qcr
