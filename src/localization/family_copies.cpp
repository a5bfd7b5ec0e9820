#include "localization/family_copies.h"

#include <algorithm>

#include "bounds/bound_input.h"
#include "localization/acceptance.h"
#include "localization/duplicate_areas.h"

namespace quorvex::qcr {
namespace {

// The earlier areas are one record for all families, against which each copy tests its own family. A copy's region
// hash id is worked out when it is asked for, so it needs no fresh computation here.
// So a `FamilyRecord` is not kept: the family comes from ListFamiliesInDecodingOrder, and the matched flag, same-image
// flag and score from the one record of earlier areas.
QVRef<LocalizedBarcodeObject> CopyForFamily(const LocalizedBarcodeObject& barcode, FormatFamily families,
                                            const EarlierAreas& earlier) {
  auto copy = MakeRef<LocalizedBarcodeObject>(barcode);
  if (const uint64_t formats = GetFormatsOfFamilies(barcode.format)) copy->SetPossibleFormats(formats);
  copy->format = barcode.format;
  copy->format.families = families;
  if (families & earlier.families) {
    copy->repeatStatus =
        families & earlier.familiesOnSameImage ? RepeatStatus::OnSameImage : RepeatStatus::OnOtherImage;
    copy->score = earlier.score;
  }
  if (copy->format.Has(family::kDataMatrix | family::kQr)) CodeAreaBdInfo(*copy).SetCodeAreaOrientation();
  return copy;
}

}  // namespace

std::vector<FormatFamily> ListFamiliesInDecodingOrder(const QCR_CodeArea& area) {
  using namespace family;
  // Bars that may as well belong to a stacked or matrix code are tried as such first.
  const bool isLinearLast = !area.format.Has(kDataBar) && area.oneD.similarity == LineSimilarity::Weak;
  const FormatFamily early = isLinearLast ? kNone : kOneD | kDataBar;
  const FormatFamily late = isLinearLast ? kOneD : kNone;

  std::vector<FormatFamily> order;
  for (const FormatFamily step :
       {kPostal, kPdf417, early, kMicroPdf417, kDataMatrix, kQr, kAztec, kMaxiCode, kMicroQr, kDotCode, late}) {
    if (area.format.Has(step)) order.push_back(area.format.families & step);
  }
  return order;
}

// Splits a located barcode into its family copies as it is handed to decoding, the role of `CollectFamilyRecords`.
LocatedBarcodeList SplitLocatedAreaByFamily(const QCR_CodeAreaDecoder& decoder, LocalizedBarcodeObject& barcode) {
  if (!barcode.IsConvex()) return {};
  // Shared rather than copied: the context always holds size limits, and nothing writes through them.
  barcode.sizeSettings = decoder.sizeSettings;
  // The image's phase cache is not looked up here: the decoder holder was given it for the run, and both the
  // duplicate test and the acceptance test read it through the holder.
  const auto earlier = CheckDuplicatedCodeArea(decoder.GetCachedLocatedBarcodes(), decoder.GetTaskSetting(), barcode);
  if (!earlier) return {};
  if (barcode.format.Has(family::kDataBar) && barcode.format.Has(family::kOneD)) barcode.scanRows.stacked = false;

  LocatedBarcodeList copies;
  for (const FormatFamily families : ListFamiliesInDecodingOrder(barcode)) {
    const auto copy = CopyForFamily(barcode, families, *earlier);
    // The code area keeps no DataBar state to lower. A copy carries no link to the section's result unit either: no
    // region here keeps one and nothing would read it, since the unit files the located barcode itself. The caller
    // hands each accepted copy on to decoding and files it among the section's results.
    if (CheckLocatedAreaAcceptable(decoder, *copy)) {
      copies.push_back(copy);
    }
    if (barcode.localizationMode == LM_ONED_FAST_SCAN && copy->oneD.similarity == LineSimilarity::NotMeasured) {
      barcode.oneD.similarity = LineSimilarity::NotMeasured;
    }
    barcode.score = std::max(barcode.score, copy->score);
  }
  return copies;
}

}  // namespace quorvex::qcr
