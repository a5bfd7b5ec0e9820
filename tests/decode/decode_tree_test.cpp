/*
 * Builds the parameter tree of a barcode decoding section from different settings and checks which
 * work modes it names, which deblur nodes serve them and which grayscale images it decodes. Each
 * case loads its settings from JSON, runs InitBarcodeReaderParameters, fetches a task setting and
 * then calls CreateDecodeBarcodeSectionTree, so changes to the stage modes have to come before
 * that call. The first two tests read the tree through PlanFor, which condenses it to a Plan; the
 * others inspect its nodes or names directly. Every case loads its own QV_QPWParameter, so edited
 * modes do not carry over to the next.
 */
#include <set>

#include <gmock/gmock.h>

#include "decode/deblur_modes.h"
#include "decode/decode_tree.h"
#include "platform/params/image_parameter.h"
#include "settings/registration.h"
#include "settings/stages.h"
#include "support/function_log.h"

namespace quorvex::qcr {
namespace {

using testing::ElementsAreArray;

// Holds copies of names, modes and counts rather than node pointers, so it stays valid after
// PlanFor has destroyed the tree.
struct Plan {
  std::vector<std::string> names;
  std::map<std::string, std::set<DeblurMode>> servedBy;  // per work mode, the deblur modes of its nodes
  size_t directScanNodes = 0;
  bool directScanOnFirstLeaf = false;  // the direct scan's node hangs on the first scaled barcode image
  size_t nodesPerLeaf = 0;             // deblur nodes of the modes named in the list, per scaled barcode image
};

// Loads the default template for tests that edit its task setting themselves. The checks are
// EXPECT and not ASSERT because a fatal gtest assertion cannot be used in a constructor.
struct DefaultTask {
  DefaultTask() {
    const std::string folder = std::string(QUORVEX_SOURCE_DIR) + "/tests/models";
    EXPECT_EQ(parameters.InitParameterFromString(R"({"GlobalParameter": {"ModelFolder": ")" + folder +
                                                 R"("}, "PixweaveTemplates": [{"Name": "Default"}]})"),
              kOk);
    EXPECT_EQ(InitBarcodeReaderParameters(&parameters, "*"), kOk);
  }
  // The reference comes from the member below, so it must not be used after this DefaultTask is
  // gone.
  QCR_BarcodeReaderTaskSetting& Setting() {
    return *parameters.GetParameter<QCR_BarcodeReaderTaskSetting>("qcr_task_default");
  }
  QV_QPWParameter parameters;
};

// Builds the tree for the given deblur modes on top of the default template and sums it up. As the
// function returns a value, its checks can only be the non-fatal EXPECT kind; a failed one is
// reported and the function runs on.
Plan PlanFor(const std::vector<DeblurModeSetting>& modes) {
  QV_QPWParameter parameters;
  const std::string folder = std::string(QUORVEX_SOURCE_DIR) + "/tests/models";
  EXPECT_EQ(parameters.InitParameterFromString(R"({"GlobalParameter": {"ModelFolder": ")" + folder +
                                               R"("}, "PixweaveTemplates": [{"Name": "Default"}]})"),
            kOk);
  EXPECT_EQ(InitBarcodeReaderParameters(&parameters, "*"), kOk);
  QCR_BarcodeReaderTaskSetting& setting = *parameters.GetParameter<QCR_BarcodeReaderTaskSetting>("qcr_task_default");
  // Repeating the first colour conversion makes the tree branch into more than one scaled barcode
  // image. That is what lets the counts below tell a node that exists once per tree from one that
  // is repeated under every image.
  auto& conversion = setting.GetStage<QV_ConvertToGrayscaleStage>(SectionType::BarcodeDecoding)->modes;
  conversion.push_back(conversion.front());
  EXPECT_EQ(setting.GetStage<QCR_DecodeBarcodesStage>(SectionType::BarcodeDecoding)->SetDeblurModes(modes), kOk);
  const auto tree =
      CreateDecodeBarcodeSectionTree(setting, "target", "task", *setting.GetSection(SectionType::BarcodeDecoding));
  // Fills names alone; the other members start from their default values.
  Plan plan{tree->GetWorkModeNames()};
  for (const std::string& name : plan.names) {
    // Asks for the nodes that run in one work mode. A work mode without nodes gets no entry in
    // servedBy, so the tests' at() would throw instead of comparing with an empty set. Repeated
    // modes collapse in the set, which is why nodesPerLeaf is counted separately.
    for (const PN_DeblurModes* node : tree->GetNodes<PN_DeblurModes>(name)) {
      plan.servedBy[name].insert(node->GetSetting().deblur.mode);
    }
  }
  const auto nodes = tree->GetNodes<PN_DeblurModes>();
  plan.directScanNodes =
      std::ranges::count_if(nodes, [](const auto* node) { return node->GetSetting().servesDirectScan; });
  const auto scaled = tree->GetNodes<PN_ScaleBarcodeImage>();
  const size_t leaves = scaled.size();
  // Compares node addresses, so the parent must be the very first scaled image and not merely an
  // equal one. With several direct scan nodes the last would decide, so the flag is meaningful
  // together with directScanNodes being 1.
  for (const auto* node : nodes) {
    if (node->GetSetting().servesDirectScan) plan.directScanOnFirstLeaf = &node->GetParentNode() == scaled.front();
  }
  EXPECT_GT(leaves, 1u);
  // The direct scan's node is taken out first because it does not repeat per image. With two
  // images and two listed modes there are 5 nodes: (5 - 1) / 2 = 2. The remainder check that
  // follows catches a mode that is missing under some of the images.
  plan.nodesPerLeaf = (nodes.size() - plan.directScanNodes) / leaves;
  EXPECT_EQ((nodes.size() - plan.directScanNodes) % leaves, 0u);
  return plan;
}

