#pragma once

// Reading a linear symbol at once from the bar and space widths measured between the drawn edges of its bars.

#include <span>
#include <vector>

#include "codec/result.h"
#include "platform/analysis/line_set.h"
#include "symbology/oned/oned_decoder_base.h"
#include "symbology/oned/oned_unit.h"

namespace quorvex::qcr {

// Appends one run a width, its relative lengths on a scale on which an estimated narrow module is 10, from `position`
// on (which ends past the last run). Colours alternate from the first, light when `firstLight`.
void MakeRunSegmentsFromWidths(std::span<const int> widths, std::vector<OnedRun>& runs, int& position, bool firstLight);

// A reading of `runCount` runs is taken when it is confident, or fairly confident and its widths cover all but a few
// of the runs.
bool IsOnedZoneReadingAccepted(const codec::Result& result, size_t runCount);

// The symbol read from `widths` (the runs between the lines at `lineIndices`, in zone order; two lines a run when the
// list is twice as long), placed on the page by the lines that bound the decoded runs, or nothing. Widths of no
// length are dropped, and the list is left in the order in which it was read.
// `DecodeOnedFromBarWidths` is this function: it takes the task's formats and specifications instead of the whole task
// setting.
QVRef<codec::Result> DecodeOnedZoneFromLines(uint64_t formats, FormatSpecSpan specifications, std::vector<int>& widths,
                                             std::span<const QV_ContourLine> lines, std::span<const int> lineIndices);

}  // namespace quorvex::qcr
