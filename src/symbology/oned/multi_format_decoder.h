// Tells which linear symbologies an area is likely to hold, by how well each one's guards fit the ends of its rows.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "symbology/oned/oned_decoder_base.h"

namespace quorvex::qcr {

using OnedFormatScore = OnedPossibleFormatEntry;

// No table of companion formats (`FormatCompanionMap`, such as the EAN and UPC formats beside Code 93) is kept: nothing
// here asks which formats go with another.
struct PossibleFormatScan {
  FormatSpecSpan formatSpecs{};
  // Decides whether DataBar Limited and the non-standard format are scored.
  uint64_t enabledFormats = 0;
  FormatFamily families = family::kOneD;
  // Go on, without scoring, when the run lengths cannot be those of a linear symbol.
  bool surviveAbort = false;
  const QVTimeoutChecker* timeoutChecker = nullptr;
};

struct PossibleFormats {
  std::vector<OnedFormatScore> scores;
  bool stopped = false;  // the run lengths cannot be those of a linear symbol
};

// The stacked form of DataBar Expanded is not scored itself: its score in one direction, and a raised score of the
// single-row form, follow from that form's score and the bonus its finders earned.
void DeriveExpandedStacked(OnedFormatScore& expanded, OnedFormatScore& stacked, bool reversed);

// Scores the formats on the area's rows (`QCROnedMultiFormatDecoder::ScanPossibleFormats`, with the decoder made and
// dropped inside).
PossibleFormats ScanOnedPossibleFormats(const QCR_CodeArea& area, const QVMatrix& binaryImage,
                                        const PossibleFormatScan& scan);

// The three most likely formats, best first, of rows read in their stored order and reversed. A row holds
// alternating widths, the first a bar.
std::array<std::vector<uint64_t>, 2> RunOnedMultiFormatDecode(std::span<const std::vector<int>> rowWidths,
                                                              FormatSpecSpan formatSpecs);

}  // namespace quorvex::qcr
