#include <gmock/gmock.h>

#include <filesystem>
#include <functional>
#include <string>

#include "localization/composite_band.h"

#include "decode/dnn_model.h"
#include "platform/analysis/contour_image.h"
#include "platform/params/parameter_object.h"
#include "settings/model_wrappers.h"
#include "support/localization_run.h"
#include "support/run_lists.h"
#include "support/symbols.h"
#include "support/temporary_directory.h"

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
      // A first run of exactly six times the second is no start bar.
      {"43 runs, first six times the second", Row({18, 3, 3, 6, 6, 4}, 43, 9), 2, 4},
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

// A DataBar symbol with stacked rows above it, drawn at three pixels a module.
test::Picture DataBarComposite() {
  return test::DrawSymbol({.symbology = BARCODE_DBAR_OMN_CC,
                           .data = "[17]291231[10]AB12",
                           .option1 = 1,
                           .inputMode = GS1_MODE,
                           .primary = "2001234567890"},
                          3);
}

// The search over an area that covers the whole symbol, with a module size of 3 and what `describe` sets.
QVRef<QCR_CodeArea> SearchOverSymbol(const test::Picture& picture, uint64_t formats,
                                     const std::function<void(QCR_CodeArea&)>& describe) {
  test::LocalizationRun run(picture.gray);
  run.setting.SetBarcodeFormatIds(formats);
  CompositeLocater locater;
  locater.SetDecoder(run.decoder);
  locater.contourImage = MakeRef<QVContourImg>(test::Binary(picture));
  QCR_CodeArea area(picture.gray.GetCols(), picture.gray.GetRows());
  area.SetVertices(picture.corners);
  area.moduleSize = 3;
  describe(area);
  return SearchCompositeByProbeLines(locater, area);
}

void SureDataBar(QCR_CodeArea& area) {
  area.format.families = family::kDataBar;
  area.scanRows.confirmed = true;
}

// An area whose finder rows are sure: the search walks down from the top edge over rows that differ, and cuts from the
// first of the rows that stay alike to the bottom edge. The band keeps the DataBar family, as the linear part of such
// an area needs no new classification. A task that reads no composites does not search.
TEST(CompositeBand, CutsTheLinearPartOfADataBarAreaFromTheRowsAboveIt) {
  const test::Picture picture = DataBarComposite();
  const int bottom = picture.corners[2].y;
  const int linearTop = test::TopOfRowsLike(picture.gray, bottom);
  // The linear part is narrower than the rows above it: its first and last bars.
  std::vector<int> linearBars;
  for (int x = 0; x < picture.gray.GetCols(); ++x) {
    if (picture.gray.at(x, bottom) < 128) linearBars.push_back(x);
  }
  EXPECT_EQ(SearchOverSymbol(picture, BF_DEFAULT & ~BF_GS1_COMPOSITE, SureDataBar), nullptr);

  const QVRef<QCR_CodeArea> band = SearchOverSymbol(picture, BF_DEFAULT | BF_GS1_COMPOSITE, SureDataBar);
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

// Which areas are searched, and what the band found becomes: classified again as DataBar and linear, but for a DataBar
// area with sure finder rows (above); nothing for a DataBar area without sure or stacked rows, for a PDF417 area that
// is sure of itself, and for a linear area that the band would nearly fill.
TEST(CompositeBand, SearchesBesideTheAreasThatMayHoldBothParts) {
  const test::Picture picture = DataBarComposite();
  const int linearTop = test::TopOfRowsLike(picture.gray, picture.corners[2].y);
  const FormatFamily kClassified = family::kDataBar | family::kOneD;
  const struct {
    const char* name;
    FormatFamily families;
    int pdf417Confidence;
    bool stacked;
    FormatFamily band;  // kNone: no band
  } kCases[] = {
      {"DataBar without sure rows", family::kDataBar, 0, false, family::kNone},
      {"stacked DataBar", family::kDataBar, 0, true, kClassified},
      {"PDF417 not yet sure", family::kPdf417, 19, false, kClassified},
      {"sure PDF417", family::kPdf417, 20, false, family::kNone},
      {"MicroPDF417", family::kMicroPdf417, 0, false, kClassified},
      {"no family, turned by its bars", family::kNone, 0, false, kClassified},
      {"linear, the band filling most of it", family::kOneD, 0, false, family::kNone},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto band = SearchOverSymbol(picture, BF_DEFAULT | BF_GS1_COMPOSITE, [&](QCR_CodeArea& area) {
      area.format.families = c.families;
      if (c.pdf417Confidence > 0) area.format.SetConfidence(family::kPdf417, c.pdf417Confidence);
      area.scanRows.stacked = c.stacked;
    });
    if (c.band == family::kNone) {
      EXPECT_EQ(band, nullptr);
      continue;
    }
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->format.families, c.band);
    EXPECT_NEAR(band->GetVertices()[0].y, linearTop, 3);
  }
}

