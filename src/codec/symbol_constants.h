// Facts of the symbologies that more than one stage relies on.
#pragma once

#include <cstddef>

namespace quorvex {

// Stands for FNC1 in decoded text.
inline constexpr char kGroupSeparator = '\x1d';

// The digits of an EAN or UPC add-on, and the gap between it and its main symbol.
inline constexpr std::size_t kMaxAddOnLength = 5;
inline constexpr int kAddOnGapModules = 7;

inline constexpr int kPdf417CodewordModules = 17;

}  // namespace quorvex
