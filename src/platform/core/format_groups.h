#pragma once

#include "quorvex/barcode_format.h"

// Sets of formats that are treated alike but have no public name.
namespace quorvex {

inline constexpr BarcodeFormat kEanUpcFormats = BF_EAN_13 | BF_EAN_8 | BF_UPC_A | BF_UPC_E;
inline constexpr BarcodeFormat kAddOnFormats = BF_TWO_DIGIT_ADD_ON | BF_FIVE_DIGIT_ADD_ON;
inline constexpr BarcodeFormat kTelepenPair = BF_TELEPEN | BF_TELEPEN_NUMERIC;
// One row of bars of one height, DataBar aside.
inline constexpr BarcodeFormat kLinearFormats =
    BF_ONED | BF_CODE_32 | BF_PHARMACODE_ONE_TRACK | BF_MATRIX_25 | kTelepenPair;
// Everything whose bars differ in width.
inline constexpr BarcodeFormat kWidthCodedFormats =
    kLinearFormats | BF_GS1_DATABAR | BF_PDF417 | BF_MICRO_PDF417 | BF_GS1_COMPOSITE;
// Everything whose bars differ in height.
inline constexpr BarcodeFormat kMultiStateFormats = BF_POSTALCODE | BF_PHARMACODE_TWO_TRACK;

}  // namespace quorvex
