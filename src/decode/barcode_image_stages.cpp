#include "decode/barcode_image_stages.h"

#include "decode/area_scaling.h"
#include "decode/deformation_image.h"
#include "decode/format_check.h"
#include "decode/standard_image.h"
#include "platform/core/log.h"
#include "platform/imaging/pixel_buffer.h"
#include "rectify/datamatrix_complementer.h"
#include "rectify/qr_complementer.h"

namespace quorvex::qcr {
namespace {

using intermediate_results::CDeformationResistedBarcode;

// Kept: an entity whose image is empty is answered as no image, like a missing entity, rather than as image data of
// no pixels: a receiver has nothing to read or edit either way, and a null is what it already checks for.
const CImageData* ExportImage(const QVRef<QCRCodeAreaInfo>& entity, CImageData& storage) {
  if (!entity || entity->m_areaImage.empty()) return nullptr;
  storage = ToImageData(entity->m_areaImage);
  return &storage;
}

}  // namespace

QVRef<QCR_CodeArea> MapIntoImage(const LocalizedBarcodeObject& located, const Matrix3& fromSection) {
  const std::lock_guard lock(located.GetMutex());
  if (located.localizationMode != LM_ONED_FAST_SCAN) return located.CreateTransformed(fromSection);
  QVRef<QCR_CodeArea> area = located.Area().Clone();
  area->SetVertices(fromSection.Map(area->GetVertices()));
  return area;
}

QVRef<DP_DeformationResistedBarcodeImage> PN_DeformationResistedBarcodeImage::CalcData(
    const QVRef<QVRegionObject>& region) const {
  return MakeRef<DP_DeformationResistedBarcodeImage>(GetParentNode().GetData(region),
                                                     DynamicRefCast<LocalizedBarcodeObject>(region), m_imageDimension,
                                                     m_setting, m_task);
}

// A stage's processor is made when its data is first asked for, and computes nothing yet.
DP_DeformationResistedBarcodeImage::DP_DeformationResistedBarcodeImage(QVRef<DP_GrayTransformImage> parent,
                                                                       QVRef<LocalizedBarcodeObject> located,
                                                                       int imageDimension,
                                                                       const DeformationResistingModeSetting& setting,
                                                                       const QCR_BarcodeReaderTaskSetting* task)
    : DP_BarcodeImageStage(std::move(parent)),
      m_located(std::move(located)),
      m_imageDimension(imageDimension),
      m_setting(setting),
      m_task(task) {
  const FunctionLog log(5, "DW_DeformationResistedBarcodeImage_CreateData");
}

DP_ComplementedBarcodeImage::DP_ComplementedBarcodeImage(QVRef<DP_DeformationResistedBarcodeImage> parent,
                                                         const BarcodeComplementModeSetting& setting)
    : DP_BarcodeImageStage(std::move(parent)), m_setting(setting) {
  const FunctionLog log(5, "DW_ComplementedBarcodeImage_CreateData");
}

DP_ScaleBarcodeImage::DP_ScaleBarcodeImage(QVRef<DP_ComplementedBarcodeImage> parent,
                                           const BarcodeScaleModeSetting& setting)
    : DP_BarcodeImageStage(std::move(parent)), m_setting(setting) {
  const FunctionLog log(5, "DW_ScaleUpBarcodeImage_CreateData");
}

bool DP_DeformationResistedBarcodeImage::SetAreaImage(QVMatrix image, QVRef<QCR_CodeArea> area) {
  const QVMatrix& input = GetParent().GetEntity();
  if (input.empty()) return false;
  const auto entity = MakeRef<QCRCodeAreaInfo>();
  entity->m_areaImage = std::move(image);
  entity->m_codeArea = std::move(area);
  entity->m_sourceImage = input;
  entity->m_transform = GetParent().GetTransformMatFromSection();
  if (m_located) entity->m_locatedArea = &m_located->Area();
  entity->m_imageDimension = m_imageDimension;
  GetEntity() = entity;
  return true;
}

void DP_DeformationResistedBarcodeImage::CalcEntityData() {
  const QVMatrix& gray = PullParentEntity();
  // The image stages warp, enlarge and binarise whole areas, each in one step that cannot stop half-way: none starts
  // once the time is spent. A region that is no located barcode has nothing to cut out.
  if (gray.empty() || !m_located || IsNeedExiting()) return;
  // Rows that the scan has measured are read as they are, and so is an area that brings the images that its marks
  // were found in; such an area is read there, as no family, so no later stage completes or enlarges it.
  const bool hasMarkImages = !m_located->markBinaryImage.empty();
  if (!m_located->scanRuns.empty() || hasMarkImages) {
    if (hasMarkImages) {
      const std::lock_guard lock(m_located->GetMutex());
      m_located->format.families = family::kNone;
    }
    // The area is taken in the image that it was found in, with the way there, so that image, area and transform
    // agree.
    UpdateTransMatFromSection(m_located->GetTransformMatrix().value_or(Matrix3()));
    SetAreaImage(m_located->codeImage, m_located->GetTransformedCodeArea());
    return;
  }
  WorkImage work{gray, MapIntoImage(*m_located, GetTransformMatFromSection()), GetTransformMatFromSection()};
  QVRef<codec::Result> splitResult;
  // An area that holds both families passes this test, but resisting serves only an area that is one of them alone.
  const bool resisted = (work.area->format.families & (family::kDataMatrix | family::kQr)) &&
                        CalcResistDeformImgInfo(work, m_setting, GetTimeoutChecker(), &splitResult, m_task);
  // The restored image of a linear symbol is little more than the symbol, and is read whole, in a copy that the
  // later stages may change.
  const bool isRestoredLinear = !resisted && work.area->deblurredArea && work.area->format.Has(family::kOneD);
  if (isRestoredLinear) work.image = gray.Clone();
  // Resisting may have spent the time, and the crop warps the whole area.
  if (!resisted && !isRestoredLinear && (IsNeedExiting() || !ReCropStdImg(work))) return;
  UpdateTransMatFromSection(work.fromSection);
  SetAreaImage(work.image, work.area);
  GetEntity()->m_deformationResult = splitResult;
}

// The transform is taken over with the upstream entity even once the time is spent: an entity without its way back
// to the section would place whatever is still read from it wrongly.
void DP_ComplementedBarcodeImage::CalcEntityData() {
  const FunctionLog log(5, "DP_ComplementedBarcodeImage_CalcEntityData");
  const QVRef<QCRCodeAreaInfo>& upstream = PullParentEntity();
  if (upstream) ++upstream->m_complementCount;
  const QVRef<QCRCodeAreaInfo> entity = GetEntity() = CloneEntity(upstream);
  // A symbol that the module splitter has already decoded needs no completing. Once the time is spent nothing is
  // started: the DataMatrix completion would binarise first, the QR one could only reset weak scores and turn pattern
  // corners before it gives up, and the scaling stage after this one stops there too.
  if (!entity || m_setting.mode != BCM_GENERAL || entity->m_deformationResult || IsNeedExiting()) return;
  // The completers change the area's records only, never a pixel, so the image can stay shared with the stage before.
  QCR_CodeArea& area = *entity->m_codeArea;
  if (area.format.Is(family::kQr)) {
    QRCodeComplementer(entity->m_areaImage, area, GetTimeoutChecker()).ComplementQRCode();
  } else if (area.format.Is(family::kDataMatrix)) {
    DataMatrixComplementer(entity->m_areaImage, area, GetTimeoutChecker(), area.moduleSize).ComplementDataMatrix();
  }
}

QCRCodeAreaInfo* DP_ComplementedBarcodeImage::GetEditableEntity() {
  if (!GetEntity()) {
    const QVRef<QCRCodeAreaInfo>& upstream = GetParent().GetEntity();
    if (!upstream) return nullptr;
    GetEntity() = CloneEntity(upstream);
    InheritTransformMat(GetParent());
  }
  return GetEntity().get();
}

// A scanned area keeps the transform of the image that it was found in, as it keeps that image: the two belong
// together. The end line of the log is written on every way out, the early ones too, as the completing stage writes
// it, so that each start line has its end.
void DP_ScaleBarcodeImage::CalcEntityData() {
  const FunctionLog log(5, "DP_ScaleUpBarcodeImage_CalcEntityData");
  const QVRef<QCRCodeAreaInfo>& upstream = PullParentEntity();
  if (upstream) ++upstream->m_scaleCount;
  const QVRef<QCRCodeAreaInfo> entity = GetEntity() = CloneEntity(upstream);
  if (!entity || !entity->m_codeArea->scanRuns.empty() || entity->m_codeArea->format.Is(family::kNone)) return;
  // A symbol that the module splitter has read keeps the image its reading was placed in. Enlarging is not started
  // once the time is spent, as no image stage is.
  if (entity->m_deformationResult || IsNeedExiting()) return;
  WorkImage work{entity->m_areaImage, entity->m_codeArea, GetTransformMatFromSection(), entity->m_scale};
  ScaleCodeAreaImage(work, m_setting, ScalePurpose::Any, entity->m_imageDimension);
  entity->m_areaImage = work.image;
  entity->m_scale = work.scale;
  UpdateTransMatFromSection(work.fromSection);
}

CDeformationResistedBarcode DW_DeformationResistedBarcodeImage::GetDeformationResistedBarcode() const {
  const QVRef<QCRCodeAreaInfo>& entity = GetEntity();
  if (!entity) return {};
  auto image = std::make_unique<CImageData>(ToImageData(entity->m_areaImage));
  const auto deleter = [](const CImageData* owned) { std::default_delete<const CImageData>()(owned); };
  return {image.release(), deleter, entity->m_codeArea->ConvertToQuadrilateral(),
          GetFamilyFormats(entity->m_codeArea->format)};
}

int DW_DeformationResistedBarcodeImage::SetDeformationResistedBarcode(const CDeformationResistedBarcode& barcode,
                                                                      const double matrixToOriginalImage[9]) {
  if (!matrixToOriginalImage || !barcode.GetImageData()) return kNullArgument;
  const ImagePixelFormat format = barcode.GetImageData()->GetImagePixelFormat();
  if (format != IPF_GRAYSCALE && format != IPF_BINARY_8 && format != IPF_BINARY_8_INVERTED)
    return kUnsupportedPixelFormat;
  // The new area lies in the image that the caller gives, cut out of the same input image. A unit always has its
  // processor, so only a missing input image is answered here.
  if (GetProcessor().GetParent().GetEntity().empty()) return kNullArgument;
  QVMatrix image;
  if (const int status = GetMatrixByCImageData(*barcode.GetImageData(), image)) return status;

  const QVRef<QCR_CodeArea> area = GetEntity() ? GetEntity()->m_codeArea->Clone() : MakeRef<QCR_CodeArea>();
  // A location that makes no convex quadrilateral is refused, not reported as set.
  if (const int status = area->SetLocationWithQuadrilateral(barcode.GetLocation())) return status;
  // A clone takes the size of the image given too: it lies in that image now, whatever size the old cut-out had.
  area->imageWidth = image.GetCols();
  area->imageHeight = image.GetRows();
  area->format.SetFamiliesByFormats(barcode.GetFormat());
  GetProcessor().UpdateByTransMatToOriginalImage(Matrix3::FromValues(matrixToOriginalImage));
  return GetProcessor().SetAreaImage(image, area) ? kOk : kNullArgument;
}

const CImageData* DW_ComplementedBarcodeImage::GetImageData() const { return ExportImage(GetEntity(), m_imageData); }

CQuadrilateral DW_ComplementedBarcodeImage::GetLocation() const {
  return GetEntity() ? GetEntity()->m_codeArea->ConvertToQuadrilateral() : CQuadrilateral{};
}

// Only the location is set; the image stays the one that the complementing made, which the scale stage reads. A unit
// always has its processor, so there is no case without one to answer.
int DW_ComplementedBarcodeImage::SetLocation(const CQuadrilateral& location, const double matrixToOriginalImage[9]) {
  if (!matrixToOriginalImage) return kNullArgument;
  QCRCodeAreaInfo* entity = GetProcessor().GetEditableEntity();
  if (!entity || !entity->m_codeArea) return kNullArgument;
  const std::optional<QV_Quad> quad = ConvertInputQuadrilateralToQVQuad(location, matrixToOriginalImage);
  if (!quad) return kInvalidQuadrilateral;
  entity->m_codeArea->SetVertices(quad->GetVertices());
  return kOk;
}

const CImageData* DW_ScaleBarcodeImage::GetImageData() const { return ExportImage(GetEntity(), m_imageData); }

// A stage that could cut nothing out has no image to replace. A unit always has its processor.
int DW_ScaleBarcodeImage::SetImageData(const CImageData* image) {
  if (!image) return kNullArgument;
  const QVRef<QCRCodeAreaInfo>& entity = GetProcessor().GetEntityData();
  if (!entity) return kNullArgument;
  // The entity's image is replaced by a new matrix made from the caller's data rather than overwritten in place
  // (`QVMatrix::UpdateDataByCImageData`).
  QVMatrix pixels;
  if (const int status = GetMatrixByCImageData(*image, pixels)) return status;
  // A colour image given here is kept grey: the deblur modes read one channel.
  entity->m_areaImage = QVColor::ToGray(pixels);
  return kOk;
}

}  // namespace quorvex::qcr
