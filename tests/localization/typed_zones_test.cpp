#include "localization/typed_zones.h"

#include <gmock/gmock.h>

#include "localization/localization_section.h"
#include "settings/registration.h"
#include "settings/stages.h"
#include "support/function_log.h"
#include "support/localization_run.h"
#include "support/reading.h"
#include "support/scenes.h"

namespace quorvex::test {
namespace {

using testing::ElementsAre;

// The typed-zone lines of the log of one reading by the statistics mode.
std::vector<std::string> TypedZoneLog(const QVMatrix& image) {
  return FunctionLogLines("DP_TypedBarcodeZones::CalcEntityData()",
                          [&] { Read(image, {.localizationModes = R"({"Mode": "LM_STATISTICS"})"}); });
}

// Only a run that bounds candidate areas logs its end.
TEST(TypedZones, LogTheirEndOnlyWhenThereWereAreasToBound) {
  EXPECT_THAT(TypedZoneLog(QVMatrix(200, 200, 255)), ElementsAre("DP_TypedBarcodeZones::CalcEntityData() start"));
  EXPECT_THAT(TypedZoneLog(QrCode("typed").gray), ElementsAre("DP_TypedBarcodeZones::CalcEntityData() start",
                                                              "DP_TypedBarcodeZones::CalcEntityData() end"));
}

// Hands the typed zones of one mode two candidates of their own: a postal area from the lines, which bound finding
// holds doubtful, and after it an area that its locator bounded, which is kept as it is.
struct TwoCandidateZones {
  explicit TwoCandidateZones(SectionStopQuery stopQuery = nullptr) : run(QVMatrix(200, 200, kPaper), 0, stopQuery) {
    static QV_QPWParameter parameters;
    static const QVRef<QCR_BarcodeReaderTaskSetting> setting = [] {
      EXPECT_EQ(parameters.InitParameterFromString(R"({"PixweaveTemplates": [{"Name": "Default"}]})"), kOk);
      EXPECT_EQ(InitBarcodeReaderParameters(&parameters, "*"), kOk);
      return parameters.GetParameter<QCR_BarcodeReaderTaskSetting>("qcr_task_default");
    }();
    auto* stage = setting->GetStage<QCR_LocalizeCandidateBarcodesStage>(SectionType::BarcodeLocalization);
    EXPECT_EQ(stage->SetLocalizationModes({LocalizationModeSetting(LM_LINES)}), kOk);
    tree = qcr::CreateLocalizedBarcodeSectionTree(*setting, "image", "read",
                                                  *setting->GetSection(SectionType::BarcodeLocalization));
    zones = tree->GetNodes<qcr::PN_TypedBarcodeZones>().front()->GetData(run.region);
    run.decoder.transformedGray = zones->FindUpstream<DP_GrayTransformImage>();
    zones->SetDecoder(run.decoder);
    zones->GetParent().SetDecoder(run.decoder);
    zones->GetParent().Compute();
    const struct {
      qcr::FormatFamily families;
      bool settled;
      int x;
    } kCandidates[] = {{qcr::family::kPostal, false, 20}, {qcr::family::kQr, true, 110}};
    for (const auto& [families, settled, x] : kCandidates) {
      auto area = MakeRef<qcr::QCR_CodeArea>(200, 200);
      area->SetVertices({{{x, 20}, {x + 60, 20}, {x + 60, 80}, {x, 80}}});
      area->format.families = families;
      area->localizationMode = LM_LINES;
      area->boundsSettled = settled;
      zones->GetParent().GetEntity().push_back(area);
    }
  }

