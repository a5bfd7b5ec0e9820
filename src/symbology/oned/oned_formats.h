// Groups of linear formats that the row engine treats alike.
#pragma once

#include <cstdint>

#include "platform/core/format_groups.h"

namespace quorvex::qcr {

// Retail symbols made of two halves around a middle guard.
inline constexpr uint64_t kEanWithMiddleGuard = BF_EAN_13 | BF_EAN_8 | BF_UPC_A;
inline constexpr uint64_t kCode39Pair = BF_CODE_39 | BF_CODE_39_EXTENDED;
inline constexpr uint64_t kCode39Family = kCode39Pair | BF_CODE_32;
inline constexpr uint64_t kDataBarExpandedPair = BF_GS1_DATABAR_EXPANDED | BF_GS1_DATABAR_EXPANDED_STACKED;

// Symbologies made of narrow and wide elements, whose ratio is not fixed. Code 39 Extended and Code 32 are printed
// with the Code 39 characters, so both groups hold them as they hold Code 39: a row asked for one of them alone is
// still a two-width symbol with a gap after its start character.
inline constexpr uint64_t kTwoWidthFormats =
    kCode39Family | BF_CODABAR | BF_ITF | BF_INDUSTRIAL_25 | BF_CODE_11 | BF_MATRIX_25 | kTelepenPair;
// Symbologies that leave a gap between characters.
inline constexpr uint64_t kDiscreteFormats = kCode39Family | BF_CODABAR | BF_CODE_11 | BF_MATRIX_25;

constexpr bool HasAnyFormat(uint64_t format, uint64_t group) { return (format & group) != 0; }

// Every variant of Code 39 is read by the plain one's rules; the text decides the variant.
constexpr uint64_t Code39VariantsAsOne(uint64_t format) {
  return HasAnyFormat(format, kCode39Family) ? BF_CODE_39 : format;
}

// Digits in one half of a retail symbol (UPC-E has one half only); -1 for any other format or a combination. With
// kEanWithMiddleGuard, which tells the formats that have a middle guard, this is `EanHalfLayout`.
constexpr int EanDigitsPerHalf(uint64_t format) {
  if (format == BF_EAN_8) return 4;
  return format == BF_EAN_13 || format == BF_UPC_A || format == BF_UPC_E ? 6 : -1;
}

inline constexpr int kCode128CharacterModules = 11;
inline constexpr int kCode128StopModules = 13;
inline constexpr int kMiddleGuardRuns = 5;

// The runs of a whole retail symbol; 0 for any other format or a combination.
constexpr int EanRunCount(uint64_t format) {
  if (format == BF_UPC_E) return 33;
  return format == BF_EAN_8 ? 43 : format == BF_EAN_13 || format == BF_UPC_A ? 59 : 0;
}

// The runs of one character, with the gap after it; of both digits for ITF. -1 where that varies.
constexpr int RunsPerCharacter(uint64_t format) {
  if (HasAnyFormat(format, kCode39Family | BF_ITF | BF_INDUSTRIAL_25)) return 10;
  if (HasAnyFormat(format, BF_CODE_128 | BF_CODE_93 | BF_CODE_11 | BF_MATRIX_25)) return 6;
  if (HasAnyFormat(format, BF_CODABAR | BF_MSI_CODE)) return 8;
  if (HasAnyFormat(format, kEanUpcFormats | kAddOnFormats)) return 4;
  return format == BF_GS1_DATABAR_LIMITED ? 14 : -1;
}

inline constexpr int kDataBarFinderRuns = 5;
inline constexpr int kDataBarCharacterRuns = 8;

}  // namespace quorvex::qcr
