#pragma once

// The first stages of every section: colour image, scaled, grayscale, transformed. Their processors are shared through
// the source image's SavedDataTreeForReusing, so their images must not be changed.

#include <span>
#include <vector>

#include "platform/params/image_modes.h"
#include "platform/pipeline/parameter_tree.h"

namespace quorvex {

class QV_SectionBase;

// A stage that makes an image from its parent's output and one setting.
template <typename Parent, typename Setting>
class DP_ImageStage : public DP_Template<QVMatrix, Parent> {
 public:
  DP_ImageStage(QVRef<Parent> parent, Setting setting)
      : DP_Template<QVMatrix, Parent>(std::move(parent)), m_setting(std::move(setting)) {}

  const Setting& GetSetting() const { return m_setting; }

 private:
  Setting m_setting;
};

// The image that the region lies in, grey or colour.
class DP_ColourImage final : public DP_Template<QVMatrix> {
 public:
  DP_ColourImage(QVRef<QVSourceImageObject> source, QVRef<QVRegionImageInfo> imageInfo);

  const QVRef<QVRegionImageInfo>& GetSetting() const { return m_imageInfo; }

 private:
  void CalcEntityData() override { GetEntity() = m_imageInfo->GetImage(); }

  QVRef<QVRegionImageInfo> m_imageInfo;
};

// Its setting is the scale factor.
class DP_ColourImageAfterScaling final : public DP_ImageStage<DP_ColourImage, double> {
 public:
  using DP_ImageStage::DP_ImageStage;

 private:
  void CalcEntityData() override;
};

class DP_ColourConvertImage final : public DP_ImageStage<DP_ColourImageAfterScaling, QV_ColourConversionModeSetting> {
 public:
  using DP_ImageStage::DP_ImageStage;

 private:
  void CalcEntityData() override;
};

// Its setting is Original or Inverted.
class DP_GrayTransformImage final : public DP_ImageStage<DP_ColourConvertImage, GrayscaleTransformationMode> {
 public:
  using DP_ImageStage::DP_ImageStage;

  // The same stage on the unscaled image. Without `create`, null unless some section has computed it already.
  QVRef<DP_GrayTransformImage> GetUnscaled(bool create);

 private:
  void CalcEntityData() override;
};

class PN_ColourImage final : public QVDelayObj<DP_ColourImage> {
 public:
  PN_ColourImage() : QVDelayObj(IRUT_COLOUR_IMAGE, nullptr) {}

 private:
  QVRef<DP_ColourImage> CalcData(const QVRef<QVRegionObject>& region) const override;
};

// Scales the whole image by the factor that suits the size of the region, so a small barcode in a large picture is
// located on a reduced image and decoded on the full one.
class PN_ColourImageAfterScaling final : public QVDelayObj<DP_ColourImageAfterScaling, PN_ColourImage> {
 public:
  PN_ColourImageAfterScaling(const PN_ColourImage& parent, const QV_ImageScaleSetting& setting, int imageDimension)
      : QVDelayObj(IRUT_SCALED_COLOUR_IMAGE, &parent), m_setting(setting), m_imageDimension(imageDimension) {}

 private:
  QVRef<DP_ColourImageAfterScaling> CalcData(const QVRef<QVRegionObject>& region) const override;

  QV_ImageScaleSetting m_setting;
  int m_imageDimension;
};

class PN_GrayscaleImage final : public QVDelayObj<DP_ColourConvertImage, PN_ColourImageAfterScaling> {
 public:
  PN_GrayscaleImage(const PN_ColourImageAfterScaling& parent, const QV_ColourConversionModeSetting& setting)
      : QVDelayObj(IRUT_GRAYSCALE_IMAGE, &parent), m_setting(setting) {}

 private:
  QVRef<DP_ColourConvertImage> CalcData(const QVRef<QVRegionObject>& region) const override;

  QV_ColourConversionModeSetting m_setting;
};

class PN_TransformedGrayscaleImage final : public QVDelayObj<DP_GrayTransformImage, PN_GrayscaleImage> {
 public:
  PN_TransformedGrayscaleImage(const PN_GrayscaleImage& parent, GrayscaleTransformationMode mode)
      : QVDelayObj(IRUT_TRANSFORMED_GRAYSCALE_IMAGE, &parent), m_mode(mode) {}

  // Original or Inverted.
  GrayscaleTransformationMode GetGrayTransformationMode() const { return m_mode; }

 private:
  QVRef<DP_GrayTransformImage> CalcData(const QVRef<QVRegionObject>& region) const override;

  GrayscaleTransformationMode m_mode;
};

// Adds the nodes of the four stages as the section's image parameter asks, and gives the last ones in order. With
// `alsoModes` the polarities that those modes ask for follow the section's own.
std::vector<const PN_TransformedGrayscaleImage*> AddGrayscaleNodes(
    QVParameterTree& tree, const QV_SectionBase& section, int imageDimension,
    std::span<const QV_GrayscaleTransformationModeSetting> alsoModes = {});

}  // namespace quorvex