  LocalizationRun run;
  std::unique_ptr<QVParameterTree> tree;
  QVRef<qcr::DP_TypedBarcodeZones> zones;
};

// The kept areas come first and the doubtful ones after them, and the candidates are used up.
TEST(TypedZones, ListTheKeptAreasBeforeTheDoubtfulOnesAndConsumeTheCandidates) {
  TwoCandidateZones two;
  two.zones->Compute();
  std::vector<qcr::FormatFamily> families;
  for (const auto& barcode : two.zones->GetEntity()) families.push_back(barcode->format.families);
  EXPECT_THAT(families, ElementsAre(qcr::family::kQr, qcr::family::kPostal));
  EXPECT_TRUE(two.zones->GetParent().GetEntity().empty());
}

// A stop answer before the bounds are sought leaves no barcode, and the candidates stay where they were.
TEST(TypedZones, LeaveTheCandidatesAloneWhenTheSectionStops) {
  constexpr SectionStopQuery kEnough = [](SectionOutputStruct&, const QV_TaskSettingBase&, int) { return true; };
  TwoCandidateZones two(kEnough);
  two.zones->Compute();
  EXPECT_TRUE(two.zones->GetEntity().empty());
  EXPECT_EQ(two.zones->GetParent().GetEntity().size(), 2u);
}

// The composite search reads the contour image, so every mode but the fast scan makes one, also a mode that finds its
// candidates without contours. The fast scan, which binarises no image, takes one only where another mode made it.
TEST(TypedZones, HandTheCompositeSearchAContourImageButForTheFastScan) {
  static QV_QPWParameter parameters;
  static const QVRef<QCR_BarcodeReaderTaskSetting> setting = [] {
    EXPECT_EQ(parameters.InitParameterFromString(R"({"PixweaveTemplates": [{"Name": "Default"}]})"), kOk);
    EXPECT_EQ(InitBarcodeReaderParameters(&parameters, "*"), kOk);
    return parameters.GetParameter<QCR_BarcodeReaderTaskSetting>("qcr_task_default");
  }();
  setting->SetBarcodeFormatIds(BF_ONED | BF_GS1_COMPOSITE);
  const struct {
    LocalizationMode mode;
    bool hasContours;
  } kCases[] = {{LM_STATISTICS, true}, {LM_SCAN_DIRECTLY, true}, {LM_ONED_FAST_SCAN, false}};
  for (const auto& [mode, hasContours] : kCases) {
    SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(mode));
    auto* stage = setting->GetStage<QCR_LocalizeCandidateBarcodesStage>(SectionType::BarcodeLocalization);
    ASSERT_EQ(stage->SetLocalizationModes({LocalizationModeSetting(mode)}), kOk);
    const auto tree = qcr::CreateLocalizedBarcodeSectionTree(*setting, "image", "read",
                                                             *setting->GetSection(SectionType::BarcodeLocalization));
    const auto nodes = tree->GetNodes<qcr::PN_TypedBarcodeZones>();
    ASSERT_FALSE(nodes.empty());
    LocalizationRun run;
    const QVRef<qcr::DP_TypedBarcodeZones> zones = nodes.front()->GetData(run.region);
    run.decoder.transformedGray = zones->FindUpstream<DP_GrayTransformImage>();
    zones->SetDecoder(run.decoder);
    zones->GetParent().SetDecoder(run.decoder);
    zones->GetParent().Compute();
    zones->Compute();
    EXPECT_EQ(zones->contourImage != nullptr, hasContours);
  }
}

// A linear area of the statistics mode on four good edges, where the image may have lost detail (reduced, or
// textured), needs a linear confidence of 50; elsewhere, or on fewer good edges, or with another family beside, it
// stands. Weakly alike stripes without a sure top or bottom, their bars along edges 0 and 2, lose the linear family.
TEST(TypedZones, JudgeAWeakLinearAreaByWhereItWasBounded) {
  using qcr::BoundOutcome;
  namespace family = qcr::family;
  const struct {
    const char* what;
    qcr::FormatFamily families;
    int confidence;
    BoundOutcome outcome;
    double scale;
    bool textured;
    bool good, mayLackDetail;
    bool implausible = false;
    bool bottomConfirmed = false;
  } kCases[] = {
      {"49 in a reduced image", family::kOneD, 49, BoundOutcome::AllEdgesGood, 2, false, false, true},
      {"50 in a reduced image", family::kOneD, 50, BoundOutcome::AllEdgesGood, 2, false, true, true},
      {"49 at full scale", family::kOneD, 49, BoundOutcome::AllEdgesGood, 1, false, true, false},
      {"49 on a textured image", family::kOneD, 49, BoundOutcome::AllEdgesGood, 1, true, false, true},
      {"49 on an open edge", family::kOneD, 49, BoundOutcome::EdgeOpen, 2, false, true, false},
      {"49 beside PDF417", family::kOneD | family::kPdf417, 49, BoundOutcome::AllEdgesGood, 2, false, true, true},
      {"implausible stripes", family::kOneD, 90, BoundOutcome::EdgeOpen, 1, false, false, false, true},
      {"stripes with a sure bottom", family::kOneD, 90, BoundOutcome::EdgeOpen, 1, false, true, false, true, true},
  };
  for (const auto& c : kCases) {
    qcr::QCR_CodeArea area(200, 200);
    area.SetVertices({{{20, 20}, {180, 20}, {180, 80}, {20, 80}}});
    area.format.families = c.families;
    area.format.SetConfidence(family::kOneD, c.confidence);
    area.oneD.similarity = c.implausible ? qcr::LineSimilarity::Weak : qcr::LineSimilarity::Strong;
    area.barDirection = qcr::BarDirection::AlongEdges0And2;
    area.edgeConfirmed[0] = false;
    area.edgeConfirmed[2] = c.bottomConfirmed;
    const auto judgement = qcr::JudgeBoundedStatisticsArea(area, true, c.outcome, c.scale, c.textured);
    EXPECT_EQ(judgement.good, c.good) << c.what;
    EXPECT_EQ(judgement.mayLackDetail, c.mayLackDetail) << c.what;
  }
}

// Edges 0 and 1 are matched to the image's sides by length, the longer to the longer, and each must cover more than
// 0.8 of its side.
TEST(TypedZones, TakeAnAreaThatFillsItsImageByBothSides) {
  const struct {
    int width, height;
    bool fills;
  } kCases[] = {{170, 90, true}, {90, 170, true}, {150, 90, false}, {170, 80, false}, {161, 81, true}};
  for (const auto& c : kCases) {
    qcr::QCR_CodeArea area(200, 100);
    area.SetVertices({{{5, 5}, {5 + c.width, 5}, {5 + c.width, 5 + c.height}, {5, 5 + c.height}}});
    area.codeImage = QVMatrix(100, 200, kPaper);
    EXPECT_EQ(qcr::FillsItsImage(area), c.fills) << c.width << " x " << c.height;
  }
}

}  // namespace
}  // namespace quorvex::test
