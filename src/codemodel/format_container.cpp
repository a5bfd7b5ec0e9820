/*
 * Translates between format ids and family bits through one table, and keeps a confidence per
 * family in an array indexed by the family's bit position. Table order decides which family wins
 * in GetFormatMask, whereas bit order decides in FlagToIndex.
 */
#include "codemodel/format_container.h"

#include <algorithm>
#include <bit>

#include "quorvex/barcode_format.h"

namespace quorvex::qcr {
namespace {

struct FamilyFormats {
  FormatFamily family;
  uint64_t formats;
};

// In the order in which GetFormatMask prefers them.
constexpr FamilyFormats kFamilyFormats[] = {
    {family::kOneD, BF_ONED},         {family::kDataMatrix, BF_DATAMATRIX},
    {family::kPdf417, BF_PDF417},     {family::kQr, BF_QR_CODE},
    {family::kAztec, BF_AZTEC},       {family::kDataBar, BF_GS1_DATABAR},
    {family::kMaxiCode, BF_MAXICODE}, {family::kMicroPdf417, BF_MICRO_PDF417},
    {family::kMicroQr, BF_MICRO_QR},  {family::kPostal, BF_POSTALCODE},
    {family::kDotCode, BF_DOTCODE},
};

}  // namespace

int FlagToIndex(FormatFamily families) {
  families &= family::kAll & ~family::kUniformStripes;
  // The stripes mark leaves a gap at bit 10, so kDotCode, bit 11, is pulled down to index 10;
  // kPostal, bit 9, keeps 9.
  return families == family::kNone ? -1 : std::min(std::countr_zero(families), family::kCount - 1);
}

int BarcodeFormatContainer::Confidence(FormatFamily of) const {
  const int index = FlagToIndex(of);
  return index < 0 ? 0 : confidences[index];
}

// For a union, only the lowest family's confidence is written.
void BarcodeFormatContainer::SetConfidence(FormatFamily of, int value) {
  if (const int index = FlagToIndex(of); index >= 0) confidences[index] = std::clamp(value, 0, 100);
}

void BarcodeFormatContainer::SetFamiliesByFormats(uint64_t formatIds) {
  families = family::kNone;
  for (const FamilyFormats& entry : kFamilyFormats) {
    // One shared format bit is enough to add the family.
    if (formatIds & entry.formats) Add(entry.family);
  }
}

uint64_t BarcodeFormatContainer::GetFormatMask() const {
  for (const FamilyFormats& entry : kFamilyFormats) {
    // With PDF417 and Data Matrix both set, this returns BF_DATAMATRIX.
    if (Has(entry.family)) return entry.formats;
  }
  return BF_NULL;
}

uint64_t GetFormatsOfFamilies(const BarcodeFormatContainer& container) {
  uint64_t formats = BF_NULL;
  for (const FamilyFormats& entry : kFamilyFormats) {
    if (container.Has(entry.family)) formats |= entry.formats;
  }
  return formats;
}

}  // namespace quorvex::qcr
