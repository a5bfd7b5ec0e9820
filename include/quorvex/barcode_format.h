#pragma once

#include <cstdint>

namespace quorvex {

// One of the ids below, or several of them joined with |: a 64-bit unsigned mask (`uint64`). Inside the reader a
// format is also named by the text that results carry, which is the constant's name less "BF_" (`QR_CODE`,
// `MICRO_QR`, `MAXICODE`, `DOTCODE`, `MICRO_PDF417`, `ONED`, `GS1_DATABAR` and its members
// `GS1_DATABAR_OMNIDIRECTIONAL`, `GS1_DATABAR_TRUNCATED`, `GS1_DATABAR_STACKED`,
// `GS1_DATABAR_STACKED_OMNIDIRECTIONAL`, `GS1_DATABAR_EXPANDED`, `GS1_DATABAR_EXPANDED_STACKED`,
// `GS1_DATABAR_LIMITED`, and `GS1_COMPOSITE`, `PATCHCODE`, `MSI_CODE`, `TELEPEN`, `TELEPEN_NUMERIC`, the postal group
// `POSTALCODE` and its members `USPSINTELLIGENTMAIL`, `POSTNET`, `PLANET`, `AUSTRALIANPOST`, `RM4SCC`, `KIX`, ...). The
// `NONSTANDARD_BARCODE` id marks a symbol read under non-standard settings; BF_ALL leaves it out.
using BarcodeFormat = std::uint64_t;

inline constexpr BarcodeFormat BF_NULL = 0;
inline constexpr BarcodeFormat BF_CODE_39 = 0x1;
inline constexpr BarcodeFormat BF_CODE_128 = 0x2;
inline constexpr BarcodeFormat BF_CODE_93 = 0x4;
inline constexpr BarcodeFormat BF_CODABAR = 0x8;
inline constexpr BarcodeFormat BF_ITF = 0x10;
inline constexpr BarcodeFormat BF_EAN_13 = 0x20;
inline constexpr BarcodeFormat BF_EAN_8 = 0x40;
inline constexpr BarcodeFormat BF_UPC_A = 0x80;
inline constexpr BarcodeFormat BF_UPC_E = 0x100;
inline constexpr BarcodeFormat BF_INDUSTRIAL_25 = 0x200;
inline constexpr BarcodeFormat BF_CODE_39_EXTENDED = 0x400;
inline constexpr BarcodeFormat BF_GS1_DATABAR_OMNIDIRECTIONAL = 0x800;
inline constexpr BarcodeFormat BF_GS1_DATABAR_TRUNCATED = 0x1000;
inline constexpr BarcodeFormat BF_GS1_DATABAR_STACKED = 0x2000;
inline constexpr BarcodeFormat BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL = 0x4000;
inline constexpr BarcodeFormat BF_GS1_DATABAR_EXPANDED = 0x8000;
inline constexpr BarcodeFormat BF_GS1_DATABAR_EXPANDED_STACKED = 0x10000;
inline constexpr BarcodeFormat BF_GS1_DATABAR_LIMITED = 0x20000;
inline constexpr BarcodeFormat BF_PATCHCODE = 0x40000;
inline constexpr BarcodeFormat BF_MICRO_PDF417 = 0x80000;
inline constexpr BarcodeFormat BF_MSI_CODE = 0x100000;
inline constexpr BarcodeFormat BF_CODE_11 = 0x200000;
inline constexpr BarcodeFormat BF_TWO_DIGIT_ADD_ON = 0x400000;
inline constexpr BarcodeFormat BF_FIVE_DIGIT_ADD_ON = 0x800000;
inline constexpr BarcodeFormat BF_CODE_32 = 0x1000000;
inline constexpr BarcodeFormat BF_PDF417 = 0x2000000;
inline constexpr BarcodeFormat BF_QR_CODE = 0x4000000;
inline constexpr BarcodeFormat BF_DATAMATRIX = 0x8000000;
inline constexpr BarcodeFormat BF_AZTEC = 0x10000000;
inline constexpr BarcodeFormat BF_MAXICODE = 0x20000000;
inline constexpr BarcodeFormat BF_MICRO_QR = 0x40000000;
inline constexpr BarcodeFormat BF_GS1_COMPOSITE = 0x80000000;
inline constexpr BarcodeFormat BF_NONSTANDARD_BARCODE = 0x100000000;
inline constexpr BarcodeFormat BF_DOTCODE = 0x200000000;
inline constexpr BarcodeFormat BF_PHARMACODE_ONE_TRACK = 0x400000000;
inline constexpr BarcodeFormat BF_PHARMACODE_TWO_TRACK = 0x800000000;
inline constexpr BarcodeFormat BF_MATRIX_25 = 0x1000000000;
inline constexpr BarcodeFormat BF_TELEPEN = 0x2000000000;
inline constexpr BarcodeFormat BF_TELEPEN_NUMERIC = 0x4000000000;
inline constexpr BarcodeFormat BF_USPSINTELLIGENTMAIL = 0x10000000000000;
inline constexpr BarcodeFormat BF_POSTNET = 0x20000000000000;
inline constexpr BarcodeFormat BF_PLANET = 0x40000000000000;
inline constexpr BarcodeFormat BF_AUSTRALIANPOST = 0x80000000000000;
inline constexpr BarcodeFormat BF_RM4SCC = 0x100000000000000;
inline constexpr BarcodeFormat BF_KIX = 0x200000000000000;

// Groups.
inline constexpr BarcodeFormat BF_ONED = 0x3007FF;  // Code 39 to Code 39 Extended above, MSI and Code 11
inline constexpr BarcodeFormat BF_GS1_DATABAR = 0x3F800;
inline constexpr BarcodeFormat BF_PHARMACODE = 0xC00000000;
inline constexpr BarcodeFormat BF_POSTALCODE = 0x3F0000000000000;
inline constexpr BarcodeFormat BF_DEFAULT = 0xFE3BFFFF;      // the low 32 bits but patch code, add-ons and Code 32
inline constexpr BarcodeFormat BF_ALL = 0xFFFFFFFEFFFFFFFF;  // everything but BF_NONSTANDARD_BARCODE

}  // namespace quorvex
