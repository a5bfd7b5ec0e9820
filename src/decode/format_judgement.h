#pragma once

// Keeps the possible-format entries of a linear area, which say which formats get decode units and in which order.

#include <algorithm>

#include "codemodel/code_area.h"
#include "codemodel/decode_hints.h"

namespace quorvex::qcr {

inline int BestScore(const OnedPossibleFormatEntry& entry) { return std::ranges::max(entry.scores); }
inline bool IsScored(const OnedPossibleFormatEntry& entry) { return entry.scores != std::array{0, 0}; }

// The better scored entry first; at equal scores the EAN/UPC group never comes first. This is the sort order of the
// possible-format entries, `CompareOnedPossibleFormatEntries`.
bool CompareFormatCandidates(const OnedPossibleFormatEntry& a, const OnedPossibleFormatEntry& b);

// Scores the formats on a binary image of the area and makes that the area's entries, the best first. False, with the
// entries unchanged, when the bars cannot be those of a linear symbol.
bool JudgeOnedPossibleFormats(QCR_CodeArea& area, const QVMatrix& binaryImage, const DecodeHints& hints);

// The fast scan is to stay fast: of an area it found, only the best few formats are tried.
void TrimFastScanEntries(QCR_CodeArea& area);

}  // namespace quorvex::qcr
