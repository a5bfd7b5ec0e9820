#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace quorvex {

// The decimal digits of the value, with leading zeros up to `length`. A longer number is not cut.
inline std::string ZeroPadded(uint64_t value, size_t length) {
  const std::string digits = std::to_string(value);
  return std::string(length - std::min(length, digits.size()), '0') + digits;
}

}  // namespace quorvex
