#pragma once

// The three stages between the transformed grayscale image and the deblur modes. They cut a located barcode out,
// upright, and bring its modules to a workable size; receivers may edit the image after each of them.

#include "codemodel/code_area_info.h"
#include "codemodel/located_barcode.h"
#include "platform/pipeline/grayscale_chain.h"
#include "settings/mode_settings.h"

namespace quorvex {
class QCR_BarcodeReaderTaskSetting;
}  // namespace quorvex

namespace quorvex::qcr {

// The located barcode's area in an image that the section image maps into by `fromSection`.
QVRef<QCR_CodeArea> MapIntoImage(const LocalizedBarcodeObject& located, const Matrix3& fromSection);

// The entity is null when the barcode could not be cut out.
template <typename Parent>
class DP_BarcodeImageStage : public DP_Template<QVRef<QCRCodeAreaInfo>, Parent> {
 public:
  explicit DP_BarcodeImageStage(QVRef<Parent> parent)
      : DP_Template<QVRef<QCRCodeAreaInfo>, Parent>(std::move(parent)) {}

  // Kept: a clone has a code area of its own but shares the area image, the scaled stage's too, rather than copying it
  // into a new matrix. Nothing writes into a stage's image in place: a receiver's new image (SetImageData) and every
  // later reading replace the matrix, so a clone and its original never see each other's pixels change.
  static QVRef<QCRCodeAreaInfo> CloneEntity(const QVRef<QCRCodeAreaInfo>& entity) {
    return entity ? MakeRef<QCRCodeAreaInfo>(*entity) : nullptr;
  }
};

class DP_DeformationResistedBarcodeImage final : public DP_BarcodeImageStage<DP_GrayTransformImage> {
 public:
  DP_DeformationResistedBarcodeImage(QVRef<DP_GrayTransformImage> parent, QVRef<LocalizedBarcodeObject> located,
                                     int imageDimension, const DeformationResistingModeSetting& setting,
                                     const QCR_BarcodeReaderTaskSetting* task);

  // The entity becomes the area on the image, beside the input image and the located barcode. False, with nothing
  // changed, when there is no input image.
  bool SetAreaImage(QVMatrix image, QVRef<QCR_CodeArea> area);

 private:
  void CalcEntityData() override;

  QVRef<LocalizedBarcodeObject> m_located;
  int m_imageDimension;
  DeformationResistingModeSetting m_setting;
  const QCR_BarcodeReaderTaskSetting* m_task;  // outlives the tree
};

class DP_ComplementedBarcodeImage final : public DP_BarcodeImageStage<DP_DeformationResistedBarcodeImage> {
 public:
  DP_ComplementedBarcodeImage(QVRef<DP_DeformationResistedBarcodeImage> parent,
                              const BarcodeComplementModeSetting& setting);

  // The entity that a receiver edits: this stage's, or else a copy of the upstream one, with its transform. Null when
  // there is neither.
  QCRCodeAreaInfo* GetEditableEntity();

 private:
  void CalcEntityData() override;

  BarcodeComplementModeSetting m_setting;
};

class DP_ScaleBarcodeImage final : public DP_BarcodeImageStage<DP_ComplementedBarcodeImage> {
 public:
  DP_ScaleBarcodeImage(QVRef<DP_ComplementedBarcodeImage> parent, const BarcodeScaleModeSetting& setting);

  const BarcodeScaleModeSetting& GetSetting() const { return m_setting; }

 private:
  void CalcEntityData() override;

  BarcodeScaleModeSetting m_setting;
};

class DW_DeformationResistedBarcodeImage final
    : public DW_BaseTemplate<DW_DeformationResistedBarcodeImage,
                             intermediate_results::CDeformationResistedBarcodeImageUnit,
                             DP_DeformationResistedBarcodeImage> {
 public:
  using DW_BaseTemplate::DW_BaseTemplate;

  intermediate_results::CDeformationResistedBarcode GetDeformationResistedBarcode() const override;
  int SetDeformationResistedBarcode(const intermediate_results::CDeformationResistedBarcode& barcode,
                                    const double matrixToOriginalImage[9]) override;
};

class DW_ComplementedBarcodeImage final
    : public DW_BaseTemplate<DW_ComplementedBarcodeImage, intermediate_results::CComplementedBarcodeImageUnit,
                             DP_ComplementedBarcodeImage> {
 public:
  using DW_BaseTemplate::DW_BaseTemplate;

  const CImageData* GetImageData() const override;
  CQuadrilateral GetLocation() const override;
  int SetLocation(const CQuadrilateral& location, const double matrixToOriginalImage[9]) override;
  // The area with the finder patterns and sides that complementing has completed; null without one.
  const QCR_CodeArea* GetCodeArea() const { return GetEntity() ? GetEntity()->m_codeArea.get() : nullptr; }

 private:
  mutable CImageData m_imageData;
};

class DW_ScaleBarcodeImage final
    : public DW_BaseTemplate<DW_ScaleBarcodeImage, intermediate_results::CScaledBarcodeImageUnit,
                             DP_ScaleBarcodeImage> {
 public:
  using DW_BaseTemplate::DW_BaseTemplate;

  const CImageData* GetImageData() const override;
  int SetImageData(const CImageData* image) override;

 private:
  mutable CImageData m_imageData;
};

// The nodes are known by their tree and their place in it, as every node of the library's pipeline is; a hash of their
// mode settings would give two nodes with equal settings one cache, which the pipeline does not share.
// Its regions are located barcodes. A unit reaches the node's setting through its processor, which keeps it; the unit
// holds no pointer of its own.
class PN_DeformationResistedBarcodeImage final
    : public QVDelayObj<DP_DeformationResistedBarcodeImage, PN_TransformedGrayscaleImage,
                        DW_DeformationResistedBarcodeImage> {
 public:
  PN_DeformationResistedBarcodeImage(const PN_TransformedGrayscaleImage& parent, int imageDimension,
                                     DeformationResistingModeSetting setting,
                                     const QCR_BarcodeReaderTaskSetting* task = nullptr)
      : QVDelayObj(IRUT_DEFORMATION_RESISTED_BARCODE_IMAGE, &parent),
        m_imageDimension(imageDimension),
        m_setting(std::move(setting)),
        m_task(task) {}

  const DeformationResistingModeSetting& GetSetting() const { return m_setting; }

 private:
  QVRef<DP_DeformationResistedBarcodeImage> CalcData(const QVRef<QVRegionObject>& region) const override;

  int m_imageDimension;
  DeformationResistingModeSetting m_setting;
  const QCR_BarcodeReaderTaskSetting* m_task;
};

using PN_ComplementedBarcodeImage =
    StageNode<IRUT_COMPLEMENTED_BARCODE_IMAGE, DP_ComplementedBarcodeImage, PN_DeformationResistedBarcodeImage,
              BarcodeComplementModeSetting, DW_ComplementedBarcodeImage>;
using PN_ScaleBarcodeImage = StageNode<IRUT_SCALED_BARCODE_IMAGE, DP_ScaleBarcodeImage, PN_ComplementedBarcodeImage,
                                       BarcodeScaleModeSetting, DW_ScaleBarcodeImage>;

}  // namespace quorvex::qcr
