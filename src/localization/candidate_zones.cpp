#include "localization/candidate_zones.h"

#include <algorithm>
#include <cstdint>

#include "localization/drivers.h"
#include "platform/core/log.h"

namespace quorvex::qcr {
namespace {

// ISO/IEC 16022 and ISO/IEC 21471, in the order of DataMatrixSizeOption from its first single size on.
constexpr BarcodeSizeSettings::Size kDataMatrixSizes[] = {
    {10, 10},   {12, 12},   {14, 14},   {16, 16},   {18, 18}, {20, 20}, {22, 22}, {24, 24}, {26, 26}, {32, 32},
    {36, 36},   {40, 40},   {44, 44},   {48, 48},   {52, 52}, {64, 64}, {72, 72}, {80, 80}, {88, 88}, {96, 96},
    {104, 104}, {120, 120}, {132, 132}, {144, 144}, {8, 18},  {8, 32},  {12, 26}, {12, 36}, {16, 36}, {16, 48},
    {8, 48},    {8, 64},    {8, 80},    {8, 96},    {8, 120}, {8, 144}, {12, 64}, {12, 88}, {16, 64}, {20, 36},
    {20, 44},   {20, 64},   {22, 48},   {24, 48},   {24, 64}, {26, 40}, {26, 48}, {26, 64}};
constexpr int kFirstSingleSize = static_cast<int>(DMS_SQUARE_10_10);
static_assert(kFirstSingleSize + std::size(kDataMatrixSizes) == static_cast<size_t>(DMS_DMRE_26_64) + 1);

float FlattestRatioOfGroup(DataMatrixSizeOption group) {
  if (group == DMS_SQUARE) return 1;
  return group == DMS_DEFAULT || group == DMS_RECTANGLE ? 8.0f / 32 : 8.0f / 144;
}

bool ErasesText(LocalizationMode mode) {
  return mode == LM_STATISTICS || mode == LM_LINES || mode == LM_STATISTICS_POSTAL_CODE;
}

}  // namespace

QVRef<BarcodeSizeSettings> MakeSizeSettings(const QCR_BarcodeReaderTaskSetting& taskSetting) {
  constexpr float kNoSizeAllowed = 99999;
  auto settings = MakeRef<BarcodeSizeSettings>();
  // Only a specification of the task's own limits the sizes; a task without one for DataMatrix allows them all.
  const QCR_BarcodeFormatSpecification* specification =
      FindSpecificationForFormats(taskSetting.GetFormatSpecifications(), BF_DATAMATRIX);
  if (!specification) return settings;

  float& ratio = settings->minRowsToColumnsRatio;
  ratio = kNoSizeAllowed;
  settings->dataMatrixSizes.reserve(specification->dataMatrixSizeOptions.size());
  for (const DataMatrixSizeOption option : specification->dataMatrixSizeOptions) {
    const int value = static_cast<int>(option);
    if (value < kFirstSingleSize) {
      // A group decides the ratio, whatever sizes came before it.
      settings->dataMatrixSizes.push_back({value, -1});
      ratio = FlattestRatioOfGroup(option);
    } else {
      const BarcodeSizeSettings::Size size = kDataMatrixSizes[value - kFirstSingleSize];
      settings->dataMatrixSizes.push_back(size);
      ratio = std::min(ratio, static_cast<float>(size.rows) / size.columns);
    }
  }
  return settings;
}

CodeAreaList DP_CandidateBarcodeZones::CloneEntity(const CodeAreaList& areas) {
  CodeAreaList copies;
  for (const auto& area : areas) copies.push_back(area->Clone());
  return copies;
}

const QVRef<QVContourImg>& DP_CandidateBarcodeZones::GetContourImage() {
  return FindUpstream<DP_ProcessContour>()->GetEntityData();
}

const QVMatrix& DP_CandidateBarcodeZones::GetGrayscaleImage() {
  return FindUpstream<DP_EnhanceGrayImage>()->GetEntityData();
}

const QVRef<QVImgLineSet>& DP_CandidateBarcodeZones::GetLineSet() { return GetParent().GetEntityData(); }

void DP_CandidateBarcodeZones::AttachBinaryImage(QCR_CodeArea& area) const {
  area.codeImage = m_binaryImage;
  area.codeImageId = m_binaryImageId;
}

void DP_CandidateBarcodeZones::Publish(QCR_CodeArea& area, const PublishOptions& options) {
  AttachBinaryImage(area);
  GetDecoder().PublishLocatedArea(area, GetTransformMatFromSection(), options);
}

void DP_CandidateBarcodeZones::CalcEntityData() {
  FunctionLog log(1, "DP_CandidateBarcodeZones::CalcEntityData()");
  // The list is not emptied first: it starts empty, is computed once, and a caller's unit, the only other way to add
  // zones, is made over a computed processor, so nothing can be in it yet.
  // The neural mode locates on the grey image too, yet it gets the binary image: its driver hands it to every area
  // as the image that the area is bounded and read on, and the typed-zone stage makes the contours of that image for
  // every mode but the fast scan, so it is made either way.
  const bool isFastScan = m_setting.mode == LM_ONED_FAST_SCAN;
  ChooseBinaryImage(!isFastScan);
  // The images that a mode erases text from are made here; when that uses up the time, the mode proposes nothing.
  if (IsNeedExiting()) return;
  // The binary image is empty only where the region's grey image is: there is nothing for the drivers to look at.
  // Nor does a mode search once the task has enough barcodes (one, where it expects no particular number).
  if ((m_binaryImage.empty() && !isFastScan) || GetDecoder().HasEnoughResults()) return;
  RunDriver();
  // Each area gets a copy of its own, so that what later stages make of one area's sizes stays with that area.
  for (const auto& area : GetEntity()) {
    if (!area->sizeSettings) area->sizeSettings = MakeRef<BarcodeSizeSettings>(*GetSizeSettings());
  }
}

const QVMatrix& DP_CandidateBarcodeZones::TakeBinaryImage() {
  if (m_binaryImage.empty()) ChooseBinaryImage(true);
  return m_binaryImage;
}

void DP_CandidateBarcodeZones::ChooseBinaryImage(bool compute) {
  DP_BinarizeTextureImage& withText = *FindUpstream<DP_BinarizeTextureImage>();
  DP_TextFilteringImage& withoutText = *FindUpstream<DP_TextFilteringImage>();
  if (!compute && !withText.IsComputed()) {
    m_binaryImage = {};
    m_binaryImageId.clear();
    InheritTransformMat(*FindUpstream<DP_EnhanceGrayImage>());
    return;
  }
  // The binarisation chain always holds every node, so no upstream stage can be missing.
  // Only the images that the mode's driver reads are made here, the contours and line segments when it asks for them.
  // The centre mode has no driver and gets the texture-removed binary image alone, which is all its zones lie on.
  m_binaryImage = withText.GetEntityData();
  // The transform is the texture-removed binary image's also when the image after text erasure is taken: erasing
  // text moves no pixel, so the two lie in the same coordinates.
  InheritTransformMat(withText);
  if (ErasesText(m_setting.mode) || withoutText.IsComputed()) m_binaryImage = withoutText.GetEntityData().binaryImage;
  // Areas keep their image alive, so no other image can come to lie at the same address.
  m_binaryImageId = std::to_string(reinterpret_cast<uintptr_t>(m_binaryImage.SharedPixels().get()));
}

void DP_CandidateBarcodeZones::RunDriver() {
  switch (m_setting.mode) {
    case LM_CONNECTED_BLOCKS:
      return LocateByConnectedBlocks(*this);
    case LM_STATISTICS:
      return LocateByStatistics(*this);
    case LM_LINES:
      return LocateByLines(*this);
    case LM_SCAN_DIRECTLY:
      return LocateByScanDirectly(*this);
    case LM_STATISTICS_POSTAL_CODE:
      return ReadPostalCodeByStatistic(*this);
    case LM_PATCH_CODE:
      return LocatePatchCode(*this);
    case LM_ONED_FAST_SCAN:
      return LocateByOnedFastScan(*this);
    case LM_STATISTICS_MARKS:
      return LocateByStatisticsMarks(*this);
    case LM_NEURAL_NETWORK:
      return LocateByNeuralNetwork(*this);
    default:
      return;
  }
}

int DW_CandidateBarcodeZones::GetCandidateZone(int index, Zone* zone) const {
  if (!zone) return kNullArgument;
  if (!IsIndexOf(GetEntity(), index)) return kIndexOutOfRange;
  const QCR_CodeArea& area = *GetEntity()[index];
  *zone = Zone(area.ConvertToQuadrilateral(), GetFormatsOfFamilies(area.format));
  return kOk;
}

int DW_CandidateBarcodeZones::AddCandidateZone(const Zone& zone, const double matrixToOriginalImage[9]) {
  if (!matrixToOriginalImage) return kNullArgument;
  // The area is made and appended here rather than by an add operation of the processor: the wrapper holds the
  // processor and its list, and no other caller adds to it.
  // A caller's zone is bounded and read on the binary image like the zones of the drivers; after the fast scan, which
  // needs none, it is made for the zone rather than leaving the zone on the grey image.
  const QVMatrix& image = GetProcessor().TakeBinaryImage();
  const auto area = MakeRef<QCR_CodeArea>(image.GetCols(), image.GetRows());
  GetProcessor().AttachBinaryImage(*area);
  const int status = ApplyZone(zone, matrixToOriginalImage, *area);
  if (status == kOk) GetEntity().push_back(area);
  return status;
}

int DW_CandidateBarcodeZones::SetCandidateZone(int index, const Zone& zone, const double matrixToOriginalImage[9]) {
  if (!matrixToOriginalImage) return kNullArgument;
  // As for reading a zone, no road puts a null area in the list, so only the index is checked.
  if (!IsIndexOf(GetEntity(), index)) return kIndexOutOfRange;
  return ApplyZone(zone, matrixToOriginalImage, *GetEntity()[index]);
}

int DW_CandidateBarcodeZones::ApplyZone(const Zone& zone, const double matrixToOriginalImage[9],
                                        QCR_CodeArea& area) const {
  const auto quad = ConvertInputQuadrilateralToQVQuad(zone.GetLocation(), matrixToOriginalImage);
  if (!quad) return kInvalidQuadrilateral;
  const QuadPoints before = area.GetVertices();
  area.SetVertices(quad->GetVertices());
  // Besides the handed-over marks, which every move empties, runs that a scan measured at the old place are dropped
  // once the zone lies elsewhere: read at the new place they would give the old place's bars.
  area.DropScanReadingsIfMoved(before);
  area.skipMarks.clear();
  area.format.SetFamiliesByFormats(zone.GetPossibleFormats());
  return kOk;
}

}  // namespace quorvex::qcr
