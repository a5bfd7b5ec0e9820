/*
 * Defines the enumerations that the barcode settings choose from and declares, for each, a NamesOf
 * overload that returns its table of names. The numbers matter as well as the names, since the
 * simplified settings record carries localisation and deblur modes as plain int and casts them
 * both ways. Some enumerations use single bits and others count upwards, so whether values may be
 * combined has to be checked type by type.
 */
#pragma once

#include <algorithm>
#include <initializer_list>
#include <span>

#include "platform/params/name_table.h"

// The enumerations of the barcode settings. An enumerator is spelled as templates spell it, and since each has a
// prefix of its own it can be used unqualified.
namespace quorvex {

// The named modes from 2 to 512 are single bits, and LM_PATCH_CODE is bit 30, the highest that
// keeps a 32-bit int positive.
enum class LocalizationMode {
  LM_CONNECTED_BLOCKS = 2,
  LM_STATISTICS = 4,
  LM_LINES = 8,
  LM_SCAN_DIRECTLY = 16,
  LM_STATISTICS_MARKS = 32,
  LM_STATISTICS_POSTAL_CODE = 64,
  LM_CENTRE = 128,
  LM_ONED_FAST_SCAN = 256,
  LM_NEURAL_NETWORK = 512,
  // Equals the number that marks an unused position in the simplified record, so merging drops it
  // unless the current list has it at that place. LM_SKIP is 0 and is not dropped. With all bits
  // set, -1 would also match any mask test, so compare it for equality.
  LM_END = -1,
  LM_SKIP = 0,
  LM_PATCH_CODE = 0x40000000,  // added by the task when it reads patch codes; templates cannot name it
};
using enum LocalizationMode;

enum class DeblurMode {
  DM_DIRECT_BINARIZATION = 1,
  DM_THRESHOLD_BINARIZATION = 2,
  DM_GRAY_EQUALIZATION = 4,
  DM_SMOOTHING = 8,
  DM_MORPHING = 16,
  DM_DEEP_ANALYSIS = 32,
  DM_SHARPENING = 64,
  DM_BASED_ON_LOC_BIN = 128,
  DM_SHARPENING_SMOOTHING = 256,
  DM_NEURAL_NETWORK = 512,
  // Treated like LM_END when a simplified record is merged: {1, -1, 4} gives the modes 1 and 4 if
  // the current list has no -1 at the second place.
  DM_END = -1,
  DM_SKIP = 0
};
using enum DeblurMode;

// Whether `mode` is one of `modes`.
inline bool IsAnyOf(DeblurMode mode, std::initializer_list<DeblurMode> modes) {
  // Compares whole values, not bits, so DM_SKIP is found only when it is listed; an empty list
  // gives false.
  return std::ranges::find(modes, mode) != modes.end();
}

// Not exported by a using declaration, so code outside must write DeblurMethod:: first.
enum class DeblurMethod { OneDGeneral = 0, TwoDGeneral = 1, EAN13Enhanced = 2 };

enum class DPMCodeReadingMode { DPMCRM_AUTO = 1, DPMCRM_GENERAL = 2, DPMCRM_SKIP = 0 };
using enum DPMCodeReadingMode;

// Plain numbers, not flags: DRM_BROAD_WARP is 3, which is also DRM_AUTO | DRM_GENERAL.
enum class DeformationResistingMode {
  DRM_AUTO = 1,
  DRM_GENERAL = 2,
  DRM_BROAD_WARP = 3,
  DRM_LOCAL_REFERENCE = 4,
  DRM_DEWRINKLE = 5,
  DRM_SKIP = 0
};
using enum DeformationResistingMode;

enum class BarcodeComplementMode { BCM_AUTO = 1, BCM_GENERAL = 2, BCM_SKIP = 0 };
using enum BarcodeComplementMode;

enum class TextResultOrderMode { TROM_CONFIDENCE = 1, TROM_POSITION = 2, TROM_FORMAT = 3, TROM_SKIP = 0 };
using enum TextResultOrderMode;

enum class BarcodeScaleMode {
  BSM_SKIP = 0,
  BSM_AUTO = 1,
  BSM_LINEAR_INTERPOLATION = 2,
  BSM_NEAREST_NEIGHBOUR_INTERPOLATION = 3
};
using enum BarcodeScaleMode;

// MM_BOTH is a value of its own, not the union of the other two, which would be 1.
enum class MirrorMode { MM_NORMAL = 0, MM_MIRROR = 1, MM_BOTH = 2 };
using enum MirrorMode;

enum class MSICodeCheckDigitCalculation {
  MSICCDC_NO_CHECK_DIGIT = 1,
  MSICCDC_MOD_10 = 2,
  MSICCDC_MOD_11 = 4,
  MSICCDC_MOD_1110 = 8,
  MSICCDC_MOD_1010 = 16
};
using enum MSICodeCheckDigitCalculation;

enum class PartitionMode { PM_WHOLE_BARCODE = 1, PM_ALIGNMENT_PARTITION = 2 };
using enum PartitionMode;

// The `DMS_` values: five groups, then the single sizes in rows and columns.
enum class DataMatrixSizeOption {
  // Numbering starts at 0 and is implicit, so a size inserted in the middle renumbers all that
  // follow. Squares take 5 to 28, rectangles 29 to 34 and the DMRE sizes 35 to 52.
  DMS_DEFAULT,
  DMS_ALL,
  DMS_SQUARE,
  DMS_RECTANGLE,
  DMS_DMRE,
  DMS_SQUARE_10_10,
  DMS_SQUARE_12_12,
  DMS_SQUARE_14_14,
  DMS_SQUARE_16_16,
  DMS_SQUARE_18_18,
  DMS_SQUARE_20_20,
  DMS_SQUARE_22_22,
  DMS_SQUARE_24_24,
  DMS_SQUARE_26_26,
  DMS_SQUARE_32_32,
  DMS_SQUARE_36_36,
  DMS_SQUARE_40_40,
  DMS_SQUARE_44_44,
  DMS_SQUARE_48_48,
  DMS_SQUARE_52_52,
  DMS_SQUARE_64_64,
  DMS_SQUARE_72_72,
  DMS_SQUARE_80_80,
  DMS_SQUARE_88_88,
  DMS_SQUARE_96_96,
  DMS_SQUARE_104_104,
  DMS_SQUARE_120_120,
  DMS_SQUARE_132_132,
  DMS_SQUARE_144_144,
  DMS_RECTANGLE_8_18,
  DMS_RECTANGLE_8_32,
  DMS_RECTANGLE_12_26,
  DMS_RECTANGLE_12_36,
  DMS_RECTANGLE_16_36,
  DMS_RECTANGLE_16_48,
  DMS_DMRE_8_48,
  DMS_DMRE_8_64,
  DMS_DMRE_8_80,
  DMS_DMRE_8_96,
  DMS_DMRE_8_120,
  DMS_DMRE_8_144,
  DMS_DMRE_12_64,
  DMS_DMRE_12_88,
  DMS_DMRE_16_64,
  DMS_DMRE_20_36,
  DMS_DMRE_20_44,
  DMS_DMRE_20_64,
  DMS_DMRE_22_48,
  DMS_DMRE_24_48,
  DMS_DMRE_24_64,
  DMS_DMRE_26_40,
  DMS_DMRE_26_48,
  DMS_DMRE_26_64
};
using enum DataMatrixSizeOption;

// The argument serves only to select the overload, so a template can call NamesOf(E{}) and find it
// by argument-dependent lookup.
std::span<const NamedValue<LocalizationMode>> NamesOf(LocalizationMode);
std::span<const NamedValue<DeblurMode>> NamesOf(DeblurMode);
std::span<const NamedValue<DeblurMethod>> NamesOf(DeblurMethod);
std::span<const NamedValue<DPMCodeReadingMode>> NamesOf(DPMCodeReadingMode);
std::span<const NamedValue<DeformationResistingMode>> NamesOf(DeformationResistingMode);
std::span<const NamedValue<BarcodeComplementMode>> NamesOf(BarcodeComplementMode);
std::span<const NamedValue<TextResultOrderMode>> NamesOf(TextResultOrderMode);
std::span<const NamedValue<BarcodeScaleMode>> NamesOf(BarcodeScaleMode);
std::span<const NamedValue<MirrorMode>> NamesOf(MirrorMode);
std::span<const NamedValue<MSICodeCheckDigitCalculation>> NamesOf(MSICodeCheckDigitCalculation);
std::span<const NamedValue<PartitionMode>> NamesOf(PartitionMode);
std::span<const NamedValue<DataMatrixSizeOption>> NamesOf(DataMatrixSizeOption);

}  // namespace quorvex
