#include <gtest/gtest.h>

#include "blurred_profiles.h"
#include "codemodel/code_area.h"
#include "element_fixture.h"
#include "symbology/oned/deblur/deblurring.h"

namespace quorvex::qcr {
namespace {

using test::SymbolRequest;

struct BlurredCountsCase {
  const char* name;
  SymbolRequest request;
  BarcodeFormat format;  // whose guards give the module size, or none
  int pixelsPerModule;
  double sigma;
};

// Blurred far enough that bars of one module no longer reach the full contrast.
const BlurredCountsCase kBlurredCountsCases[] = {
    {"EAN-13", {.symbology = BARCODE_EANX, .data = "501234567890"}, BF_EAN_13 | BF_UPC_A, 4, 3.2},
    {"Code 128", {.symbology = BARCODE_CODE128, .data = "Blur-128"}, BF_CODE_128, 4, 2.4},
    // Drawn with wide elements of two modules, where the guard estimate assumes three.
    {"Code 39", {.symbology = BARCODE_CODE39, .data = "BLUR39"}, BF_NULL, 4, 2.4},
    {"ITF", {.symbology = BARCODE_C25INTER, .data = "12345678"}, BF_NULL, 4, 2.4},
    {"EAN-13 large", {.symbology = BARCODE_EANX, .data = "501234567890"}, BF_EAN_13 | BF_UPC_A, 14, 4.0},
    {"Code 128 small", {.symbology = BARCODE_CODE128, .data = "Blur-128"}, BF_CODE_128, 2, 0.9},
};

TEST(BlurredPreparation, FindsEveryElementAndTheModuleSizeOfTheGuards) {
  const std::vector<DirectionHint> startOnTheLeft = {{.leftEvidence = 30, .rightEvidence = 0, .formats = BF_CODE_128}};
  for (const BlurredCountsCase& c : kBlurredCountsCases) {
    SCOPED_TRACE(c.name);
    const std::vector<int> truth = test::RunWidths(test::EncodeModules(c.request));
    OneD_Debluring deblurring(test::BlurredSymbol(c.request, c.pixelsPerModule, c.sigma));
    deblurring.m_hintRecords = &startOnTheLeft;
    deblurring.PrepareBarRecords(false);
    ASSERT_EQ(deblurring.m_bars.size(), truth.size() + 1);
    if (c.format == BF_NULL) continue;
    deblurring.m_targetFormat = c.format;
    const float moduleSize = deblurring.EstimateModuleSizeFromGuards(deblurring.m_bars);
    // Blur widens the outermost narrow guard bars a little.
    EXPECT_NEAR(deblurring.AreaModuleSize(moduleSize), c.pixelsPerModule, 0.2 * c.pixelsPerModule);
  }
}

TEST(BlurredPreparation, ScalesModulesIntoTheRangeOfTheWidthAssignment) {
  struct Scaling {
    int pixelsPerModule;
    float scale;
  };
  for (const Scaling s : {Scaling{14, 0.5f}, Scaling{2, 2.0f}, Scaling{6, 1.0f}}) {
    const SymbolRequest request{.symbology = BARCODE_EANX, .data = "501234567890"};
    OneD_Debluring deblurring(test::BlurredSymbol(request, s.pixelsPerModule, 0.3 * s.pixelsPerModule));
    deblurring.PrepareBarRecords(false);
    EXPECT_FLOAT_EQ(deblurring.m_scale, s.scale) << s.pixelsPerModule;
    const float moduleSize = deblurring.EstimateModuleSize(deblurring.m_bars, 0.0f, 0.2f);
    EXPECT_GE(moduleSize, 2.0f);
    EXPECT_LE(moduleSize, 11.0f);
  }
}

TEST(BlurredPreparation, ReinitialisingAfterAnEanPreparationStartsOneSampleAfterTheFit) {
  const SymbolRequest request{.symbology = BARCODE_EANX, .data = "501234567890"};
  OneD_Debluring deblurring(test::BlurredSymbol(request, 4, 1.2));
  deblurring.m_preparationMode = 5;
  deblurring.PrepareBarRecords(false);
  ASSERT_FALSE(deblurring.m_bars.empty());
  const OnedDeblurBar first = deblurring.m_bars.front();
  EXPECT_EQ(first.startPixel, first.savedStartPixel + 1);
  deblurring.PrepareBarRecords(true);
  EXPECT_EQ(deblurring.m_bars.front().startPixel, first.savedStartPixel + 1);
}

// DataBar finders hold elements of eight modules, wider than the quiet zone that the preparation allows a linear
// symbol. On a DataBar area the lightly blurred row keeps every element; on a plain linear area the row is cut after
// the first finder's wide bar and, from the shorter list, again before the wide element of a later finder.
TEST(BlurredPreparation, KeepsTheWideFinderElementsOfDataBarOnADataBarAreaOnly) {
  constexpr int kPixelsPerModule = 5;
  const SymbolRequest request{
      .symbology = BARCODE_DBAR_EXP, .data = "[01]98898765432106[3202]012345", .inputMode = GS1_MODE};
  const QVMatrix image = test::BlurredSymbol(request, kPixelsPerModule, 0.4 * kPixelsPerModule, 2);
  const auto prepare = [&](FormatFamily family) {
    QCR_CodeArea area;
    area.format = BarcodeFormatContainer(family);
    OneD_Debluring deblurring(image);
    deblurring.m_codeArea = &area;
    deblurring.PrepareBarRecords(false);
    return deblurring.m_bars;
  };
  const std::vector<OnedDeblurBar> dataBar = prepare(family::kOneD | family::kDataBar);
  ASSERT_EQ(dataBar.size(), test::RunWidths(test::EncodeModules(request)).size() + 1);
  const std::vector<OnedDeblurBar> linear = prepare(family::kOneD);
  // Elements 0 to 11 run to the space after the first finder's wide bar; the far cut comes after element 72.
  ASSERT_EQ(linear.size(), 62u);
  EXPECT_EQ(linear.front().startPixel, dataBar[12].startPixel);
  EXPECT_EQ(linear[60].endPixel, dataBar[72].endPixel);
}

// Six sharp bars of modules of five pixels (the fit measures six samples). Less than half a module of picture after
// the last bar leaves that bar and its space out of the records.
TEST(BlurredPreparation, DropsALastBarThatTheImageCutsOff) {
  const std::vector<int> widths = {5, 5, 10, 5, 5, 10, 15, 5, 5, 5, 10};
  struct Case {
    int columnsAfter;
    size_t records;
  };
  for (const Case c : {Case{1, 10}, Case{2, 10}, Case{3, 12}, Case{12, 12}}) {
    int columns = test::kFirstElement + c.columnsAfter;
    for (const int w : widths) columns += w;
    OneD_Debluring deblurring(test::BarsImage(widths, columns));
    deblurring.PrepareBarRecords(false);
    EXPECT_EQ(deblurring.m_bars.size(), c.records) << c.columnsAfter;
  }
}

TEST(BlurredPreparation, AFlatPictureGivesNoRecords) {
  OneD_Debluring deblurring(QVMatrix(8, 200, 128));
  deblurring.PrepareBarRecords(false);
  EXPECT_TRUE(deblurring.m_bars.empty());
  double moduleSize = -7;
  EXPECT_EQ(deblurring.FitBarEdges(moduleSize), 2);
  EXPECT_EQ(moduleSize, -7);
}

}  // namespace
}  // namespace quorvex::qcr
