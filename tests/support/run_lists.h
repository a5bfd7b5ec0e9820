#pragma once

#include <vector>

#include "platform/analysis/probe_line.h"

namespace quorvex::qcr {

// Runs of these widths along a horizontal line from x = 0, the two colours by turns from `firstColor`, with their
// offsets and points filled in.
inline std::vector<SegmentInfo> RunsAlong(const std::vector<int>& widths, int firstColor) {
  std::vector<SegmentInfo> runs;
  int offset = 0;
  for (const int width : widths) {
    const bool first = runs.size() % 2 == 0;
    runs.push_back({.index = static_cast<int>(runs.size()),
                    .length = width,
                    .startOffset = offset,
                    .startPoint = {offset, 0},
                    .color = first ? firstColor : kInk + kPaper - firstColor,
                    .endOffset = offset + width - 1,
                    .endPoint = {offset + width - 1, 0}});
    offset += width;
  }
  return runs;
}

}  // namespace quorvex::qcr
