#include <gmock/gmock.h>

#include "localization/composite_band.h"
#include "platform/analysis/contour_image.h"
#include "support/localization_run.h"
#include "support/run_lists.h"
#include "support/symbols.h"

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

class CompositeLocater final : public DP_BarcodeLocaterBase {};

// A DataBar symbol with its stacked rows above it, taken for one area whose finder rows are sure: the search walks down
// from the top edge over rows that differ, and cuts from the first of the rows that stay alike to the bottom edge.
// The band keeps the DataBar family, as the linear part of such an area needs no new classification.
TEST(CompositeBand, CutsTheLinearPartOfADataBarAreaFromTheRowsAboveIt) {
  const test::Picture picture = test::DrawSymbol({.symbology = BARCODE_DBAR_OMN_CC,
                                                  .data = "[17]291231[10]AB12",
                                                  .option1 = 1,
                                                  .inputMode = GS1_MODE,
                                                  .primary = "2001234567890"},
                                                 3);
  const int bottom = picture.corners[2].y;
  const int linearTop = test::TopOfRowsLike(picture.gray, bottom);
  // The linear part is narrower than the rows above it: its first and last bars.
  std::vector<int> linearBars;
  for (int x = 0; x < picture.gray.GetCols(); ++x) {
    if (picture.gray.at(x, bottom) < 128) linearBars.push_back(x);
  }
  for (const bool composites : {true, false}) {
    test::LocalizationRun run(picture.gray);
    run.setting.SetBarcodeFormatIds(composites ? BF_DEFAULT | BF_GS1_COMPOSITE : BF_DEFAULT & ~BF_GS1_COMPOSITE);
    CompositeLocater locater;
    locater.SetDecoder(run.decoder);
    locater.contourImage = MakeRef<QVContourImg>(test::Binary(picture));
    QCR_CodeArea area(picture.gray.GetCols(), picture.gray.GetRows());
    area.SetVertices(picture.corners);
    area.format.families = family::kDataBar;
    area.scanRows.confirmed = true;
    area.moduleSize = 3;

    const QVRef<QCR_CodeArea> band = SearchCompositeByProbeLines(locater, area);
    if (!composites) {
      EXPECT_EQ(band, nullptr);
      continue;
    }
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->format.families, family::kDataBar);
    const QuadPoints corners = band->GetVertices();
    EXPECT_NEAR(corners[0].y, linearTop, 3) << linearTop;
    EXPECT_NEAR(corners[1].y, linearTop, 3);
    EXPECT_NEAR(corners[2].y, bottom, 1);
    EXPECT_NEAR(corners[3].y, bottom, 1);
    EXPECT_NEAR(corners[0].x, linearBars.front(), 1);
    EXPECT_NEAR(corners[1].x, linearBars.back(), 1);
  }
}

}  // namespace
}  // namespace quorvex::qcr
