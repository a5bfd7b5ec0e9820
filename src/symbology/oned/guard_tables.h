// The start and stop patterns of the linear symbologies.
#pragma once

#include <array>
#include <cstdint>

#include "symbology/oned/oned_formats.h"
#include "symbology/oned/width_table.h"

namespace quorvex::qcr {

// A guard of a symbology that has a single one for each side.
struct GuardRow {
  uint64_t formats;
  ModulePattern start;
  ModulePattern stop;
};

inline constexpr GuardRow kGuardRows[] = {
    {kEanWithMiddleGuard, "111", "111"},
    // Kept: a UPC-E symbol opens with the plain three-element guard and only ends on the six-element pattern, so the
    // start is matched against the former; taking the end's pattern on both sides would find no UPC-E start at all.
    {BF_UPC_E, "111", "111111"},
    {BF_CODE_93, "111141", "1111411"},
    {BF_CODE_128, "211412", "2331112"},  // Start A; see kCode128Starts
    {BF_ITF, "1111", "311"},
    {kCode39Family, "131131311", "131131311"},
    {BF_INDUSTRIAL_25, "331", "313"},  // the bars only
    {BF_MSI_CODE, "21", "121"},
    {BF_CODE_11, "11331", "11331"},
    {BF_MATRIX_25, "31111", "31111"},
    // No stop row: an add-on ends on its last digit, which its own guard match finds against the digit rows.
    {kAddOnFormats, "112", ""},
    // The stop character's last narrow space is the first module of the quiet zone: the symbol, its element widths
    // and its module row end on the bar before it.
    {kTelepenPair, "111111111133", "33111111111"},
};

// Start A, B and C. A candidate for one of them has the character's value as its row.
inline constexpr std::array<ModulePattern, 3> kCode128Starts = {"211412", "211214", "211232"};
inline constexpr int kCode128StartA = 103;

// The start value for a code set named "A", "B" or "C"; else -1.
constexpr int Code128StartValue(std::string_view codeSet) {
  return !codeSet.empty() && codeSet[0] >= 'A' && codeSet[0] <= 'C' ? kCode128StartA + codeSet[0] - 'A' : -1;
}

inline constexpr ModulePattern kEanMiddleGuard = "11111";

// Empty for a format without a fixed guard on that side. The start flag picks the side's row, as `SelectGuardRow`
// would; for UPC-E the start keeps the three-element guard (see its row above).
constexpr std::span<const int> GuardModules(uint64_t format, bool start) {
  for (const GuardRow& row : kGuardRows) {
    if (HasAnyFormat(format, row.formats)) return start ? row.start.Modules() : row.stop.Modules();
  }
  return {};
}

}  // namespace quorvex::qcr
