/*
 * Checks the parameter tree that CreateLocalizedBarcodeSectionTree builds for a barcode task by
 * its nodes alone: no image is passed in and nothing is decoded. A test fills parameters from a
 * JSON template, initialises them, fetches the task setting by name and builds the tree from that
 * setting and its localization section. It then collects nodes by type with GetNodes and compares
 * their modes, parents or number. The first two tests go through TreeFor, which reuses one static
 * setting, and the other two load parameters of their own.
 */
#include <gmock/gmock.h>

#include "localization/candidate_zones.h"
#include "localization/localization_section.h"
#include "localization/typed_zones.h"
#include "settings/registration.h"
#include "settings/stages.h"
#include "support/function_log.h"

namespace quorvex::qcr {
namespace {

using testing::ElementsAreArray;

// Parses the template at the first call only; later calls overwrite the formats and modes of the
// same setting, so both are set before each build. Anything further changed on it here would carry
// over into the next call's tree.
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
  // Taking front() of an empty list is undefined, so a tree without line segments yields no modes,
  // which the case with format 0 accepts.
  if (lines.empty()) return modes;
  for (const PN_CandidateBarcodeZones* node : tree.GetNodes<PN_CandidateBarcodeZones>()) {
    // Parents are compared by address, so candidates behind the other binary images are left out
    // and the rest keep the order of GetNodes.
    if (&node->GetParentNode() == lines.front()) modes.push_back(node->GetSetting().mode);
  }
  return modes;
}

TEST(LocalizationTree, AddsTheModesThatTheFormatsCallFor) {
  const struct {
    uint64_t formats;
    std::vector<LocalizationMode> modes;
    // Expected modes in node order: those asked for come first, then any added ones, the marks
    // mode before the patch-code one. With no formats, even the requested mode gets no node.
    std::vector<LocalizationMode> built;
  } cases[] = {
      {BF_QR_CODE, {LM_CONNECTED_BLOCKS, LM_LINES}, {LM_CONNECTED_BLOCKS, LM_LINES}},
      {BF_DOTCODE, {LM_CONNECTED_BLOCKS}, {LM_CONNECTED_BLOCKS, LM_STATISTICS_MARKS}},
      // The patch-code locator stays out only beside a lone fast scan.
      {BF_PATCHCODE, {LM_ONED_FAST_SCAN}, {LM_ONED_FAST_SCAN}},
      {BF_PATCHCODE, {LM_ONED_FAST_SCAN, LM_CONNECTED_BLOCKS}, {LM_ONED_FAST_SCAN, LM_CONNECTED_BLOCKS, LM_PATCH_CODE}},
      {BF_PATCHCODE | BF_DOTCODE, {LM_LINES}, {LM_LINES, LM_STATISTICS_MARKS, LM_PATCH_CODE}},
      // A fast scan is no longer alone once the marks mode has joined it.
      {BF_PATCHCODE | BF_DOTCODE, {LM_ONED_FAST_SCAN}, {LM_ONED_FAST_SCAN, LM_STATISTICS_MARKS, LM_PATCH_CODE}},
      {0, {LM_CONNECTED_BLOCKS}, {}},
  };
  for (const auto& [formats, modes, built] : cases) {
    const auto tree = TreeFor(formats, modes);
    EXPECT_THAT(ModesBehindFirstLines(*tree), ElementsAreArray(built)) << std::hex << formats;
    EXPECT_EQ(tree->GetNodes<PN_TypedBarcodeZones>().size(), tree->GetNodes<PN_CandidateBarcodeZones>().size());
  }
}

TEST(LocalizationTree, BuildsOneNeuralNetworkNodeInTheWholeTree) {
  // The neural mode is requested twice, so a node per entry would already count 2, and a node per
  // binary image could count more.
  const auto tree = TreeFor(BF_QR_CODE, {LM_NEURAL_NETWORK, LM_NEURAL_NETWORK, LM_LINES});
  const auto candidates = tree->GetNodes<PN_CandidateBarcodeZones>();
  EXPECT_EQ(std::ranges::count(candidates, LM_NEURAL_NETWORK,
                               [](const PN_CandidateBarcodeZones* node) { return node->GetSetting().mode; }),
            1);
  // A lone neural node would also satisfy the count of one; this shows that nodes of another mode
  // stand beside it.
  EXPECT_GT(candidates.size(), 1u);
}

// Reading marked parts adds a binarisation that fills nothing in, unless the template's binarisations hold it already.
TEST(LocalizationTree, AddsTheMarkedPartBinarizationOnlyWhenItIsMissing) {
  // Builds a tree and returns its number of binary images. The first argument is spliced into the
  // task object as raw JSON, so it is either empty or ends in a comma. Only EXPECT macros fit
  // here, since a failing ASSERT returns no value.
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
  // Two empty trees would pass the equality that follows, so the baseline must hold at least one
  // binary image.
  ASSERT_GT(plain, 0u);
  EXPECT_EQ(binaryImages(general, 15), plain);
  // At 15 the template's own block mode already serves and the count stays; at 10 it does not, so
  // the reading mode adds images. The baseline is rebuilt with 10 so that the reading mode is the
  // only difference.
  EXPECT_GT(binaryImages(general, 10), binaryImages("", 10));
}

// The fast scan reads the enhanced grey image, not a binary one: it runs once for each enhancement, behind the first
// binary image made of it, however many binarisations follow. The tree's start and end are logged at level 5.
TEST(LocalizationTree, BuildsOneFastScanNodeForEachEnhancedImage) {
  QV_QPWParameter parameters;
  ASSERT_EQ(parameters.InitParameterFromString(
                R"({"PixweaveTemplates": [{"Name": "T", "TargetROIDefNames": ["image"]}],
                    "TargetROIDefOptions": [{"Name": "image", "TaskNames": ["read"]}],
                    "BarcodeReaderTaskSettingOptions": [{"Name": "read", "BarcodeFormatIds": ["BF_CODE_128"],
                      "SectionArray": [{"Section": "BarcodeLocalization", "ImageParameterName": "ip",
                        "StageArray": [{"Stage": "LocalizeCandidateBarcodes", "LocalizationModes": [
                          {"Mode": "LM_ONED_FAST_SCAN"}, {"Mode": "LM_LINES"}]}]}]}],
                    "ImageParameterOptions": [{"Name": "ip", "StageArray": [
                      {"Stage": "EnhanceGrayscale", "GrayscaleEnhancementModes": [
                        {"Mode": "General"}, {"Mode": "GraySmooth"}]},
                      {"Stage": "BinarizeImage", "BinarizationModes": [
                        {"Mode": "LocalBlock", "ThresholdCompensation": 10},
                        {"Mode": "LocalBlock", "ThresholdCompensation": 20}]}]}]})"),
            kOk)
      << parameters.GetErrorString();
  ASSERT_EQ(InitBarcodeReaderParameters(&parameters, "T"), kOk);
  const auto setting = parameters.GetParameter<QCR_BarcodeReaderTaskSetting>("read");
  ASSERT_TRUE(setting);
  std::unique_ptr<QVParameterTree> tree;
  const std::vector<std::string> logged = test::FunctionLogLines(
      "QCRImage::CreateLocalizedBarcodeSectionTree",
      [&] {
        tree = CreateLocalizedBarcodeSectionTree(*setting, "image", "read",
                                                 *setting->GetSection(SectionType::BarcodeLocalization));
      },
      5);
  EXPECT_THAT(logged, ElementsAreArray({"QCRImage::CreateLocalizedBarcodeSectionTree start",
                                        "QCRImage::CreateLocalizedBarcodeSectionTree end"}));
  const auto lines = tree->GetNodes<PN_LineSegments>();
  ASSERT_EQ(lines.size(), 4u);
  using Built = std::pair<const ParameterNodeBase*, LocalizationMode>;
  std::vector<Built> built;
  for (const PN_CandidateBarcodeZones* node : tree->GetNodes<PN_CandidateBarcodeZones>())
    built.emplace_back(&node->GetParentNode(), node->GetSetting().mode);
  // Two enhancements times two binarisations give the four lines: 0 and 1 come from the first
  // enhancement, 2 and 3 from the second. The lines mode stands behind all four and the fast scan
  // behind 0 and 2, six nodes in all.
  const std::vector<Built> expected{{lines[0], LM_ONED_FAST_SCAN}, {lines[0], LM_LINES}, {lines[1], LM_LINES},
                                    {lines[2], LM_ONED_FAST_SCAN}, {lines[2], LM_LINES}, {lines[3], LM_LINES}};
  EXPECT_EQ(built, expected);
}

}  // namespace
}  // namespace quorvex::qcr
