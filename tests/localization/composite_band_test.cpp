#include <gmock/gmock.h>

#include "localization/composite_band.h"
#include "support/run_lists.h"

namespace quorvex::qcr {
namespace {

// `count` runs of width `width` after the six given ones.
std::vector<int> Row(std::vector<int> first, size_t count, int width) {
  first.resize(count, width);
  return first;
}

TEST(CompositeBand, MeasuresTheModuleOnTheFirstRowOfTheStackedPart) {
  const struct {
    const char* name;
    std::vector<int> widths;
    int estimate;
    int moduleSize;
  } kCases[] = {
      // A PDF417 start bar of eight modules, far wider than the space after it.
      {"start bar", Row({40, 6, 5, 5, 5, 5}, 19, 5), 2, 5},
      {"start bar, half rounded up", Row({52, 6, 5, 5, 5, 5}, 19, 5), 2, 7},
      // A MicroPDF417 row address of ten modules in its first six runs, for each run count of a row.
      {"21 runs", Row({6, 3, 3, 6, 6, 6}, 21, 9), 2, 3},
      {"29 runs", Row({6, 3, 3, 6, 6, 6}, 29, 9), 2, 3},
      {"37 runs", Row({6, 3, 3, 6, 6, 6}, 37, 9), 2, 3},
      {"43 runs", Row({6, 3, 3, 6, 6, 6}, 43, 9), 2, 3},
      {"51 runs", Row({6, 3, 3, 6, 6, 6}, 51, 9), 2, 3},
      {"43 runs, 35 pixels", Row({6, 3, 3, 6, 6, 11}, 43, 9), 2, 4},
      // A space at the end does not count: 44 runs make a row of 43.
      {"44 runs ending on a space", Row({6, 3, 3, 6, 6, 6}, 44, 9), 2, 3},
      // Any other count takes the narrowest bar, but no less than the estimate.
      {"39 runs", Row({6, 3, 4, 6, 6, 6}, 39, 9), 2, 4},
      {"39 runs, larger estimate", Row({6, 3, 4, 6, 6, 6}, 39, 9), 8, 8},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ModuleSizeOfRow(RunsAlong(c.widths, kInk), c.estimate), c.moduleSize) << c.name;
  }
}

}  // namespace
}  // namespace quorvex::qcr
