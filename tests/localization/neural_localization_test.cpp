#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "localization/drivers.h"
#include "localization/model_holder.h"
#include "settings/registration.h"
#include "settings/stages.h"
#include "support/function_log.h"
#include "support/reading.h"
#include "support/router.h"
#include "support/symbols.h"

namespace quorvex::qcr {
namespace {

using testing::ElementsAre;

// The holder of a task's models keeps one model of each set of formats, the first named, and only models that serve
// a format of the task.
TEST(NeuralLocalization, TheHolderKeepsOneModelOfEachSetOfFormatsThatTheTaskReads) {
  const std::string folder = std::string(QUORVEX_SOURCE_DIR) + "/tests/models";
  const std::string models = R"("ModelNameArray": ["OneDJudgeAccepts", "OneDLocalization", "EdgeLocalization"])";
  const struct {
    const char* formats;
    std::vector<int> kept;  // places in the mode's list
  } kCases[] = {{"BF_CODE_39", {1}}, {"BF_CODE_128", {0, 1}}, {"BF_QR_CODE", {}}};
  for (const auto& [formats, kept] : kCases) {
    QV_QPWParameter parameters;
    const std::string json = R"({"GlobalParameter": {"ModelFolder": ")" + folder + R"("},
        "PixweaveTemplates": [{"Name": "T", "TargetROIDefNames": ["image"]}],
        "TargetROIDefOptions": [{"Name": "image", "TaskNames": ["read"]}],
        "BarcodeReaderTaskSettingOptions": [{"Name": "read", "BarcodeFormatIds": [")" +
                             formats + R"("], "SectionArray": [{"Section": "BarcodeLocalization", "StageArray": [
          {"Stage": "LocalizeCandidateBarcodes", "LocalizationModes": [{"Mode": "LM_NEURAL_NETWORK", )" +
                             models + "}]}]}]}]}";
    ASSERT_EQ(parameters.InitParameterFromString(json), kOk) << parameters.GetErrorString();
    ASSERT_EQ(InitBarcodeReaderParameters(&parameters, "*"), kOk) << parameters.GetErrorString();
    const auto& task = *parameters.GetParameter<QCR_BarcodeReaderTaskSetting>("read");
    const auto& named = task.GetStage<QCR_LocalizeCandidateBarcodesStage>(SectionType::BarcodeLocalization)
                            ->GetLocalizationModes()
                            .front()
                            .GetLocalizationModelWrappers();
    std::vector<const QCR_LocalizationModelWrapper*> expected;
    for (const int place : kept) expected.push_back(named.at(place).get());
    std::vector<const QCR_LocalizationModelWrapper*> held;
    const QVRef<QCR_DnnModel> holder = MakeDnnModel(task);
    for (const auto& model : holder->GetLocalizationModels()) held.push_back(model.get());
    EXPECT_EQ(held, expected) << formats;
  }
}

// The picture that the test localization model was made for: a Code 128 symbol at (60, 40) of 320 x 160 pixels,
// whose bars the model finds from y 50 to 90 and from x 56 to 266.
constexpr int kSymbolLeft = 60;

test::Picture DrawnSymbol() {
  return test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "QV-128", .height = 30}, 2, 0);
}

QVMatrix PictureForTheModel(int symbolLeft = kSymbolLeft) {
  const test::Picture symbol = DrawnSymbol();
  QVMatrix picture(160, 320, 255);
  EXPECT_LE(symbol.gray.GetCols(), 210);
  for (int y = 0; y < symbol.gray.GetRows() && y + 40 < picture.GetRows(); ++y) {
    for (int x = 0; x < symbol.gray.GetCols() && x + symbolLeft < picture.GetCols(); ++x) {
      picture.ptr(y + 40)[x + symbolLeft] = symbol.gray.ptr(y)[x];
    }
  }
  return picture;
}

test::Readings ReadWithModes(const std::string& modes, const QVMatrix& picture = PictureForTheModel()) {
  const std::string folder = std::string(QUORVEX_SOURCE_DIR) + "/tests/models";
  std::string json = test::MakeTemplate({.task = R"("BarcodeFormatIds": ["BF_CODE_128"])", .localizationModes = modes});
  json.insert(1, R"("GlobalParameter": {"ModelFolder": ")" + folder + R"("}, )");
  CBarcodeReader reader;
  EXPECT_EQ(test::LoadTemplate(reader, json), 0);
  EXPECT_EQ(test::Decode(reader, picture), 0);
  return test::FetchReadings(reader);
}

test::Readings ReadWithModels(const std::string& models) {
  return ReadWithModes(R"({"Mode": "LM_NEURAL_NETWORK", "ModelNameArray": [)" + models + "]}");
}

// The model's area is the only one located: its bar ends are measured again, and it is read.
TEST(NeuralLocalization, TheModelsAreaIsRefinedAndRead) {
  const test::Readings readings = ReadWithModels(R"("OneDLocalization")");
  ASSERT_EQ(test::TextsOf(readings), std::vector<std::string>{"QV-128"});
  // The reading spans the bars, which the model's quad overshoots by two pixels at each end.
  const auto [left, right] = std::minmax({readings[0].points[0].x, readings[0].points[1].x});
  EXPECT_NEAR(left, kSymbolLeft, 3);
  EXPECT_NEAR(right, kSymbolLeft + DrawnSymbol().gray.GetCols() - 1, 3);
}

// A second linear model confirms or drops the areas of the first.
TEST(NeuralLocalization, ASecondLinearModelJudgesTheAreasOfTheFirst) {
  EXPECT_EQ(test::TextsOf(ReadWithModels(R"("OneDLocalization", "OneDJudgeAccepts")")),
            std::vector<std::string>{"QV-128"});
  EXPECT_TRUE(ReadWithModels(R"("OneDLocalization", "OneDJudgeRejects")").empty());
}

// With no model of the names in the folder, the mode finds nothing, and the template still loads.
TEST(NeuralLocalization, NamesWithoutModelsLocateNothing) {
  EXPECT_TRUE(ReadWithModels(R"("PDF417Localization")").empty());
}

// Areas whose bars are only weakly alike are asked of the models of the mode that found them, and of no other mode's.
TEST(NeuralLocalization, AModesDoubtfulAreasAreJudgedByItsOwnModelsAlone) {
  const test::Picture picture = test::Blurred(
      test::Turned(test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "QV-128", .height = 20}, 1, 10), 20), 0.4);
  EXPECT_THAT(test::TextsOf(ReadWithModes(R"({"Mode": "LM_CONNECTED_BLOCKS"})", picture.gray)), ElementsAre("QV-128"));
  EXPECT_THAT(test::TextsOf(ReadWithModes(R"({"Mode": "LM_CONNECTED_BLOCKS", "ModelNameArray": ["OneDJudgeRejects"]})",
                                          picture.gray)),
              ElementsAre());
  EXPECT_THAT(
      test::TextsOf(ReadWithModes(
          R"({"Mode": "LM_NEURAL_NETWORK", "ModelNameArray": ["OneDJudgeRejects"]}, {"Mode": "LM_CONNECTED_BLOCKS"})",
          picture.gray)),
      ElementsAre("QV-128"));
}

// The top, the left and the corners of each candidate zone of the neural mode, as a receiver sees them.
class ZoneTops final : public CAbstractIntermediateResultReceiver {
 public:
  uint64_t GetObservedUnitTypes() const override { return IRUT_CANDIDATE_BARCODE_ZONES; }
  void OnUnitResultReceived(CIntermediateResultUnit* unit, const IntermediateResultExtraInfo* info) override {
    if (info->isSectionLevelResult) return;
    const auto& zones = dynamic_cast<const intermediate_results::CCandidateBarcodeZonesUnit&>(*unit);
    for (int i = 0; i < zones.GetCount(); ++i) {
      intermediate_results::CCandidateBarcodeZone zone;
      ASSERT_EQ(zones.GetCandidateZone(i, &zone), 0);
      const auto& points = zone.GetLocation().points;
      tops.push_back(std::min({points[0].y, points[1].y, points[2].y, points[3].y}));
      lefts.push_back(std::min({points[0].x, points[1].x, points[2].x, points[3].x}));
      quads.emplace_back();
      for (const auto& point : points) quads.back().emplace_back(point.x, point.y);
    }
  }

  std::vector<int> tops;
  std::vector<int> lefts;
  std::vector<std::vector<std::pair<int, int>>> quads;  // all four corners
};

// An area that the second linear model confirms is taken in the second model's version: the judge that accepts finds
// a region reaching higher than the first model's top at y 50.
TEST(NeuralLocalization, AConfirmedAreaIsTheSecondModelsVersion) {
  const std::string folder = std::string(QUORVEX_SOURCE_DIR) + "/tests/models";
  const struct {
    const char* models;
    bool higher;
  } kCases[] = {{R"("OneDLocalization")", false}, {R"("OneDLocalization", "OneDJudgeAccepts")", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.models);
    std::string json = test::MakeTemplate({.task = R"("BarcodeFormatIds": ["BF_CODE_128"])",
                                           .localizationModes = std::string(R"({"Mode": "LM_NEURAL_NETWORK", )") +
                                                                R"("ModelNameArray": [)" + c.models + "]}"});
    json.insert(1, R"("GlobalParameter": {"ModelFolder": ")" + folder + R"("}, )");
    ZoneTops receiver;
    EXPECT_THAT(test::Router(json, &receiver).Read(PictureForTheModel()).Texts(), ElementsAre("QV-128"));
    ASSERT_FALSE(receiver.tops.empty());
    EXPECT_EQ(receiver.tops[0] < 45, c.higher) << receiver.tops[0];
  }
}

// The strip across the bars is 50 modules high, no less than 32 pixels and no more than the area: an area shorter
// across the bars than 32 pixels keeps its whole height.
TEST(NeuralLocalization, BarEndsAreMeasuredOnAStripOfFiftyModulesAcrossTheBars) {
  const struct {
    float moduleSize, height;
    int inset;
  } kCases[] = {{1, 100, 25}, {2, 150, 25}, {0.5f, 100, 34}, {1, 20, 0}, {0.5f, 31, 0}};
  for (const auto& c : kCases) {
    EXPECT_EQ(BarEndStripInset(c.moduleSize, c.height), c.inset) << c.moduleSize << " x " << c.height;
  }
}

// Whether the bars begin before or inside the model's area, which begins at x 56, their ends are looked for 8 modules
// beyond it and found: 12 pixels before it is within 8 modules of 2.1 pixels.
TEST(NeuralLocalization, BarEndsAreFoundBeyondTheModelsArea) {
  const std::string folder = std::string(QUORVEX_SOURCE_DIR) + "/tests/models";
  std::string json = test::MakeTemplate(
      {.task = R"("BarcodeFormatIds": ["BF_CODE_128"])",
       .localizationModes = R"({"Mode": "LM_NEURAL_NETWORK", "ModelNameArray": ["OneDLocalization"]})"});
  json.insert(1, R"("GlobalParameter": {"ModelFolder": ")" + folder + R"("}, )");
  for (const int symbolLeft : {60, 50, 44}) {
    SCOPED_TRACE(testing::Message() << "symbol at x " << symbolLeft);
    ZoneTops receiver;
    EXPECT_THAT(test::Router(json, &receiver).Read(PictureForTheModel(symbolLeft)).Texts(), ElementsAre("QV-128"));
    ASSERT_FALSE(receiver.lefts.empty());
    EXPECT_NEAR(receiver.lefts[0], symbolLeft, 2);
  }
  // Bars that begin 30 pixels inside the model's area, under 16 modules of 2.1 pixels, are believed; bars that begin
  // 44 pixels inside it, more than that, are not: the zone keeps the model's ends.
  for (const auto& [symbolLeft, zoneLeft] : {std::pair{86, 86}, std::pair{100, 56}}) {
    SCOPED_TRACE(testing::Message() << "symbol at x " << symbolLeft);
    ZoneTops receiver;
    test::Router(json, &receiver).Read(PictureForTheModel(symbolLeft));
    ASSERT_FALSE(receiver.lefts.empty());
    EXPECT_NEAR(receiver.lefts[0], zoneLeft, 2);
  }
}

// The model also finds a DataMatrix region at (-3, 100) to (40, 140), over blank paper. Its bounds are looked for and
// not found, so it stays a zone with the quad the model gave, inside the image; the linear area beside it has its bar
// ends measured again. The driver writes no log of its own.
TEST(NeuralLocalization, AnAreaWhoseBoundsAreNotFoundKeepsTheModelsQuad) {
  const std::string folder = std::string(QUORVEX_SOURCE_DIR) + "/tests/models";
  std::string json = test::MakeTemplate(
      {.task = R"("BarcodeFormatIds": ["BF_CODE_128", "BF_DATAMATRIX"])",
       .localizationModes = R"({"Mode": "LM_NEURAL_NETWORK", "ModelNameArray": ["OneDLocalization"]})"});
  json.insert(1, R"("GlobalParameter": {"ModelFolder": ")" + folder + R"("}, )");
  ZoneTops receiver;
  std::vector<std::string> texts;
  const std::vector<std::string> logged = test::FunctionLogLines(
      "LocateByNeuralNetwork", [&] { texts = test::Router(json, &receiver).Read(PictureForTheModel()).Texts(); }, 9);
  EXPECT_THAT(texts, ElementsAre("QV-128"));
  EXPECT_THAT(logged, ElementsAre());
  using Quad = std::vector<std::pair<int, int>>;
  ASSERT_EQ(receiver.quads.size(), 2u);
  EXPECT_NEAR(receiver.quads[0][0].first, kSymbolLeft, 2);
  EXPECT_EQ(receiver.quads[1], (Quad{{0, 100}, {40, 100}, {40, 140}, {0, 140}}));
}

}  // namespace
}  // namespace quorvex::qcr
