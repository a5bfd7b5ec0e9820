#include "decode/dnn_deblur_target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "codemodel/decoded_barcode.h"
#include "codemodel/work_modes.h"
#include "decode/decode_section.h"
#include "decode/dnn_model.h"
#include "platform/params/parameter_object.h"
#include "platform/pipeline/phase_cache.h"
#include "quorvex/status.h"
#include "settings/registration.h"
#include "support/deblur_models.h"
#include "support/function_log.h"
#include "support/located_barcodes.h"
#include "support/reading.h"
#include "support/symbols.h"

namespace quorvex::qcr {
namespace {

using test::CornersOf;
using test::Located;

void StoreResult(LocalizedBarcodeObject& located, int confidence) {
  const auto result = MakeRef<DecodeBarcodeObject>();
  result->InitWithFormat(nullptr, nullptr, "a", {}, located, BF_PDF417, 2);
  result->SetConfidence(confidence);
  located.SetDecodeResult(result);
}

std::vector<bool> MergedFlags(const LocatedBarcodeList& barcodes) {
  std::vector<bool> flags;
  for (const auto& barcode : barcodes) flags.push_back(barcode->mergedIntoDeblurTarget);
  return flags;
}

// Two fragments inside a stacked symbol agree on a top and a right edge of their own, and each shares one edge with
// the symbol; a third is read already, and a fourth lies outside.
TEST(DnnDeblurTarget, AStackedSymbolTakesOnEachSideTheEdgeThatMostFragmentsShare) {
  const auto located = Located(family::kPdf417, {20, 20, 200, 80});
  const auto read = Located(family::kPdf417, {30, 60, 100, 30});
  StoreResult(*read, 80);
  const LocatedBarcodeList others{Located(family::kPdf417, {40, 50, 150, 40}),
                                  Located(family::kPdf417, {30, 50, 160, 30}), read,
                                  Located(family::kPdf417, {400, 20, 200, 80}), located};
  const auto target = JoinDnnDeblurFragments(*located, others, QCR_BarcodeReaderTaskSetting());
  EXPECT_EQ(target->GetVertices(), (QuadPoints{{{20, 50}, {190, 50}, {190, 100}, {20, 100}}}));
  EXPECT_EQ(MergedFlags(others), (std::vector<bool>{true, true, false, false, false}));
  EXPECT_EQ(located->GetVertices(), CornersOf({20, 20, 200, 80}));

  // Without fragments inside, and with the joined ones taken, the symbol keeps its own edges.
  EXPECT_EQ(JoinDnnDeblurFragments(*located, others, QCR_BarcodeReaderTaskSetting())->GetVertices(),
            located->GetVertices());
}

// Fragments that run half a turn on face each side with their far edge; an edge a few modules from another one of a
// group (5 modules, 10 pixels here; an unmeasured module is a hundredth of the first edge) joins that group.
TEST(DnnDeblurTarget, AStackedSymbolGroupsTheFragmentEdgesThatFaceEachSide) {
  struct Case {
    const char* name;
    QVRect first, second;
    bool turned;
    float moduleSize;
    int top = 50;  // of the target
  };
  const Case kCases[] = {
      {"fragments turned half round", {40, 50, 150, 40}, {30, 50, 160, 30}, true, 2},
      {"a top edge 6 pixels lower", {40, 50, 150, 40}, {30, 56, 160, 24}, false, 2},
      {"the same, the symbol's module unmeasured", {40, 50, 150, 40}, {30, 56, 160, 24}, false, -1},
      // 12 pixels are more than 5 modules of a hundredth of 200: the symbol's own top edge stays.
      {"a top edge 12 pixels lower, the module unmeasured", {40, 50, 150, 40}, {30, 62, 160, 12}, false, -1, 20},
  };
  for (const Case& test : kCases) {
    const auto located = Located(family::kPdf417, {20, 20, 200, 80});
    located->moduleSize = test.moduleSize;
    const LocatedBarcodeList others{Located(family::kPdf417, test.first), Located(family::kPdf417, test.second)};
    if (test.turned) {
      for (const auto& fragment : others) fragment->ReorderVertices(2);
    }
    const auto target = JoinDnnDeblurFragments(*located, others, QCR_BarcodeReaderTaskSetting());
    EXPECT_EQ(target->GetVertices(), (QuadPoints{{{20, test.top}, {190, test.top}, {190, 100}, {20, 100}}}))
        << test.name;
  }
}

// A fragment counts as read, and stays apart, from its format's least confidence on, but never below 15.
TEST(DnnDeblurTarget, AFragmentReadBelowFifteenStillJoinsAStackedSymbol) {
  QV_QPWParameter parameters;
  const std::string json =
      test::MakeTemplate({.specification = R"("BarcodeFormatIds": ["BF_PDF417"], "MinResultConfidence": 0)"});
  ASSERT_EQ(parameters.InitParameterFromString(json.c_str()), kOk);
  ASSERT_EQ(InitBarcodeReaderParameters(&parameters, "*"), kOk);
  const QVRef<QCR_BarcodeReaderTaskSetting> task = parameters.GetParameter<QCR_BarcodeReaderTaskSetting>("read");
  ASSERT_TRUE(task);
  for (const auto& [confidence, merged] : {std::pair{10, true}, std::pair{15, false}, std::pair{20, false}}) {
    const auto located = Located(family::kPdf417, {20, 20, 200, 80});
    const auto fragment = Located(family::kPdf417, {40, 50, 150, 40});
    StoreResult(*fragment, confidence);
    JoinDnnDeblurFragments(*located, {fragment}, *task);
    EXPECT_EQ(fragment->mergedIntoDeblurTarget, merged) << confidence;
  }
}

// A part joins when it shares a family with the symbol, has no reading of its own and an end within 3 degrees of the
// symbol's; only a strictly longer part stands for the symbol.
TEST(DnnDeblurTarget, TheLongestPartOfALinearSymbolStandsForIt) {
  struct Case {
    const char* name;
    QVRect part;
    bool merged;
    QuadPoints target;
    FormatFamily families = family::kOneD;
    bool read = false;
    std::optional<QuadPoints> partCorners;
  };
  const QVRect own{20, 20, 200, 80};
  const Case kCases[] = {
      {"a shorter part with the same ends", {22, 30, 197, 40}, true, CornersOf(own)},
      {"a longer part", {18, 25, 204, 50}, true, CornersOf({18, 25, 204, 50})},
      {"a part without a common end", {100, 30, 50, 20}, false, CornersOf(own)},
      {"a part as long as the symbol", {20, 30, 200, 40}, true, CornersOf(own)},
      {"a longer part whose ends lean 5.7 degrees",
       {18, 25, 204, 50},
       false,
       CornersOf(own),
       family::kOneD,
       false,
       QuadPoints{{{18, 25}, {222, 25}, {227, 75}, {23, 75}}}},
      {"a longer part that may also be DataBar",
       {18, 25, 204, 50},
       true,
       CornersOf({18, 25, 204, 50}),
       family::kOneD | family::kDataBar},
      {"a longer part read on its own", {18, 25, 204, 50}, false, CornersOf(own), family::kOneD, true},
  };
  for (const Case& test : kCases) {
    const auto located = Located(family::kOneD, own);
    const LocatedBarcodeList others{located, Located(test.families, test.part), Located(family::kQr, test.part)};
    if (test.partCorners) others[1]->SetVertices(*test.partCorners);
    if (test.read) StoreResult(*others[1], 5);
    const auto target = JoinDnnDeblurFragments(*located, others, QCR_BarcodeReaderTaskSetting());
    EXPECT_EQ(target->GetVertices(), test.target) << test.name;
    EXPECT_EQ(MergedFlags(others), (std::vector<bool>{false, test.merged, false})) << test.name;
  }
}

// An area at the symbol's place joins at once; a smaller one inside joins where third areas confirm the symbol's
// edges rather than its own.
TEST(DnnDeblurTarget, AMatrixSymbolJoinsTheAreasThatItsEdgesConfirm) {
  const auto located = Located(family::kQr, {300, 0, 90, 90});
  const LocatedBarcodeList alone{Located(family::kQr, {320, 20, 30, 30})};
  JoinDnnDeblurFragments(*located, alone, QCR_BarcodeReaderTaskSetting());
  EXPECT_EQ(MergedFlags(alone), (std::vector<bool>{false}));

  const LocatedBarcodeList others{Located(family::kQr, {302, 1, 90, 90}), Located(family::kQr, {320, 20, 30, 30})};
  const auto target = JoinDnnDeblurFragments(*located, others, QCR_BarcodeReaderTaskSetting());
  EXPECT_EQ(target->GetVertices(), located->GetVertices());
  EXPECT_EQ(MergedFlags(others), (std::vector<bool>{true, true}));

  // A third area as close to the inner one as the first is to the symbol confirms the inner one's edges as much as
  // the symbol's: it stays apart, and so does the third.
  const LocatedBarcodeList balanced{Located(family::kQr, {302, 1, 90, 90}), Located(family::kQr, {320, 20, 30, 30}),
                                    Located(family::kQr, {321, 21, 30, 30})};
  JoinDnnDeblurFragments(*located, balanced, QCR_BarcodeReaderTaskSetting());
  EXPECT_EQ(MergedFlags(balanced), (std::vector<bool>{true, false, false}));

  // Modules too small for any edge 3 pixels away to match: an area within 5 pixels of every corner joins all the same.
  const auto fine = Located(family::kQr, {300, 0, 90, 90});
  const LocatedBarcodeList near{Located(family::kQr, {303, 3, 90, 90})};
  fine->moduleSize = near[0]->moduleSize = 0.25f;
  JoinDnnDeblurFragments(*fine, near, QCR_BarcodeReaderTaskSetting());
  EXPECT_EQ(MergedFlags(near), (std::vector<bool>{true}));
}

// Three sides confirmed are not enough: a fourth area shares the inner one's top edge as well as the symbol's other
// three edges, so the symbol's top is no better confirmed than the inner one's. The inner area's sides are those it
// faces, in whatever order it lists its corners.
TEST(DnnDeblurTarget, AMatrixSymbolJoinsAnAreaOnlyWhenAllFourSidesAgree) {
  const auto located = Located(family::kQr, {300, 0, 90, 90});
  for (const int firstCorner : {0, 2}) {
    const auto inner = Located(family::kQr, {320, 20, 30, 30});
    QuadPoints corners = CornersOf({320, 20, 30, 30});
    std::ranges::rotate(corners, corners.begin() + firstCorner);
    inner->SetVertices(corners);
    const LocatedBarcodeList others{Located(family::kQr, {302, 1, 90, 90}), inner,
                                    Located(family::kQr, {300, 20, 90, 60})};
    JoinDnnDeblurFragments(*located, others, QCR_BarcodeReaderTaskSetting());
    EXPECT_EQ(MergedFlags(others), (std::vector<bool>{true, false, false})) << firstCorner;
  }
}

// A linear symbol located in its picture, and the test deblur model.
struct DeblurScene {
  std::unique_ptr<test::DeblurRun> run = test::LoadDeblurModel();
  test::Picture picture = test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "QV-128"}, 2, 10);
  QVDataManagerPool pool;
  QVRef<QVSourceImageObject> source = MakeRef<QVSourceImageObject>(picture.gray, &pool, 0);

