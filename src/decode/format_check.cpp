#include "decode/format_check.h"

#include <algorithm>

#include "bounds/quad_measures.h"
#include "symbology/oned/oned_formats.h"

namespace quorvex::qcr {
namespace {

using Specification = QCR_BarcodeFormatSpecification;

// An area without height has no ratio to divide out; it is taken as 0, which a range of ratios may still refuse.
float RatioOf(int width, int height) {
  return width > 0 && height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 0.0f;
}

bool MatchesPattern(const BarcodeResultData& data, const TextPattern& pattern) {
  return pattern.Accepts(data.text) ||
         pattern.Accepts(std::string(data.bytes.begin(), std::ranges::find(data.bytes, 0)));
}

// An area is located less exactly than a result is measured, so its ranges are widened.
bool AngleMayFit(std::span<const QV_RangeSetting> ranges, int angle) {
  constexpr int kTolerance = 3;
  constexpr int kLastAngle = 359;
  constexpr int kFullTurn = 360;
  return ranges.empty() || std::ranges::any_of(ranges, [angle](const QV_RangeSetting& range) {
           // A range without a maximum, or one that reaches the last degree, runs to the full turn.
           const int max = range.GetMaxValue();
           const int high = max < 0 || max > kLastAngle - kTolerance ? kFullTurn : max + kTolerance;
           return angle >= std::max(0, range.GetMinValue() - kTolerance) && angle <= high;
         });
}

bool SizeMayFit(std::span<const QV_RangeSetting> ranges, int size, float moduleSize) {
  const int tolerance = std::max(size / 10, MathUtils::trunc(5 * moduleSize));
  return ranges.empty() || std::ranges::any_of(ranges, [&](const QV_RangeSetting& range) {
           return size + tolerance >= range.GetMinValue() &&
                  (range.GetMaxValue() < 1 || size - tolerance <= range.GetMaxValue());
         });
}

bool AreaMayFit(const QCR_CodeArea& area, const Specification& specification) {
  const int width = MathUtils::round(MeanVertexPairDistance(area, 0));
  const int height = MathUtils::round(MeanVertexPairDistance(area, 1));
  // Kept: a barred or postal area also fits a range that holds its angle turned by half. Which end a symbol of bars
  // starts at is known only once it has been read, so the located angle may be the reading angle plus 180.
  const bool mayBeUpsideDown =
      area.format.Has(family::kBarred | family::kPostal) && area.angle != QCR_CodeArea::kAngleUnset;
  return (AngleMayFit(specification.angleRanges, area.angle) ||
          (mayBeUpsideDown && AngleMayFit(specification.angleRanges, (area.angle + 180) % 360))) &&
         SizeMayFit(specification.widthRanges, width, area.moduleSize) &&
         SizeMayFit(specification.heightRanges, height, area.moduleSize) &&
         specification.AcceptsRatio(RatioOf(width, height));
}

// A composite symbol is read as its two components: the linear and DataBar kinds but Truncated and Stacked, and both
// PDF417 kinds (0x23BCFFF); the add-ons are not among them. A choice between the two forms of Code 39 stands.
uint64_t WithCompositeComponents(uint64_t formats) {
  constexpr uint64_t kComponents =
      (BF_ONED | BF_GS1_DATABAR | BF_PDF417 | BF_MICRO_PDF417) & ~(BF_GS1_DATABAR_TRUNCATED | BF_GS1_DATABAR_STACKED);
  if (!(formats & BF_GS1_COMPOSITE)) return formats;
  return formats | (formats & kCode39Pair ? kComponents & ~kCode39Pair : kComponents);
}

struct FamilyCandidates {
  uint64_t formats;
  uint64_t governing;  // the specifications of these formats have a say
};

FamilyCandidates CandidatesOf(const BarcodeFormatContainer& container, uint64_t requested) {
  constexpr uint64_t kLinear = BF_ONED | BF_GS1_DATABAR_LIMITED | BF_MATRIX_25 | BF_CODE_32;
  if (container.Is(family::kOneD | family::kDataBar)) return {BF_ONED | BF_GS1_DATABAR, kLinear | BF_GS1_DATABAR};
  const uint64_t formats = GetFamilyFormats(container);
  if (formats == BF_ONED) {
    return {kLinear | kTelepenPair | BF_NONSTANDARD_BARCODE | BF_PHARMACODE_ONE_TRACK,
            kLinear | (requested & BF_PHARMACODE_ONE_TRACK)};
  }
  return {formats, formats & ~(BF_KIX | BF_PHARMACODE_TWO_TRACK)};
}

}  // namespace

// A specification is always at hand (the task falls back on the default one), so there is no case without one. The
// width and height serve the ratio too, rather than being measured again.
bool MatchFormatSpecification(const DecodeBarcodeObject& barcode, const Specification& specification) {
  const int length = static_cast<int>(barcode.data.text.size());
  const int width = MathUtils::trunc(MeanVertexPairDistance(barcode, 0));
  const int height = MathUtils::trunc(MeanVertexPairDistance(barcode, 1));
  return PassesRanges(specification.bytesLengthRanges, length) &&
         PassesRanges(specification.textLengthRanges, length) &&
         PassesRanges(specification.moduleSizeRanges, barcode.GetModuleSize()) &&
         PassesRanges(specification.angleRanges, barcode.GetAngle()) &&
         PassesRanges(specification.widthRanges, width) && PassesRanges(specification.heightRanges, height) &&
         specification.AcceptsRatio(RatioOf(width, height)) &&
         MatchesPattern(barcode.data, specification.barcodeTextRegExPattern);
}

ResultVerdict CheckResultByFormatSpecification(DecodeBarcodeObject& barcode,
                                               const QCR_BarcodeReaderTaskSetting& setting) {
  constexpr size_t kMinSureLinearLength = 4;
  if (std::exchange(barcode.specJudged, true)) return ResultVerdict::Undecided;
  const uint64_t format = barcode.data.format;
  const Specification& specification = *setting.FindFormatSpecification(format);
  // The confidence and the specification are asked first: each gives a drop whatever the format rules would say, so
  // asking them before changes no verdict.
  if (barcode.data.confidence < specification.minResultConfidence || !MatchFormatSpecification(barcode, specification))
    return ResultVerdict::Drop;

  // An EAN-13 reading for a task of UPC-A alone shares no format with the task and is dropped here too.
  const bool isWanted = format & setting.GetBarcodeFormatIds();
  if ((format & BF_ONED) && barcode.data.text.size() < kMinSureLinearLength)
    return isWanted ? ResultVerdict::Undecided : ResultVerdict::Drop;
  return isWanted || (format & kAddOnFormats) ? ResultVerdict::Keep : ResultVerdict::Drop;
}

bool CheckZoneInsideImageBorders(const QCR_CodeArea& zone, const QCR_BarcodeReaderTaskSetting& setting, int width,
                                 int height) {
  const Specification* specification =
      FindSpecificationForFormats(setting.GetFormatSpecifications(), GetFamilyFormats(zone.format));
  const int distance = specification ? specification->barcodeZoneMinDistanceToImageBorders : 0;
  // Without a distance to keep, a zone may stick out by a tenth of the image.
  const int margin = distance > 0 ? distance : -(std::max(width, height) / 10);
  return std::ranges::all_of(zone.GetVertices(), [&](QVPoint vertex) {
    return vertex.x >= margin && vertex.x <= width - margin && vertex.y >= margin && vertex.y <= height - margin;
  });
}

ZoneRatioCheck CheckZoneRatioBySpecification(const QCR_CodeArea& zone, const QCR_BarcodeReaderTaskSetting& setting) {
  const float height = zone.GetEdge(1).GetRealLength();
  // Kept: a zone without a second side gets the ratio 0 rather than a division by zero; only a range that starts at 0
  // can take it, where an infinite ratio would pass none.
  const float ratio = height > 0 ? zone.GetEdge(0).GetRealLength() / height : 0.0f;
  // The zone's format is not known yet, so the last linear specification, the most general one, decides.
  ZoneRatioCheck check;
  for (const Specification* specification : setting.GetFormatSpecifications()) {
    if (!(specification->barcodeFormatIds & (BF_ONED | BF_CODE_32 | BF_MATRIX_25))) continue;
    check.passed = specification->AcceptsRatio(ratio);
    if (specification->barCountRanges.empty()) continue;
    check.minBarCount = specification->barCountRanges.front().GetMinValue();
    check.maxBarCount = specification->barCountRanges.front().GetMaxValue();
  }
  return check;
}

uint64_t GetFamilyFormats(const BarcodeFormatContainer& container) {
  using namespace family;
  if (container.Has(kPostal) && !container.Has(kDotCode)) return BF_POSTALCODE | BF_PHARMACODE_TWO_TRACK;
  for (FormatFamily one :
       {kDotCode, kMicroQr, kMicroPdf417, kMaxiCode, kDataBar, kAztec, kPdf417, kDataMatrix, kQr, kOneD}) {
    if (container.Has(one)) return BarcodeFormatContainer(one).GetFormatMask();
  }
  return BF_NULL;
}

uint64_t SelectFormatsBySizeRanges(std::span<const Specification* const> specifications, const QCR_CodeArea& area,
                                   uint64_t requested) {
  // The sizes are compared as the area has them: no caller scales them, so no scale is taken. The non-standard and
  // pharmacode ids are always candidates; masking with the request keeps them only when they are asked for.
  const FamilyCandidates candidates = CandidatesOf(area.format, requested);
  uint64_t formats = candidates.formats & WithCompositeComponents(requested);
  for (const Specification* specification : specifications) {
    if ((specification->barcodeFormatIds & candidates.governing) && !AreaMayFit(area, *specification))
      formats &= ~specification->barcodeFormatIds;
  }
  return formats;
}

}  // namespace quorvex::qcr
