// Facts of the symbologies that more than one stage relies on.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/core/format_groups.h"

namespace quorvex {

// Stands for FNC1 in decoded text.
inline constexpr char kGroupSeparator = '\x1d';

// The digits of an EAN or UPC add-on, and the gap between it and its main symbol.
inline constexpr std::size_t kMaxAddOnLength = 5;
inline constexpr int kAddOnGapModules = 7;

// Whether a reading is an add-on without its main symbol.
constexpr bool IsLoneAddOn(BarcodeFormat format, std::string_view text) {
  return (format & kAddOnFormats) && text.size() <= kMaxAddOnLength;
}

inline constexpr int kPdf417CodewordModules = 17;

}  // namespace quorvex
