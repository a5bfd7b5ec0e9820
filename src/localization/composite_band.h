#pragma once

#include <span>

#include "localization/locater_base.h"
#include "platform/analysis/probe_line.h"

namespace quorvex::qcr {

// A GS1 composite symbol is a linear code with stacked rows right above or below it, and locators tend to take the two
// for one area. Looks inside the area for a band of rows that all cross the same bars, and gives that linear part as an
// area of its own; null when there is none or the task reads no composites. An area without a family may be turned.
// The area is returned rather than appended as a unit: the caller adds it to the areas it keeps.
QVRef<QCR_CodeArea> SearchCompositeByProbeLines(DP_BarcodeLocaterBase& locater, QCR_CodeArea& area);

// The module size that the first row of a stacked part gives, from its runs (at least 19, the first a bar): a PDF417
// start bar, a MicroPDF417 row address, or else the narrowest bar, no less than `estimate`.
int ModuleSizeOfRow(std::span<const QV_BinaryImageProbeLine::SegmentInfo> runs, int estimate);

}  // namespace quorvex::qcr
