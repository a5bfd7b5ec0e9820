#pragma once

#include "quorvex/barcode_format.h"

// Sets of formats that are treated alike but have no public name.
namespace quorvex {

inline constexpr BarcodeFormat kEanUpcFormats = BF_EAN_13 | BF_EAN_8 | BF_UPC_A | BF_UPC_E;
inline constexpr BarcodeFormat kAddOnFormats = BF_TWO_DIGIT_ADD_ON | BF_FIVE_DIGIT_ADD_ON;

}  // namespace quorvex
