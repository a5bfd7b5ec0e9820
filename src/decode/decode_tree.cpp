#include "decode/decode_tree.h"

#include <algorithm>

#include "codemodel/work_modes.h"
#include "decode/deblur_modes.h"
#include "platform/core/log.h"
#include "platform/params/image_parameter.h"
#include "settings/stages.h"

namespace quorvex::qcr {
namespace {

constexpr NamedValue<DeblurMode> kWorkModeNames[] = {{work_mode::kDirectBinarization, DM_DIRECT_BINARIZATION},
                                                     {work_mode::kThresholdBinarization, DM_THRESHOLD_BINARIZATION},
                                                     {work_mode::kGrayEqualization, DM_GRAY_EQUALIZATION},
                                                     {work_mode::kSmoothing, DM_SMOOTHING},
                                                     {work_mode::kMorphing, DM_MORPHING},
                                                     {work_mode::kDeepAnalysis, DM_DEEP_ANALYSIS},
                                                     {work_mode::kSharpening, DM_SHARPENING},
                                                     {work_mode::kBasedOnLocBin, DM_BASED_ON_LOC_BIN},
                                                     {work_mode::kSharpeningSmoothing, DM_SHARPENING_SMOOTHING},
                                                     {work_mode::kDnnCtc, DM_NEURAL_NETWORK}};

// A deblur mode and the work modes that its nodes serve.
struct DeblurEntry {
  DeblurModeSetting setting;
  std::vector<std::string> workModes;
};

struct WorkPlan {
  std::vector<DeblurEntry> entries;
  std::vector<std::string> workModeNames{work_mode::kDirectlyScan};
};

// What a model has deblurred is read by the plain binarisations, whether or not the template lists them.
void AddNeuralDeblurring(WorkPlan& plan, int level) {
  constexpr int kMinLevelForDeepAnalysis = 5;
  std::vector<DeblurMode> readers{DM_THRESHOLD_BINARIZATION, DM_DIRECT_BINARIZATION, DM_NEURAL_NETWORK};
  if (level >= kMinLevelForDeepAnalysis) readers.push_back(DM_DEEP_ANALYSIS);
  for (DeblurMode mode : readers) {
    // Every listed mode of the name table has its entry, so a mode without an entry is one without its name; the
    // neural mode itself is always listed here, as it brought the model.
    const auto hasMode = [mode](const DeblurEntry& entry) { return entry.setting.mode == mode; };
    if (std::ranges::none_of(plan.entries, hasMode)) plan.entries.push_back({DeblurModeSetting(mode), {}});
    for (DeblurEntry& entry : plan.entries) {
      if (hasMode(entry)) entry.workModes.emplace_back(work_mode::kDnnDeblur);
    }
  }
  plan.workModeNames.emplace_back(work_mode::kDnnDeblur);
}

WorkPlan PlanWorkModes(const QCR_DecodeBarcodesStage& stage) {
  WorkPlan plan;
  int neuralLevel = 0;
  bool hasDeblurModel = false;
  for (const DeblurModeSetting& setting : stage.GetDeblurModes()) {
    const auto* named = std::ranges::find(kWorkModeNames, setting.mode, &NamedValue<DeblurMode>::value);
    if (named == std::end(kWorkModeNames)) continue;
    plan.entries.push_back({setting, {named->name}});
    // Kept: a mode that is listed twice names its work mode once, with two nodes in it. A second name would hand a
    // located barcode two work items of that mode, and each would run both nodes.
    if (std::ranges::find(plan.workModeNames, named->name) == plan.workModeNames.end())
      plan.workModeNames.emplace_back(named->name);
    if (setting.mode != DM_NEURAL_NETWORK) continue;
    neuralLevel = setting.level;
    hasDeblurModel = hasDeblurModel || !setting.GetDeblurModelWrappers().empty();
  }
  if (hasDeblurModel) AddNeuralDeblurring(plan, neuralLevel);
  return plan;
}

// The polarities to decode besides the section's own. DataMatrix's colour inversion asks for both. What localisation
// finds on an image of its own polarity can be decoded only on that polarity, so a decoding section that has no image
// parameter of its own also takes the polarities of the localisation's.
std::vector<QV_GrayscaleTransformationModeSetting> FollowedPolarities(const QCR_BarcodeReaderTaskSetting& setting,
                                                                      const QV_SectionBase& section) {
  std::vector<QV_GrayscaleTransformationModeSetting> modes;
  if (setting.FindFormatSpecification(BF_DATAMATRIX)->autoDetectColorInversion)
    modes.push_back({GrayscaleTransformationMode::Both});
  if (section.GetImageParameterName() != QV_ImageParameter::GetDefaultName(TaskType::BarcodeReading)) return modes;
  if (const auto* stage = setting.GetStage<QV_TransformGrayscaleStage>(SectionType::BarcodeLocalization))
    modes.insert(modes.end(), stage->modes.begin(), stage->modes.end());
  return modes;
}

// A section without its image stages (one made without a parameter object) gets no image node at all, where the
// stages' defaults would add the colour and grayscale nodes: their transformation mode, Skip, gives no transformed
// image, so neither tree has a barcode image to decode. The three barcode-image stages are always there, as the
// decoding section makes them with its decode stage.
std::vector<const PN_ScaleBarcodeImage*> AddBarcodeImageNodes(QVParameterTree& tree,
                                                              const QCR_BarcodeReaderTaskSetting& setting,
                                                              const QV_SectionBase& section) {
  const int imageDimension = setting.GetGlobalParameter().GetImageDimension();
  const auto& deformationModes = section.GetStage<QCR_ResistDeformationStage>()->GetDeformationResistingModes();
  std::vector<const PN_ScaleBarcodeImage*> leaves;
  for (const auto* gray : AddGrayscaleNodes(tree, section, imageDimension, FollowedPolarities(setting, section))) {
    for (const DeformationResistingModeSetting& deformationMode : deformationModes) {
      // Besides the task setting, the node is given the image dimension on its own: it scales by it even when it is
      // made with no task setting.
      const auto& resisted =
          tree.PushBackNode<PN_DeformationResistedBarcodeImage>(*gray, imageDimension, deformationMode, &setting);
      // The complement stage comes from the section's typed stage lookup, which serves every stage class; the
      // section is a reference here, so there is no null section to answer for.
      for (const auto& complementMode : section.GetStage<QCR_ComplementBarcodeStage>()->GetBarcodeComplementModes()) {
        const auto& complemented = tree.PushBackNode<PN_ComplementedBarcodeImage>(resisted, complementMode);
        for (const auto& scaleMode : section.GetStage<QCR_ScaleBarcodeImageStage>()->GetBarcodeScaleModes()) {
          leaves.push_back(&tree.PushBackNode<PN_ScaleBarcodeImage>(complemented, scaleMode));
        }
      }
    }
  }
  return leaves;
}

}  // namespace

std::unique_ptr<QVParameterTree> CreateDecodeBarcodeSectionTree(const QCR_BarcodeReaderTaskSetting& setting,
                                                                const std::string& targetName,
                                                                const std::string& taskName,
                                                                const QV_SectionBase& section) {
  const FunctionLog log(5, "QCRImage::CreateDecodeBarcodeSectionTree");
  // Without its decode stage a section has no deblur node to read with, so no tree is made and the section decodes
  // nothing, as a tree of image nodes alone would. Every decoding section that the settings make has that stage.
  const auto* stage = section.GetStage<QCR_DecodeBarcodesStage>();
  if (!stage) return nullptr;
  const WorkPlan plan = PlanWorkModes(*stage);
  auto tree = std::make_unique<QVParameterTree>(targetName, taskName, SectionType::BarcodeDecoding, plan.workModeNames);
  const auto addNode = [&](const PN_ScaleBarcodeImage& parent, const DeblurEntry& entry, bool servesDirectScan) {
    const DeblurNodeSetting nodeSetting{entry.setting, &setting, stage->GetReturnBarcodeZoneClarity(),
                                        servesDirectScan};
    QVParameterTree::RestrictToWorkModes(tree->PushBackNode<PN_DeblurModes>(parent, nodeSetting), entry.workModes);
  };

  // The image nodes are all pushed first and the deblur nodes after them; under each scaled image the deblur nodes
  // still come in the order of the entries, the direct-scan one first under the first image. A push cannot fail, so
  // no sub-tree is ever left out for one.
  // Kept: the builder adds its own locator-binarisation node once, for direct scans only, and the other scaled images
  // get one deblur node per configured mode. An untagged copy of that node under every scaled image would decode
  // every other area with a mode that the template may not list; the configured modes are what those areas get.
  const std::vector<const PN_ScaleBarcodeImage*> parents = AddBarcodeImageNodes(*tree, setting, section);
  if (!parents.empty())
    addNode(*parents.front(), {DeblurModeSetting(DM_BASED_ON_LOC_BIN), {work_mode::kDirectlyScan}}, true);
  for (const PN_ScaleBarcodeImage* parent : parents) {
    for (const DeblurEntry& entry : plan.entries) addNode(*parent, entry, false);
  }
  return tree;
}

}  // namespace quorvex::qcr
