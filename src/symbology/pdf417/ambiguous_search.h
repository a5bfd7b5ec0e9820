// Retries a failed decode with the other values that were read in doubtful cells.
#pragma once

#include <functional>
#include <span>

#include "symbology/pdf417/codeword_decoder.h"
#include "symbology/pdf417/stop_condition.h"

namespace quorvex::codec::pdf417 {

struct AmbiguousCell {
  int position = 0;         // In the codeword list.
  std::vector<int> values;  // Best first; at least two.
  int runnerUpVotes = 0;
};

// Changes one cell at a time, on top of growing sets of changed cells, and calls `attempt` on each variation of
// `codewords` until it succeeds or a budget of about a hundred is spent. Earlier cells are varied first.
bool SearchAmbiguousCodewords(CodewordList& codewords, std::span<const AmbiguousCell> cells, const StopCondition& stop,
                              const std::function<bool()>& attempt);

}  // namespace quorvex::codec::pdf417
