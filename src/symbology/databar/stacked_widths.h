// Reads a stacked DataBar symbol from the module counts that the grey-level reading measured on each of its rows.
#pragma once

#include <vector>

#include "codemodel/decode_hints.h"
#include "symbology/oned/deblur/ambiguity_groups.h"
#include "symbology/oned/oned_decoder_base.h"

namespace quorvex::qcr {

// The counts of one row, the first a bar, with the groups of doubtful counts they refer to.
struct StackedRowCounts {
  std::vector<CountEntry> counts;
  std::vector<AmbiguityGroup> groups;
};

// Rows in the symbol's order, read as DataBar Stacked Omnidirectional or DataBar Expanded Stacked; nothing for any
// other format or when the rows do not make one symbol. For Expanded Stacked the rows may be left in reversed order.
// The units of the last fragment tried are not handed back: the caller reads only the result. The linear deblur calls
// it directly, as `DecodeDataBarStackedRows`: both sit in the library, so no module-table slot stands between them.
OnedResult DecodeDataBarStackedFromWidths(std::vector<StackedRowCounts>& rows, uint64_t format,
                                          const DecodeHints& hints);

}  // namespace quorvex::qcr