TEST(DecodeTree, NamesAWorkModeForEachDeblurMode) {
  const Plan plan = PlanFor({DeblurModeSetting(DM_THRESHOLD_BINARIZATION), DeblurModeSetting(DM_DIRECT_BINARIZATION),
                             DeblurModeSetting(DM_SKIP)});
  // DM_SKIP yields neither a name nor a node, and DIRECTLY_SCAN comes first although no listed
  // mode asks for it.
  EXPECT_THAT(plan.names, ElementsAreArray({"DIRECTLY_SCAN", "THRESHOLD_BINARIZATION", "DIRECT_BINARIZATION"}));
  EXPECT_EQ(plan.servedBy.at("DIRECTLY_SCAN"), std::set{DM_BASED_ON_LOC_BIN});
  EXPECT_EQ(plan.servedBy.at("THRESHOLD_BINARIZATION"), std::set{DM_THRESHOLD_BINARIZATION});
  // Two colour conversions: the direct scan's node stays one, the others follow every image.
  EXPECT_EQ(plan.directScanNodes, 1u);
  EXPECT_TRUE(plan.directScanOnFirstLeaf);
  EXPECT_EQ(plan.nodesPerLeaf, 2u);

  // A mode listed twice names its work mode once; that work mode runs both nodes.
  const Plan twice =
      PlanFor({DeblurModeSetting(DM_THRESHOLD_BINARIZATION), DeblurModeSetting(DM_THRESHOLD_BINARIZATION)});
  EXPECT_THAT(twice.names, ElementsAreArray({"DIRECTLY_SCAN", "THRESHOLD_BINARIZATION"}));
  // servedBy could not show the repetition, since its sets hold a mode once; the node count does.
  EXPECT_EQ(twice.nodesPerLeaf, 2u);
}