  QVRef<LocalizedBarcodeObject> Located() const { return test::LocatedOn(source, picture.corners, BF_CODE_128); }
};

// The test model doubles what it sees: the target lies on the doubled picture, and its image knows the way there.
TEST(DnnDeblurTarget, TheRestoredTargetLiesInTheRestoredImage) {
  const DeblurScene scene;
  const auto located = scene.Located();
  EXPECT_FALSE(BuildDnnDeblurTargetArea(*located, {}, QCR_BarcodeReaderTaskSetting())) << "without a model";

  located->deblurModels = scene.run->holder;
  located->scanRuns = {{4, 9}};  // rows of a fast scan, which the restored image does not share
  QVRef<LocalizedBarcodeObject> target;
  const std::vector<std::string> logged = test::FunctionLogLines(
      "targetArea is ", [&] { target = BuildDnnDeblurTargetArea(*located, {located}, QCR_BarcodeReaderTaskSetting()); },
      9);
  EXPECT_EQ(logged.size(), 1u);
  ASSERT_TRUE(target);
  EXPECT_TRUE(target->deblurredArea);
  EXPECT_TRUE(target->scanRuns.empty());
  EXPECT_FALSE(target->distorted);
  EXPECT_EQ(target->GetSourceImageObject(), scene.source);
  EXPECT_EQ(target->wantedFormats, uint64_t{BF_CODE_128});
  const QVMatrix& restored = target->GetRegionImageInfo()->GetImage();
  EXPECT_EQ(restored.GetRows(), 128);
  EXPECT_EQ(restored.GetCols(), 240);
  const QuadPoints expected = target->GetTransMatFromOriginalToLocal().Map(scene.picture.corners);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(target->GetVertex(k).x, expected[k].x, 4) << "corner " << k;
    EXPECT_NEAR(target->GetVertex(k).y, expected[k].y, 4) << "corner " << k;
  }

  // An area skewed by 20 pixels is restored all the same, and the restored barcode knows that it was skewed.
  const auto skewed = scene.Located();
  QuadPoints corners = scene.picture.corners;
  corners[2].x -= 20;
  skewed->SetVertices(corners);
  skewed->deblurModels = scene.run->holder;
  ASSERT_TRUE(skewed->IsDistorted());
  const auto restoredSkewed = BuildDnnDeblurTargetArea(*skewed, {}, QCR_BarcodeReaderTaskSetting());
  ASSERT_TRUE(restoredSkewed);
  EXPECT_TRUE(restoredSkewed->distorted);
}

