#pragma once

#include <optional>
#include <span>
#include <vector>

#include "platform/analysis/code_conn_block.h"
#include "platform/analysis/contours.h"

namespace quorvex {

// A contour that is one bar: a solid oblong, or a slender strip whose edges step sideways from row to row.
std::optional<CodeConnBlock> FindBarBlock(const ContourptsAndHierarchySet& contours, int contour);

// A contour that is a codeword column of a stacked symbol. Every codeword begins with a bar and ends with a space, so
// the first bars of a column join into a comb with one straight edge.
std::optional<CodeConnBlock> FindColumnBlock(const ContourptsAndHierarchySet& contours, int contour);

// The dark bars that stand among several others of their length and direction.
std::vector<CodeConnBlock> SelectBarsInRows(std::span<const CodeConnBlock> blocks, int imageRows, int imageColumns);

}  // namespace quorvex
