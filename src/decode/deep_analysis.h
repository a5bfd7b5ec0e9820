#pragma once

// DM_DEEP_ANALYSIS: one unit for a whole family, which its deblurrer reads from the grey levels of the area.

#include <optional>
#include <span>

#include "decode/decode_unit.h"
#include "settings/format_specification.h"
#include "symbology/twod/deblur/deblur_entry.h"

namespace quorvex::qcr {

// The deblurrer of exactly this family word, or null when there is none.
DeblurAreaEntry FindDeblurEntry(FormatFamily families);

// Whether an area of these families can be read in deep analysis.
bool HasDeepAnalysis(const BarcodeFormatContainer& format);

// The one unit of an area, for those of `formats` that its family holds; nothing when there are none, or when the
// area is too large to deblur.
std::optional<MultiThreadUnit> BuildDeepAnalysisUnit(
    const QCR_CodeArea& area, uint64_t formats, std::span<const QCR_BarcodeFormatSpecification* const> specifications);

// The most frequent size, ties going to more rows and then to more columns; unknown for none.
DataMatrixSize MostFrequentDataMatrixSize(std::span<const DataMatrixSize> sizes);

// Hands the area, on its image, to its family's deblurrer, or to `entry` when one is given.
QVRef<codec::Result> HandleDeepAnalysisUnit(const MultiThreadUnit& unit, const QCR_CodeArea& area,
                                            const QVMatrix& image, QVMatrix& moduleImage,
                                            DeblurAreaEntry entry = nullptr, OnedDeblurShare* oned = nullptr);

// A deblurrer's result gets the area's corners, and a QR, Micro QR or DataMatrix result the area's angle and module
// size too.
void PlaceDeblurredResult(codec::Result& result, const QCR_CodeArea& area);

}  // namespace quorvex::qcr
