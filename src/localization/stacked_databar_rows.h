#pragma once

// Reading a stacked GS1 DataBar symbol at once from the bar and space widths of its rows, as drawn on a page.

#include <vector>

#include "codec/result.h"
#include "codemodel/decode_hints.h"

namespace quorvex::qcr {

// `rows` in reading order, each a list of widths; nothing when the rows do not make one symbol of `format`, and
// nothing for a format other than the two stacked ones, `GS1_DATABAR_STACKED_OMNIDIRECTIONAL` and
// `GS1_DATABAR_EXPANDED_STACKED` (the BF_ constants of those names). An
// Expanded Stacked reading leaves the rows in the opposite order: its second pass turns them round where they lie.
QVRef<codec::Result> DecodeStackedDataBarRows(std::vector<std::vector<int>>& rows, uint64_t format,
                                              const DecodeHints& hints);

}  // namespace quorvex::qcr