// An area without a family that a locator handed over turned by a quarter, its edge 0 along the bars: the lines beside
// edge 0 cross no bars, those beside edge 1 do, so the area is renumbered from vertex 1 and searched as usual.
TEST(CompositeBand, TurnsAnAreaWithoutFamilyWhoseBarsLieBesideEdge1) {
  test::Picture picture = DataBarComposite();
  const int linearTop = test::TopOfRowsLike(picture.gray, picture.corners[2].y);
  const QuadPoints upright = picture.corners;
  picture.corners = {upright[3], upright[0], upright[1], upright[2]};
  const auto band = SearchOverSymbol(picture, BF_DEFAULT | BF_GS1_COMPOSITE, [](QCR_CodeArea&) {});
  ASSERT_NE(band, nullptr);
  EXPECT_EQ(band->format.families, family::kDataBar | family::kOneD);
  const QuadPoints corners = band->GetVertices();
  EXPECT_NEAR(corners[0].y, linearTop, 3);
  EXPECT_NEAR(corners[1].y, linearTop, 3);
  EXPECT_NEAR(corners[2].y, upright[2].y, 1);
}

// A locater that hands its grey picture to a localization model.
class JudgedLocater final : public DP_BarcodeLocaterBase {
 public:
  explicit JudgedLocater(const QVMatrix& gray) : m_gray(gray) {}
  const QVMatrix& GetGrayscaleImage() override { return m_gray; }

 private:
  QVMatrix m_gray;
};

// A band classified as linear is put to the task's model for linear codes, here one that finds none. Bars that are
// surely alike, as a linear part's are, keep the linear family, only unconfirmed; without the model they stay as
// classified.
TEST(CompositeBand, KeepsSurelyLinearBarsOfABandThatTheModelFindsNoCodeIn) {
  const test::TemporaryDirectory folder;
  const std::string models = std::string(QUORVEX_SOURCE_DIR) + "/tests/models/";
  for (const char* file : {"OneDJudgeRejects.onnx", "OneDJudgeRejects.json"}) {
    std::filesystem::copy_file(models + file, folder.Path(file));
  }
  QV_QPWParameter parameters;
  ASSERT_EQ(parameters.InitParameterFromString(R"({"GlobalParameter": {"ModelFolder": ")" + folder.Path("") +
                                               R"("}, "PixweaveTemplates": [{"Name": "Default"}]})"),
            kOk);
  const QVRef<QV_ModelObject> model[] = {parameters.GetModel("OneDJudgeRejects")};

  const test::Picture picture = DataBarComposite();
  for (const bool judged : {false, true}) {
    SCOPED_TRACE(judged);
    test::LocalizationRun run(picture.gray);
    run.setting.SetBarcodeFormatIds(BF_DEFAULT | BF_GS1_COMPOSITE);
    if (judged) {
      run.decoder.dnnModel = MakeRef<QCR_DnnModel>(WrapModels<QCR_LocalizationModelWrapper>(model),
                                                   std::vector<QVRef<QCR_DeblurModelWrapper>>{}, nullptr);
    }
    JudgedLocater locater(picture.gray);
    locater.SetDecoder(run.decoder);
    locater.contourImage = MakeRef<QVContourImg>(test::Binary(picture));
    QCR_CodeArea area(picture.gray.GetCols(), picture.gray.GetRows());
    area.SetVertices(picture.corners);
    area.moduleSize = 3;
    area.format.families = family::kMicroPdf417;
    const QVRef<QCR_CodeArea> band = SearchCompositeByProbeLines(locater, area);
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->format.families, family::kDataBar | family::kOneD);
    EXPECT_EQ(band->oneD.similarity, LineSimilarity::Strong);
    EXPECT_EQ(band->neuralVerdict, judged ? NeuralVerdict::AcceptedUnconfirmed : NeuralVerdict::None);
  }
}

// An area taken for MicroPDF417 that no band search settles is searched for a low strip of bars along its top: a strip
// counts when 3 to 9 probe lines, a module apart, cross the same bars. It becomes an area of its own from the top edge
// down to the last of those lines, with the linear and DataBar families.
TEST(CompositeBand, TakesALowStripOfBarsBesideAnUndecidedMicroPdf417) {
  const struct {
    float height;  // modules, at three pixels a module
    bool strip;
  } kCases[] = {{3, false}, {5, true}, {9, true}, {14, false}};
  for (const auto& [height, strip] : kCases) {
    SCOPED_TRACE(height);
    const test::Picture picture =
        test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "strip", .height = height}, 3);
    const auto found = SearchOverSymbol(picture, BF_DEFAULT | BF_GS1_COMPOSITE, [](QCR_CodeArea& area) {
      area.format.families = family::kMicroPdf417;
      area.oneD.similarity = LineSimilarity::Weak;
    });
    if (!strip) {
      EXPECT_EQ(found, nullptr);
      continue;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->format.families, family::kOneD | family::kDataBar);
    EXPECT_EQ(found->format.Confidence(family::kOneD), 100);
    const QuadPoints corners = found->GetVertices();
    EXPECT_EQ(corners[0], picture.corners[0]);
    EXPECT_EQ(corners[1], picture.corners[1]);
    EXPECT_GT(corners[2].y, corners[1].y);
    EXPECT_LE(corners[2].y, picture.corners[0].y + height * 3);
  }
}

}  // namespace
}  // namespace quorvex::qcr
