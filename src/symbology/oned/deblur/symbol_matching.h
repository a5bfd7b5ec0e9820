#pragma once

#include <utility>
#include <vector>

#include "quorvex/barcode_format.h"

namespace quorvex::qcr {

struct OnedDeblurBar;

// The pattern index of EAN/UPC digit d (0 to 11) by its counts, trying one ambiguous element's alternative when the
// counts match nothing; parity 1 takes only the L set, -1 only the G set, 0 either. -1 when none matches.
int MatchEanDigitAt(const std::vector<OnedDeblurBar>& records, int digit, int parity);
// Locks the digits of an EAN-13/UPC-A profile that match their half's patterns, settling the direction when unknown.
void MatchEanDigits(std::vector<OnedDeblurBar>& records, int& direction, std::vector<int>& matched);
// Locks the Code 128, Code 93 or EAN-13/UPC-A symbols whose counts match a pattern; answers how many it looked at.
int MatchSymbolPatterns(std::vector<OnedDeblurBar>& records, int direction, std::vector<int>& matched,
                        BarcodeFormat format);

// An (element, cost) pair of a count-change ranking.
using RankedChange = std::pair<int, int>;
bool CompareBySecondAscending(const RankedChange& a, const RankedChange& b);

}  // namespace quorvex::qcr
