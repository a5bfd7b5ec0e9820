/*
 * Gives each settings enumeration a constant table that pairs its enumerators with their names,
 * and hands the table out as a read-only span. The overloads are told apart by parameter type
 * alone: the argument has no name and its value is not read, so any value of an enumeration
 * selects that enumeration's table. The tables are built at compile time and share no mutable
 * state, so the calls need no order. An array's length is deduced from its entries, so an
 * enumerator that is left out still compiles and is simply absent from the span.
 */
#include "settings/modes.h"

namespace quorvex {

// Lists eleven of the twelve enumerators. LM_PATCH_CODE is left out on purpose, because a task
// adds that mode itself; an entry for it here would offer the mode to whatever looks names up
// through this span.
std::span<const NamedValue<LocalizationMode>> NamesOf(LocalizationMode) {
  // The array has to be static: a span holds only a pointer and a length, so with an automatic
  // array the caller would receive a pointer to storage that ended with the call.
  static constexpr NamedValue<LocalizationMode> kNames[] = {QV_NAMED(LM_CONNECTED_BLOCKS),
                                                            QV_NAMED(LM_STATISTICS),
                                                            QV_NAMED(LM_LINES),
                                                            QV_NAMED(LM_SCAN_DIRECTLY),
                                                            QV_NAMED(LM_STATISTICS_MARKS),
                                                            QV_NAMED(LM_STATISTICS_POSTAL_CODE),
                                                            QV_NAMED(LM_CENTRE),
                                                            QV_NAMED(LM_ONED_FAST_SCAN),
                                                            QV_NAMED(LM_NEURAL_NETWORK),
                                                            QV_NAMED(LM_END),
                                                            QV_NAMED(LM_SKIP)};
  // The array converts to a span over itself, here with a size of 11, and nothing is copied.
  // Callers share the one table and cannot change it, since the element type is const.
  return kNames;
}

// Covers all twelve enumerators, including DM_END (-1) and DM_SKIP (0). Code that walks this span
// therefore meets two values that are not single bits, and should not combine the entries blindly
// into a mask.
std::span<const NamedValue<DeblurMode>> NamesOf(DeblurMode) {
  // A position in this table is not the enumerator's number: position 0 holds the value 1,
  // position 2 holds 4 and position 9 holds 512. Search by the entry's value or name instead of
  // indexing with the mode.
  static constexpr NamedValue<DeblurMode> kNames[] = {QV_NAMED(DM_DIRECT_BINARIZATION),
                                                      QV_NAMED(DM_THRESHOLD_BINARIZATION),
                                                      QV_NAMED(DM_GRAY_EQUALIZATION),
                                                      QV_NAMED(DM_SMOOTHING),
                                                      QV_NAMED(DM_MORPHING),
                                                      QV_NAMED(DM_DEEP_ANALYSIS),
                                                      QV_NAMED(DM_SHARPENING),
                                                      QV_NAMED(DM_BASED_ON_LOC_BIN),
                                                      QV_NAMED(DM_SHARPENING_SMOOTHING),
                                                      QV_NAMED(DM_NEURAL_NETWORK),
                                                      QV_NAMED(DM_END),
                                                      QV_NAMED(DM_SKIP)};
  return kNames;
}

// DeblurMethod is the one enumeration here whose enumerators the header does not bring into the
// namespace, as they carry no prefix. The using declaration in the body makes them visible for
// this table only; without it the unqualified names below would not compile.
std::span<const NamedValue<DeblurMethod>> NamesOf(DeblurMethod) {
  using enum DeblurMethod;
  // In this table position and value agree: 0, 1 and 2 in that order. That is a property of this
  // list, not a rule that the other tables follow.
  static constexpr NamedValue<DeblurMethod> kNames[] = {QV_NAMED(OneDGeneral), QV_NAMED(TwoDGeneral),
                                                        QV_NAMED(EAN13Enhanced)};
  return kNames;
}

// The skip entry stands last although its value is 0, so the positions 0, 1, 2 hold the values 1,
// 2, 0.
std::span<const NamedValue<DPMCodeReadingMode>> NamesOf(DPMCodeReadingMode) {
  static constexpr NamedValue<DPMCodeReadingMode> kNames[] = {QV_NAMED(DPMCRM_AUTO), QV_NAMED(DPMCRM_GENERAL),
                                                              QV_NAMED(DPMCRM_SKIP)};
  return kNames;
}

// Six entries in declaration order, with the values 1 to 5 followed by 0 for DRM_SKIP. The last
// entry is thus the smallest value, which matters to code that would take the table as sorted.
std::span<const NamedValue<DeformationResistingMode>> NamesOf(DeformationResistingMode) {
  static constexpr NamedValue<DeformationResistingMode> kNames[] = {
      QV_NAMED(DRM_AUTO),      QV_NAMED(DRM_GENERAL), QV_NAMED(DRM_BROAD_WARP), QV_NAMED(DRM_LOCAL_REFERENCE),
      QV_NAMED(DRM_DEWRINKLE), QV_NAMED(DRM_SKIP)};
  return kNames;
}

// Same layout as the DPM table, with values 1, 2, 0, but a separate type. Passing a value of the
// wrong enumeration selects the other table without a compile error if the result is only iterated
// generically.
std::span<const NamedValue<BarcodeComplementMode>> NamesOf(BarcodeComplementMode) {
  static constexpr NamedValue<BarcodeComplementMode> kNames[] = {QV_NAMED(BCM_AUTO), QV_NAMED(BCM_GENERAL),
                                                                 QV_NAMED(BCM_SKIP)};
  return kNames;
}

// Four entries with the values 1, 2, 3 and then 0; all the enumerators of the type are present.
std::span<const NamedValue<TextResultOrderMode>> NamesOf(TextResultOrderMode) {
  static constexpr NamedValue<TextResultOrderMode> kNames[] = {QV_NAMED(TROM_CONFIDENCE), QV_NAMED(TROM_POSITION),
                                                               QV_NAMED(TROM_FORMAT), QV_NAMED(TROM_SKIP)};
  return kNames;
}

// Here the skip entry comes first, as in the enumeration, so positions 0 to 3 equal the values 0
// to 3. Moving it last, as in the neighbouring tables, would end that match.
std::span<const NamedValue<BarcodeScaleMode>> NamesOf(BarcodeScaleMode) {
  static constexpr NamedValue<BarcodeScaleMode> kNames[] = {QV_NAMED(BSM_SKIP), QV_NAMED(BSM_AUTO),
                                                            QV_NAMED(BSM_LINEAR_INTERPOLATION),
                                                            QV_NAMED(BSM_NEAREST_NEIGHBOUR_INTERPOLATION)};
  return kNames;
}

// There is no skip entry: value 0 is MM_NORMAL, an ordinary mode. MM_BOTH is the mode that
// registration gives to the first default format specification.
std::span<const NamedValue<MirrorMode>> NamesOf(MirrorMode) {
  static constexpr NamedValue<MirrorMode> kNames[] = {QV_NAMED(MM_NORMAL), QV_NAMED(MM_MIRROR), QV_NAMED(MM_BOTH)};
  return kNames;
}

// The values are successive bits, so position i holds 1 shifted left by i: MSICCDC_MOD_1110 at
// position 3 has the value 8. No entry has the value 0, so a zero of this type finds no match
// here.
std::span<const NamedValue<MSICodeCheckDigitCalculation>> NamesOf(MSICodeCheckDigitCalculation) {
  static constexpr NamedValue<MSICodeCheckDigitCalculation> kNames[] = {
      QV_NAMED(MSICCDC_NO_CHECK_DIGIT), QV_NAMED(MSICCDC_MOD_10), QV_NAMED(MSICCDC_MOD_11), QV_NAMED(MSICCDC_MOD_1110),
      QV_NAMED(MSICCDC_MOD_1010)};
  return kNames;
}

// Two entries with the values 1 and 2. As there is no skip entry, a zero of this type has no
// counterpart in the table.
std::span<const NamedValue<PartitionMode>> NamesOf(PartitionMode) {
  static constexpr NamedValue<PartitionMode> kNames[] = {QV_NAMED(PM_WHOLE_BARCODE), QV_NAMED(PM_ALIGNMENT_PARTITION)};
  return kNames;
}

// All 53 enumerators in declaration order. The header numbers them from 0 without gaps, so
// position and value agree: DMS_SQUARE_10_10 is at position 5 with the value 5, and DMS_DMRE_26_64
// ends the list at 52.
std::span<const NamedValue<DataMatrixSizeOption>> NamesOf(DataMatrixSizeOption) {
  // This list repeats the enumeration by hand. A size added to the header needs an entry here too,
  // at the same place if position and value are to stay equal; the compiler reports neither a
  // missing nor a misplaced one.
  static constexpr NamedValue<DataMatrixSizeOption> kNames[] = {QV_NAMED(DMS_DEFAULT),
                                                                QV_NAMED(DMS_ALL),
                                                                QV_NAMED(DMS_SQUARE),
                                                                QV_NAMED(DMS_RECTANGLE),
                                                                QV_NAMED(DMS_DMRE),
                                                                QV_NAMED(DMS_SQUARE_10_10),
                                                                QV_NAMED(DMS_SQUARE_12_12),
                                                                QV_NAMED(DMS_SQUARE_14_14),
                                                                QV_NAMED(DMS_SQUARE_16_16),
                                                                QV_NAMED(DMS_SQUARE_18_18),
                                                                QV_NAMED(DMS_SQUARE_20_20),
                                                                QV_NAMED(DMS_SQUARE_22_22),
                                                                QV_NAMED(DMS_SQUARE_24_24),
                                                                QV_NAMED(DMS_SQUARE_26_26),
                                                                QV_NAMED(DMS_SQUARE_32_32),
                                                                QV_NAMED(DMS_SQUARE_36_36),
                                                                QV_NAMED(DMS_SQUARE_40_40),
                                                                QV_NAMED(DMS_SQUARE_44_44),
                                                                QV_NAMED(DMS_SQUARE_48_48),
                                                                QV_NAMED(DMS_SQUARE_52_52),
                                                                QV_NAMED(DMS_SQUARE_64_64),
                                                                QV_NAMED(DMS_SQUARE_72_72),
                                                                QV_NAMED(DMS_SQUARE_80_80),
                                                                QV_NAMED(DMS_SQUARE_88_88),
                                                                QV_NAMED(DMS_SQUARE_96_96),
                                                                QV_NAMED(DMS_SQUARE_104_104),
                                                                QV_NAMED(DMS_SQUARE_120_120),
                                                                QV_NAMED(DMS_SQUARE_132_132),
                                                                QV_NAMED(DMS_SQUARE_144_144),
                                                                QV_NAMED(DMS_RECTANGLE_8_18),
                                                                QV_NAMED(DMS_RECTANGLE_8_32),
                                                                QV_NAMED(DMS_RECTANGLE_12_26),
                                                                QV_NAMED(DMS_RECTANGLE_12_36),
                                                                QV_NAMED(DMS_RECTANGLE_16_36),
                                                                QV_NAMED(DMS_RECTANGLE_16_48),
                                                                QV_NAMED(DMS_DMRE_8_48),
                                                                QV_NAMED(DMS_DMRE_8_64),
                                                                QV_NAMED(DMS_DMRE_8_80),
                                                                QV_NAMED(DMS_DMRE_8_96),
                                                                QV_NAMED(DMS_DMRE_8_120),
                                                                QV_NAMED(DMS_DMRE_8_144),
                                                                QV_NAMED(DMS_DMRE_12_64),
                                                                QV_NAMED(DMS_DMRE_12_88),
                                                                QV_NAMED(DMS_DMRE_16_64),
                                                                QV_NAMED(DMS_DMRE_20_36),
                                                                QV_NAMED(DMS_DMRE_20_44),
                                                                QV_NAMED(DMS_DMRE_20_64),
                                                                QV_NAMED(DMS_DMRE_22_48),
                                                                QV_NAMED(DMS_DMRE_24_48),
                                                                QV_NAMED(DMS_DMRE_24_64),
                                                                QV_NAMED(DMS_DMRE_26_40),
                                                                QV_NAMED(DMS_DMRE_26_48),
                                                                QV_NAMED(DMS_DMRE_26_64)};
  return kNames;
}

}  // namespace quorvex
