#pragma once

#include <span>
#include <vector>

#include "locators/scan/row_runs.h"
#include "locators/scan/scan_locator_base.h"
#include "platform/imaging/transform.h"

namespace quorvex::qcr {

// The rows that the direct scan visits: the middle first, then the quarters, the eighths and so on. They lie `stride`
// apart, or without a usable stride in 32 bands. At least `minBands` bands are laid out. The order is laid out in full
// beforehand rather than walked and restarted, so a stop is asked before each of its rows and nowhere else.
std::vector<int> PlanScanRows(int imageRows, int stride, int minBands);

// The stretches of a row between the boxes that cover it.
std::vector<ColumnRange> FreeStretchesOfRow(int row, int imageColumns, std::span<const ScanBox> boxes);
// Whether a stretch between boxes, or right of an area found in the row, is long enough to hold a barcode. A row that
// no box covers is scanned whole whatever its length.
bool IsWorthScanning(ColumnRange stretch);

// The box that keeps later rows out of an area: its columns, and its rows with a margin above and below.
ScanBox ExclusionBoxAround(const QV_Quad& area);
// The share of ink among the pixels of the line, sampled at most 64 times; 0 for a line that leaves the image.
float CalcForegroundRatioOnSegment(const QVMatrix& image, const QV_LineSegmentEnhanced& line);
// The area with edges 0 and 2 pushed outward, one step at a time, for as long as they cross bars, by a fifth of its
// height at most. The step is a 32nd of its two side edges together, and 2 for an area under 48 pixels high.
QV_Quad ExtendOneDAreaAlongBars(const QVMatrix& image, const QV_Quad& area);
// The box in the image turned a quarter counter-clockwise by `turn`, where the top left corner comes to the bottom
// left.
ScanBox TurnedBox(const ScanBox& box, const Matrix3& turn);

}  // namespace quorvex::qcr