// The restored image is the picture at twice the size. A linear reading there spans part of the bars; on the picture
// it reaches the located area's bar ends. A side that comes out level is tilted by a pixel.
TEST(DnnDeblurTarget, AReadingOnTheRestoredImageIsPlacedBackOnThePicture) {
  const auto picture = MakeRef<QVRegionImageInfo>(QVMatrix(200, 300));
  const auto restored = MakeRef<QVRegionImageInfo>(QVMatrix(400, 600), Matrix3::Scaling(2, 2));
  const auto reading = [&](const QuadPoints& corners) {
    auto barcode = MakeRef<DecodeBarcodeObject>();
    barcode->InitWithFormat(nullptr, restored, "a", {}, QV_Quad(corners), BF_CODE_128, 2);
    return barcode;
  };
  const auto target = Located(family::kOneD, {0, 0, 10, 10});
  target->InitQVRegionObject(restored, *target);

  const auto linear = Located(family::kOneD, {20, 20, 200, 80});
  linear->InitQVRegionObject(picture, *linear);
  const auto placed = PlaceDeblurredResultBack(*reading(CornersOf({60, 80, 300, 60})), *target, *linear);
  EXPECT_EQ(placed->GetVertices(), CornersOf({30, 20, 150, 80}));
  EXPECT_EQ(placed->GetRegionImageInfo(), picture);

  const auto matrix = Located(family::kQr, {20, 20, 200, 80});
  matrix->InitQVRegionObject(picture, *matrix);
  const QuadPoints level{{{20, 20}, {100, 40}, {120, 40}, {0, 80}}};
  EXPECT_EQ(PlaceDeblurredResultBack(*reading(level), *target, *matrix)->GetVertices(),
            (QuadPoints{{{10, 10}, {50, 19}, {60, 20}, {0, 40}}}));
}

