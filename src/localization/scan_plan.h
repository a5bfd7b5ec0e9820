#pragma once

#include <span>
#include <vector>

#include "locators/scan/row_runs.h"
#include "locators/scan/scan_locator_base.h"

namespace quorvex::qcr {

// The rows that the direct scan visits: the middle first, then the quarters, the eighths and so on. They lie `stride`
// apart, or without a usable stride in 32 bands. At least `minBands` bands are laid out.
std::vector<int> PlanScanRows(int imageRows, int stride, int minBands);

// The stretches of a row between the boxes that cover it.
std::vector<ColumnRange> FreeStretchesOfRow(int row, int imageColumns, std::span<const ScanBox> boxes);

}  // namespace quorvex::qcr
