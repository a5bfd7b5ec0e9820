#include <gmock/gmock.h>

#include "line_scene.h"
#include "rectify/grid_assembly.h"

namespace quorvex::qcr {
namespace {

using testing::ElementsAreArray;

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