// A mode that is both listed and needed by the neural deblurring gets one node that serves two
// work modes. Threshold binarization is not listed here, so it runs under DNN_DEBLUR without a
// work mode name of its own.
TEST(DecodeTree, NeuralDeblurringIsReadByThePlainBinarizations) {
  for (const int level : {4, 5}) {
    DeblurModeSetting neural(DM_NEURAL_NETWORK);
    neural.modelNames = std::vector<std::string>{"WideDeblur"};
    neural.level = level;
    const Plan plan = PlanFor({DeblurModeSetting(DM_DIRECT_BINARIZATION), neural});
    EXPECT_THAT(plan.names, ElementsAreArray({"DIRECTLY_SCAN", "DIRECT_BINARIZATION", "DNN_CTC", "DNN_DEBLUR"}));
    std::set<DeblurMode> deblurReaders{DM_NEURAL_NETWORK, DM_THRESHOLD_BINARIZATION, DM_DIRECT_BINARIZATION};
    if (level >= 5) deblurReaders.insert(DM_DEEP_ANALYSIS);
    EXPECT_EQ(plan.servedBy.at("DNN_DEBLUR"), deblurReaders) << level;
    EXPECT_EQ(plan.servedBy.at("DNN_CTC"), std::set{DM_NEURAL_NETWORK});
    EXPECT_EQ(plan.servedBy.at("DIRECT_BINARIZATION"), std::set{DM_DIRECT_BINARIZATION});
    // At level 4 the nodes are direct, neural and threshold, which makes 3; the listed direct node
    // is reused, not doubled. Level 5 adds deep analysis, which makes 4.
    EXPECT_EQ(plan.nodesPerLeaf, level >= 5 ? 4u : 3u);
  }
}

// The decode stage's default modes give one work mode each, in their order. Their neural mode brings reading models
// only, so there is no deblurring work mode until a deblurring model joins them.
TEST(DecodeTree, NamesTheWorkModesOfTheDefaultDeblurModes) {
  // The order is part of the expectation, as the names are compared as a sequence.
  const std::vector<std::string> defaults{"DIRECTLY_SCAN",       "BASED_ON_LOC_BIN",  "THRESHOLD_BINARIZATION",
                                          "DIRECT_BINARIZATION", "DNN_CTC",           "DEEP_ANALYSIS",
                                          "SMOOTHING",           "GRAY_EQUALIZATION", "MORPHING"};
  for (const bool withDeblurModel : {false, true}) {
    DefaultTask task;
    QCR_BarcodeReaderTaskSetting& setting = task.Setting();
    auto* stage = setting.GetStage<QCR_DecodeBarcodesStage>(SectionType::BarcodeDecoding);
    if (withDeblurModel) {
      // This is a copy, so the edited modes take effect only through SetDeblurModes below.
      std::vector<DeblurModeSetting> modes = stage->GetDeblurModes();
      for (DeblurModeSetting& mode : modes) {
        // A reading model stays beside the deblurring one, so DNN_CTC is still expected in its
        // place.
        if (mode.mode == DM_NEURAL_NETWORK) mode.modelNames = std::vector<std::string>{"EAN13Decoder", "WideDeblur"};
      }
      ASSERT_EQ(stage->SetDeblurModes(modes), kOk);
    }
    const auto tree =
        CreateDecodeBarcodeSectionTree(setting, "target", "task", *setting.GetSection(SectionType::BarcodeDecoding));
    std::vector<std::string> expected = defaults;
    // The deblurring work mode comes after all the others, not next to DNN_CTC, even though the
    // same neural mode brings both.
    if (withDeblurModel) expected.emplace_back("DNN_DEBLUR");
    EXPECT_EQ(tree->GetWorkModeNames(), expected) << withDeblurModel;
  }
}

