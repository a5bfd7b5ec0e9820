#pragma once

// Reads linear symbols from bar and space widths that have been measured already, without looking at an image.

#include <span>
#include <vector>

#include "symbology/oned/oned_decoder_base.h"

namespace quorvex::qcr {

// Reads the rows that the direct scan has left on an area of `image`.
OnedResult DecodeDirectScanRows(const QVMatrix& image, QCR_CodeArea& area, uint64_t formats,
                                FormatSpecSpan specifications);

// Reads the rows of the fast scan as the formats that fit them best. When little of them can be read, the area is
// marked as worth only a short effort.
OnedResult DecodeFastScanRows(QCR_CodeArea& area, uint64_t formats, FormatSpecSpan specifications);

enum class RunOrder { Reversed = -1, Both = 0, Forward = 1 };

// Reads one row of widths in whole modules, the first a bar, as each format of the hints. Raises the scores of
// `entries` by how well the guards fit, and appends an entry with the span of each reading. With `testEanDigits`,
// EAN-13 and UPC-A are taken out of the hints unless every digit is seven modules wide.
OnedResult DecodeOnedFromRunSegments(std::vector<int> widths, std::vector<OnedPossibleFormatEntry>& entries,
                                     RunOrder order, DecodeHints& hints, bool testEanDigits);

// Reads runs that are already made, forwards only, as each format of the hints; `entries` as above.
OnedResult DecodeOnedFromRuns(std::span<const OnedRun> runs, int lineWidth,
                              std::vector<OnedPossibleFormatEntry>& entries, DecodeHints& hints);

}  // namespace quorvex::qcr
