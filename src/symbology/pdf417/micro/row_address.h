// Recognising one row address pattern (RAP) from its widths.
#pragma once

#include <optional>
#include <span>

#include "symbology/pdf417/micro/variants.h"

namespace quorvex::codec::pdf417 {

struct RowAddress {
  int number;
  int pattern;
  RapKind kind;
};

// From the six widths, left to right. Nothing when they fit their modules worse than `minFitScore` or are no address.
std::optional<RowAddress> RecognizeRowAddress(std::span<const int> widths, int minFitScore = 0);

}  // namespace quorvex::codec::pdf417
