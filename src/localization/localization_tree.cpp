#include <algorithm>
#include <set>

#include "localization/localization_section.h"
#include "localization/typed_zones.h"
#include "platform/core/log.h"
#include "platform/params/image_parameter.h"
#include "settings/stages.h"

namespace quorvex::qcr {
namespace {

bool ReadsDirectPartMarks(const QCR_BarcodeReaderTaskSetting& setting) {
  return std::ranges::count(setting.GetDPMCodeReadingModes(), DPMCRM_GENERAL, &DPMCodeReadingModeSetting::mode) > 0;
}

// Dots that are pressed into a part need a binarisation that fills nothing in; it is added unless the section has it.
std::vector<BinarizationParameters> ListExtraBinarizations(const QCR_BarcodeReaderTaskSetting& setting,
                                                           const QV_SectionBase& section) {
  constexpr BinarizationParameters kForMarks{.fillVacancy = false, .thresholdCompensation = 15};
  const auto isForMarks = [&](const BinarizationParameters& other) {
    return other.mode == kForMarks.mode && other.blockSizeX == 0 && other.blockSizeY == 0 && !other.fillVacancy &&
           other.grayscaleEnhancementModesIndex == -1 && other.thresholdCompensation == kForMarks.thresholdCompensation;
  };
  const auto* stage = section.GetStage<QV_BinarizeImageStage>();
  if (!ReadsDirectPartMarks(setting) || !stage || std::ranges::any_of(stage->modes, isForMarks)) return {};
  return {kForMarks};
}

// The template's modes, then those that the task's formats call for.
std::vector<LocalizationModeSetting> ListModes(const QCR_BarcodeReaderTaskSetting& setting,
                                               const QV_SectionBase& section) {
  const auto* stage = section.GetStage<QCR_LocalizeCandidateBarcodesStage>();
  std::vector<LocalizationModeSetting> modes{LocalizationModeSetting(LM_SKIP)};
  if (stage) modes = stage->GetLocalizationModes();

  const uint64_t formats = setting.GetBarcodeFormatIds();
  // The mask of all formats holds the DotCode bit, so it needs no test of its own.
  if ((formats & BF_DOTCODE) || ReadsDirectPartMarks(setting)) modes.emplace_back(LM_STATISTICS_MARKS);
  const bool isFastScanOnly = modes.size() == 1 && modes[0].mode == LM_ONED_FAST_SCAN;
  if ((formats & BF_PATCHCODE) && !isFastScanOnly) modes.emplace_back(LM_PATCH_CODE);
  return modes;
}

}  // namespace

std::unique_ptr<QVParameterTree> CreateLocalizedBarcodeSectionTree(const QCR_BarcodeReaderTaskSetting& setting,
                                                                   const std::string& targetName,
                                                                   const std::string& taskName,
                                                                   const QV_SectionBase& section) {
  FunctionLog log(5, "QCRImage::CreateLocalizedBarcodeSectionTree");
  auto tree = std::make_unique<QVParameterTree>(targetName, taskName, SectionType::BarcodeLocalization);
  // A task without formats gets a tree without image nodes: it would locate nothing on them either.
  if (setting.GetBarcodeFormatIds() == 0) return tree;
  const auto modes = ListModes(setting, section);
  const auto extraBinarizations = ListExtraBinarizations(setting, section);

  // Two modes read no binary image, and so run once for each image that they do read. The tree has one colour
  // image, so the neural mode runs once in the whole tree.
  std::set<const ParameterNodeBase*> servedImages;
  const auto isRepeated = [&servedImages](LocalizationMode mode, const PN_LineSegments& lines) {
    if (mode == LM_ONED_FAST_SCAN)
      return !servedImages.insert(lines.FindUpstreamNode<PN_EnhancedGrayscaleImage>()).second;
    return mode == LM_NEURAL_NETWORK && !servedImages.insert(lines.FindUpstreamNode<PN_ColourImage>()).second;
  };
  // One road builds the image chain whether or not direct-part marks are read: the chain up to the binarisation, then
  // the binarisation nodes with the extra ones listed above. Without direct-part marks that list is empty, and the two
  // calls give the same chain as the common tree of the section would.
  for (const auto* gray : AddGrayscaleNodes(*tree, section, setting.GetGlobalParameter().GetImageDimension())) {
    // Each branch ends in the line set of one text-removed binary image, and the branches come in the order in which
    // the tree registers those images, so this is the walk over the tree's text-removed images; the nodes are taken
    // from the branches as they are made rather than looked up again by their unit type afterwards.
    for (const PN_LineSegments* lines : AddBinaryNodes(*tree, *gray, section, extraBinarizations)) {
      for (const LocalizationModeSetting& mode : modes) {
        if (isRepeated(mode.mode, *lines)) continue;
        // The tree takes every node pushed, so no push fails and every candidate node gets its typed node.
        tree->PushBackNode<PN_TypedBarcodeZones>(tree->PushBackNode<PN_CandidateBarcodeZones>(*lines, mode));
      }
    }
  }
  return tree;
}

}  // namespace quorvex::qcr
