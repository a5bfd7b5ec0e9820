#pragma once

#include <optional>

#include "platform/analysis/code_conn_block.h"
#include "platform/analysis/contours.h"

namespace quorvex {

// The block that fills a box whose axis runs along the bars.
CodeConnBlock MakeBlock(const ContourInfo& info, int contour, const AxisBox& box);

// A contour that is one bar: a solid oblong, or a slender strip whose edges step sideways from row to row.
std::optional<CodeConnBlock> FindBarBlock(const ContourptsAndHierarchySet& contours, int contour);

// A contour that is a codeword column of a stacked symbol. Every codeword begins with a bar and ends with a space, so
// the first bars of a column join into a comb with one straight edge.
std::optional<CodeConnBlock> FindColumnBlock(const ContourptsAndHierarchySet& contours, int contour);

}  // namespace quorvex
