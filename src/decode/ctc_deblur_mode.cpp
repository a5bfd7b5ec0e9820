#include <algorithm>

#include "codec/binarizer.h"
#include "codemodel/area_image.h"
#include "codemodel/geometry.h"
#include "decode/ctc_decoding.h"
#include "decode/deblur_modes.h"
#include "decode/unit_results.h"
#include "settings/stages.h"
#include "symbology/oned/multi_format_decoder.h"

namespace quorvex::qcr {
namespace {

// What the format measurement says of the formats of one CTC model.
struct CtcRecord {
  std::array<int, 2> scores{};  // read forwards and backwards
  uint64_t formats = ~uint64_t{0};
};

constexpr int kCropMargin = 4;
// A crop whose bars lie well inside it is cut down to their band, with this much to spare on each side.
constexpr int kBandSlack = 4;
constexpr int kBandTrimDistance = 10;
constexpr int kBinarizerShift = 3;

void MeasureFormats(std::vector<CtcRecord>& records, const QCR_CodeArea& cropArea, const QVMatrix& crop,
                    uint64_t modelFormats, FormatSpecSpan specifications) {
  const QVMatrix binary = crop.IsBinary() ? crop : codec::HybridBinarizer(crop, kBinarizerShift, true).getBinaryImage();
  // The scan's stop flag is not asked for: nothing here would read it. Nor is a contour image handed over: the scan
  // measures the rows of the binary crop and takes none.
  const PossibleFormats measured = ScanOnedPossibleFormats(
      cropArea, binary, {.formatSpecs = specifications, .enabledFormats = modelFormats, .families = family::kOneD});
  for (CtcRecord& record : records) {
    for (const OnedFormatScore& entry : measured.scores) {
      if (entry.format & record.formats) record.scores = entry.scores;
    }
  }
}

}  // namespace

QVMatrix TrimToBand(const QVMatrix& crop, QCR_CodeArea& area) {
  const QuadPoints corners = area.GetVertices();
  const int left = std::min(corners[0].x, corners[1].x);
  const int right = std::max(corners[0].x, corners[1].x);
  if (corners[0].x == corners[1].x || (left <= kBandTrimDistance && right >= crop.GetCols() - kBandTrimDistance))
    return crop;
  const int first = std::max(0, left - kBandSlack);
  const int end = std::min(crop.GetCols(), right + kBandSlack);
  // The area moves with the band's left border, so that the format measurement scans the bars where the band holds
  // them rather than as far to the right as the band was cut.
  area.Translate({-first, 0});
  return crop.Crop({first, 0, end - first, crop.GetRows()});
}

// The corners in reading order: the flag that turns the start round is the result's read-from-the-stop-side flag,
// the one flag byte a linear decoder's result carries about its direction; the builder's add-on flag says nothing
// of where a reading begins.
QuadPoints ReadingCorners(const QuadPoints& corners, bool reversed) {
  const int s0 = corners[0].x + corners[0].y;
  const int s2 = corners[2].x + corners[2].y;
  const int start = reversed == (s0 > s2) ? 0 : 2;
  return {corners[start], corners[start + 1], corners[(start + 2) % 4], corners[(start + 3) % 4]};
}

QVRef<QCR_CodeArea> MapOntoSourceImage(const QCR_CodeArea& area, const QVMatrix& source, const Matrix3& toOriginal) {
  const QuadPoints corners = toOriginal.Map(area.GetVertices());
  if (!std::ranges::all_of(corners, [&](QVPoint corner) { return source.isValidPoint(corner); })) return nullptr;
  QVRef<QCR_CodeArea> mapped = area.Clone();
  mapped->imageWidth = source.GetCols();
  mapped->imageHeight = source.GetRows();
  mapped->SetVertices(corners);  // which measures the edges anew, so no cached length needs dropping
  mapped->angle = QV_Quad(corners).GetOrientationAngle();
  mapped->moduleSize = area.moduleSize * GetTransformUnitLength(toOriginal);
  return mapped;
}

// The source image has not been through the polarity stage of this branch, so the crop is inverted here when it is.
QVMatrix DP_DeblurModes::ToDecodingPolarity(const QVMatrix& crop) {
  const auto* polarity = FindUpstream<DP_GrayTransformImage>();
  return polarity && polarity->GetSetting() == GrayscaleTransformationMode::Inverted ? QVColor::InvertColor(crop)
                                                                                     : crop;
}

void DP_DeblurModes::DecodeWithCtcModels(uint64_t formats) {
  const auto& wrappers = m_setting.deblur.GetCTCModelWrappers();
  // Without models of its own the mode has nothing to try, whatever the rest of the stage holds.
  if (wrappers.empty()) return;
  // The measurement serves every neural mode of the stage, and the records follow the models of the last one.
  std::vector<CtcRecord> records;
  uint64_t modelFormats = 0;
  if (const auto* stage = m_setting.task->GetStage<QCR_DecodeBarcodesStage>(SectionType::BarcodeDecoding)) {
    for (const DeblurModeSetting& mode : stage->GetDeblurModes()) {
      const auto& models = mode.GetCTCModelWrappers();
      if (mode.GetMode() != DM_NEURAL_NETWORK || models.empty()) continue;
      records.resize(models.size());
      for (size_t j = 0; j < models.size(); ++j) {
        const uint64_t served = models[j]->GetBarcodeFormats();
        if (!(served & formats)) continue;
        modelFormats |= served;
        records[j].formats = served;
      }
    }
  }
  if (m_located->GetAttemptFlag()) return;

  // Kept: the scaled image is pulled as the unit-based modes pull it, so an area of which the image stages made
  // nothing (the time was spent, or the area could not be cut out) ends this mode with their level-5 end line too,
  // where this mode alone would end without a line.
  std::optional<WorkImage> work = TakeScaledImage();
  if (!work || !work->area->format.Has(family::kOneD)) return;
  // The models read the bars as the camera saw them: a restored area is cut from the source image, any other from the
  // whole grey image, so that no cut-out made for the other modes crops the symbol.
  const bool restored = work->area->deblurredArea;
  const bool measured = !work->area->possibleFormatEntries.empty();
  Matrix3 fromOriginal;
  QVMatrix image;
  QVRef<QCR_CodeArea> workArea;
  if (restored) {
    // The scaled image's transform replaces this processor's own, so nothing is emptied first
    // (`EmptyTransMatFromOriginal`), and the transform from the source image (`GetTransformMatFromOriginal`) is read
    // back through it.
    UpdateTransMatFromSection(work->fromSection);
    fromOriginal = GetValueOfTransMatFromOriginalImage();
    image = GetSourceImageObject()->GetImageInfo()->GetImage();
    workArea = MapOntoSourceImage(*work->area, image, fromOriginal.Inverted());
    if (!workArea) return;
  } else {
    const QCRCodeAreaInfo& scaled = *PullScaledEntity();
    image = scaled.m_sourceImage;
    // The entity's transform is not made this processor's yet (`UpdateTransMatFromSection`): nothing reads it before
    // a reading is stored, and storing one sets it from this copy.
    work->fromSection = scaled.m_transform;
    // Mapped even when the grey image is only enlarged: an unmapped area would lie beside its bars there.
    workArea = MapIntoImage(*m_located, work->fromSection);
    workArea->imageWidth = image.GetCols();
    workArea->imageHeight = image.GetRows();
  }
  QCR_CodeArea& area = *workArea;
  QVRef<QCR_CodeArea> cropArea = area.Clone();
  QVMatrix crop;
  Matrix3 toCrop;
  // Nothing cut leaves the crop empty, which would end the mode at the size test below all the same.
  if (!CropBarcodeRegion(image, *cropArea, crop, &toCrop, {.margin = kCropMargin, .borderValue = 0})) return;
  const QuadPoints corners = toCrop.Map(area.GetVertices());
  cropArea->SetVertices(corners);
  crop = TrimToBand(crop, *cropArea);
  if (restored) crop = ToDecodingPolarity(QVColor::ToGray(crop));
  if (crop.GetRows() <= 1 || crop.GetCols() <= 1) return;

  const FormatSpecSpan specifications = m_setting.task->GetFormatSpecifications();
  // The measurement and the models see the crop, so they get the area where it lies in the crop.
  if (!measured) MeasureFormats(records, *cropArea, crop, modelFormats, specifications);
  OnedResult result;
  for (size_t j = 0; j < wrappers.size() && !result; ++j) {
    const QCR_CTCModelWrapper& wrapper = *wrappers[j];
    // `GetFormatConfidenceThreshold` is this field of the model arguments, read in place.
    const int threshold = wrapper.GetModelArgs().formatConfidenceThreshold;
    // A model without a record, as when the stage is not found, never reaches its threshold.
    const bool fits = (wrapper.GetBarcodeFormats() & formats) && j < records.size() &&
                      std::ranges::any_of(records[j].scores, [threshold](int score) { return score >= threshold; });
    if (!fits) continue;
    result = DecodeBarcodeByCTC({specifications, wrapper.GetBarcodeFormats(), formats}, crop, *cropArea, &wrapper);
  }
  if (!result) return;

  PreferUpcA(*result, formats);
  if (restored) result->moduleSize = static_cast<float>(m_located->GetModuleSize());
  QuadPoints reading = toCrop.Inverted().Map(ReadingCorners(corners, result->reversed));
  if (restored) reading = fromOriginal.Map(reading);
  result->points.clear();
  for (QVPoint corner : reading) result->points.emplace_back(corner);
  result->angle = QV_Quad(reading).GetOrientationAngle();
  // Stored with the image that the points lie in and its way from the section.
  StoreDecodedBarcode(*result, restored ? work->image : image, work->fromSection);
  m_located->SetDecoded();
}

}  // namespace quorvex::qcr
