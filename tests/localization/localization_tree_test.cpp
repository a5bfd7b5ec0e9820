#include <gmock/gmock.h>

#include "localization/candidate_zones.h"
#include "localization/localization_section.h"
#include "localization/typed_zones.h"
#include "settings/registration.h"
#include "settings/stages.h"

namespace quorvex::qcr {
namespace {

using testing::ElementsAreArray;

std::unique_ptr<QVParameterTree> TreeFor(uint64_t formats, const std::vector<LocalizationMode>& modes) {
  static QV_QPWParameter parameters;
  static const QVRef<QCR_BarcodeReaderTaskSetting> setting = [] {
    EXPECT_EQ(parameters.InitParameterFromString(R"({"PixweaveTemplates": [{"Name": "Default"}]})"), kOk);
    EXPECT_EQ(InitBarcodeReaderParameters(&parameters, "*"), kOk);
    return parameters.GetParameter<QCR_BarcodeReaderTaskSetting>("qcr_task_default");
  }();
  setting->SetBarcodeFormatIds(formats);
  auto* stage = setting->GetStage<QCR_LocalizeCandidateBarcodesStage>(SectionType::BarcodeLocalization);
  EXPECT_EQ(stage->SetLocalizationModes({modes.begin(), modes.end()}), kOk);
  return CreateLocalizedBarcodeSectionTree(*setting, "target", "task",
                                           *setting->GetSection(SectionType::BarcodeLocalization));
}

// The modes of the candidate nodes behind the first binary image's line segments, in order.
std::vector<LocalizationMode> ModesBehindFirstLines(const QVParameterTree& tree) {
  const auto lines = tree.GetNodes<PN_LineSegments>();
  std::vector<LocalizationMode> modes;
  if (lines.empty()) return modes;
  for (const PN_CandidateBarcodeZones* node : tree.GetNodes<PN_CandidateBarcodeZones>()) {
    if (&node->GetParentNode() == lines.front()) modes.push_back(node->GetSetting().mode);
  }
  return modes;
}

TEST(LocalizationTree, AddsTheModesThatTheFormatsCallFor) {
  const struct {
    uint64_t formats;
    std::vector<LocalizationMode> modes;
    std::vector<LocalizationMode> built;
  } cases[] = {
      {BF_QR_CODE, {LM_CONNECTED_BLOCKS, LM_LINES}, {LM_CONNECTED_BLOCKS, LM_LINES}},
      {BF_DOTCODE, {LM_CONNECTED_BLOCKS}, {LM_CONNECTED_BLOCKS, LM_STATISTICS_MARKS}},
      // The patch-code locator stays out only beside a lone fast scan.
      {BF_PATCHCODE, {LM_ONED_FAST_SCAN}, {LM_ONED_FAST_SCAN}},
      {BF_PATCHCODE, {LM_ONED_FAST_SCAN, LM_CONNECTED_BLOCKS}, {LM_ONED_FAST_SCAN, LM_CONNECTED_BLOCKS, LM_PATCH_CODE}},
      {BF_PATCHCODE | BF_DOTCODE, {LM_LINES}, {LM_LINES, LM_STATISTICS_MARKS, LM_PATCH_CODE}},
      {0, {LM_CONNECTED_BLOCKS}, {}},
  };
  for (const auto& [formats, modes, built] : cases) {
    const auto tree = TreeFor(formats, modes);
    EXPECT_THAT(ModesBehindFirstLines(*tree), ElementsAreArray(built)) << std::hex << formats;
    EXPECT_EQ(tree->GetNodes<PN_TypedBarcodeZones>().size(), tree->GetNodes<PN_CandidateBarcodeZones>().size());
  }
}

TEST(LocalizationTree, BuildsOneNeuralNetworkNodeInTheWholeTree) {
  const auto tree = TreeFor(BF_QR_CODE, {LM_NEURAL_NETWORK, LM_NEURAL_NETWORK, LM_LINES});
  const auto candidates = tree->GetNodes<PN_CandidateBarcodeZones>();
  EXPECT_EQ(std::ranges::count(candidates, LM_NEURAL_NETWORK,
                               [](const PN_CandidateBarcodeZones* node) { return node->GetSetting().mode; }),
            1);
  EXPECT_GT(candidates.size(), 1u);
}

// Reading marked parts adds a binarisation that fills nothing in, unless the template's binarisations hold it already.
TEST(LocalizationTree, AddsTheMarkedPartBinarizationOnlyWhenItIsMissing) {
  const auto binaryImages = [](const std::string& dpm, int compensation) {
    const std::string text =
        R"({"PixweaveTemplates": [{"Name": "T", "TargetROIDefNames": ["image"]}],
            "TargetROIDefOptions": [{"Name": "image", "TaskNames": ["read"]}],
            "BarcodeReaderTaskSettingOptions": [{"Name": "read", "BarcodeFormatIds": ["BF_DATAMATRIX"],)" +
        dpm + R"(
              "SectionArray": [{"Section": "BarcodeLocalization", "ImageParameterName": "ip"}]}],
            "ImageParameterOptions": [{"Name": "ip", "StageArray": [{"Stage": "BinarizeImage", "BinarizationModes": [
              {"Mode": "LocalBlock", "EnableFillBinaryVacancy": 0, "ThresholdCompensation": )" +
        std::to_string(compensation) + R"(}]}]}]})";
    QV_QPWParameter parameters;
    EXPECT_EQ(parameters.InitParameterFromString(text), kOk) << parameters.GetErrorString();
    EXPECT_EQ(InitBarcodeReaderParameters(&parameters, "T"), kOk);
    const auto setting = parameters.GetParameter<QCR_BarcodeReaderTaskSetting>("read");
    if (!setting) return size_t{0};
    const auto tree = CreateLocalizedBarcodeSectionTree(*setting, "image", "read",
                                                        *setting->GetSection(SectionType::BarcodeLocalization));
    return tree->GetNodes<PN_BinaryImage>().size();
  };
  const std::string general = R"("DPMCodeReadingModes": [{"Mode": "DPMCRM_GENERAL"}],)";
  const size_t plain = binaryImages("", 15);
  ASSERT_GT(plain, 0u);
  EXPECT_EQ(binaryImages(general, 15), plain);
  EXPECT_GT(binaryImages(general, 10), binaryImages("", 10));
}

}  // namespace
}  // namespace quorvex::qcr