// Only the work mode of the deblur model reads: no direct scan locates the symbol, and no other deblur mode is listed.
TEST(DnnDeblurTarget, ABlurredSymbolIsReadOnTheRestoredImageAndPlacedOnThePicture) {
  const test::Picture picture =
      test::Blurred(test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "QV-128", .height = 15}, 4, 10), 1.5);
  const std::string folder = std::string(QUORVEX_SOURCE_DIR) + "/tests/models";
  const auto read = [&](const char* model) {
    std::string json = test::MakeTemplate(
        {.task = R"("BarcodeFormatIds": ["BF_CODE_128"])",
         .localizationModes = R"({"Mode": "LM_CONNECTED_BLOCKS"})",
         .decodingStages =
             std::string(R"({"Stage": "DecodeBarcodes", "DeblurModes": [{"Mode": "DM_NEURAL_NETWORK", )") +
             R"("DeblurModelNameArray": [")" + model + R"("]}]})"});
    json.insert(1, R"("GlobalParameter": {"ModelFolder": ")" + folder + R"("}, )");
    CBarcodeReader reader;
    EXPECT_EQ(test::LoadTemplate(reader, json), 0);
    EXPECT_EQ(test::Decode(reader, picture.gray), 0);
    return test::FetchReadings(reader);
  };
  const test::Readings readings = read("WideDeblur");
  ASSERT_EQ(test::TextsOf(readings), std::vector<std::string>{"QV-128"});
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(readings[0].points[k].x, picture.corners[k].x, 4) << "corner " << k;
    EXPECT_NEAR(readings[0].points[k].y, picture.corners[k].y, 4) << "corner " << k;
  }
  EXPECT_TRUE(read("NoSuchDeblur").empty());
}

