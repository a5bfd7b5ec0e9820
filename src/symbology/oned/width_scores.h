// Scores from 0 to 100 for how well measured element widths fit expected module counts.
#pragma once

#include <span>

#include "symbology/oned/fragment_decoder.h"

namespace quorvex::qcr {

// The widths and the module counts are equally many throughout.

// With a known module width; 0 when more than `allowedOutliers` elements miss their tolerance.
int CalcModuleCountMatchScore(int moduleWidth, std::span<const int> widths, std::span<const int> modules,
                              int allowedOutliers);

// With the module width, or the narrow and wide widths, of the context's state.
int CalcWidthMatchScore(FragmentContext& context, std::span<const int> widths, std::span<const int> modules);

// With the module width that the widths themselves imply.
int CalcWidthMatchScore(std::span<const int> widths, std::span<const int> modules);

// Compares the sums of neighbouring elements, which ink spread does not change.
int CalcCode128WidthScore(const FragmentContext& context, std::span<const int> widths, std::span<const int> modules);

// Against one row of the context's table, with the module width measured on this character.
int ScoreWidthsAgainstRow(FragmentContext& context, std::span<const int> widths, int row);

}  // namespace quorvex::qcr