// A model's deblurring adds the threshold binarisation, then the direct one, and deep analysis from Level 5 on, each
// after the listed modes; the Level is that of the last neural mode listed. Building the tree is logged at level 5,
// and only from that level on.
TEST(DecodeTree, AddsTheReadersOfNeuralDeblurringInTheirOrder) {
  const auto neural = [](int level) {
    DeblurModeSetting setting(DM_NEURAL_NETWORK);
    setting.modelNames = std::vector<std::string>{"WideDeblur"};
    setting.level = level;
    return setting;
  };
  constexpr DeblurMode N = DM_NEURAL_NETWORK, T = DM_THRESHOLD_BINARIZATION, D = DM_DIRECT_BINARIZATION;
  // With levels 5 then 4, the last level is 4, so deep analysis is left out; with 4 then 5 it is
  // added. Both neural modes keep their own node, while the added readers appear once.
  const struct {
    std::vector<DeblurModeSetting> listed;
    std::vector<DeblurMode> nodes;  // in the order pushed, the direct scan's first
  } kCases[] = {{{neural(4)}, {DM_BASED_ON_LOC_BIN, N, T, D}},
                {{neural(5)}, {DM_BASED_ON_LOC_BIN, N, T, D, DM_DEEP_ANALYSIS}},
                {{neural(5), neural(4)}, {DM_BASED_ON_LOC_BIN, N, N, T, D}},
                {{neural(4), neural(5)}, {DM_BASED_ON_LOC_BIN, N, N, T, D, DM_DEEP_ANALYSIS}}};
  for (const auto& c : kCases) {
    DefaultTask task;
    QCR_BarcodeReaderTaskSetting& setting = task.Setting();
    ASSERT_EQ(setting.GetStage<QCR_DecodeBarcodesStage>(SectionType::BarcodeDecoding)->SetDeblurModes(c.listed), kOk);
    // Declared outside the lambda so that the tree outlives the logged call and its nodes can be
    // examined afterwards.
    std::unique_ptr<QVParameterTree> tree;
    const std::vector<std::string> logged = test::FunctionLogLines(
        "QCRImage::CreateDecodeBarcodeSectionTree",
        [&] {
          tree = CreateDecodeBarcodeSectionTree(setting, "target", "task",
                                                *setting.GetSection(SectionType::BarcodeDecoding));
        },
        5);
    EXPECT_THAT(logged, ElementsAreArray({"QCRImage::CreateDecodeBarcodeSectionTree start",
                                          "QCRImage::CreateDecodeBarcodeSectionTree end"}));
    // The unchanged template has one colour conversion and so one scaled image. With more, the
    // node list below would repeat the modes for each image and could not be compared directly.
    ASSERT_EQ(tree->GetNodes<PN_ScaleBarcodeImage>().size(), 1u);
    std::vector<DeblurMode> nodes;
    for (const PN_DeblurModes* node : tree->GetNodes<PN_DeblurModes>()) nodes.push_back(node->GetSetting().deblur.mode);
    EXPECT_EQ(nodes, c.nodes) << c.listed.size() << " " << c.listed.front().level;
  }
  // Nothing of it is logged below level 5.
  DefaultTask task;
  const QCR_BarcodeReaderTaskSetting& setting = task.Setting();
  EXPECT_THAT(test::FunctionLogLines(
                  "QCRImage::CreateDecodeBarcodeSectionTree",
                  [&] {
                    // The tree is discarded, since the log lines are all that matters here.
                    CreateDecodeBarcodeSectionTree(setting, "target", "task",
                                                   *setting.GetSection(SectionType::BarcodeDecoding));
                  },
                  4),
              testing::IsEmpty());
}

// Mode 4 asks for both images, the plain one first unless the first mode named asks for the inverted one; mode 0
// for none, and any other mode for the plain one.
TEST(DecodeTree, DecodesThePolaritiesThatItsTransformationModesAskFor) {
  using enum GrayscaleTransformationMode;
  // Each image appears at most once, in the order first asked for. For {Inverted, Both} the first
  // mode gives the inverted image, and Both then adds just the missing plain one, giving
  // {Inverted, Original}. Skip adds nothing but does not stop later modes, so {Skip, Inverted}
  // still gives the inverted image.
  const struct {
    std::vector<GrayscaleTransformationMode> listed;
    std::vector<GrayscaleTransformationMode> images;
  } kCases[] = {{{Both}, {Original, Inverted}},
                {{Inverted, Original}, {Inverted, Original}},
                {{Original, Inverted}, {Original, Inverted}},
                {{Inverted, Both}, {Inverted, Original}},
                {{Skip, Inverted}, {Inverted}},
                {{Inverted}, {Inverted}},
                {{Original}, {Original}},
                {{Skip}, {}},
                // A value of no name, as the simplified settings may store, decodes the plain image.
                {{GrayscaleTransformationMode{3}}, {Original}},
                {{Inverted, GrayscaleTransformationMode{8}}, {Inverted, Original}},
                {{End}, {Original}}};
  for (const auto& c : kCases) {
    DefaultTask task;
    QCR_BarcodeReaderTaskSetting& setting = task.Setting();
    auto& listed = setting.GetStage<QV_TransformGrayscaleStage>(SectionType::BarcodeDecoding)->modes;
    // The template's own modes would otherwise add their images to those of the case.
    listed.clear();
    for (const GrayscaleTransformationMode mode : c.listed) listed.push_back({.mode = mode});
    const auto tree =
        CreateDecodeBarcodeSectionTree(setting, "target", "task", *setting.GetSection(SectionType::BarcodeDecoding));
    std::vector<GrayscaleTransformationMode> images;
    for (const auto* node : tree->GetNodes<PN_TransformedGrayscaleImage>())
      images.push_back(node->GetGrayTransformationMode());
    EXPECT_EQ(images, c.images) << c.listed.size();
  }
}