class NoWork final : public QV_WorkObjectBase {
 public:
  int ExecuteTask(QVWorkOutput*, QVSemaphore*) override { return 0; }
  QVRef<WorkModesStateObject> InitWorkModes(QVRegionObject&) const override { return nullptr; }
};

// Readings count from confidence 15 on; a located barcode counts while its decoding is still to come: a work mode
// before the neural deblurring has yet to run and it is not read already.
TEST(DecodeSection, CountsSureReadingsAndTheBarcodesStillToBeDecoded) {
  QVDataManagerPool pool;
  const auto source = MakeRef<QVSourceImageObject>(QVMatrix(100, 100, 255), &pool, 0);
  QVTaskOutput task(MakeRef<QVRegionObject>(source, source->GetImageInfo()), "image", "read");
  NoWork noWork;
  QVWorkOutput work(task, noWork);
  const SectionOutputStruct output{work};
  const auto reading = [](int confidence) {
    const auto barcode = MakeRef<DecodeBarcodeObject>();
    barcode->InitWithFormat(nullptr, nullptr, "a", {}, QV_Quad(CornersOf({0, 0, 10, 10})), BF_QR_CODE, 2);
    barcode->SetConfidence(confidence);
    return barcode;
  };
  EXPECT_EQ(CountDecodedBarcodes(output), 0);
  for (const int confidence : {15, 14, 100})
    output.PushBackSectionResult(SectionType::BarcodeDecoding, reading(confidence));
  EXPECT_EQ(CountDecodedBarcodes(output), 2);

  const auto waiting = Located(family::kQr, {0, 0, 10, 10});
  const auto read = Located(family::kQr, {50, 50, 10, 10});
  for (const auto& located : {waiting, read}) {
    located->InitWorkModesState(0, {work_mode::kDirectBinarization, work_mode::kDnnDeblur});
  }
  StoreResult(*read, 100);
  read->SetDecoded();
  output.PushBackSectionResult(SectionType::BarcodeLocalization, waiting);
  output.PushBackSectionResult(SectionType::BarcodeLocalization, read);
  EXPECT_EQ(CountDecodedBarcodes(output), 3);
}

}  // namespace
}  // namespace quorvex::qcr
