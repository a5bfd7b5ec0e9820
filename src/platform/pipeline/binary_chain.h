#pragma once

// The stages from the transformed grayscale image to what the locators read: enhanced, binary, freed of texture,
// contours, freed of text, lines. All keep the coordinates of the scaled image.

#include <optional>
#include <span>
#include <vector>

#include "platform/analysis/contour_image.h"
#include "platform/analysis/line_set.h"
#include "platform/analysis/text_filter.h"
#include "platform/analysis/texture.h"
#include "platform/pipeline/grayscale_chain.h"

namespace quorvex {

class DP_EnhanceGrayImage final : public DP_ImageStage<DP_GrayTransformImage, EnhancementParameters> {
 public:
  using DP_ImageStage::DP_ImageStage;

 private:
  void CalcEntityData() override;
};

class DP_BinarizeImage final : public DP_ImageStage<DP_EnhanceGrayImage, BinarizationParameters> {
 public:
  using DP_ImageStage::DP_ImageStage;

  // The block width of the setting, else the one chosen from the image.
  int GetBinBlockSize();

 private:
  void CalcEntityData() override;
};

// A stage without settings.
template <typename Entity, typename Parent>
class DP_PlainStage : public DP_Template<Entity, Parent> {
 public:
  explicit DP_PlainStage(QVRef<Parent> parent) : DP_Template<Entity, Parent>(std::move(parent)) {}
};

// Its entity, the period of a texture or none, is the texture detection result (`DPTextureDetectResult`).
class DP_TextureDetectImage final : public DP_PlainStage<std::optional<TexturePeriod>, DP_BinarizeImage> {
 public:
  using DP_PlainStage::DP_PlainStage;

 private:
  void CalcEntityData() override;
};

// Without texture, this stage and the next pass on the enhanced and the binary image.
class DP_EnhanceTextureImage final : public DP_PlainStage<QVMatrix, DP_TextureDetectImage> {
 public:
  using DP_PlainStage::DP_PlainStage;

 private:
  void CalcEntityData() override;
};

class DP_BinarizeTextureImage final : public DP_PlainStage<QVMatrix, DP_EnhanceTextureImage> {
 public:
  using DP_PlainStage::DP_PlainStage;

 private:
  void CalcEntityData() override;
};

class DP_ProcessContour final : public DP_PlainStage<QVRef<QVContourImg>, DP_BinarizeTextureImage> {
 public:
  using DP_PlainStage::DP_PlainStage;

 private:
  void CalcEntityData() override;
};

class DP_TextFilteringImage final : public DP_PlainStage<TextRemoval, DP_ProcessContour> {
 public:
  using DP_PlainStage::DP_PlainStage;

 private:
  void CalcEntityData() override;
};

// Breaks the contours into short lines and joins those, in one step. So PN_LineSegments also stands for
// `PN_ShortLineSegments`, and neither half has a stage or setting that a template could name
// (`QV_DetectShortLinesStage` with `QV_ShortlineDetectionSetting`, `QV_AssembleLinesStage` with
// `QV_LineAssemblySetting`): both halves run with the parameters of their only mode.
class DP_ProcessLineSet final : public DP_PlainStage<QVRef<QVImgLineSet>, DP_TextFilteringImage> {
 public:
  using DP_PlainStage::DP_PlainStage;

 private:
  void CalcEntityData() override;
};

template <IntermediateResultUnitType kUnitType, typename Processor, typename ParentNode, typename Unit = void>
class PlainStageNode final : public QVDelayObj<Processor, ParentNode, Unit> {
 public:
  explicit PlainStageNode(const ParentNode& parent) : QVDelayObj<Processor, ParentNode, Unit>(kUnitType, &parent) {}

 private:
  QVRef<Processor> CalcData(const QVRef<QVRegionObject>& region) const override {
    return MakeRef<Processor>(this->GetParentNode().GetData(region));
  }
};

using PN_EnhancedGrayscaleImage =
    StageNode<IRUT_ENHANCED_GRAYSCALE_IMAGE, DP_EnhanceGrayImage, PN_TransformedGrayscaleImage, EnhancementParameters>;
using PN_BinaryImage =
    StageNode<IRUT_BINARY_IMAGE, DP_BinarizeImage, PN_EnhancedGrayscaleImage, BinarizationParameters>;
using PN_TextureDetectionResult = PlainStageNode<IRUT_TEXTURE_DETECTION_RESULT, DP_TextureDetectImage, PN_BinaryImage>;
using PN_TextureRemovedGrayscaleImage =
    PlainStageNode<IRUT_TEXTURE_REMOVED_GRAYSCALE_IMAGE, DP_EnhanceTextureImage, PN_TextureDetectionResult>;
using PN_TextureRemovedBinaryImage =
    PlainStageNode<IRUT_TEXTURE_REMOVED_BINARY_IMAGE, DP_BinarizeTextureImage, PN_TextureRemovedGrayscaleImage>;
using PN_Contours = PlainStageNode<IRUT_CONTOURS, DP_ProcessContour, PN_TextureRemovedBinaryImage>;
using PN_TextRemovedBinaryImage = PlainStageNode<IRUT_TEXT_REMOVED_BINARY_IMAGE, DP_TextFilteringImage, PN_Contours>;
using PN_LineSegments = PlainStageNode<IRUT_LINE_SEGMENTS, DP_ProcessLineSet, PN_TextRemovedBinaryImage>;

// Adds, below a transformed image, one branch for each enhancement and binarisation mode of the section and for each
// extra binarisation, and gives the ends of the branches in order.
std::vector<const PN_LineSegments*> AddBinaryNodes(QVParameterTree& tree, const PN_TransformedGrayscaleImage& parent,
                                                   const QV_SectionBase& section,
                                                   std::span<const BinarizationParameters> extraBinarizations);

}  // namespace quorvex