// Besides its own polarities, a decoding section decodes the inverted image when DataMatrix detects colour
// inversion, and those of localisation when it has no image parameter of its own.
TEST(DecodeTree, DecodesThePolaritiesThatOtherSettingsAskFor) {
  using enum GrayscaleTransformationMode;
  // A JSON member without enclosing braces, spliced into the document below. It defines both image
  // parameters for every case; a case picks one by naming it in a section.
  const std::string images = R"("ImageParameterOptions": [
      {"Name": "inverted", "StageArray": [{"Stage": "TransformGrayscale", "GrayscaleTransformationModes": [
          {"Mode": "Inverted"}]}]},
      {"Name": "plain", "StageArray": [{"Stage": "TransformGrayscale", "GrayscaleTransformationModes": [
          {"Mode": "Original"}]}]}])";
  const std::string invertedLocalization = R"({"Section": "BarcodeLocalization", "ImageParameterName": "inverted"})";
  // In the third case the section has no image parameter, so its own plain image comes first and
  // the inverted one of localisation follows. In the fourth it names "plain", and localisation no
  // longer counts.
  const struct {
    std::string sections;
    std::string specification;
    std::vector<GrayscaleTransformationMode> polarities;
  } kCases[] = {
      {"", "", {Original}},
      {"", R"("AutoDetectColorInversion": 1)", {Original, Inverted}},
      {invertedLocalization, "", {Original, Inverted}},
      {invertedLocalization + R"(, {"Section": "BarcodeDecoding", "ImageParameterName": "plain"})", "", {Original}},
      // Colour inversion asks for both images, after the section's own.
      {R"({"Section": "BarcodeDecoding", "ImageParameterName": "inverted"})",
       R"("AutoDetectColorInversion": 1)",
       {Inverted, Original}}};
  for (const auto& c : kCases) {
    QV_QPWParameter parameters;
    // The comma before the specification is written only when there is one, as an empty string
    // would otherwise leave a stray comma in the JSON. An empty sections string simply gives an
    // empty SectionArray.
    ASSERT_EQ(parameters.InitParameterFromString(
                  R"({"PixweaveTemplates": [{"Name": "t", "TargetROIDefNames": ["image"]}],
                      "TargetROIDefOptions": [{"Name": "image", "TaskNames": ["read"]}],
                      "BarcodeReaderTaskSettingOptions": [{"Name": "read", "SectionArray": [)" +
                  c.sections + R"(], "BarcodeFormatSpecificationNameArray": ["dm"]}],
                      "BarcodeFormatSpecificationOptions": [{"Name": "dm", "BarcodeFormatIds": ["BF_DATAMATRIX"])" +
                  (c.specification.empty() ? "" : ", " + c.specification) + "}], " + images + "}"),
              kOk)
        << c.sections;
    ASSERT_EQ(InitBarcodeReaderParameters(&parameters, "*"), kOk);
    const QCR_BarcodeReaderTaskSetting& setting = *parameters.GetParameter<QCR_BarcodeReaderTaskSetting>("read");
    const auto tree =
        CreateDecodeBarcodeSectionTree(setting, "target", "task", *setting.GetSection(SectionType::BarcodeDecoding));
    // Collected in tree order, so the comparison checks which image is decoded first as well as
    // which are present.
    std::vector<GrayscaleTransformationMode> polarities;
    for (const auto* node : tree->GetNodes<PN_TransformedGrayscaleImage>())
      polarities.push_back(node->GetGrayTransformationMode());
    EXPECT_EQ(polarities, c.polarities) << c.sections << c.specification;
  }
}

}  // namespace
}  // namespace quorvex::qcr
